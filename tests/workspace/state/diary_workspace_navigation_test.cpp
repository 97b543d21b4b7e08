/*
 * Covers navigation in the workspace: tabs and their order, the visit history, screens, search and
 * filters, and the saving, restoring and importing tied to them. Tests call the state's methods or
 * set its public fields directly, then compare tab keys, target ids and the history index. A tab
 * key is a string, a fixed name for a horizon and the target's compact JSON for a record, and the
 * same keys make up the stored tab order. Saved snapshots and user notices are collected by the
 * fixture. Saves and loads finish later, so tests wait before counting them.
 */
#include "tests/workspace/workspace_state_fixture.h"

#include "tests/support/qt_printers.h"

namespace workspace_test {
namespace {

// Only the id is kept, so two targets for different versions or line ranges of one record look
// alike in the result.
QStringList ids(const std::vector<DiaryNavigationTarget>& targets) {
  QStringList result;
  for (const DiaryNavigationTarget& target : targets) {
    result << target.id();
  }
  return result;
}

// Lists the tabs as the strip shows them. Asset tabs have a place in the stored order but do not
// appear here.
QStringList itemKeys(const DiaryWorkspaceState& state) {
  QStringList keys;
  for (const DiaryTabItem& item : state.workspaceTabItems()) {
    keys << item.key;
  }
  return keys;
}

TEST(DiaryWorkspaceVisit, HistoryCases) {
  struct Step {
    const char* id;
    // The default -2 means no jump. The value -1 would not do for that, because it stands for the
    // position in an empty history.
    std::int64_t jumpTo = -2;  // set historyIndex before the visit
  };
  // In the fourth row the index is set to 0 in a, b, c. Visiting d then drops b and c, leaving a,
  // d with index 1. In the last row index 1 is already the end of a, b, so a is appended although
  // it occurs earlier.
  const struct {
    const char* name;
    std::vector<Step> steps;
    QStringList history;
    std::int64_t index;
  } cases[] = {
      {"plain", {{"a"}, {"b"}, {"c"}}, {"a", "b", "c"}, 2},
      {"consecutive repeat merged", {{"a"}, {"a"}}, {"a"}, 0},
      {"earlier entry appended again", {{"a"}, {"b"}, {"a"}}, {"a", "b", "a"}, 2},
      {"back then new drops forward", {{"a"}, {"b"}, {"c"}, {"d", 0}}, {"a", "d"}, 1},
      {"back to the last entry's twin", {{"a"}, {"b"}, {"a", 1}}, {"a", "b", "a"}, 2},
  };
  for (const auto& c : cases) {
    // Default parameters suffice: recording a visit works on a state that has not been opened.
    DiaryWorkspaceState state{DiaryWorkspaceParameters()};
    for (const Step& step : c.steps) {
      if (step.jumpTo != -2) {
        state.historyIndex = step.jumpTo;
      }
      state.visit(entry(step.id));
    }
    EXPECT_EQ(ids(state.history), c.history) << c.name;
    EXPECT_EQ(state.historyIndex, c.index) << c.name;
  }
}

TEST(DiaryWorkspaceVisit, HistoryIsCappedOneEntryPerVisit) {
  DiaryWorkspaceState state{DiaryWorkspaceParameters()};
  // These are visits "0" to "50", one more than the cap of 50, so the oldest is dropped and "1"
  // becomes the first entry.
  for (int i = 0; i < 51; ++i) {
    state.visit(entry(QByteArray::number(i).constData()));
  }
  ASSERT_EQ(state.history.size(), 50u);
  EXPECT_EQ(state.history.front().id(), QStringLiteral("1"));
  // A stored history above the cap shrinks by one per visit only.
  state.history.clear();
  for (int i = 0; i < 60; ++i) {
    // Entries are pushed directly, past the cap, to imitate a long stored history.
    state.history.push_back(entry(QByteArray::number(i).constData()));
  }
  state.historyIndex = 59;
  state.visit(entry("new"));
  // The visit appends a 61st entry and removes one from the front, giving 60 again. Index 59
  // therefore still points at the newest entry.
  EXPECT_EQ(state.history.size(), 60u);
  EXPECT_EQ(state.historyIndex, 59);
}

TEST_F(WorkspaceStateTest, OpeningTargetsKeepsOneTabPerTargetAndTheStoredKeyForm) {
  answerRecordsAlways();
  openAnswered();
  state->openTarget(entry("e1"));
  state->openTarget(entry("e1"));
  // Same record, but with a revision and a line range it counts as a different target and gets a
  // tab of its own.
  const DiaryNavigationTarget ranged(QStringLiteral("entry"), QStringLiteral("e1"),
                                     {.revision = 2, .line = 3, .endLine = 4});
  state->openTarget(ranged);
  // The false keeps this opening out of the history, which is why e2 has a tab below but no
  // history entry.
  state->openTarget(entry("e2"), false);
  ASSERT_TRUE(readerSettled());
  EXPECT_EQ(state->openTabs.size(), 3u);
  EXPECT_EQ(ids(state->history), (QStringList{"e1", "e1"}));
  // Order and exact text both matter: horizons come first, then records as they were opened.
  // Optional members follow unit and id in the key when they are set.
  EXPECT_EQ(state->tabOrder,
            (QStringList{
                "diary-horizon-past", "diary-horizon-current", "diary-horizon-future", R"({"unit":"entry","id":"e1"})",
                R"({"unit":"entry","id":"e1","revision":2,"line":3,"endLine":4})", R"({"unit":"entry","id":"e2"})"}));
  // An unknown unit is ignored without a word.
  const DiaryNavigationTarget odd = *DiaryNavigationTarget::tryFromJson(
      parse(R"({"unit":"note","id":"n","unavailableReason":"legacy_navigation_target_unavailable"})"));
  EXPECT_TRUE(odd.isImported());
}

TEST_F(WorkspaceStateTest, ClosingTabsHandsTheSelectionOver) {
  answerRecordsAlways();
  openAnswered();
  struct Case {
    const char* name;
    std::function<void(DiaryWorkspaceState&)> setup;
    QString close;
    std::optional<QString> active;
  };
  const QString a = R"({"unit":"entry","id":"a"})";
  const QString b = R"({"unit":"entry","id":"b"})";
  const QString c = R"({"unit":"entry","id":"c"})";
  // In the first row a is selected while b and c are also open; closing it selects c, the last
  // record tab, and not its neighbour b. Among the horizons, closing the middle one selects the
  // future on its right. Closing the future, which has nothing to its right, falls back to the
  // current one.
  const std::vector<Case> cases = {
      {"selected record hands over to the last record tab",
       [](DiaryWorkspaceState& s) {
         s.openTarget(entry("a"));
         s.openTarget(entry("b"));
         s.openTarget(entry("c"));
         s.selectWorkspaceTab(R"({"unit":"entry","id":"a"})");
       },
       a, c},
      {"active horizon in the middle selects its right neighbour",
       [](DiaryWorkspaceState& s) { s.selectHorizon(DiaryHorizon::current); }, "diary-horizon-current",
       "diary-horizon-future"},
      {"active last tab selects the new last tab",
       [](DiaryWorkspaceState& s) { s.selectHorizon(DiaryHorizon::future); }, "diary-horizon-future",
       "diary-horizon-current"},
      {"inactive horizon only saves", [](DiaryWorkspaceState& s) { s.openTarget(entry("b")); }, "diary-horizon-past",
       b},
      {"unknown key does nothing", [](DiaryWorkspaceState&) {}, "diary-horizon-nowhere", "diary-horizon-current"},
  };
  for (const Case& cs : cases) {
    // A fresh strip: only the three horizons, the current one shown.
    state->openTabs.clear();
    state->selectedTab.reset();
    state->history.clear();
    state->historyIndex = -1;
    // Opening the screen that is already shown does nothing, so the detour through the diary
    // screen makes sure that the dashboard is really entered and its three horizons come back.
    state->openScreen(DiaryScreen::diary);
    state->openScreen(DiaryScreen::indexView);
    cs.setup(*state);
    // Taken after the setup, which may visit records itself, so that the comparison covers the
    // closing alone.
    const std::size_t historyBefore = state->history.size();
    const std::size_t savesBefore = saved->size();
    state->closeWorkspaceTab(cs.close);
    EXPECT_EQ(state->activeWorkspaceTabKey(), cs.active) << cs.name;
    EXPECT_FALSE(itemKeys(*state).contains(cs.close)) << cs.name;
    // A key that starts with a brace belongs to a record. Handing the selection to another record
    // must not be logged as a visit.
    if (cs.close.startsWith('{')) {
      EXPECT_EQ(state->history.size(), historyBefore) << cs.name << ": no history entry";
    }
    // The wait is skipped for the two rows that end on the current horizon without closing the
    // past one. Closing an inactive horizon does have to save, which the second condition covers.
    if (cs.active != "diary-horizon-current" || cs.close.contains("past")) {
      ASSERT_TRUE(waitUntil([&] { return saved->size() > savesBefore; })) << cs.name;
    }
    ASSERT_TRUE(readerSettled());
  }
}

TEST_F(WorkspaceStateTest, ClosingTheOnlyTabOpensTheCollection) {
  openAnswered();
  // Decides which screen appears once the strip is empty; the check below expects this one.
  state->collection = DiaryScreen::wiki;
  for (const QString key : {"diary-horizon-past", "diary-horizon-future"}) {
    state->closeWorkspaceTab(key);
  }
  state->closeWorkspaceTab(QStringLiteral("diary-horizon-current"));
  EXPECT_EQ(state->screen, DiaryScreen::wiki);
  EXPECT_FALSE(state->activeWorkspaceTabKey());
  // The dashboard brings its three horizons back, closed ones at the end.
  state->openScreen(DiaryScreen::indexView);
  EXPECT_EQ(itemKeys(*state), (QStringList{"diary-horizon-past", "diary-horizon-current", "diary-horizon-future"}));
}

TEST_F(WorkspaceStateTest, ClosingTheDashboardsHorizonLeavesNoTabActive) {
  openAnswered();
  state->closeWorkspaceTab(QStringLiteral("diary-horizon-past"));
  // Setting the field directly bypasses the strip, so the active key names a tab that is not among
  // the items. Code that looks up the active tab has to cope with finding none.
  state->horizon = DiaryHorizon::past;
  EXPECT_EQ(state->activeWorkspaceTabKey(), QStringLiteral("diary-horizon-past"));
  EXPECT_FALSE(itemKeys(*state).contains(QStringLiteral("diary-horizon-past")));
}

TEST_F(WorkspaceStateTest, ReorderingKeepsHiddenAssetTabsInTheirSlots) {
  openAnswered();
  const DiaryNavigationTarget asset(QStringLiteral("asset"), QStringLiteral("f"));
  state->openTabs = {entry("a"), asset, entry("b")};
  state->horizonTabs = {DiaryHorizon::current};
  state->tabOrder.clear();
  // Rebuilds the cleared order with the horizon first and then the open tabs as listed: current,
  // a, asset, b. That puts the asset at slot 2.
  state->syncTabOrder();
  const QString assetKey = DiaryWorkspaceState::targetTabKey(asset);
  ASSERT_EQ(state->tabOrder.indexOf(assetKey), 2);
  // The position counts visible tabs. Those become b, current, a and fill slots 0, 1 and 3, while
  // the asset stays at 2. The stored order is then b, current, asset, a.
  state->reorderWorkspaceTab(R"({"unit":"entry","id":"b"})", 0);
  EXPECT_EQ(state->tabOrder.indexOf(assetKey), 2);
  EXPECT_EQ(itemKeys(*state),
            (QStringList{R"({"unit":"entry","id":"b"})", "diary-horizon-current", R"({"unit":"entry","id":"a"})"}));
  // The list of open tabs is rearranged to match the strip, with the hidden asset between the two
  // records.
  EXPECT_EQ(ids(state->openTabs), (QStringList{"b", "f", "a"}));
  // Positions past the end go to the end; a missing key does nothing.
  state->reorderWorkspaceTab(R"({"unit":"entry","id":"b"})", 99);
  EXPECT_EQ(itemKeys(*state).last(), QStringLiteral(R"({"unit":"entry","id":"b"})"));
  const QStringList before = state->tabOrder;
  state->reorderWorkspaceTab(QStringLiteral("nothing"), 0);
  EXPECT_EQ(state->tabOrder, before);
}

TEST_F(WorkspaceStateTest, TabItemsTakeTitlesFromWhatWasLoaded) {
  openAnswered();
  const DiaryNavigationTarget imported(QStringLiteral("entry"), QStringLiteral("x"),
                                       {.unavailableReason = QStringLiteral("legacy_navigation_target_unavailable")});
  state->openTabs = {entry("e1"), DiaryNavigationTarget(QStringLiteral("schedule"), "s"), imported};
  state->syncTabOrder();
  std::vector<DiaryTabItem> items = state->workspaceTabItems();
  // Three horizons come before the three opened targets, so the targets sit at positions 3 to 5.
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[1].title, QStringLiteral("현재"));
  EXPECT_EQ(items[3].title, QStringLiteral("제목 e1")) << "learned from the side list";
  // No loaded list mentions this target, so its title is the name of its kind.
  EXPECT_EQ(items[4].title, QStringLiteral("계획"));
  EXPECT_EQ(items[4].icon, QStringLiteral("calendar_month"));
  EXPECT_EQ(items[5].title, QStringLiteral("가져온 링크 · 확인 필요"));
  EXPECT_EQ(items[5].icon, QStringLiteral("link_off"));
}

TEST_F(WorkspaceStateTest, HistoryStepsSkipAssetsAndShortcutsFollowTheirRules) {
  answerRecordsAlways();
  openAnswered();
  state->history = {entry("a"), DiaryNavigationTarget(QStringLiteral("asset"), "f"), entry("b")};
  state->historyIndex = 2;
  // Going back from index 2 passes over the asset at 1 and lands on 0. Forward there is nothing
  // left, so no destination is returned.
  EXPECT_EQ(state->historyDestination(-1), 0);
  EXPECT_FALSE(state->historyDestination(1));

  // Defaults describe a first press of a key. The meta key is left out and has to be set by hand
  // where it matters.
  const auto key = [](int code, bool control, bool alt, bool repeat = false, bool down = true) {
    DiaryKeyPress press;
    press.key = code;
    press.control = control;
    press.alt = alt;
    press.isRepeat = repeat;
    press.isKeyDown = down;
    return press;
  };
  int finds = 0;
  QObject::connect(state->readerCommands, &ReaderCommandController::findRequested, state.get(), [&] { ++finds; });
  struct Case {
    const char* name;
    DiaryKeyPress press;
    bool blocked;
    bool handled;
  };
  // The rows share one state, so their order counts. The first moves from index 2 to 0, where the
  // second finds nowhere to go; the refused presses change nothing, and the later alt+right
  // returns to 2. Find is refused in the last row because no events have run yet to load the
  // record.
  const std::vector<Case> cases = {
      {"alt+left goes back over the asset", key(Qt::Key_Left, false, true), false, true},
      {"alt+left at the first entry", key(Qt::Key_Left, false, true), false, false},
      {"repeat ignored", key(Qt::Key_Right, false, true, true), false, false},
      {"key up ignored", key(Qt::Key_Right, false, true, false, false), false, false},
      {"blocked by a dialog", key(Qt::Key_Right, false, true), true, false},
      {"alt+right forward", key(Qt::Key_Right, false, true), false, true},
      {"ctrl+f without a loaded record", key(Qt::Key_F, true, false), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(state->handleKeyEvent(c.press, c.blocked), c.handled) << c.name;
  }
  EXPECT_EQ(state->historyIndex, 2);
  EXPECT_EQ(state->history.size(), 3u) << "stepping adds no entries";
  ASSERT_TRUE(readerSettled());
  EXPECT_TRUE(state->handleKeyEvent(key(Qt::Key_F, true, false), false)) << "wiki entry loaded";
  EXPECT_FALSE(state->handleKeyEvent(key(Qt::Key_F, true, false), true)) << "in a text field";
  // Meta with F must work as a find shortcut without the control key.
  DiaryKeyPress meta = key(Qt::Key_F, false, false);
  meta.meta = true;
  EXPECT_TRUE(state->handleKeyEvent(meta, false));
  // Two of the find presses were accepted, one with control and one with meta; the refused ones
  // must not emit the signal.
  EXPECT_EQ(finds, 2);
  // Replaces the loaded record directly, so the kind of record is what changes between this press
  // and the accepted ones.
  state->openRecord = DiaryRecord::fromJson(QStringLiteral("event"), recordAnswer("v", 1));
  EXPECT_FALSE(state->handleKeyEvent(key(Qt::Key_F, true, false), false)) << "over an event";
}

TEST_F(WorkspaceStateTest, ScreenSwitchAndExplorerActions) {
  openAnswered();
  const std::size_t saves = saved->size();
  const int lists = api->callCount(QStringLiteral("queryItems"));
  // The shown screen again: nothing but the drawer.
  state->openScreen(DiaryScreen::indexView);
  // Gives a save or list request that was started by mistake time to show up in the counts.
  test_support::processEventsFor(std::chrono::milliseconds(10));
  EXPECT_EQ(saved->size(), saves);
  EXPECT_EQ(api->callCount(QStringLiteral("queryItems")), lists);

  state->collection = DiaryScreen::wiki;
  state->openScreen(DiaryScreen::favorites);
  EXPECT_EQ(state->collection, DiaryScreen::wiki);
  EXPECT_EQ(state->contentTitle(), QStringLiteral("즐겨찾기"));
  ASSERT_TRUE(waitUntil([&] { return !state->contentLoading && !state->navigationLoading; }));
  // Favorites is a screen of its own and leaves the chosen collection alone, so the last list
  // request still asks for the wiki kinds.
  EXPECT_EQ(api->calls().back().args.at(0).at("entryKinds"), parse(R"(["wiki","reference"])"));

  // Search: blanks around the applied text change nothing; blanks alone clear it.
  state->searchText = QStringLiteral("  회의 ");
  state->submitSearch();
  EXPECT_EQ(state->search, QStringLiteral("회의"));
  ASSERT_TRUE(waitUntil([&] { return !state->navigationLoading; }));
  // Counted once the side list has finished loading, so that any further request must come from a
  // later submit.
  const int afterSearch = api->callCount(QStringLiteral("queryItems"));
  EXPECT_EQ(api->calls().back().args.at(0).at("search"), "회의");
  state->searchText = QStringLiteral("회의   ");
  state->submitSearch();
  EXPECT_EQ(api->callCount(QStringLiteral("queryItems")), afterSearch);
  // A byte order mark pasted with the text trims as a blank does.
  state->searchText = QStringLiteral("\uFEFF회의\u3000\uFEFF");
  // The text also contains U+3000, the ideographic space, next to the trailing mark, so trimming
  // has to handle a mixture of the two.
  state->submitSearch();
  EXPECT_EQ(state->search, QStringLiteral("회의"));
  EXPECT_EQ(api->callCount(QStringLiteral("queryItems")), afterSearch);
  state->clearSearch();
  EXPECT_EQ(state->search, QString());
  EXPECT_EQ(state->searchText, QString());
  ASSERT_TRUE(waitUntil([&] { return !state->navigationLoading; }));
  const int afterClear = api->callCount(QStringLiteral("queryItems"));
  // With the search already empty, a second clear must not reload anything.
  state->clearSearch();
  EXPECT_EQ(api->callCount(QStringLiteral("queryItems")), afterClear);

  // Choosing the wiki chip over a selected record keeps the record.
  answerRecordsAlways();
  state->openScreen(DiaryScreen::diary);
  state->openTarget(entry("e1"));
  ASSERT_TRUE(readerSettled());
  ASSERT_TRUE(waitUntil([&] { return !state->navigationLoading; }));
  const int beforeChip = api->callCount(QStringLiteral("queryItems"));
  state->selectCollection(DiaryScreen::wiki);
  EXPECT_EQ(state->screen, DiaryScreen::wiki);
  EXPECT_TRUE(state->selectedTab);
  ASSERT_TRUE(waitUntil([&] { return !state->navigationLoading; }));
  EXPECT_EQ(api->callCount(QStringLiteral("queryItems")), beforeChip + 1) << "only the side list reloads";

  // The override label titles the collection until a chip drops it.
  state->collectionQueryOverride = parse(R"({"collection":"facet"})");
  state->collectionOverrideLabel = QStringLiteral("사람 · 다이어리");
  // A selected record would supply the title itself, so it is deselected to let the override's
  // label show.
  state->selectedTab.reset();
  EXPECT_EQ(state->contentTitle(), QStringLiteral("사람 · 다이어리"));
  EXPECT_EQ(state->collectionSectionQuery(DiaryScreen::wiki)->at("collection"), "facet");
  state->selectCollection(DiaryScreen::wiki);
  EXPECT_FALSE(state->collectionQueryOverride);
  EXPECT_EQ(state->contentTitle(), QStringLiteral("위키"));

  // Filters: the only facet of an axis goes with its chip; clearing empty filters still reloads.
  DiaryFacet person;
  person.axis = DiaryAxis::relationship;
  person.id = QStringLiteral("p1");
  person.kind = QStringLiteral("person");
  person.label = QStringLiteral("민지");
  state->filters = state->filters.withFacet(person);
  // The filters and the facet kept for the axis are separate fields. Removing the facet has to
  // leave both the filters and the list of active chips empty.
  state->facetsByAxis.set(DiaryAxis::relationship, person);
  EXPECT_EQ(state->activeFilters().size(), 1u);
  state->removeFacet(person);
  EXPECT_TRUE(state->filters.isEmpty());
  EXPECT_TRUE(state->activeFilters().empty());
  // The reloads set off by the removal finish first, before saves are counted for clearing filters
  // that are already empty.
  ASSERT_TRUE(waitUntil([&] { return !state->navigationLoading && !state->contentLoading; }));
  const std::size_t beforeClear = saved->size();
  state->clearFilters();
  ASSERT_TRUE(waitUntil([&] { return saved->size() > beforeClear; }));
}

TEST_F(WorkspaceStateTest, ContentTitles) {
  openAnswered();
  const struct {
    DiaryScreen screen;
    QString title;
  } cases[] = {
      {DiaryScreen::indexView, QStringLiteral("기록 색인")},
      {DiaryScreen::diary, QStringLiteral("다이어리")},
      {DiaryScreen::history, QStringLiteral("방문 기록")},
      {DiaryScreen::needs, QStringLiteral("확인 필요")},
  };
  for (const auto& c : cases) {
    // Assigning the field starts no load, so the title alone is exercised.
    state->screen = c.screen;
    EXPECT_EQ(state->contentTitle(), c.title);
  }
  state->screen = DiaryScreen::period;
  state->periods().select(DiaryPeriodGrain::month);
  EXPECT_EQ(state->contentTitle(), QStringLiteral("월간 기록"));
  // The tab is set without loading its record, so there is no record title to use and the general
  // title appears, the same text that serves as the name in the saved metadata.
  state->selectedTab = entry("e1");
  EXPECT_EQ(state->contentTitle(), QStringLiteral("내 보관함")) << "not loaded yet";
}

TEST_F(WorkspaceStateTest, NavigationIsSavedWithMetadataOnlyWhenKnown) {
  // The "state" request is left unanswered, so the first save happens before name, time zone and
  // date are known and has to omit them.
  open(parameters());
  state->openScreen(DiaryScreen::history);
  ASSERT_TRUE(waitUntil([&] { return !saved->empty(); }));
  EXPECT_FALSE(saved->back().contains("workspaceMetadata"));
  api->answerAlways(QStringLiteral("queryItems"), pageAnswer({}));
  api->answer(QStringLiteral("state"), stateAnswer());
  // No user action happens in between: the arrival of the answer alone leads to a second save, now
  // with the metadata.
  ASSERT_TRUE(waitUntil([&] { return saved->size() >= 2; }));
  EXPECT_EQ(saved->back().at("workspaceMetadata"),
            parse(R"({"workspaceId":"w1","name":"내 보관함","timeZone":"Asia/Seoul",
                      "todayDate":"2024-05-02"})"));
  // The screen chosen before the answer came is kept when opening completes.
  EXPECT_EQ(saved->back().at("explorer").at("screen"), "history");
}

TEST_F(WorkspaceStateTest, AFailedQuietSaveIsReportedOnlyWhileTheScopeStands) {
  openAnswered();
  *failSaves = true;
  // The caller passes the scope generation it was started under, which lets a late call be
  // recognised after a vault change.
  state->setDocumentFontSize(state->scopeGeneration, 18);
  ASSERT_TRUE(waitUntil([&] { return !snacks.isEmpty(); }));
  EXPECT_EQ(state->errorMessage.value_or(QString()), QStringLiteral("탐색 상태를 저장하지 못했습니다."));
  // The failed save does not roll the setting back; the new size stays in use and the user is
  // told.
  EXPECT_EQ(state->readerPreferences.fontSize(), 18);

  // A font size from before a vault change is ignored.
  const std::int64_t old = state->scopeGeneration;
  state->update(parameters(Json::object(), true, QStringLiteral("a9")));
  state->setDocumentFontSize(old, 20);
  // Neither the late 20 nor the earlier 18 carries over into the new scope.
  EXPECT_EQ(state->readerPreferences.fontSize(), 16);
}

TEST_F(WorkspaceStateTest, ImportWaitsForTheSaveAndSaysWhenItFailed) {
  int imports = 0;
  DiaryWorkspaceParameters withImport = parameters();
  withImport.onImportBundle = [&imports](std::shared_ptr<DiaryApi>) -> QCoro::Task<void> {
    ++imports;
    co_return;
  };
  api->answerAlways(QStringLiteral("state"), stateAnswer());
  api->answerAlways(QStringLiteral("queryItems"), pageAnswer({}));
  open(withImport);
  ASSERT_TRUE(waitUntil([&] { return !state->opening; }));
  test_support::runTask(state->importBundle());
  EXPECT_EQ(imports, 1);

  *failSaves = true;
  // Switching the screen leaves something to save. The import then has to save first, and as that
  // fails the count stays at 1.
  state->openScreen(DiaryScreen::history);
  snacks.clear();
  test_support::runTask(state->importBundle());
  EXPECT_EQ(imports, 1);
  EXPECT_TRUE(snacks.contains(QStringLiteral("탐색 상태를 저장하지 못했습니다.")));

  // A vault change meanwhile stays silent.
  state->openScreen(DiaryScreen::favorites);
  // The task is started before the vault changes and finished after it, so its failing save
  // belongs to a scope that is gone. Clearing the notices once it has started leaves just those
  // that come later.
  auto task = state->importBundle();
  snacks.clear();
  withImport.api = std::make_shared<FakeDiaryApi>();
  state->update(withImport);
  test_support::runTask(std::move(task));
  EXPECT_EQ(imports, 1);
  EXPECT_TRUE(snacks.isEmpty());
}

TEST_F(WorkspaceStateTest, ASecondImportStartIsIgnored) {
  int imports = 0;
  DiaryWorkspaceParameters withImport = parameters();
  // The shell's import, held in its vault call until the test answers it.
  withImport.onImportBundle = [&imports](std::shared_ptr<DiaryApi> target) -> QCoro::Task<void> {
    // Counted before the first suspension, so an import shows up as started even while its call is
    // held.
    ++imports;
    const QString operation = QStringLiteral("importBundle");
    auto answer = co_await target->call(operation, Json::array());
    (void)answer;
  };
  api->answerAlways(QStringLiteral("state"), stateAnswer());
  api->answerAlways(QStringLiteral("queryItems"), pageAnswer({}));
  open(withImport);
  ASSERT_TRUE(waitUntil([&] { return !state->opening; }));

  // While one started here runs.
  auto first = state->importBundle();
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("importBundle")));
  // This returns although the first import is still held, so the second start ends at once and
  // does not queue behind it.
  test_support::runTask(state->importBundle());
  EXPECT_EQ(imports, 1);
  api->answer(QStringLiteral("importBundle"), Json::object());
  test_support::runTask(std::move(first));

  // While the shell's backup runs; the controls hear of each change once.
  int changes = 0;
  // Connected after the first import is done, so its own change signals do not enter the count.
  // Setting the same flag twice must signal once.
  QObject::connect(state.get(), &DiaryWorkspaceState::changed, state.get(), [&] { ++changes; });
  state->setBackupBusy(true);
  state->setBackupBusy(true);
  EXPECT_TRUE(state->backupBusy());
  EXPECT_EQ(changes, 1);
  test_support::runTask(state->importBundle());
  EXPECT_EQ(imports, 1);
  state->setBackupBusy(false);
  // A standing answer keeps this last import from being held, so it can run to its end and bring
  // the count to 2.
  api->answerAlways(QStringLiteral("importBundle"), Json::object());
  test_support::runTask(state->importBundle());
  EXPECT_EQ(imports, 2);
}

TEST_F(WorkspaceStateTest, ARestoredNavigationPutsTabsHistoryAndExplorerBack) {
  answerRecordsAlways();
  // The stored state is deliberately uneven: the selected record is missing from the open tabs,
  // the tab order holds an unknown key and an entry that is no string, the sort is unknown and one
  // filter appears twice.
  openAnswered(parse(R"({"schema":1,
      "openTabs":[{"unit":"entry","id":"a"}],
      "selectedTab":{"unit":"entry","id":"b"},
      "history":[{"unit":"entry","id":"a"},{"unit":"entry","id":"b"}],"historyIndex":1,
      "explorer":{"collection":"wiki","screen":"period","horizonTabs":[],
                  "tabOrder":["gone",{"x":1},"{\"unit\":\"entry\",\"id\":\"b\"}"],
                  "targetSort":"sideways","filters":[
                    {"axis":"project","id":"p","label":"P"},{"axis":"project","id":"p"}]}})"));
  // The selected record b is added to the open tabs, behind the stored a.
  EXPECT_EQ(ids(state->openTabs), (QStringList{"a", "b"}));
  // The stored "period" screen is not reopened, and the dashboard takes its place, while the
  // stored collection is kept.
  EXPECT_EQ(state->screen, DiaryScreen::indexView);
  EXPECT_EQ(state->collection, DiaryScreen::wiki);
  // An empty stored list means that all horizons were closed; it is respected and not replaced by
  // the usual three.
  EXPECT_TRUE(state->horizonTabs.empty());
  // An unknown sort name falls back to this value.
  EXPECT_EQ(state->targetSort, QStringLiteral("importance_mentions"));
  EXPECT_TRUE(state->filters.isEmpty()) << "the same facet twice ends unselected";
  // The two unusable entries are dropped and b keeps its stored place. Tab a had none, so it is
  // appended.
  EXPECT_EQ(state->tabOrder, (QStringList{R"({"unit":"entry","id":"b"})", R"({"unit":"entry","id":"a"})"}));
  ASSERT_TRUE(readerSettled());
  EXPECT_EQ(state->openRecord->id(), QStringLiteral("b")) << "the selected record reopens";
}

}  // namespace
}  // namespace workspace_test
