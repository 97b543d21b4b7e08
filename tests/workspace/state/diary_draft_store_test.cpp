// Server drafts through the real state store on real files: what a write
// reports as kept is what the next opening finds, and nothing more.
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "app/access/state/diary_state_files.h"
#include "app/access/state/diary_state_store.h"
#include "app/common/detached.h"
#include "app/workspace/model/diary_navigation_state.h"
#include "tests/support/qt_printers.h"
#include "tests/workspace/workspace_state_fixture.h"

namespace workspace_test {
namespace {

using namespace std::chrono_literals;
using namespace diary_labels;
using test_support::runTask;

const QString kScope = QStringLiteral(R"(["server","http://127.0.0.1","a1","w1"])");

Json saveArgs(const char* id, const char* title) {
  Json first = Json::object();
  first["id"] = id;
  first["expectedRevision"] = nullptr;
  first["record"] = Json{{"title", title}};
  return Json::array({first});
}

Json draftJson(const char* vault, const char* id, const char* title) {
  Json draft = Json{{"workspaceId", vault}, {"accountScope", "a1"}, {"method", "saveEntry"}};
  draft["args"] = saveArgs(id, title);
  draft["target"] = Json{{"unit", "entry"}, {"id", id}};
  return draft;
}

// The titles of the stored drafts, as "vault/title".
std::vector<std::string> storedDrafts(const std::optional<Json>& navigation) {
  std::vector<std::string> titles;
  if (!navigation) {
    return titles;
  }
  for (const DiaryServerDraft& draft : DiaryNavigationState::fromJson(*navigation).serverDrafts) {
    const Json& record = draft.args().at(0).at("record");
    titles.push_back(draft.workspaceId().toStdString() + "/" + record.at("title").get<std::string>());
  }
  return titles;
}

// A server vault "w1" under account "a1" whose navigation goes to the real
// store, in a private local data folder.
class DraftStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hadLocal_ = qEnvironmentVariableIsSet("LOCALAPPDATA");
    oldLocal_ = qgetenv("LOCALAPPDATA");
    qputenv("LOCALAPPDATA", data_.path().toUtf8());
  }

  void TearDown() override {
    state.reset();
    if (hadLocal_) {
      qputenv("LOCALAPPDATA", oldLocal_);
    } else {
      qunsetenv("LOCALAPPDATA");
    }
  }

  static std::shared_ptr<DiaryStateStore> newStore() {
    return std::make_shared<DiaryStateStore>(DiaryStateTools::inProgramFolder(QStringLiteral(KORVID_OUTPUT_DIR)));
  }

  // What a fresh store reads from the file.
  static std::optional<Json> onDisk() { return runTask(newStore()->load(kScope), 20s); }

  void open(const std::shared_ptr<test_support::FakeDiaryApi>& api) {
    const std::shared_ptr<DiaryStateStore> store = newStore();
    const std::optional<Json> saved = runTask(store->load(kScope), 20s);
    DiaryWorkspaceParameters parameters;
    parameters.api = api;
    parameters.isAccountWorkspace = true;
    parameters.accountScope = QStringLiteral("a1");
    parameters.initialNavigation = std::make_shared<const Json>(saved.value_or(Json::object()));
    parameters.onNavigationChanged = [store](Json navigation) { return store->save(kScope, std::move(navigation)); };
    state = std::make_unique<DiaryWorkspaceState>(std::move(parameters));
    QObject::connect(state.get(), &DiaryWorkspaceState::snackBarRequested, state.get(),
                     [this](const QString& text) { snacks << text; });
    state->attach();
    ASSERT_TRUE(waitUntil([&] { return !state->opening && state->pendingNavigationSave->isDone(); }, 20s))
        << state->opening << " " << snacks.join(u'|').toStdString() << " "
        << state->errorMessage.value_or(QString()).toStdString();
  }

  static std::shared_ptr<test_support::FakeDiaryApi> reachableVault() {
    auto api = std::make_shared<test_support::FakeDiaryApi>();
    api->answerAlways(QStringLiteral("state"), stateAnswer("w1"));
    api->answerAlways(QStringLiteral("queryItems"), pageAnswer({}));
    api->answerAlways(QStringLiteral("queryIndex"), parse(R"({"dataRevision":3,"counts":{}})"));
    api->answerAlways(QStringLiteral("listRecentUpdates"), pageAnswer({}));
    api->answerWith(QStringLiteral("getEntry"), [](const Json& args) {
      return Json{{"id", args.at(0)}, {"revision", 1}, {"title", "새 글"}};
    });
    api->answerAlways(QStringLiteral("listVersions"), parse(R"({"dataRevision":3,"totalCount":0,"items":[]})"));
    api->answerAlways(QStringLiteral("listRelated"), pageAnswer({}));
    return api;
  }

  // A save is under way when a bootstrap beside it fails without entering
  // draft-only mode, so no vault state is loaded when the save's answer
  // comes. `failure` is the save's own failure code, or none when the vault
  // took it; `expected` the drafts stored afterwards.
  void run(const std::optional<QString>& failure, const std::vector<std::string>& expected) {
    Json navigation = parse(R"({"schema":1})");
    navigation["serverDrafts"] = Json::array(
        {draftJson("w2", "e9", "다른 보관함"), draftJson("w1", "e2", "남길 초안"), draftJson("w1", "e1", "새 글")});
    if (failure) {
      navigation["serverDrafts"].erase(2);
    }
    const std::shared_ptr<DiaryStateStore> seeding = newStore();
    (void)runTask(seeding->load(kScope), 20s);
    runTask(seeding->save(kScope, navigation), 20s);
    const auto api = reachableVault();
    open(api);
    ASSERT_TRUE(state->diaryState);

    auto answer = std::make_shared<std::optional<std::optional<QString>>>();
    detached::start(
        [](DiaryWorkspaceState* s, std::shared_ptr<std::optional<std::optional<QString>>> into) -> QCoro::Task<void> {
          const Json args = saveArgs("e1", "새 글");
          const DiaryNavigationTarget target(QStringLiteral("entry"), QStringLiteral("e1"));
          std::optional<QString> text = co_await s->write(QStringLiteral("saveEntry"), args, target);
          *into = text;
        }(state.get(), answer));
    ASSERT_TRUE(api->waitForHeld(QStringLiteral("saveEntry")));

    api->failAlways(QStringLiteral("state"), QStringLiteral("unavailable"), QStringLiteral("보관함을 열 수 없습니다."));
    runTask(state->bootstrap(), 20s);
    ASSERT_FALSE(state->diaryState);
    ASSERT_FALSE(state->draftOnly());

    if (failure) {
      ASSERT_TRUE(api->fail(QStringLiteral("saveEntry"), *failure, QStringLiteral("연결 끊김")));
    } else {
      ASSERT_TRUE(api->answer(QStringLiteral("saveEntry"), Json::object()));
    }
    ASSERT_TRUE(waitUntil([&] { return answer->has_value() && state->pendingNavigationSave->isDone(); }, 20s));
    EXPECT_EQ(**answer, std::nullopt);
    EXPECT_FALSE(state->pendingNavigationSave->failed());
    if (failure) {
      EXPECT_TRUE(snacks.contains(kDraftKeptOffline)) << snacks.join(u'|').toStdString();
    }
    EXPECT_EQ(storedDrafts(onDisk()), expected);

    // The next opening shows this vault's drafts from the file.
    state.reset();
    open(reachableVault());
    std::vector<std::string> shown;
    for (const DiaryServerDraft& draft : state->serverDrafts()) {
      shown.push_back(draft.workspaceId().toStdString() + "/" +
                      draft.args().at(0).at("record").at("title").get<std::string>());
    }
    std::vector<std::string> ofThisVault = expected;
    std::erase_if(ofThisVault, [](const std::string& title) { return title.starts_with("w2/"); });
    EXPECT_EQ(shown, ofThisVault);
  }

  test_support::TempFolder data_;
  bool hadLocal_ = false;
  QByteArray oldLocal_;
  std::unique_ptr<DiaryWorkspaceState> state;
  QStringList snacks;
};

// Reported as kept in the account's drafts: there at the next opening.
TEST_F(DraftStoreTest, ADraftKeptAfterAFailedBootstrapIsThereAtTheNextOpening) {
  run(QStringLiteral("network"), {"w2/다른 보관함", "w1/남길 초안", "w1/새 글"});
}

// Sent after all: its old draft does not come back.
TEST_F(DraftStoreTest, ADraftSentAfterAFailedBootstrapDoesNotComeBack) {
  run(std::nullopt, {"w2/다른 보관함", "w1/남길 초안"});
}

}  // namespace
}  // namespace workspace_test
