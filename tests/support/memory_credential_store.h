#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include "platform/credential_store.h"

namespace test_support {

// A credential store in memory, for tests of the code that keeps secrets. It can
// fail every call as a missing or locked store does, and hold its calls until
// released, so that a test sees what its caller does while a call is pending.
class MemoryCredentialStore final : public QObject, public platform::CredentialStore {
  Q_OBJECT

 public:
  // What is stored, by key; tests read and plant values here directly.
  QMap<QString, QByteArray> entries;
  // Every call fails (and changes nothing) while set.
  bool failing = false;
  // "read KEY", "write KEY" and "remove KEY", in the order the calls started.
  QStringList calls;

  // While held, calls wait before they act until `release` is called.
  void hold() { held_ = true; }
  void release();
  [[nodiscard]] int waiting() const { return waiting_; }

  QCoro::Task<platform::CredentialRead> read(QString key) override;
  QCoro::Task<platform::CredentialStatus> write(QString key, QByteArray data) override;
  QCoro::Task<platform::CredentialStatus> remove(QString key) override;

 signals:
  void released();

 private:
  QCoro::Task<void> pass();

  bool held_ = false;
  int waiting_ = 0;
};

}  // namespace test_support
