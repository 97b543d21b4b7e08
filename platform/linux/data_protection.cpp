/*
 * Seals and opens byte strings with AES-256-GCM under a key from the credential store. protect and
 * unprotect fetch the key through readKey, pass it to seal or open, and wipe their copy before
 * returning. Only protect lets readKey make a missing key, which it does under a file lock after a
 * second look at the store. Failures come back as an empty optional, without a reason.
 */
#include "platform/data_protection.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <qcoro/qcorofuture.h>

#include "platform/file_lock.h"
#include "platform/paths.h"

namespace platform {

namespace {

// Under another name the old key would not be found, protect would make a new one, and forms
// sealed earlier would no longer open.
constexpr char kKeyName[] = "recovery-draft-key";
constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
constexpr char kFormat = 1;

struct CipherContext {
  CipherContext() : context(EVP_CIPHER_CTX_new()) {}
  ~CipherContext() { EVP_CIPHER_CTX_free(context); }
  CipherContext(const CipherContext&) = delete;
  CipherContext& operator=(const CipherContext&) = delete;
  EVP_CIPHER_CTX* context;
};

const unsigned char* bytes(const QByteArray& data) { return reinterpret_cast<const unsigned char*>(data.constData()); }

unsigned char* bytes(QByteArray& data) { return reinterpret_cast<unsigned char*>(data.data()); }

// With 100 plain bytes the format is at 0, the nonce at 1 to 12, the ciphertext at 13 to 112 and
// the tag at 113 to 128, 129 bytes in all.
std::optional<QByteArray> seal(const QByteArray& key, const QByteArray& plain, const QByteArray& description) {
  QByteArray out(1 + kNonceBytes + plain.size() + kTagBytes, '\0');
  out[0] = kFormat;
  unsigned char* nonce = bytes(out) + 1;
  unsigned char* cipher = nonce + kNonceBytes;
  CipherContext c;
  int length = 0;
  int tail = 0;
  // The order matters: the nonce length is set before the nonce goes in, the description (null
  // output) is fed before the plain bytes, and the tag exists only after the final call. The chain
  // stops at the first failure, so nothing is encrypted without a random nonce.
  const bool sealed =
      c.context != nullptr && RAND_bytes(nonce, kNonceBytes) == 1 &&
      EVP_EncryptInit_ex(c.context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.context, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
      EVP_EncryptInit_ex(c.context, nullptr, nullptr, bytes(key), nonce) == 1 &&
      EVP_EncryptUpdate(c.context, nullptr, &length, bytes(description), static_cast<int>(description.size())) == 1 &&
      EVP_EncryptUpdate(c.context, cipher, &length, bytes(plain), static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(c.context, cipher + length, &tail) == 1 && length + tail == plain.size() &&
      EVP_CIPHER_CTX_ctrl(c.context, EVP_CTRL_GCM_GET_TAG, kTagBytes, cipher + plain.size()) == 1;
  if (!sealed) {
    zeroBytes(out);
    return std::nullopt;
  }
  return out;
}

std::optional<QByteArray> open(const QByteArray& key, const QByteArray& sealed, const QByteArray& description) {
  // Shorter input cannot hold both nonce and tag. Exactly 29 bytes can be valid and opens to an
  // empty array, which is not a failure.
  if (sealed.size() < kDataProtectionOverhead || sealed[0] != kFormat) {
    return std::nullopt;
  }
  const qsizetype plainSize = sealed.size() - kDataProtectionOverhead;
  const unsigned char* nonce = bytes(sealed) + 1;
  const unsigned char* cipher = nonce + kNonceBytes;
  QByteArray tag = sealed.right(kTagBytes);
  QByteArray out(plainSize, '\0');
  CipherContext c;
  int length = 0;
  int tail = 0;
  const bool opened =
      c.context != nullptr && EVP_DecryptInit_ex(c.context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.context, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
      EVP_DecryptInit_ex(c.context, nullptr, nullptr, bytes(key), nonce) == 1 &&
      EVP_DecryptUpdate(c.context, nullptr, &length, bytes(description), static_cast<int>(description.size())) == 1 &&
      EVP_DecryptUpdate(c.context, bytes(out), &length, cipher, static_cast<int>(plainSize)) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.context, EVP_CTRL_GCM_SET_TAG, kTagBytes, bytes(tag)) == 1 &&
      EVP_DecryptFinal_ex(c.context, bytes(out) + length, &tail) == 1 && length + tail == plainSize;
  // Decrypted bytes reach out before the final call checks the tag, so after a mismatch they are
  // wiped and not handed out.
  if (!opened) {
    zeroBytes(out);
    return std::nullopt;
  }
  return out;
}

// A stored key of any other length is not ours to use.
std::optional<QByteArray> keyOf(CredentialRead& read) {
  if (read.data.size() == kKeyBytes) {
    return read.data;
  }
  zeroBytes(read.data);
  return std::nullopt;
}

}  // namespace

DataProtection::DataProtection(std::shared_ptr<CredentialStore> store, QString lockPath)
    : store_(std::move(store)), lockPath_(std::move(lockPath)) {}

QCoro::Task<std::optional<QByteArray>> DataProtection::readKey(bool create) {
  CredentialRead first = co_await store_->read(QString::fromLatin1(kKeyName));
  if (first.status == CredentialStatus::Done) {
    co_return keyOf(first);
  }
  // Only a store that reports the key missing may lead to a new one: after a mere failure a key
  // may still exist, and writing would replace it.
  if (first.status != CredentialStatus::NotFound || !create || lockPath_.isEmpty()) {
    co_return std::nullopt;
  }
  // Made under the user's lock, and only when the key is still missing under
  // it: two processes never make two keys, each protecting with its own.
  QDir().mkpath(QFileInfo(lockPath_).absolutePath());
  // Shared with the pool thread and held by this coroutine to its end, so the lock covers the
  // second read and the write.
  auto lock = std::make_shared<LockFile>(LockFile::openForAppend(lockPath_, nullptr));
  if (!lock->isOpen()) {
    co_return std::nullopt;
  }
  // Waiting for the lock blocks, so it waits on a pool thread.
  QFuture<bool> waiting = QtConcurrent::run([lock] { return lock->lockExclusive(nullptr); });
  const bool locked = co_await waiting;
  if (!locked) {
    co_return std::nullopt;
  }
  // If two processes both saw no key, the second gets the lock after the first has stored its key,
  // and finds that key here.
  CredentialRead again = co_await store_->read(QString::fromLatin1(kKeyName));
  if (again.status == CredentialStatus::Done) {
    co_return keyOf(again);
  }
  if (again.status != CredentialStatus::NotFound) {
    co_return std::nullopt;
  }
  QByteArray fresh(kKeyBytes, '\0');
  if (RAND_bytes(bytes(fresh), kKeyBytes) != 1) {
    zeroBytes(fresh);
    co_return std::nullopt;
  }
  QByteArray handed = fresh;
  handed.detach();
  const CredentialStatus written = co_await store_->write(QString::fromLatin1(kKeyName), handed);
  zeroBytes(handed);
  // A key that was not stored must not be used, as nothing could open later what it sealed.
  if (written != CredentialStatus::Done) {
    zeroBytes(fresh);
    co_return std::nullopt;
  }
  co_return fresh;
}

QCoro::Task<std::optional<QByteArray>> DataProtection::protect(QByteArray plain, QByteArray description) {
  std::optional<QByteArray> key = co_await readKey(true);
  if (!key) {
    co_return std::nullopt;
  }
  std::optional<QByteArray> sealed = seal(*key, plain, description);
  zeroBytes(*key);
  co_return sealed;
}

QCoro::Task<std::optional<QByteArray>> DataProtection::unprotect(QByteArray sealed, QByteArray description) {
  // No key is made here, since a new one could not open what an earlier one sealed.
  std::optional<QByteArray> key = co_await readKey(false);
  if (!key) {
    co_return std::nullopt;
  }
  std::optional<QByteArray> plain = open(*key, sealed, description);
  zeroBytes(*key);
  co_return plain;
}

// With an empty path readKey refuses to make a key, but one already stored still works.
QString defaultDataProtectionLockPath() {
  const auto folder = localDataDir();
  if (!folder) {
    return {};
  }
  return joinPath({*folder, QStringLiteral("korvid"), QStringLiteral("recovery-key.lock")});
}

}  // namespace platform
