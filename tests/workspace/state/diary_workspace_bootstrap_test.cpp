/*
 * Drives the workspace state through opening, switching, reloading and closing a vault, with a
 * fake diary API in place of a real connection. The fake holds requests until a test answers or
 * fails them, unless a standing answer is set, so tests choose the order in which answers arrive.
 * Results are then read from the public fields of the state, the navigation maps collected in
 * saved and the messages collected in snacks. Many tests share one rule: an answer to a request
 * that was overtaken, or that belongs to an earlier vault or account, must change nothing.
 * Replacing api before calling parameters() is how a test moves the state to another connection.
 */
#include "tests/workspace/workspace_state_fixture.h"

#include "tests/support/qt_printers.h"

namespace workspace_test {
namespace {

TEST_F(WorkspaceStateTest, BootstrapOpensTheVaultAndLoadsTheSideList) {
  openAnswered();
  ASSERT_TRUE(state->diaryState);
  EXPECT_EQ(state->diaryState->workspaceId, QStringLiteral("w1"));
  ASSERT_TRUE(state->workspaceMetadata);
  EXPECT_EQ(state->workspaceMetadata->todayDate, QStringLiteral("2024-05-02"));
  ASSERT_TRUE(state->navigationPage);
  EXPECT_EQ(state->navigationPage->items.size(), 2u);
  // Titles that arrive with the side list are also kept by target, so a record has its title here
  // without having been opened.
  EXPECT_EQ(state->targetTitles.at(entry("e1")), QStringLiteral("제목 e1"));
  EXPECT_FALSE(state->errorMessage);
  // The side list asks for 30 diary records.
  const Json args = api->calls().back().args;
  EXPECT_EQ(args.at(1), parse(R"({"cursor":null,"limit":30})"));
  EXPECT_EQ(args.at(0).at("formats"), parse(R"(["event","schedule","diary"])"));
  // The quiet save after the bootstrap carries the fresh metadata.
  ASSERT_TRUE(waitUntil([&] { return !saved->empty(); }));
  EXPECT_EQ(saved->back().at("workspaceMetadata").at("workspaceId"), "w1");
}

TEST_F(WorkspaceStateTest, OnlyTheLatestOfTwoBootstrapsApplies) {
  api->answerAlways(QStringLiteral("queryItems"), pageAnswer({}));
  open(parameters());
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("state")));
  // The call sends its request before it returns, which is why two held requests can be counted
  // without processing events first.
  auto second = state->bootstrap();
  Q_UNUSED(second);
  ASSERT_EQ(api->heldCount(QStringLiteral("state")), 2);
  // The index 1 picks the newer of the two held requests, so the second bootstrap finishes first
  // and the older answer arrives late.
  ASSERT_TRUE(api->answer(QStringLiteral("state"), stateAnswer("second"), 1));
  ASSERT_TRUE(waitUntil([&] { return !state->opening; }));
  ASSERT_TRUE(api->answer(QStringLiteral("state"), stateAnswer("first")));
  // Nothing observable is expected to happen, so there is no condition to wait for. Events run for
  // a short while instead, to give a wrong update the chance to show.
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_EQ(state->diaryState->workspaceId, QStringLiteral("second"));

  // A late failure of an overtaken bootstrap changes nothing either.
  auto third = state->bootstrap();
  Q_UNUSED(third);
  auto fourth = state->bootstrap();
  Q_UNUSED(fourth);
  // This fails the older request, that of the third bootstrap. The fourth is still waiting, so
  // opening must stay true and no error may appear.
  ASSERT_TRUE(api->fail(QStringLiteral("state"), QStringLiteral("network"), QStringLiteral("늦은 실패")));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_TRUE(state->opening);
  EXPECT_FALSE(state->errorMessage);
}

// Only a failure reported by the vault itself shows its own text. Another exception, an empty
// vault id, an answer that is not an object and a date of the wrong type all end in the same
// general message.
TEST_F(WorkspaceStateTest, FailedBootstrapsShowTheirTextAndTheRetryFace) {
  struct Case {
    const char* name;
    std::function<void(FakeDiaryApi&)> answer;
    QString message;
  };
  const std::vector<Case> cases = {
      {"vault failure",
       [](FakeDiaryApi& api) {
         api.fail(QStringLiteral("state"), QStringLiteral("network"), QStringLiteral("연결 끊김"));
       },
       QStringLiteral("연결 끊김")},
      {"other failure", [](FakeDiaryApi& api) { api.throwOther(QStringLiteral("state"), QStringLiteral("boom")); },
       QStringLiteral("작업공간을 열지 못했습니다.")},
      {"empty vault id", [](FakeDiaryApi& api) { api.answer(QStringLiteral("state"), stateAnswer("")); },
       QStringLiteral("작업공간을 열지 못했습니다.")},
      {"not an object", [](FakeDiaryApi& api) { api.answer(QStringLiteral("state"), parse("[1,2]")); },
       QStringLiteral("작업공간을 열지 못했습니다.")},
      {"mistyped date",
       [](FakeDiaryApi& api) {
         Json answer = stateAnswer();
         // A number where a date string belongs must make the whole bootstrap fail, not just leave
         // the date empty.
         answer["todayDate"] = 20240502;
         api.answer(QStringLiteral("state"), answer);
       },
       QStringLiteral("작업공간을 열지 못했습니다.")},
  };
  for (const Case& c : cases) {
    // A new fake for each case starts the call counts at zero, which the queryItems check at the
    // end depends on.
    api = std::make_shared<FakeDiaryApi>();
    open(parameters());
    ASSERT_TRUE(api->waitForHeld(QStringLiteral("state"))) << c.name;
    c.answer(*api);
    ASSERT_TRUE(waitUntil([&] { return !state->opening; })) << c.name;
    EXPECT_FALSE(state->diaryState) << c.name;
    EXPECT_FALSE(state->draftOnly()) << c.name;
    EXPECT_EQ(state->errorMessage.value_or(QString()), c.message) << c.name;
    // The side list may be requested only after the vault has opened, so a failed bootstrap sends
    // no list query.
    EXPECT_EQ(api->callCount(QStringLiteral("queryItems")), 0) << c.name;
  }
}

// A navigation map holding drafts of these vaults and accounts, with the
// metadata of vault "w1".
Json navigationWithDrafts(std::vector<std::pair<const char*, const char*>> drafts) {
  Json navigation = parse(R"({"schema":1,"workspaceMetadata":{"workspaceId":"w1","name":"서버",
      "timeZone":"Asia/Seoul","todayDate":"2024-05-01"}})");
  Json list = Json::array();
  for (const auto& [vault, account] : drafts) {
    // Each draft has the same record id, method and arguments, so two pairs with the same vault
    // and account give two identical drafts.
    list.push_back(Json{{"workspaceId", vault},
                        {"accountScope", account},
                        {"method", "saveEntry"},
                        {"args", Json::array({Json{{"id", "d"}, {"record", Json::object()}}})}});
  }
  navigation["serverDrafts"] = list;
  return navigation;
}

// With the state request failing, the vault id can come only from the saved metadata, which names
// w1. Draft-only mode needs an account workspace, a scope that is not empty and at least one draft
// matching both vault and account. The last case shows that an empty scope does not count as a
// match, although the draft's scope is empty too.
TEST_F(WorkspaceStateTest, NetworkFailureShowsOnlyDraftsOfThisVaultAndAccount) {
  struct Case {
    const char* name;
    bool account;
    std::optional<QString> scope;
    Json navigation;
    bool draftOnly;
  };
  const std::vector<Case> cases = {
      {"server vault with its drafts", true, QStringLiteral("a1"), navigationWithDrafts({{"w1", "a1"}, {"w2", "a1"}}),
       true},
      {"local vault", false, std::nullopt, navigationWithDrafts({{"w1", "a1"}}), false},
      {"drafts of another account", true, QStringLiteral("a1"), navigationWithDrafts({{"w1", "a2"}}), false},
      {"drafts of another vault", true, QStringLiteral("a1"), navigationWithDrafts({{"w2", "a1"}}), false},
      {"no account scope", true, QString(), navigationWithDrafts({{"w1", ""}}), false},
  };
  for (const Case& c : cases) {
    api = std::make_shared<FakeDiaryApi>();
    api->failAlways(QStringLiteral("state"), QStringLiteral("network"), QStringLiteral("오프라인"));
    open(parameters(c.navigation, c.account, c.scope));
    ASSERT_TRUE(waitUntil([&] { return !state->opening; })) << c.name;
    EXPECT_EQ(state->draftOnly(), c.draftOnly) << c.name;
    if (c.draftOnly) {
      // Two drafts were saved in this case, but the one for w2 must not be shown while w1 is the
      // active vault.
      ASSERT_EQ(state->serverDrafts().size(), 1u) << c.name;
      EXPECT_EQ(state->serverDrafts()[0].workspaceId(), QStringLiteral("w1"));
      EXPECT_FALSE(state->errorMessage) << c.name;
    } else {
      EXPECT_EQ(state->errorMessage.value_or(QString()), QStringLiteral("오프라인")) << c.name;
    }
  }
}

TEST_F(WorkspaceStateTest, DraftsSurviveSavingAlongsideOtherVaultsDrafts) {
  api->answerAlways(QStringLiteral("state"), stateAnswer("w1"));
  api->answerAlways(QStringLiteral("queryItems"), pageAnswer({}));
  open(parameters(navigationWithDrafts({{"w1", "a1"}, {"w2", "a1"}, {"w1", "a1"}}), true, QStringLiteral("a1")));
  ASSERT_TRUE(waitUntil([&] { return !state->opening && !saved->empty(); }));
  // The saved map lists w1, w2, w1. In memory the state has both w1 drafts, while the list it
  // saves puts w2 first and then w1 once. Both sizes are 2, but for different reasons, so the
  // vault ids are checked below as well.
  EXPECT_EQ(state->serverDrafts().size(), 2u);
  // The duplicate of the active vault is saved once; the other vault's draft stays.
  const Json drafts = saved->back().at("serverDrafts");
  ASSERT_EQ(drafts.size(), 2u);
  EXPECT_EQ(drafts.at(0).at("workspaceId"), "w2");
  EXPECT_EQ(drafts.at(1).at("workspaceId"), "w1");
}

TEST_F(WorkspaceStateTest, AnEchoedNavigationIsIgnoredAndAChangedOneReloadsTheRecord) {
  answerRecordsAlways();
  openAnswered();
  state->openTarget(entry("e1"));
  ASSERT_TRUE(readerSettled());
  // The bootstrap and the opened record each lead to a save. Both must be in before the last map
  // is used as the echo, or the state could be handed an older map that counts as a change.
  ASSERT_TRUE(waitUntil([&] { return saved->size() >= 2; }));
  const int entries = api->callCount(QStringLiteral("getEntry"));
  const int lists = api->callCount(QStringLiteral("queryItems"));

  // The shell hands back what was just saved, as a new map object.
  DiaryWorkspaceParameters echoed = parameters(saved->back());
  state->update(echoed);
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_EQ(api->callCount(QStringLiteral("getEntry")), entries);
  EXPECT_EQ(api->callCount(QStringLiteral("queryItems")), lists);
  EXPECT_TRUE(state->openRecord);

  // A different map (after an import, say) reloads the selected record only.
  Json changed = saved->back();
  // The tab list and the selected tab change together, so that the new selection is among the open
  // tabs.
  changed["openTabs"] = Json::array({entry("e2").toJson()});
  changed["selectedTab"] = entry("e2").toJson();
  state->update(parameters(changed));
  ASSERT_TRUE(readerSettled());
  // One more getEntry call is the load of e2. The list count stays the same because an imported
  // map does not reload the side list.
  EXPECT_EQ(api->callCount(QStringLiteral("getEntry")), entries + 1);
  EXPECT_EQ(api->callCount(QStringLiteral("queryItems")), lists);
  EXPECT_EQ(state->selectedTab, entry("e2"));
  EXPECT_EQ(state->openRecord->id(), QStringLiteral("e2"));
}

TEST_F(WorkspaceStateTest, ALateAnswerAfterAScopeChangeTouchesNothing) {
  open(parameters());
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("state")));
  const std::shared_ptr<FakeDiaryApi> oldApi = api;
  // The old fake is kept in oldApi so that its held request can still be answered after the state
  // has moved to the new connection.
  api = std::make_shared<FakeDiaryApi>();
  state->update(parameters());
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("state")));
  // The change of connection raises the scope generation from 0 to 1.
  EXPECT_EQ(state->scopeGeneration, 1);
  ASSERT_TRUE(oldApi->answer(QStringLiteral("state"), stateAnswer("old")));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  // The old answer is a valid one, so only the change of scope can keep it from opening the vault.
  // The state must go on waiting for the new connection.
  EXPECT_FALSE(state->diaryState);
  EXPECT_TRUE(state->opening);
  EXPECT_TRUE(snacks.isEmpty());
  api->answerAlways(QStringLiteral("queryItems"), pageAnswer({}));
  ASSERT_TRUE(api->answer(QStringLiteral("state"), stateAnswer("new")));
  ASSERT_TRUE(waitUntil([&] { return !state->opening; }));
  EXPECT_EQ(state->diaryState->workspaceId, QStringLiteral("new"));
  EXPECT_EQ(oldApi->closeCount(), 0) << "the shell owns the connection";
}

TEST_F(WorkspaceStateTest, AChangedAccountScopeWithTheSameConnectionStartsAgain) {
  openAnswered();
  DiaryFacet project;
  project.axis = DiaryAxis::project;
  project.id = QStringLiteral("p");
  state->filters = state->filters.withFacet(project);
  state->collection = DiaryScreen::wiki;
  const int states = api->callCount(QStringLiteral("state"));
  state->update(parameters(Json::object(), true, QStringLiteral("a2")));
  // These two checks run before any events are processed, so update() has to reset the filters and
  // the collection itself and not leave that to the bootstrap it starts.
  EXPECT_TRUE(state->filters.isEmpty());
  EXPECT_EQ(state->collection, DiaryScreen::diary);
  ASSERT_TRUE(waitUntil([&] { return !state->opening; }));
  EXPECT_EQ(api->callCount(QStringLiteral("state")), states + 1);
}

TEST_F(WorkspaceStateTest, LateAnswersAfterTheStateIsGoneAreDropped) {
  answerRecordsAlways();
  openAnswered();
  // The standing answers set above would settle these requests at once. Holding them again leaves
  // both under way when the state is destroyed.
  api->holdAgain(QStringLiteral("getEntry"));
  api->holdAgain(QStringLiteral("queryItems"));
  state->openTarget(entry("e1"));
  auto more = state->refreshNavigation();
  Q_UNUSED(more);
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("getEntry")));
  state.reset();
  api->answer(QStringLiteral("getEntry"), recordAnswer("e1", 1));
  api->answer(QStringLiteral("queryItems"), pageAnswer({"x"}));
  test_support::processEventsFor(std::chrono::milliseconds(30));
  // The test passes by getting here: the answers above resume work whose state object no longer
  // exists, and that must not touch freed memory.
  SUCCEED();
}

TEST_F(WorkspaceStateTest, TheSideListReloadsOnANewRevisionOrAConflictAndKeepsItemsOnFailure) {
  api->answerAlways(QStringLiteral("state"), stateAnswer());
  // This page has one item, data revision 3 and the cursor c1, which the next page request must
  // send back.
  api->answerAlways(QStringLiteral("queryItems"), pageAnswer({"e1"}, 3, "c1"));
  open(parameters());
  ASSERT_TRUE(waitUntil([&] { return !state->opening && state->navigationPage; }));
  api->holdAgain(QStringLiteral("queryItems"));

  // Each case answers a request for the next page. When reloads is set, a second request from the
  // first page is expected, and items is the size of the list after everything has settled.
  struct Case {
    const char* name;
    std::function<void(FakeDiaryApi&)> answer;
    bool reloads;
    std::size_t items;
    QStringList notices;
  };
  const std::vector<Case> cases = {
      {"same revision appends",
       [](FakeDiaryApi& a) { a.answer(QStringLiteral("queryItems"), pageAnswer({"e2"}, 3, "c2")); },
       false,
       2,
       {}},
      {"new revision reloads",
       [](FakeDiaryApi& a) { a.answer(QStringLiteral("queryItems"), pageAnswer({"e3"}, 4, "c3")); },
       true,
       1,
       {}},
      {"conflict reloads",
       [](FakeDiaryApi& a) {
         a.fail(QStringLiteral("queryItems"), QStringLiteral("conflict"), QStringLiteral("충돌"));
       },
       true,
       1,
       {}},
      {"other vault failure is a notice",
       [](FakeDiaryApi& a) { a.fail(QStringLiteral("queryItems"), QStringLiteral("network"), QStringLiteral("끊김")); },
       false,
       1,
       {QStringLiteral("끊김")}},
      {"non-vault failure is a notice",
       [](FakeDiaryApi& a) { a.throwOther(QStringLiteral("queryItems"), QStringLiteral("x")); },
       false,
       1,
       {QStringLiteral("기록 목록을 불러오지 못했습니다.")}},
  };
  for (const Case& c : cases) {
    // Start each case from a fresh first page.
    auto first = state->refreshNavigation();
    Q_UNUSED(first);
    ASSERT_TRUE(api->answer(QStringLiteral("queryItems"), pageAnswer({"e1"}, 3, "c1")));
    ASSERT_TRUE(waitUntil([&] { return !state->navigationLoading; }));
    snacks.clear();
    auto more = state->loadMoreNavigation();
    Q_UNUSED(more);
    ASSERT_TRUE(api->waitForHeld(QStringLiteral("queryItems"))) << c.name;
    EXPECT_EQ(api->heldArgs(QStringLiteral("queryItems"))->at(1).at("cursor"), "c1");
    // Taken while the next page is still held, so the increase checked below comes from the reload
    // alone.
    const std::int64_t before = state->navigationGeneration;
    c.answer(*api);
    // A page from another revision cannot be joined to the items already shown. With revision 4
    // arriving on a list at revision 3, e3 is dropped and the reload brings e9, so the list ends
    // with one item; appending would have left two.
    if (c.reloads) {
      ASSERT_TRUE(api->waitForHeld(QStringLiteral("queryItems"))) << c.name;
      EXPECT_EQ(state->navigationGeneration, before + 1) << c.name;
      ASSERT_TRUE(api->answer(QStringLiteral("queryItems"), pageAnswer({"e9"}, 4)));
    }
    ASSERT_TRUE(waitUntil([&] { return !state->navigationLoading && !state->navigationLoadingMore; })) << c.name;
    EXPECT_EQ(state->navigationPage->items.size(), c.items) << c.name;
    EXPECT_EQ(snacks, c.notices) << c.name;
    // A failed next page is reported as a notice, not as an error of the list, because the items
    // already loaded are still there to show.
    EXPECT_FALSE(state->navigationError) << c.name;
  }
}

TEST_F(WorkspaceStateTest, RefreshCurrentWaitsForTheVaultAndSkipsCountersOnThePeriodScreen) {
  open(parameters());
  // The state request is still held, so there is no vault to query yet and the refresh must not
  // raise the content generation.
  auto early = state->refreshCurrent();
  Q_UNUSED(early);
  EXPECT_EQ(state->contentGeneration, 0);
  api->answerAlways(QStringLiteral("queryItems"), pageAnswer({}));
  ASSERT_TRUE(api->answer(QStringLiteral("state"), stateAnswer()));
  ASSERT_TRUE(waitUntil([&] { return !state->opening; }));
  // The screen is set directly, not through openScreen, so no other load starts and the generation
  // can change only through refreshCurrent.
  state->screen = DiaryScreen::period;
  const std::int64_t generation = state->contentGeneration;
  auto period = state->refreshCurrent();
  Q_UNUSED(period);
  EXPECT_EQ(state->contentGeneration, generation);
  EXPECT_FALSE(state->contentLoading);
}

TEST_F(WorkspaceStateTest, CollectionScreenFailuresGoToTheirOwnField) {
  openAnswered();
  api->holdAgain(QStringLiteral("queryItems"));
  state->openScreen(DiaryScreen::wiki);
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("queryItems")));
  EXPECT_TRUE(state->contentLoading);
  api->fail(QStringLiteral("queryItems"), QStringLiteral("unavailable"), QStringLiteral("닫힘"));
  api->answer(QStringLiteral("queryItems"), pageAnswer({}));
  // The collection page and the side list both use queryItems, so the wait covers both loading
  // flags before the errors are compared.
  ASSERT_TRUE(waitUntil([&] { return !state->contentLoading && !state->navigationLoading; }));
  // The text belongs to the collection alone. If it also reached errorMessage, a failed page would
  // look like a workspace that could not be opened.
  EXPECT_EQ(state->collectionError.value_or(QString()), QStringLiteral("닫힘"));
  EXPECT_FALSE(state->errorMessage);
}

}  // namespace
}  // namespace workspace_test

namespace workspace_test {
namespace {

// Pairs each of three malformed navigation maps with each of five malformed answers, 15 runs in
// all. The state answer stays well formed, so the vault opens and the broken values get as far as
// the list, tab and record code.
TEST_F(WorkspaceStateTest, GarbageNavigationAndHostileAnswersNeverCrash) {
  const char* navigations[] = {
      "[1,2]",
      R"({"openTabs":"x","selectedTab":7,"history":{"a":1},"historyIndex":"9",
          "favorites":[null,{"unit":"entry"}],"explorer":[1]})",
      R"({"openTabs":[{"unit":"entry","id":"a"}],"historyIndex":99,
          "explorer":{"tabOrder":[1,null,"diary-horizon-past","diary-horizon-past"],
                      "screen":"nowhere","horizon":5,"horizonTabs":"all",
                      "periodTabs":[{"grain":"decade"}],"openPeriodTabs":["year"],
                      "selectedPeriod":"year","filters":[{"axis":"time"},"x"]},
          "workspaceMetadata":"w1"})",
  };
  // The answers go from a wrong top-level type to wrong types further in: items as a string, a
  // negative revision, and list entries that are a bare number, have a numeric unit or carry the
  // revision as a string.
  const Json answers[] = {parse(R"("text")"), parse("[]"), parse(R"({"items":"x"})"),
                          parse(R"({"dataRevision":-1,"totalCount":0,"items":[]})"),
                          parse(R"({"dataRevision":1,"totalCount":2,"items":[7,{"unit":3},
                                   {"unit":"entry","id":"z","revision":"1"}]})")};
  for (const char* navigation : navigations) {
    for (const Json& answer : answers) {
      api = std::make_shared<FakeDiaryApi>();
      api->answerAlways(QStringLiteral("state"), stateAnswer());
      api->answerAlways(QStringLiteral("queryItems"), answer);
      api->answerAlways(QStringLiteral("getEntry"), answer);
      api->answerAlways(QStringLiteral("listVersions"), answer);
      api->answerAlways(QStringLiteral("listRelated"), answer);
      open(parameters(parse(navigation)));
      ASSERT_TRUE(waitUntil([&] { return !state->opening && !state->navigationLoading; }));
      // These calls go on with broken input: a key that is cut-off JSON, a tab for a period that
      // does not exist, an empty key with a negative position, and a step back in the history.
      state->selectWorkspaceTab(QStringLiteral("{\"unit\":"));
      state->closeWorkspaceTab(QStringLiteral("diary-period-decade"));
      state->reorderWorkspaceTab(QStringLiteral(""), -5);
      state->goHistory(-1);
      state->openTarget(entry("a"));
      auto more = state->loadMoreNavigation();
      Q_UNUSED(more);
      ASSERT_TRUE(readerSettled()) << navigation;
      // None of the five answers is a usable record, so the reader has to settle without one and
      // not show a half-read record.
      EXPECT_FALSE(state->openRecord) << navigation;
      for (const DiaryTabItem& item : state->workspaceTabItems()) {
        // Whatever the saved map held, each tab that is left needs a key, since tabs are selected,
        // closed and moved by it.
        EXPECT_FALSE(item.key.isEmpty());
      }
    }
  }
}

}  // namespace
}  // namespace workspace_test

namespace workspace_test {
namespace {

// Each case starts one request on the old vault, switches account and connection while it is held,
// and then lets it succeed or fail. Neither outcome may show in the new vault's fields or as a
// message.
TEST_F(WorkspaceStateTest, LateAnswersOfTheOldVaultTouchNothingAfterASwitch) {
  struct Case {
    const char* name;
    const char* method;
    std::function<void(DiaryWorkspaceState&)> start;
    std::function<void(FakeDiaryApi&)> answer;
  };
  const std::vector<Case> cases = {
      {"record", "getEntry", [](DiaryWorkspaceState& s) { s.openTarget(entry("e1")); },
       [](FakeDiaryApi& a) { a.answer(QStringLiteral("getEntry"), recordAnswer("e1", 1)); }},
      {"failing record", "getEntry", [](DiaryWorkspaceState& s) { s.openTarget(entry("e1")); },
       [](FakeDiaryApi& a) {
         a.fail(QStringLiteral("getEntry"), QStringLiteral("network"), QStringLiteral("늦은 실패"));
       }},
      {"side list page", "queryItems",
       [](DiaryWorkspaceState& s) {
         auto task = s.refreshNavigation();
         Q_UNUSED(task);
       },
       [](FakeDiaryApi& a) { a.answer(QStringLiteral("queryItems"), pageAnswer({"old"})); }},
      {"failing collection page", "queryItems", [](DiaryWorkspaceState& s) { s.openScreen(DiaryScreen::wiki); },
       [](FakeDiaryApi& a) {
         a.fail(QStringLiteral("queryItems"), QStringLiteral("network"), QStringLiteral("늦은 실패"));
       }},
  };
  for (const Case& c : cases) {
    api = std::make_shared<FakeDiaryApi>();
    api->answerAlways(QStringLiteral("state"), stateAnswer());
    api->answerAlways(QStringLiteral("queryItems"), pageAnswer({}));
    open(parameters());
    ASSERT_TRUE(waitUntil([&] { return !state->opening && !state->navigationLoading; }));
    // Only the method under test is held, after the bootstrap has settled, so the held request is
    // the one that start() sends.
    api->holdAgain(QString::fromLatin1(c.method));
    c.start(*state);
    ASSERT_TRUE(api->waitForHeld(QString::fromLatin1(c.method))) << c.name;
    const std::shared_ptr<FakeDiaryApi> old = api;
    // The new fake has no standing answers, so the new vault stays in its bootstrap. The fields
    // checked below can then be filled only by the late answer.
    api = std::make_shared<FakeDiaryApi>();
    state->update(parameters(Json::object(), true, QStringLiteral("a2")));
    // Cleared after the switch and before the late answer, so a message found below comes from
    // that answer.
    snacks.clear();
    c.answer(*old);
    test_support::processEventsFor(std::chrono::milliseconds(30));
    EXPECT_FALSE(state->openRecord) << c.name;
    EXPECT_FALSE(state->navigationPage) << c.name;
    EXPECT_FALSE(state->collectionError) << c.name;
    EXPECT_FALSE(state->errorMessage) << c.name;
    EXPECT_FALSE(state->readerLoading) << c.name;
    EXPECT_TRUE(snacks.isEmpty()) << c.name;
  }

  // A save of the old vault that fails afterwards says nothing either.
  *failSaves = true;
  api = std::make_shared<FakeDiaryApi>();
  api->answerAlways(QStringLiteral("state"), stateAnswer());
  api->answerAlways(QStringLiteral("queryItems"), pageAnswer({}));
  open(parameters());
  // The save starts under the old scope, and the update below changes the scope before events are
  // processed again, so the failure is reported to a state that has moved on.
  auto quiet = state->persistNavigationQuietly();
  Q_UNUSED(quiet);
  // The new vault's "state" is held, so it saves nothing of its own yet.
  api = std::make_shared<FakeDiaryApi>();
  state->update(parameters(Json::object(), true, QStringLiteral("a3")));
  snacks.clear();
  test_support::processEventsFor(std::chrono::milliseconds(30));
  EXPECT_FALSE(snacks.contains(QStringLiteral("탐색 상태를 저장하지 못했습니다.")));
}

}  // namespace
}  // namespace workspace_test
