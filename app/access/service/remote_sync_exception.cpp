/*
 * Gives the failure of a service call its text form and its construction. The constructor passes
 * the message to the Failure base and stores the other values as given, without checking that they
 * fit together; unreadable() goes through it with fixed values.
 */
#include "app/access/service/remote_sync_exception.h"

QString toString(RemoteSyncErrorKind kind) {
  // There is no default case, so a compiler can warn when a new kind has no text here.
  switch (kind) {
    case RemoteSyncErrorKind::server:
      return QStringLiteral("RemoteSyncErrorKind.server");
    case RemoteSyncErrorKind::network:
      return QStringLiteral("RemoteSyncErrorKind.network");
    case RemoteSyncErrorKind::authentication:
      return QStringLiteral("RemoteSyncErrorKind.authentication");
    case RemoteSyncErrorKind::permission:
      return QStringLiteral("RemoteSyncErrorKind.permission");
    case RemoteSyncErrorKind::conflict:
      return QStringLiteral("RemoteSyncErrorKind.conflict");
    case RemoteSyncErrorKind::rateLimited:
      return QStringLiteral("RemoteSyncErrorKind.rateLimited");
  }
  return {};
}

RemoteSyncException::RemoteSyncException(QString message, std::optional<int> statusCode, bool retryable,
                                         std::optional<int> retryAfterSeconds, RemoteSyncErrorKind kind)
    : Failure(std::move(message)),
      statusCode_(statusCode),
      retryable_(retryable),
      retryAfterSeconds_(retryAfterSeconds),
      kind_(kind) {}

RemoteSyncException RemoteSyncException::unreadable(const QString& message) {
  return RemoteSyncException(message, std::nullopt, false, std::nullopt, RemoteSyncErrorKind::server);
}
