// korvid/recovery through the real korvid and the real Secret Service: run only
// on a private bus (tests/support/dbus/run_with_keyring), never on the user's.
#include <fstream>

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "korvid_folder.h"
#include "platform/credential_store.h"
#include "runner/session_channel.h"
#include "test_support.h"

namespace {

using runner_test::KorvidFolder;
using test_support::runTask;

const std::string kDraft = "복구 초안 recovery draft";

nlohmann::json roundTripThroughKorvid() {
  KorvidFolder korvid(QStringLiteral(PROBE_APP_LIBRARY));
  const QString report = korvid.file(QStringLiteral("report.json"));
  const auto run = korvid.run({QStringLiteral("--report"), report, QStringLiteral("--recovery-round-trip"),
                               QStringLiteral("--close-after-frame")});
  EXPECT_FALSE(run.crashed) << run.standardError.toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
  std::ifstream in(report.toStdString());
  if (!in.good()) {
    ADD_FAILURE() << "the app wrote no report";
    return {};
  }
  return nlohmann::json::parse(in)["recovery"];
}

TEST(RecoveryKeyring, RoundTripsADraftAndKeepsTheKeyOutOfEveryFile) {
  EXPECT_EQ(roundTripThroughKorvid(), kDraft);
  // The same key serves a second process.
  EXPECT_EQ(roundTripThroughKorvid(), kDraft);

  const auto store = platform::makeSystemCredentialStore(QString::fromLatin1(runner::kCredentialService));
  platform::CredentialRead key = runTask(store->read(QStringLiteral("recovery-draft-key")));
  ASSERT_EQ(key.status, platform::CredentialStatus::Done);
  ASSERT_EQ(key.data.size(), 32);
  // The throwaway home holds the keyring and the key's lock file, but nowhere
  // the key itself in the clear.
  const QString home = qEnvironmentVariable("HOME");
  ASSERT_FALSE(home.isEmpty());
  int files = 0;
  for (QDirIterator it(home, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories); it.hasNext();) {
    QFile file(it.next());
    if (file.open(QIODevice::ReadOnly)) {
      ++files;
      EXPECT_FALSE(file.readAll().contains(key.data)) << file.fileName().toStdString();
    }
  }
  EXPECT_GT(files, 0);
  platform::zeroBytes(key.data);
}

TEST(RecoveryKeyring, WithoutSecretServiceNothingIsProtected) {
  EXPECT_EQ(roundTripThroughKorvid(), "recovery_encryption_error");
}

}  // namespace
