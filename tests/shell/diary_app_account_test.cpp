#include "app/common/detached.h"
#include "fake_sign_in.h"
#include "service_answers.h"
#include "shell_fixture.h"

namespace shell_test {
namespace {

using test_support::runTask;
using test_support::waitUntil;

// The shell with a session store on the runner's side and the fake service.
class DiaryAppAccount : public ShellFixture {
 protected:
  QString cacheScope() const { return QStringLiteral("[\"server-account\",\"%1\"]").arg(service.origin().toString()); }
  DiaryAppState& startWith(std::optional<Json> cache) {
    if (cache) {
      storeState(cacheScope(), *cache);
    }
    auto& s = make();
    s.start();
    EXPECT_TRUE(settles());
    return s;
  }
  // A stored navigation, so that opening the server vault asks it nothing.
  void storeNavigation(const char* workspaceId) {
    storeState(QStringLiteral("[\"server\",\"%1\",\"u1\",\"%2\"]")
                   .arg(service.origin().toString(), QString::fromLatin1(workspaceId)),
               Json{{"schema", 1}});
  }
  int sessionChecks() const {
    return static_cast<int>(service.requestsTo("GET", QStringLiteral("/auth/session")).size());
  }

  test_support::FakeSessionRunner runner{messengers.host()};
};

TEST_F(DiaryAppAccount, ACacheThatSaysSignedOutAsksNobody) {
  runner.stored = "tok-1";
  auto& s = startWith(Json{{"signedOut", true}, {"returnToAccount", false}});
  test_support::processEventsFor(std::chrono::milliseconds(100));
  EXPECT_FALSE(s.account());
  EXPECT_EQ(sessionChecks(), 0);
  EXPECT_TRUE(runner.calls.empty());
}

TEST_F(DiaryAppAccount, AnUnfinishedSignInIsRecordedAsASignOut) {
  runner.stored = "tok-1";
  auto& s = startWith(Json{{"signedOut", false}, {"loginAttempt", "m"}, {"returnToAccount", true}});
  ASSERT_TRUE(waitUntil([&] { return stored(cacheScope()) == Json{{"signedOut", true}, {"returnToAccount", false}}; }));
  EXPECT_FALSE(s.account());
  EXPECT_EQ(sessionChecks(), 0);
}

TEST_F(DiaryAppAccount, AConfirmedAccountIsRememberedAndItsLastServerVaultReopened) {
  runner.stored = "tok-1";
  service.answerJson("GET", QStringLiteral("/auth/session"), 200, R"({"user":{"id":"u1","email":"u1@example.com"}})");
  service.answerJson("GET", QStringLiteral("/v1/sync/workspaces"), 200,
                     service_answers::list("workspaces", Json::array({service_answers::workspace("w1"),
                                                                      service_answers::workspace("w2")})));
  const std::string origin = service.origin().toString().toStdString();
  storeState(
      QStringLiteral("[\"local-workspaces\"]"),
      Json{{"serverWorkspaces",
            Json::array({Json{{"id", "w1"}, {"name", "a"}, {"accountScope", "u1"}, {"serverOrigin", origin}},
                         Json{{"id", "w2"}, {"name", "b"}, {"accountScope", "u1"}, {"serverOrigin", origin}},
                         Json{{"id", "w3"}, {"name", "c"}, {"accountScope", "u2"}, {"serverOrigin", origin}}})}});
  storeNavigation("w2");
  auto& s = make();
  s.start();
  ASSERT_TRUE(waitUntil([&] { return s.isAccountWorkspace && !s.loading; }, std::chrono::seconds(20)))
      << s.openError.value_or(QString()).toStdString();
  EXPECT_EQ(s.workspaceId, QStringLiteral("w2"));
  EXPECT_EQ(s.workspaceName, QStringLiteral("보관함"));
  EXPECT_EQ(s.account()->id, QStringLiteral("u1"));
  EXPECT_FALSE(s.accountUnverified());
  EXPECT_EQ(stored(cacheScope()), (Json{{"signedOut", false},
                                        {"returnToAccount", false},
                                        {"account", Json{{"id", "u1"}, {"email", "u1@example.com"}}}}));
  EXPECT_TRUE(s.verified(*s.account(), s.accountGeneration()));
  EXPECT_FALSE(s.verified(*s.account(), s.accountGeneration() - 1));
}

TEST_F(DiaryAppAccount, WithoutNetworkACachedAccountIsShownUnverified) {
  runner.removeHandler();
  auto& s = startWith(Json{
      {"signedOut", false}, {"returnToAccount", false}, {"account", Json{{"id", "u1"}, {"email", "u1@example.com"}}}});
  ASSERT_TRUE(waitUntil([&] { return s.account().has_value(); }));
  EXPECT_TRUE(s.accountUnverified());
  EXPECT_FALSE(s.organizationAvailable());
  EXPECT_FALSE(s.verified(*s.account(), s.accountGeneration()));
}

TEST_F(DiaryAppAccount, ARejectedSessionIsRecordedAsASignOut) {
  runner.stored = "tok-1";
  service.answerJson("GET", QStringLiteral("/auth/session"), 401, R"({"error":"unauthorized"})");
  auto& s = startWith(std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return stored(cacheScope()).has_value(); }));
  EXPECT_EQ((*stored(cacheScope()))["signedOut"], true);
  EXPECT_FALSE(s.account());
}

TEST_F(DiaryAppAccount, TheChooserShowsAListedVaultOnceAndAFailedListingAsANote) {
  runner.stored = "tok-1";
  service.answerJson("GET", QStringLiteral("/auth/session"), 200, R"({"user":{"id":"u1","email":""}})");
  service.answerJson("GET", QStringLiteral("/v1/sync/workspaces"), 200,
                     service_answers::list("workspaces", Json::array({service_answers::workspace("w1")})));
  const std::string origin = service.origin().toString().toStdString();
  storeNavigation("w1");
  auto& s = startWith(std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return s.account().has_value() && !s.loading; }));
  s.registry["serverWorkspaces"] =
      Json::array({Json{{"id", "w1"}, {"name", "a"}, {"accountScope", "u1"}, {"serverOrigin", origin}},
                   Json{{"id", "w9"}, {"name", "기억"}, {"accountScope", "u1"}, {"serverOrigin", origin}}});
  detached::start(s.chooseWorkspace());
  ASSERT_TRUE(waitUntil([&] { return !dialogs->waiting.empty(); }));
  VaultChooserModel model = dialogs->models.back();
  ASSERT_EQ(model.rows.size(), 3u);
  EXPECT_EQ(model.rows[1].kind, VaultChoiceRow::Kind::Server);
  EXPECT_EQ(model.rows[1].subtitle, QStringLiteral("서버 · 읽기와 수정"));
  EXPECT_EQ(model.rows[2].kind, VaultChoiceRow::Kind::Remembered);
  EXPECT_EQ(model.rows[2].title, QStringLiteral("기억"));
  EXPECT_TRUE(model.notes.isEmpty());
  dialogs->choose(model.rows[1].choice);
  ASSERT_TRUE(waitUntil([&] { return s.isAccountWorkspace && !s.loading; }, std::chrono::seconds(20)))
      << s.openError.value_or(QString()).toStdString();
  EXPECT_EQ(s.workspaceId, QStringLiteral("w1"));
  const auto registry = stored(QStringLiteral("[\"local-workspaces\"]"));
  EXPECT_EQ(
      (*registry)["serverWorkspaces"].back(),
      (Json{{"id", "w1"}, {"name", "보관함"}, {"accountScope", "u1"}, {"accountEmail", ""}, {"serverOrigin", origin}}));

  service.answerJson("GET", QStringLiteral("/v1/sync/workspaces"), 503, R"({"error":"down"})");
  detached::start(s.chooseWorkspace());
  ASSERT_TRUE(waitUntil([&] { return !dialogs->waiting.empty(); }, std::chrono::seconds(20)));
  model = dialogs->models.back();
  EXPECT_EQ(model.notes.size(), 1);
  EXPECT_EQ(model.rows.back().title, QStringLiteral("보관함"));
  dialogs->choose(std::nullopt);
}

TEST_F(DiaryAppAccount, SigningOutReturnsToTheLocalVaultAndRecordsIt) {
  runner.stored = "tok-1";
  service.answerJson("GET", QStringLiteral("/auth/session"), 200, R"({"user":{"id":"u1","email":""}})");
  service.answerJson("POST", QStringLiteral("/auth/logout"), 200, "{}");
  auto& s = startWith(std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return s.account().has_value() && !s.loading; }));
  const auto localApi = s.api;
  runTask(s.signOut(), std::chrono::seconds(20));
  EXPECT_FALSE(s.account());
  EXPECT_FALSE(s.accountBusy());
  EXPECT_EQ(s.api, localApi);
  EXPECT_EQ((*stored(cacheScope()))["signedOut"], true);
  EXPECT_FALSE(runner.stored);
}

}  // namespace
}  // namespace shell_test
