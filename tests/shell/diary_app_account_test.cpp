#include <functional>
#include <string>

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

// Reopening the last server vault closes every dialog; when the account is
// confirmed late, after the user has begun to work in the start vault, the
// start vault stays with whatever the user has open. The user's act comes
// either before the service answers at all or while the vault list is asked.
TEST_F(DiaryAppAccount, ALateAccountAnswerLeavesTheStartVaultToAUserWhoActed) {
  struct Case {
    const char* name;
    std::function<void(DiaryAppState&)> act;
  };
  const std::vector<Case> cases = {
      {"nothing done", nullptr},
      {"a dialog open", [](DiaryAppState& s) { detached::start(s.newLocal()); }},
      {"a page open", [](DiaryAppState& s) { s.openPage(ManagementPage::Settings); }},
      {"the sign-in screen open", [](DiaryAppState& s) { s.showLogin(std::nullopt); }},
      {"another vault opened",
       [](DiaryAppState& s) {
         runTask(s.openLocal(QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000a"), QStringLiteral("다른 보관함")),
                 std::chrono::seconds(20));
       }},
      {"a key or a click", [](DiaryAppState& s) { s.noteUserAction(); }},
  };
  service.answerJson("GET", QStringLiteral("/auth/session"), 200, R"({"user":{"id":"u1","email":""}})");
  // The vault list waits for the test while `listing` holds it.
  bool listing = false;
  int listRequests = 0;
  int listAnswers = 0;
  service.handleAsync(
      "GET", QStringLiteral("/v1/sync/workspaces"),
      [this, &listing, &listRequests, &listAnswers](FakeService::Request) -> QCoro::Task<FakeService::Answer> {
        ++listRequests;
        const auto held = gate;
        while (listing && held->released.count(0) == 0) {
          co_await qCoro(held.get(), &OpenGate::opened);
        }
        FakeService::Answer answer;
        answer.body = service_answers::list("workspaces", Json::array({service_answers::workspace("w1")}));
        ++listAnswers;
        co_return answer;
      });
  for (const bool whileListing : {false, true}) {
    for (const Case& c : cases) {
      const std::string name = c.name;
      // While the list is asked, the open generation guards another vault's
      // open already; the rest is as before the answer.
      if (whileListing && name != "nothing done" && name != "a dialog open" && name != "a key or a click") {
        continue;
      }
      SCOPED_TRACE(name + (whileListing ? ", while the vault list is asked" : ", before the answer"));
      restart();
      const std::string origin = service.origin().toString().toStdString();
      storeState(
          QStringLiteral("[\"local-workspaces\"]"),
          Json{{"serverWorkspaces",
                Json::array({Json{{"id", "w1"}, {"name", "a"}, {"accountScope", "u1"}, {"serverOrigin", origin}}})}});
      storeNavigation("w1");
      runner.stored = "tok-1";
      runner.hold = true;
      listing = whileListing;
      listRequests = 0;
      listAnswers = 0;
      auto& s = make();
      s.start();
      ASSERT_TRUE(waitUntil([&] { return !s.loading && s.api && !runner.held.empty(); }, std::chrono::seconds(20)));
      ASSERT_FALSE(s.account());
      const int closedBefore = dialogs->closeAllCount;
      const auto startApi = s.api;
      if (!whileListing && c.act) {
        c.act(s);
      }
      runner.releaseAll();
      ASSERT_TRUE(waitUntil([&] { return s.account().has_value(); }, std::chrono::seconds(20)));
      if (whileListing) {
        ASSERT_TRUE(waitUntil([&] { return listRequests == 1; }, std::chrono::seconds(20)));
        if (c.act) {
          c.act(s);
        }
        gate->release(0);
        ASSERT_TRUE(waitUntil([&] { return listAnswers == 1; }, std::chrono::seconds(20)));
      }
      if (!c.act) {
        ASSERT_TRUE(waitUntil([&] { return s.isAccountWorkspace && !s.loading; }, std::chrono::seconds(20)))
            << s.openError.value_or(QString()).toStdString();
        EXPECT_EQ(s.workspaceId, QStringLiteral("w1"));
        continue;
      }
      // A reopen shows within moments: the vault list asked, or the open begun.
      const int listed = listRequests;
      EXPECT_FALSE(waitUntil([&] { return s.loading || s.isAccountWorkspace || listRequests > listed; },
                             std::chrono::milliseconds(300)));
      EXPECT_FALSE(s.isAccountWorkspace);
      EXPECT_FALSE(s.loading);
      EXPECT_EQ(listRequests, whileListing ? 1 : 0);
      const bool ownOpen = name == "another vault opened";
      EXPECT_EQ(dialogs->closeAllCount - closedBefore, ownOpen ? 1 : 0);
      if (!ownOpen) {
        EXPECT_EQ(s.api, startApi);
      }
      if (name == "a dialog open") {
        ASSERT_EQ(dialogs->waiting.size(), 1u) << "the dialog the user had open was closed";
        dialogs->name(std::nullopt);
      }
    }
  }
}

// A vault list whose server vaults are not a list cannot record a server
// open: the open fails in the user's words and the file stays as it was.
TEST_F(DiaryAppAccount, AServerVaultListThatIsNoListFailsTheOpenInPlainWords) {
  service.answerJson("GET", QStringLiteral("/auth/session"), 200, R"({"user":{"id":"u1","email":""}})");
  service.answerJson("GET", QStringLiteral("/v1/sync/workspaces"), 200,
                     service_answers::list("workspaces", Json::array({service_answers::workspace("w1")})));
  const std::vector<std::pair<const char*, Json>> cases = {{"a number", 5}, {"an object", Json{{"id", "w1"}}}};
  for (const auto& [name, bad] : cases) {
    SCOPED_TRACE(name);
    restart();
    runner.stored = "tok-1";
    const Json registry = {{"serverWorkspaces", bad}, {"memo", "R&D %1 \U0001F600"}};
    storeState(QStringLiteral("[\"local-workspaces\"]"), registry);
    storeNavigation("w1");
    auto& s = startWith(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return s.account().has_value() && !s.loading; }, std::chrono::seconds(20)));
    const auto before = stored(QStringLiteral("[\"local-workspaces\"]"));
    runTask(s.openRemote(QStringLiteral("w1"), QStringLiteral("보관함"), QStringLiteral("u1"), std::nullopt),
            std::chrono::seconds(20));
    ASSERT_TRUE(s.openError.has_value());
    EXPECT_EQ(*s.openError, QStringLiteral("보관함 목록에 기록된 서버 보관함 정보가 올바르지 않습니다."));
    EXPECT_FALSE(s.openErrorDetail);
    EXPECT_FALSE(s.api);
    EXPECT_EQ(stored(QStringLiteral("[\"local-workspaces\"]")), before);
  }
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
