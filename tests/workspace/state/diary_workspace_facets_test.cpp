/*
 * Checks how the workspace state reacts to facets: toggling them as filters, opening them, listing
 * their records as a collection, marking them favorite and building the metric query. The fixture
 * gives the fake API standing answers, so loads started by an action finish without further help.
 * Each test acts on the state, then reads its fields or the API's recorded calls. Loading is
 * asynchronous, so results are judged after the loading flags clear. Generation counters sampled
 * before an action show whether it started a new load.
 */
#include "tests/workspace/workspace_state_fixture.h"

#include "app/common/detached.h"
#include "tests/support/qt_printers.h"

namespace workspace_test {
namespace {

const QString kQueryItems = QStringLiteral("queryItems");

// The kind is "project" on whatever axis is passed, so facets from here differ by axis, id and
// label. The record target and the linked count keep their defaults; tests that need them assign
// them afterwards.
DiaryFacet facet(DiaryAxis axis, const char* id, const char* label = "대상") {
  DiaryFacet result;
  result.axis = axis;
  result.id = QString::fromUtf8(id);
  result.kind = QStringLiteral("project");
  result.label = QString::fromUtf8(label);
  return result;
}

// Keys come back in the object's own iteration order, so comparing them with a list checks the
// order of the members as well as their presence.
QStringList memberKeysOf(const Json& object) {
  QStringList keys;
  for (const auto& [key, value] : object.items()) {
    keys << QString::fromStdString(key);
  }
  return keys;
}

class FacetActionTest : public WorkspaceStateTest {
 protected:
  void SetUp() override {
    api->answerAlways(QStringLiteral("queryIndex"), Json::object());
    api->answerAlways(QStringLiteral("listRecentUpdates"), pageAnswer({}));
    answerRecordsAlways();
  }

  // The last "queryItems" query sent.
  Json lastCollectionQuery() const {
    // Later matches overwrite earlier ones, and the value stays a default Json when no such call
    // was made. Callers should let the collection settle first, or they may read the query of an
    // earlier step.
    Json found;
    for (const auto& call : api->calls()) {
      if (call.method == kQueryItems) {
        found = call.args.at(0);
      }
    }
    return found;
  }

  bool contentSettled() {
    // Both flags have to be clear: the first covers loading the content, the second a further page
    // of a collection already shown.
    return waitUntil([&] { return !state->contentLoading && !state->collectionLoadingMore; });
  }
};

TEST_F(FacetActionTest, SelectingAndOpeningFacets) {
  openAnswered();
  const DiaryFacet project = facet(DiaryAxis::project, "p1");
  // Sampled before the selection, because the check below needs a larger number than the one in
  // force until now.
  const std::int64_t generation = state->indexLoad().generation();
  state->selectFacet(project);
  EXPECT_TRUE(state->filters.contains(project));
  EXPECT_GT(state->indexLoad().generation(), generation);  // the dashboard reloads
  // Selecting the same facet a second time removes it from the filters, so this call is a toggle.
  state->selectFacet(project);
  EXPECT_FALSE(state->filters.contains(project));

  // A time facet is a filter; a facet with a record opens it without its
  // revision; any other facet asks the view for its sheet.
  const DiaryFacet day = facet(DiaryAxis::time, "2024-05-01");
  state->openFacet(day);
  EXPECT_TRUE(state->filters.contains(day));
  EXPECT_FALSE(state->selectedTab);
  QList<DiaryFacet> sheets;
  QObject::connect(state.get(), &DiaryWorkspaceState::facetSheetRequested, state.get(),
                   [&](const DiaryFacet& f) { sheets << f; });
  state->openFacet(project);
  ASSERT_EQ(sheets.size(), 1);
  EXPECT_EQ(sheets.front().id, QStringLiteral("p1"));
  DiaryFacet written = project;
  // The facet points at revision 4, but the tab expected below has no revision: opening from a
  // facet follows the record's newest version instead of pinning the one it was linked at.
  written.target = entry("w1", 4);
  state->openFacet(written);
  EXPECT_EQ(state->selectedTab, entry("w1"));
  EXPECT_EQ(sheets.size(), 1);
  ASSERT_TRUE(readerSettled());
}

TEST_F(FacetActionTest, AFacetWhoseTargetIsAnImportedLinkOpensAsThatLink) {
  openAnswered();
  DiaryNavigationTarget::Options options;
  options.unavailableReason = QStringLiteral("legacy_navigation_revision_deleted");
  options.legacyId = QStringLiteral("old-7");
  const DiaryNavigationTarget imported(QStringLiteral("unavailable"), QStringLiteral("old-7"), options);
  DiaryFacet linked = facet(DiaryAxis::topic, "t1");
  linked.target = imported;
  // Calls made while opening the workspace are not of interest, so the loop further down starts at
  // this count.
  const std::size_t calls = api->calls().size();
  EXPECT_NO_THROW(state->openFacet(linked));
  EXPECT_EQ(state->selectedTab, imported);
  EXPECT_NO_THROW(state->toggleFacetFavorite(linked));
  EXPECT_TRUE(state->favorites.contains(imported));
  // Nothing is asked of the vault for it.
  for (std::size_t i = calls; i < api->calls().size(); ++i) {
    // Methods beginning with "get" are the ones ruled out here; marking a favorite may still cause
    // a reload of the dashboard index, which uses other methods.
    EXPECT_FALSE(api->calls()[i].method.startsWith(QStringLiteral("get"))) << api->calls()[i].method.toStdString();
  }
  // A record target still opens at its newest version.
  EXPECT_EQ(entry("w1", 4).latest(), entry("w1"));
  EXPECT_EQ(imported.latest(), imported);
}

TEST_F(FacetActionTest, RecordsOfAFacetOrOfTheDashboardOpenAsACollection) {
  openAnswered();
  // A record is open before the first case, so that case also shows that opening a facet's records
  // drops the selected tab.
  state->openTarget(entry("e1"));
  ASSERT_TRUE(readerSettled());
  // The override is compared as compact text, so the order of its members matters too. The
  // argument "diary" turns into unit "all" with three formats, while "entry" turns into the wiki
  // and reference formats. A basis is present except in the row that sets a time filter.
  const struct {
    const char* name;
    bool fromFacet;
    const char* unit;
    bool dateFilter;
    QString title;
    DiaryScreen screen;
    const char* overrideText;
  } cases[] = {
      {"facet diary", true, "diary", false, "계획 · 다이어리", DiaryScreen::diary,
       R"({"unit":"all","collection":"all","formats":["event","schedule","diary"],)"
       R"("basis":{"date":"2024-05-02","timeZone":"Asia/Seoul","horizon":"current"}})"},
      {"facet wiki with a date filter", true, "entry", true, "계획 · 위키", DiaryScreen::wiki,
       R"({"unit":"entry","collection":"related","formats":["wiki","reference"],)"
       R"("entryKinds":["wiki","reference"]})"},
      {"dashboard wiki pill", false, "entry", false, "위키", DiaryScreen::wiki,
       R"({"unit":"entry","collection":"related","formats":["wiki","reference"],)"
       R"("entryKinds":["wiki","reference"],)"
       R"("basis":{"date":"2024-05-02","timeZone":"Asia/Seoul","horizon":"current"}})"},
      {"dashboard diary pill", false, "diary", false, "다이어리", DiaryScreen::diary,
       R"({"unit":"all","collection":"all","formats":["event","schedule","diary"],)"
       R"("basis":{"date":"2024-05-02","timeZone":"Asia/Seoul","horizon":"current"}})"},
  };
  for (const auto& c : cases) {
    // Opening a facet's records leaves that facet in the filters, so without this reset the
    // project and date of one case would leak into the next.
    state->filters = DiaryFilters();
    if (c.dateFilter) {
      state->filters = state->filters.withFacet(facet(DiaryAxis::time, "2024-05-01"));
    }
    const std::int64_t reader = state->readerGeneration();
    if (c.fromFacet) {
      state->openFacetRecords(facet(DiaryAxis::project, "p1", "계획"), QString::fromUtf8(c.unit));
      EXPECT_EQ(state->filters.projects, QStringList{"p1"}) << c.name;
    } else {
      state->openIndexRecords(QString::fromUtf8(c.unit));
    }
    EXPECT_EQ(json::compact(*state->collectionQueryOverride), c.overrideText) << c.name;
    EXPECT_EQ(state->contentTitle(), c.title) << c.name;
    EXPECT_EQ(state->screen, c.screen) << c.name;
    EXPECT_FALSE(state->selectedTab) << c.name;
    EXPECT_GT(state->readerGeneration(), reader) << c.name;
    // Settling inside the loop keeps a late page of one case out of the next and makes the final
    // case's request the last one recorded.
    ASSERT_TRUE(contentSettled()) << c.name;
  }
  // Every page request carries the override's members.
  const Json sent = lastCollectionQuery();
  EXPECT_EQ(sent.at("unit"), "all");
  EXPECT_EQ(sent.at("formats"), parse(R"(["event","schedule","diary"])"));
  EXPECT_EQ(sent.at("basis").at("horizon"), "current");
  // Choosing the collection again clears the override.
  state->openScreen(DiaryScreen::wiki);
  EXPECT_FALSE(state->collectionQueryOverride);
  EXPECT_EQ(state->contentTitle(), QStringLiteral("위키"));
}

TEST_F(FacetActionTest, GuardsOfSheetsAndPickers) {
  openAnswered();
  Json pickerQuery;
  QObject::connect(state.get(), &DiaryWorkspaceState::targetPickerRequested, state.get(),
                   [&](DiaryAxis, const Json& query) { pickerQuery = query; });
  state->showTargetPicker(DiaryAxis::topic);
  EXPECT_EQ(pickerQuery, state->indexQuery(*state->diaryState));

  // Each guard is a callable that remembers the moment it was made. The index guard follows search
  // and horizon; the scope guard ignores a changed search.
  const auto picker = state->indexQueryGuard();
  const auto scope = state->scopeGuard();
  EXPECT_TRUE(picker());
  state->search = QStringLiteral("바뀐 검색");
  EXPECT_FALSE(picker());
  EXPECT_TRUE(scope());
  // Putting the old value back makes the guard hold again, so it compares values and not a change
  // counter.
  state->search.clear();
  EXPECT_TRUE(picker());
  state->horizon = DiaryHorizon::future;
  EXPECT_FALSE(picker());
  state->horizon = DiaryHorizon::current;
  // The guards outlive the state on purpose here: they have to answer false once it is destroyed,
  // without reaching into it.
  state.reset();
  EXPECT_FALSE(picker());
  EXPECT_FALSE(scope());
}

TEST_F(FacetActionTest, FavoritesBasisDateAndTheMetricQuery) {
  openAnswered();
  // Opening the workspace saves as well. Without this wait that save could land later and be
  // counted among the two expected from the toggles.
  ASSERT_TRUE(waitUntil([&] { return !saved->empty(); }));
  const std::size_t saves = saved->size();
  state->toggleFavorite(entry("e1"));
  EXPECT_TRUE(state->isFavorite(entry("e1")));
  state->toggleFavorite(entry("e1"));
  EXPECT_FALSE(state->isFavorite(entry("e1")));
  ASSERT_TRUE(waitUntil([&] { return saved->size() == saves + 2; }));

  DiaryFacet project = facet(DiaryAxis::project, "p1");
  const std::int64_t generation = state->indexLoad().generation();
  state->toggleFacetFavorite(project);  // no record: nothing
  EXPECT_TRUE(state->favorites.empty());
  // Revision 7 is dropped when the favorite is stored, as the lookup below finds the target
  // without one.
  project.target = entry("w1", 7);
  state->toggleFacetFavorite(project);
  EXPECT_TRUE(state->isFavorite(entry("w1")));
  EXPECT_TRUE(waitUntil([&] { return state->indexLoad().generation() > generation; }));

  // The basis date: the same date does nothing; another one reloads.
  const std::int64_t before = state->indexLoad().generation();
  // No date has been chosen yet, so choosing none is the same choice and starts no load.
  state->selectBasisDate(std::nullopt);
  EXPECT_EQ(state->indexLoad().generation(), before);
  state->selectBasisDate(QStringLiteral("2023-12-25"));
  EXPECT_EQ(state->shownDate(), QStringLiteral("2023-12-25"));
  EXPECT_GT(state->indexLoad().generation(), before);
  EXPECT_EQ(state->indexLoad().baseQuery().at("basis").at("date"), "2023-12-25");

  // The metric sheet: only for a facet with a record and a linked count; its
  // axis holds only that facet, the other axes stay.
  EXPECT_FALSE(state->facetMetricQuery(project));
  project.linkedRecordCount = 3;
  DiaryFacet other = facet(DiaryAxis::project, "p0");
  DiaryFacet topic = facet(DiaryAxis::topic, "t1");
  // The project axis holds p0 and the topic axis t1. The metric query for p1 replaces p0, giving
  // projects ["p1"], and leaves topics at ["t1"].
  state->filters = state->filters.withFacet(other).withFacet(topic);
  const auto metric = state->facetMetricQuery(project);
  ASSERT_TRUE(metric);
  EXPECT_EQ(memberKeysOf(*metric).mid(0, 4), (QStringList{"unit", "collection", "basis", "filters"}));
  EXPECT_EQ(metric->at("unit"), "all");
  EXPECT_EQ(metric->at("filters").at("projects"), parse(R"(["p1"])"));
  EXPECT_EQ(metric->at("filters").at("topics"), parse(R"(["t1"])"));
  // The linked count is still 3, so this shows that a count without a record target is not enough.
  project.target.reset();
  EXPECT_FALSE(state->facetMetricQuery(project));
}

TEST_F(FacetActionTest, MoreOfACollection) {
  api->answerAlways(kQueryItems, pageAnswer({"e1", "e2"}, 3, "c2"));
  openAnswered();
  state->openScreen(DiaryScreen::diary);
  ASSERT_TRUE(contentSettled());
  ASSERT_TRUE(state->collectionPage);

  // Every row starts from two items at revision 3. An equal revision appends, 2 + 1 = 3. Revision
  // 4 cannot be mixed in, so the list reloads and the same standing answer yields its 1 item.
  // After a conflict the reload fails as well and leaves 0, while a network failure keeps the 2
  // and sets the banner.
  const struct {
    const char* name;
    std::function<void()> answer;
    std::size_t items;
    bool notice;
    std::optional<QString> banner;
  } cases[] = {
      {"same revision appends", [&] { api->answerAlways(kQueryItems, pageAnswer({"e3"}, 3, "c3")); }, 3, false, {}},
      {"another revision reloads", [&] { api->answerAlways(kQueryItems, pageAnswer({"e4"}, 4, "c4")); }, 1, true, {}},
      {"conflict reloads",
       [&] { api->failAlways(kQueryItems, QStringLiteral("conflict"), QStringLiteral("변경")); },
       0,
       true,
       {}},
      {"network keeps the page",
       [&] { api->failAlways(kQueryItems, QStringLiteral("network"), QStringLiteral("끊김")); }, 2, false,
       QStringLiteral("끊김")},
  };
  for (const auto& c : cases) {
    // The previous row may have left a failing answer behind, so the starting page is set up and
    // loaded anew.
    api->answerAlways(kQueryItems, pageAnswer({"e1", "e2"}, 3, "c2"));
    state->errorMessage.reset();
    state->reloadShown();
    ASSERT_TRUE(waitUntil([&] { return state->collectionPage.has_value(); })) << c.name;
    ASSERT_TRUE(contentSettled()) << c.name;
    // Cleared after the starting page has loaded, so a notice found later comes from loading more.
    snacks.clear();
    c.answer();
    detached::start(state->loadMoreCollection());
    ASSERT_TRUE(contentSettled()) << c.name;
    // A reload can begin after the flags first clear. Running events for a moment and settling
    // again lets it finish before the items are counted.
    test_support::processEventsFor(std::chrono::milliseconds(20));
    ASSERT_TRUE(contentSettled()) << c.name;
    const std::size_t items = state->collectionPage ? state->collectionPage->items.size() : 0;
    EXPECT_EQ(items, c.items) << c.name;
    EXPECT_EQ(snacks.contains(diary_labels::kListChanged), c.notice) << c.name;
    EXPECT_EQ(state->errorMessage, c.banner) << c.name;
  }
  // One "more" at a time; the favorites never page.
  api->answerAlways(kQueryItems, pageAnswer({"e1"}, 3, "c2"));
  state->reloadShown();
  ASSERT_TRUE(waitUntil([&] { return state->collectionPage.has_value(); }));
  api->holdAgain(kQueryItems);
  const int before = api->callCount(kQueryItems);
  detached::start(state->loadMoreCollection());
  detached::start(state->loadMoreCollection());
  // The first start has already sent its request when it returns, so no waiting is needed. The
  // second finds the loading flag set and sends nothing, which gives one extra call instead of
  // two.
  EXPECT_EQ(api->callCount(kQueryItems), before + 1);
  EXPECT_TRUE(state->collectionLoadingMore);
}

}  // namespace
}  // namespace workspace_test
