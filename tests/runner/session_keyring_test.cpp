// korvid/session over the user's real credential store. Run on a private D-Bus
// session bus with a throwaway HOME (see CMakeLists.txt): one bus with an
// unlocked gnome-keyring, one with no Secret Service at all.
#include <QDir>
#include <QDirIterator>

#include <gtest/gtest.h>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "platform/credential_store.h"
#include "runner/session_channel.h"
#include "test_support.h"

namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodCallException;
using test_support::runTask;

EncodableValue arguments(const char* token = nullptr) {
  EncodableMap map;
  map.emplace(EncodableValue("server"), EncodableValue("https://service.example"));
  if (token != nullptr) {
    map.emplace(EncodableValue("token"), EncodableValue(token));
  }
  return map;
}

class SessionKeyringTest : public ::testing::Test {
 protected:
  std::shared_ptr<platform::CredentialStore> store_ =
      platform::makeSystemCredentialStore(QString::fromLatin1(runner::kCredentialService));
  engine::MessengerPair pair_;
  engine::MethodChannel app_{pair_.app(), runner::kSessionChannelName};
  runner::SessionChannel served_{pair_.host(), store_};

  EncodableValue call(const char* method, EncodableValue args) { return runTask(app_.call(method, std::move(args))); }
  // Drops the answer inside the coroutine: taken out of runTask only to be
  // dropped, it makes g++ 12 warn at -O3 that its variant may be read
  // uninitialized (-Wmaybe-uninitialized).
  static QCoro::Task<void> withoutAnswer(QCoro::Task<EncodableValue> call) { (void)co_await std::move(call); }
  std::string errorOf(const char* method, EncodableValue args) {
    try {
      runTask(withoutAnswer(app_.call(method, std::move(args))));
    } catch (const MethodCallException& e) {
      return e.code();
    }
    return "no error";
  }
};

TEST_F(SessionKeyringTest, RoundTripForeignValueAndDeleteOfNothing) {
  EXPECT_EQ(call("deleteSession", arguments()), EncodableValue());
  EXPECT_EQ(call("readSession", arguments()), EncodableValue());
  EXPECT_EQ(call("writeSession", arguments("tok-EN_1")), EncodableValue());
  EXPECT_EQ(call("readSession", arguments()), EncodableValue("tok-EN_1"));

  // Another program's value under the same key is never handed out, and stays.
  const QString key = QStringLiteral("Korvid/session/https://service.example");
  ASSERT_EQ(runTask(store_->write(key, "not a token")), platform::CredentialStatus::Done);
  EXPECT_EQ(errorOf("readSession", arguments()), "credential_error");
  EXPECT_EQ(runTask(store_->read(key)).data, QByteArray("not a token"));

  EXPECT_EQ(call("deleteSession", arguments()), EncodableValue());
  EXPECT_EQ(call("readSession", arguments()), EncodableValue());
  EXPECT_EQ(call("deleteSession", arguments()), EncodableValue());
}

TEST_F(SessionKeyringTest, WithoutSecretServiceEveryMethodFailsAndNothingIsWritten) {
  EXPECT_EQ(errorOf("writeSession", arguments("token")), "credential_error");
  EXPECT_EQ(errorOf("readSession", arguments()), "credential_error");
  EXPECT_EQ(errorOf("deleteSession", arguments()), "credential_error");
  QStringList files;
  QDirIterator it(QDir::homePath(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    files << it.next();
  }
  EXPECT_EQ(files, QStringList());
}

}  // namespace
