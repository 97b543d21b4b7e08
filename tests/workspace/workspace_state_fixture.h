/*
 * Drives a workspace state object against a fake vault, so that tests decide when and how each
 * request is answered. The free functions build the JSON answers. The fixture registers them on
 * the fake API, builds the parameters, creates the state and attaches it, then polls its loading
 * flags. Saves, snack bar texts and transitions are collected in fixture members for tests to
 * check.
 */
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QStringList>

#include <gtest/gtest.h>

#include "app/common/json.h"
#include "app/access/local/diary_api.h"
#include "app/workspace/state/diary_workspace_state.h"
#include "fake_diary_api.h"
#include "test_support.h"
#include "tests/support/model_test_support.h"

namespace workspace_test {

using test_support::FakeDiaryApi;
using test_support::waitUntil;

using model_tests::parse;

// The "state" answer of a vault with the id `id`.
inline Json stateAnswer(const char* id = "w1") {
  Json state = parse(R"({"name":"내 보관함","timeZone":"Asia/Seoul","todayDate":"2024-05-02",
                         "dataRevision":3})");
  state["workspaceId"] = id;
  return state;
}

// A result page at data revision `revision` holding entries with these ids.
inline Json pageAnswer(std::vector<const char*> ids, std::int64_t revision = 3, const char* cursor = nullptr) {
  // Starting from an explicit array keeps an empty id list as [] rather than null.
  Json items = Json::array();
  for (const char* id : ids) {
    items.push_back(Json{{"unit", "entry"}, {"id", id}, {"title", std::string("제목 ") + id}});
  }
  // The total is the size of this page, even when a cursor is given: e1 and e2 yield totalCount 2.
  // The default revision 3 equals the dataRevision in stateAnswer.
  Json page = Json{{"dataRevision", revision}, {"totalCount", static_cast<std::int64_t>(ids.size())}, {"items", items}};
  page["nextCursor"] = cursor ? Json(cursor) : Json(nullptr);
  return page;
}

inline Json recordAnswer(const char* id, std::int64_t revision, const char* title = "문서") {
  return Json{{"id", id}, {"revision", revision}, {"title", title}, {"body", "본문"}};
}

inline DiaryNavigationTarget entry(const char* id, std::optional<std::int64_t> revision = {}) {
  return DiaryNavigationTarget(QStringLiteral("entry"), QString::fromUtf8(id), {.revision = revision});
}

// One workspace over a hand-driven vault. Navigation saves are recorded and
// succeed unless `failSaves` is set.
class WorkspaceStateTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeDiaryApi> api = std::make_shared<FakeDiaryApi>();
  std::shared_ptr<std::vector<Json>> saved = std::make_shared<std::vector<Json>>();
  // Shared with the save callback, so a test can flip it after the workspace is open and the next
  // save sees the new value.
  std::shared_ptr<bool> failSaves = std::make_shared<bool>(false);
  std::unique_ptr<DiaryWorkspaceState> state;
  QStringList snacks;
  int transitions = 0;

  // Takes its arguments by value because a coroutine's frame keeps copies of them, whereas
  // references could dangle once it suspends.
  static QCoro::Task<void> recordSave(std::shared_ptr<std::vector<Json>> into, std::shared_ptr<bool> fail,
                                      Json navigation) {
    // Recorded before the failure check, so rejected saves are in the list too.
    into->push_back(std::move(navigation));
    if (*fail) {
      throw DiaryApiException(QStringLiteral("conflict"), QStringLiteral("다른 창이 먼저 저장"));
    }
    co_return;
  }

  DiaryWorkspaceParameters parameters(Json navigation = Json::object(), bool account = false,
                                      std::optional<QString> scope = std::nullopt) {
    DiaryWorkspaceParameters result;
    result.api = api;
    result.isAccountWorkspace = account;
    result.accountScope = std::move(scope);
    result.initialNavigation = std::make_shared<const Json>(std::move(navigation));
    // Captures the shared pointers rather than the fixture, so the callback stays valid by itself.
    result.onNavigationChanged = [into = saved, fail = failSaves](Json navigation) {
      return recordSave(into, fail, std::move(navigation));
    };
    return result;
  }

  void open(DiaryWorkspaceParameters parameters) {
    state = std::make_unique<DiaryWorkspaceState>(std::move(parameters));
    QObject::connect(state.get(), &DiaryWorkspaceState::snackBarRequested, state.get(),
                     [this](const QString& text) { snacks << text; });
    QObject::connect(state.get(), &DiaryWorkspaceState::contentTransitionRequested, state.get(),
                     [this] { ++transitions; });
    // Attached only after both connections, so signals emitted while attaching are collected as
    // well.
    state->attach();
  }

  // Opens a local vault whose "state" and lists answer at once.
  void openAnswered(Json navigation = Json::object()) {
    api->answerAlways(QStringLiteral("state"), stateAnswer());
    api->answerAlways(QStringLiteral("queryItems"), pageAnswer({"e1", "e2"}));
    open(parameters(std::move(navigation)));
    // A failed assertion here returns from this helper only; the calling test runs on unless it
    // checks for fatal failures.
    ASSERT_TRUE(waitUntil([&] { return !state->opening && !state->navigationLoading; }));
  }

  // Answers record loads at once: every entry at revision 1.
  void answerRecordsAlways() {
    // Echoes the first argument as the id, so one handler serves whichever entry is requested.
    api->answerWith(QStringLiteral("getEntry"), [](const Json& args) {
      return Json{{"id", args.at(0)}, {"revision", 1}, {"title", "문서"}};
    });
    api->answerAlways(QStringLiteral("listVersions"), parse(R"({"dataRevision":3,"totalCount":0,"items":[]})"));
    api->answerAlways(QStringLiteral("listRelated"), pageAnswer({}));
  }

  // Waits until the reader and both of its sections have loaded.
  bool readerSettled() {
    // Also true at once when no load is under way, so start the navigation first.
    return waitUntil([&] { return !state->readerLoading && !state->versionsLoading && !state->relatedLoading; });
  }
};

}  // namespace workspace_test
