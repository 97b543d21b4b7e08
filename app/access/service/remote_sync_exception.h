#pragma once

#include <optional>

#include <QString>

#include "app/common/errors.h"

enum class RemoteSyncErrorKind { server, network, authentication, permission, conflict, rateLimited };

// "RemoteSyncErrorKind." followed by the value's name.
[[nodiscard]] QString toString(RemoteSyncErrorKind kind);

// The failure of every service call: a Korean message that screens show
// unchanged, the answer's status where there was one, and whether trying again
// may help (only for transport failures).
class RemoteSyncException : public Failure {
 public:
  RemoteSyncException(QString message, std::optional<int> statusCode, bool retryable,
                      std::optional<int> retryAfterSeconds, RemoteSyncErrorKind kind);

  [[nodiscard]] std::optional<int> statusCode() const { return statusCode_; }
  [[nodiscard]] bool retryable() const { return retryable_; }
  [[nodiscard]] std::optional<int> retryAfterSeconds() const { return retryAfterSeconds_; }
  [[nodiscard]] RemoteSyncErrorKind kind() const { return kind_; }

  // A failure without status, not retryable, of the kind server: the shape of
  // every "unreadable answer" failure.
  [[nodiscard]] static RemoteSyncException unreadable(const QString& message);

 private:
  std::optional<int> statusCode_;
  bool retryable_;
  std::optional<int> retryAfterSeconds_;
  RemoteSyncErrorKind kind_;
};
