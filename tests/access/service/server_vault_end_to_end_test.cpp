// A server vault from end to end: the browser sign-in against the fake service,
// the runner's session channel keeping the token, a server vault the fake keeps
// in a real local vault, and the sign-out that leaves no token behind.
#include <memory>

#include <gtest/gtest.h>

#include "app/access/local/diary_api_io.h"
#include "app/access/service/remote_login_service.h"
#include "engine/binary_messenger.h"
#include "runner/session_channel.h"
#include "tests/access/local/child_processes.h"
#include "fake_server_vault.h"
#include "fake_sign_in.h"
#include "memory_credential_store.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using test_support::FakeService;
using test_support::runTask;

const QString kVaultId = QStringLiteral("0f3c5d2e-8a41-4b7c-9d6e-2f1a0b9c8d7e");
const QString kRecordId = QStringLiteral("5a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
const QByteArray kBearer = "Bearer tok-new";

DiaryRuntimeBundle buildTreeBundle() {
  const auto bundle = DiaryRuntimeBundle::resolveIn(QStringLiteral(KORVID_BUILD_DIR));
  if (!bundle) {
    throw std::runtime_error("the build tree has no runtime bundle");
  }
  return *bundle;
}

Json saveArgs(const Json& expectedRevision, const char* body) {
  Json save = Json::object();
  save["id"] = kRecordId.toStdString();
  save["expectedRevision"] = expectedRevision;
  save["record"] = Json::object({{"kind", "wiki"}, {"title", "서버 회의록"}, {"body", body}});
  return Json::array({save});
}

std::pair<std::string, std::string> failureOf(QCoro::Task<Json> task) {
  try {
    (void)runTask(std::move(task));
  } catch (const DiaryApiException& e) {
    return {e.code().toStdString(), e.message().toStdString()};
  }
  return {"no failure", ""};
}

class ServerVaultEndToEnd : public ::testing::Test, protected test_support::ScriptedSignIn {
 protected:
  void SetUp() override {
    ASSERT_TRUE(access_test::childProcessIds().isEmpty());
    kept_ = runTask(
        diary_api_io::detail::startLocalDiary(buildTreeBundle(), kVaultId, QStringLiteral("서버 보관함"), true));
    (void)runTask(kept_->call(QStringLiteral("saveEntry"), saveArgs(nullptr, "첫 줄")));

    serveSignIn();
    serveSession();
    fake.answerJson("POST", QStringLiteral("/auth/logout"), 204, "");
    test_support::serveServerVault(fake, kVaultId, kept_, kBearer);

    service_ = std::make_shared<RemoteLoginService>(
        pair_.app(), RemoteLoginSettings{fake.origin(), QStringLiteral("client-1"), fake.origin()},
        UrlLauncher([this](const QUrl& address) { return open(address); }), RemoteLoginLimits{5s, 5s, 5s});
  }

  void TearDown() override {
    service_->close();
    if (kept_) {
      runTask(kept_->close());
    }
    EXPECT_TRUE(test_support::waitUntil([] { return access_test::childProcessIds().isEmpty(); }))
        << "a child process outlived the test";
  }

  test_support::TempFolder data_;
  access_test::ScopedEnv localData_{"LOCALAPPDATA", data_.path()};
  engine::MessengerPair pair_;
  std::shared_ptr<test_support::MemoryCredentialStore> store_ = std::make_shared<test_support::MemoryCredentialStore>();
  runner::SessionChannel channel_{pair_.host(), store_};
  std::shared_ptr<DiaryApi> kept_;
  std::shared_ptr<RemoteLoginService> service_;
};

TEST_F(ServerVaultEndToEnd, SignInReadSaveConflictAndSignOut) {
  EXPECT_EQ(runTask(service_->currentAccount()), std::nullopt);
  runTask(service_->startProviderLogin(QStringLiteral("kakao")));
  ASSERT_EQ(store_->entries.size(), 1);
  EXPECT_EQ(store_->entries.first(), QByteArray("tok-new"));
  const qsizetype signInRequests = fake.requests().size();
  for (const auto& request : fake.requests()) {
    EXPECT_TRUE(request.header("Authorization").isNull()) << request.path.toStdString();
  }

  const auto account = runTask(service_->currentAccount());
  ASSERT_TRUE(account);
  EXPECT_EQ(account->id, QStringLiteral("u1"));
  const auto bound = service_->forAccount(account->id);
  const std::shared_ptr<DiaryApi> server = bound->openDiary(kVaultId);

  const Json read = runTask(server->call(QStringLiteral("getEntry"), Json::array({kRecordId.toStdString()})));
  EXPECT_EQ(read["body"], "첫 줄");
  const Json revision = read["revision"];
  const Json saved = runTask(server->call(QStringLiteral("saveEntry"), saveArgs(revision, "둘째 줄")));
  EXPECT_NE(saved["revision"], revision);
  EXPECT_EQ(failureOf(server->call(QStringLiteral("saveEntry"), saveArgs(revision, "셋째 줄"))).first, "conflict");
  const Json now = runTask(kept_->call(QStringLiteral("getEntry"), Json::array({kRecordId.toStdString()})));
  EXPECT_EQ(now["body"], "둘째 줄");

  const auto operations = fake.requestsTo("POST", test_support::serverVaultOperationsPath(kVaultId));
  ASSERT_EQ(operations.size(), 3);
  for (const auto& request : operations) {
    EXPECT_EQ(request.header("Authorization"), kBearer);
    EXPECT_EQ(request.header("X-Korvid-Account"), QByteArray("u1"));
  }
  EXPECT_GT(fake.requests().size(), signInRequests);

  runTask(bound->signOut(account->id));
  const auto logouts = fake.requestsTo("POST", QStringLiteral("/auth/logout"));
  ASSERT_EQ(logouts.size(), 1);
  EXPECT_EQ(logouts.front().header("Authorization"), kBearer);
  EXPECT_TRUE(store_->entries.isEmpty());
  EXPECT_EQ(runTask(service_->currentAccount()), std::nullopt);

  // The session is gone: the vault still open is refused without reaching the
  // kept vault, and once the shell closes it, it sends nothing at all.
  const qsizetype beforeRefusal = fake.requests().size();
  EXPECT_EQ(failureOf(server->call(QStringLiteral("getEntry"), Json::array({kRecordId.toStdString()}))),
            (std::pair<std::string, std::string>{"forbidden", "서버가 기록 요청을 거부했습니다 (401)."}));
  EXPECT_TRUE(fake.requests()[beforeRefusal].header("Authorization").isNull());
  runTask(server->close());
  EXPECT_EQ(failureOf(server->call(QStringLiteral("getEntry"), Json::array({kRecordId.toStdString()}))),
            (std::pair<std::string, std::string>{"forbidden", "닫힌 작업공간 연결입니다."}));
  EXPECT_EQ(fake.requests().size(), beforeRefusal + 1);

  for (const auto& request : fake.requests()) {
    EXPECT_FALSE(request.path.contains(QStringLiteral("tok-new")));
    EXPECT_FALSE(request.query.contains(QStringLiteral("tok-new")));
  }
}

}  // namespace
