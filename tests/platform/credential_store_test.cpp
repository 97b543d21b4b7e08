// The system credential store against a real Secret Service. These tests run
// on a private D-Bus session bus with a throwaway HOME (see CMakeLists.txt):
// one bus with an unlocked gnome-keyring, one with no Secret Service at all.
#include "platform/credential_store.h"

#include <QDir>
#include <QDirIterator>
#include <QUuid>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using platform::CredentialStatus;
using test_support::runTask;

std::unique_ptr<platform::CredentialStore> store() {
  return platform::makeSystemCredentialStore(QStringLiteral("KorvidTest"));
}

QString freshKey() { return QStringLiteral("Korvid/test/") + QUuid::createUuid().toString(QUuid::WithoutBraces); }

QStringList filesUnder(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    files << it.next();
  }
  return files;
}

TEST(KeyringCredentialStore, WritesReadsReplacesAndRemoves) {
  const auto keyring = store();
  const auto key = freshKey();
  EXPECT_EQ(runTask(keyring->read(key)).status, CredentialStatus::NotFound);
  EXPECT_NE(runTask(keyring->remove(key)), CredentialStatus::Failed);

  ASSERT_EQ(runTask(keyring->write(key, "first-token_1")), CredentialStatus::Done);
  auto read = runTask(keyring->read(key));
  ASSERT_EQ(read.status, CredentialStatus::Done);
  EXPECT_EQ(read.data, QByteArray("first-token_1"));

  // Any bytes go through unchanged, including ones no text encoding allows.
  const QByteArray binary("\x00\xff\x80 \n\x7f", 6);
  ASSERT_EQ(runTask(keyring->write(key, binary)), CredentialStatus::Done);
  read = runTask(keyring->read(key));
  ASSERT_EQ(read.status, CredentialStatus::Done);
  EXPECT_EQ(read.data, binary);

  EXPECT_EQ(runTask(keyring->remove(key)), CredentialStatus::Done);
  EXPECT_EQ(runTask(keyring->read(key)).status, CredentialStatus::NotFound);
}

TEST(KeyringCredentialStore, KeysAreIndependent) {
  const auto keyring = store();
  const auto one = freshKey();
  const auto other = freshKey();
  ASSERT_EQ(runTask(keyring->write(one, "one")), CredentialStatus::Done);
  ASSERT_EQ(runTask(keyring->write(other, "other")), CredentialStatus::Done);
  EXPECT_EQ(runTask(keyring->remove(one)), CredentialStatus::Done);
  EXPECT_EQ(runTask(keyring->read(other)).data, QByteArray("other"));
  EXPECT_EQ(runTask(keyring->remove(other)), CredentialStatus::Done);
}

// With nothing answering for the Secret Service, every call fails, and nothing
// is written in the clear instead.
TEST(MissingSecretService, EveryCallFailsAndNothingIsWritten) {
  const auto keyring = store();
  const auto key = freshKey();
  EXPECT_EQ(runTask(keyring->write(key, "token")), CredentialStatus::Failed);
  EXPECT_EQ(runTask(keyring->read(key)).status, CredentialStatus::Failed);
  EXPECT_EQ(runTask(keyring->remove(key)), CredentialStatus::Failed);
  EXPECT_EQ(filesUnder(QDir::homePath()), QStringList());
}

TEST(ZeroBytes, OverwritesInPlaceAndKeepsTheSize) {
  QByteArray secret("secret");
  platform::zeroBytes(secret);
  EXPECT_EQ(secret, QByteArray(6, '\0'));
  QByteArray empty;
  platform::zeroBytes(empty);
  EXPECT_TRUE(empty.isEmpty());
}

}  // namespace
