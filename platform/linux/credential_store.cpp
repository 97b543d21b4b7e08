#include "platform/credential_store.h"

#include <utility>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace platform {
namespace {

CredentialStatus statusOf(const QKeychain::Job& job) {
  switch (job.error()) {
    case QKeychain::NoError:
      return CredentialStatus::Done;
    case QKeychain::EntryNotFound:
      return CredentialStatus::NotFound;
    default:
      // No Secret Service on the bus, a locked or refused collection, a D-Bus
      // failure: all the same to the caller.
      return CredentialStatus::Failed;
  }
}

// QtKeychain falls back to a plain settings file when the secure store is
// missing unless told not to; a secret must never land there.
void prepare(QKeychain::Job& job, const QString& key) {
  job.setAutoDelete(false);
  job.setInsecureFallback(false);
  job.setKey(key);
}

QCoro::Task<void> run(QKeychain::Job& job) {
  // A backend that cannot start reports from inside start(), before anything
  // could await the signal.
  bool finished = false;
  QObject::connect(&job, &QKeychain::Job::finished, &job, [&finished] { finished = true; });
  job.start();
  if (!finished) {
    co_await qCoro(&job, &QKeychain::Job::finished);
  }
}

class KeychainCredentialStore final : public CredentialStore {
 public:
  explicit KeychainCredentialStore(QString service) : service_(std::move(service)) {}

  QCoro::Task<CredentialRead> read(QString key) override {
    QKeychain::ReadPasswordJob job(service_);
    prepare(job, key);
    co_await run(job);
    CredentialRead result;
    result.status = statusOf(job);
    if (result.status == CredentialStatus::Done) {
      result.data = job.binaryData();
    }
    co_return result;
  }

  QCoro::Task<CredentialStatus> write(QString key, QByteArray data) override {
    QKeychain::WritePasswordJob job(service_);
    prepare(job, key);
    job.setBinaryData(data);
    zeroBytes(data);
    co_await run(job);
    const auto status = statusOf(job);
    co_return status == CredentialStatus::Done ? CredentialStatus::Done : CredentialStatus::Failed;
  }

  QCoro::Task<CredentialStatus> remove(QString key) override {
    QKeychain::DeletePasswordJob job(service_);
    prepare(job, key);
    co_await run(job);
    co_return statusOf(job);
  }

 private:
  QString service_;
};

}  // namespace

std::unique_ptr<CredentialStore> makeSystemCredentialStore(const QString& service) {
  return std::make_unique<KeychainCredentialStore>(service);
}

void zeroBytes(QByteArray& bytes) {
  if (bytes.isEmpty()) {
    return;
  }
  // Writing through a volatile pointer keeps the stores from being dropped.
  volatile char* data = bytes.data();
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    data[i] = 0;
  }
}

}  // namespace platform
