#pragma once

#include <memory>

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

namespace platform {

// What a call on the user's credential store came to. The reason behind a
// failure is never reported: it can only be shown as the store having failed.
enum class CredentialStatus {
  Done,
  NotFound,
  Failed,
};

struct CredentialRead {
  CredentialStatus status = CredentialStatus::Failed;
  // The stored bytes when `status` is Done. Secret: the reader overwrites them
  // with zeros (`zeroBytes`) once it is done with them.
  QByteArray data;
};

// The operating system's store of the user's secrets, one byte string per key
// (the Credential Manager on Windows, the Secret Service on Linux). Nothing is
// ever kept in a plain file instead: a missing or locked store is a failure.
// Calls are asynchronous; the caller runs one at a time where order matters.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  [[nodiscard]] virtual QCoro::Task<CredentialRead> read(QString key) = 0;
  // Replaces what the key held. Returns Done or Failed.
  [[nodiscard]] virtual QCoro::Task<CredentialStatus> write(QString key, QByteArray data) = 0;
  // Removing a key that held nothing succeeds: Done, or NotFound where the store
  // tells the two apart (the Secret Service does not).
  [[nodiscard]] virtual QCoro::Task<CredentialStatus> remove(QString key) = 0;
};

// The store of the signed-in user. `service` groups this program's keys.
[[nodiscard]] std::unique_ptr<CredentialStore> makeSystemCredentialStore(const QString& service);

// Overwrites the bytes in place (the array keeps its size), in a way the
// compiler may not drop as a dead store.
void zeroBytes(QByteArray& bytes);

}  // namespace platform
