/*
 * Each store call runs the same steps: it logs itself, waits in pass() while the store is held,
 * then checks the failure switch before touching the map.
 */
#include "memory_credential_store.h"

#include <qcoro/qcorosignal.h>

namespace test_support {

using platform::CredentialRead;
using platform::CredentialStatus;

void MemoryCredentialStore::release() {
  // Cleared before the signal, so a call started by a resumed caller does not wait for another
  // release.
  held_ = false;
  emit released();
}

QCoro::Task<void> MemoryCredentialStore::pass() {
  if (!held_) {
    co_return;
  }
  ++waiting_;
  co_await qCoro(this, &MemoryCredentialStore::released);
  --waiting_;
}

QCoro::Task<CredentialRead> MemoryCredentialStore::read(QString key) {
  calls.append(QStringLiteral("read ") + key);
  co_await pass();
  CredentialRead result;
  // Read after the wait, so a test can still set it while the call is pending.
  if (failing) {
    result.status = CredentialStatus::Failed;
  } else if (const auto found = entries.constFind(key); found != entries.cend()) {
    result.status = CredentialStatus::Done;
    result.data = *found;
  } else {
    result.status = CredentialStatus::NotFound;
  }
  co_return result;
}

QCoro::Task<CredentialStatus> MemoryCredentialStore::write(QString key, QByteArray data) {
  calls.append(QStringLiteral("write ") + key);
  co_await pass();
  if (failing) {
    co_return CredentialStatus::Failed;
  }
  entries.insert(key, data);
  co_return CredentialStatus::Done;
}

QCoro::Task<CredentialStatus> MemoryCredentialStore::remove(QString key) {
  calls.append(QStringLiteral("remove ") + key);
  co_await pass();
  if (failing) {
    co_return CredentialStatus::Failed;
  }
  // QMap::remove returns how many entries went: 1 gives Done, 0 for an absent key gives NotFound.
  co_return entries.remove(key) > 0 ? CredentialStatus::Done : CredentialStatus::NotFound;
}

}  // namespace test_support
