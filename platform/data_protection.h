#pragma once

// Protects small secrets at rest for the current user, as Windows data
// protection does for a user's drafts.
//
// On Linux: AES-256-GCM (OpenSSL) under one 32-byte key per user, kept in the
// user's credential store (the Secret Service; never a plain file). The key is
// made by the first protect() only, read again for every call and wiped after
// use. Each protected form is a format byte, a fresh 12-byte nonce, the
// ciphertext and the 16-byte tag, with the description bound as associated
// data, so a form made under another key or description never opens.
//
// Differences from Windows: the description must be given again to unprotect,
// and a locked keyring may ask the user to unlock it.

#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include "platform/credential_store.h"

namespace platform {

// What protecting adds to the plain bytes: format byte, nonce and tag.
inline constexpr int kDataProtectionOverhead = 1 + 12 + 16;

class DataProtection final {
 public:
  // `lockPath` names a file that keeps two of the user's processes from making
  // two keys at once.
  DataProtection(std::shared_ptr<CredentialStore> store, QString lockPath);

  // None on any failure. Calls must not overlap: run them one at a time.
  [[nodiscard]] QCoro::Task<std::optional<QByteArray>> protect(QByteArray plain, QByteArray description);
  [[nodiscard]] QCoro::Task<std::optional<QByteArray>> unprotect(QByteArray sealed, QByteArray description);

 private:
  QCoro::Task<std::optional<QByteArray>> readKey(bool create);

  std::shared_ptr<CredentialStore> store_;
  QString lockPath_;
};

// The user's lock file for the key, in the per-user local data folder; empty when
// there is none.
[[nodiscard]] QString defaultDataProtectionLockPath();

}  // namespace platform
