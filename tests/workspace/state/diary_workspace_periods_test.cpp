/*
 * Tests how the period tabs of the diary workspace load: a tab first pages through its year list
 * with "listTargets", then asks "queryItems" for the records of the chosen period, and the two
 * answers must carry the same data revision. Each test scripts the answers of a fake api, drives
 * the workspace state and runs the event loop until the tab's fields settle. It then checks those
 * fields and the recorded calls. Held answers let a test change the state while a request is still
 * under way. The last test covers the merging of navigation saves.
 */
#include "tests/workspace/workspace_state_fixture.h"

#include <qcoro/qcorosignal.h>

#include "app/common/detached.h"

#include "tests/support/qt_printers.h"

namespace workspace_test {
namespace {

const QString kListTargets = QStringLiteral("listTargets");

// Builds one page of the year list, with each id doubling as its label. Without a cursor,
// "nextCursor" is an explicit JSON null, which marks the last page.
Json yearsAnswer(std::vector<const char*> ids, std::int64_t revision = 3, const char* cursor = nullptr) {
  Json items = Json::array();
  for (const char* id : ids) {
    items.push_back(Json{{"id", id}, {"label", id}});
  }
  Json page = Json{{"dataRevision", revision}, {"items", items}};
  page["nextCursor"] = cursor ? Json(cursor) : Json(nullptr);
  return page;
}

class PeriodLoadTest : public WorkspaceStateTest {
 protected:
  // Null when no tab of this grain is open. The returned pointer shares ownership, so a test can
  // go on using a tab after closing it.
  std::shared_ptr<DiaryPeriodTab> tab(DiaryPeriodGrain grain) {
    const auto* held = state->periodTabs().find(grain);
    return held ? *held : nullptr;
  }

  // A period tab of `grain` opened from the dashboard.
  std::shared_ptr<DiaryPeriodTab> openTab(DiaryPeriodGrain grain) {
    state->openPeriodTab(grain);
    return tab(grain);
  }

  // Only says that neither load is running. It also holds before a load has started and after one
  // has failed, so callers check the result separately.
  bool idle(const std::shared_ptr<DiaryPeriodTab>& t) {
    return waitUntil([&] { return !t->loadingYears && !t->loadingRecords; });
  }

  int count(const QString& method) const { return api->callCount(method); }
};

TEST_F(PeriodLoadTest, YearsPageInAndKeepOnlyRealYearsNewestFirst) {
  // The null cursor gets the first page and "c1" gets the second. Of the five ids, "abc" is no
  // number, "0" and "10000" are out of range and 2024 comes twice, which leaves 2024 and 1999,
  // sorted across both pages.
  api->answerWith(kListTargets, [](const Json& args) {
    return args.at(2).at("cursor").is_null() ? yearsAnswer({"1999", "abc"}, 3, "c1")
                                             : yearsAnswer({"2024", "0", "10000", "2024"});
  });
  openAnswered();
  const auto month = openTab(DiaryPeriodGrain::month);
  ASSERT_TRUE(month);
  ASSERT_TRUE(idle(month));
  ASSERT_TRUE(month->years);
  EXPECT_EQ(*month->years, (std::vector<int>{2024, 1999}));
  EXPECT_FALSE(month->yearsError);
  // Today's year is listed; a month tab waits for its month.
  EXPECT_EQ(month->year, 2024);
  EXPECT_FALSE(month->month);
  EXPECT_FALSE(month->records);

  // The last two calls must be the two year pages, which also shows that no record query followed
  // while the month was unset.
  const Json first = api->calls().at(api->calls().size() - 2).args;
  EXPECT_EQ(first.at(0), "time");
  // The comparison is on text, so the order of the keys counts as well as their values.
  EXPECT_EQ(json::compact(first.at(2)), R"({"cursor":null,"limit":100})");
  EXPECT_EQ(json::compact(first.at(1)),
            R"({"unit":"all","collection":"all","filters":{"relationships":[],"projects":[],)"
            R"("resources":[],"topics":[],"dates":[]},"search":"","formats":["event",)"
            R"("schedule","diary","wiki","reference"],"order":"newest","timeGrain":"year"})");
  EXPECT_EQ(api->calls().back().args.at(2).at("cursor"), "c1");
  // The chosen defaults are saved.
  ASSERT_TRUE(waitUntil(
      [&] { return !saved->empty() && saved->back().at("explorer").at("periodTabs").at(0).value("year", 0) == 2024; }));
}

TEST_F(PeriodLoadTest, YearListFailuresAndTheRepeatedCursor) {
  const struct {
    const char* name;
    std::function<Json(int call)> answer;
    // Exact number of "listTargets" requests the case may cause, restarts included.
    int calls;
    QString error;
  } cases[] = {
      // A vault that repeats its cursor would otherwise page for ever.
      {"repeated cursor", [](int) { return yearsAnswer({"2024"}, 3, "same"); }, 2, diary_labels::kPeriodYearsFailed},
      {"revision missing", [](int) { return parse(R"({"items":[]})"); }, 1, diary_labels::kPeriodYearsFailed},
      {"revision not an integer", [](int) { return parse(R"({"dataRevision":3.5})"); }, 1,
       diary_labels::kPeriodYearsFailed},
      // Pages of two revisions restart the list once, then give up.
      {"revision changes", [](int call) { return yearsAnswer({"2024"}, call, call % 2 == 1 ? "c" : nullptr); }, 4,
       diary_labels::kPeriodYearsChanged},
  };
  openAnswered();
  for (const auto& c : cases) {
    auto calls = std::make_shared<int>(0);
    // Calls count from 1. In "revision changes", call 1 gives revision 1 with a cursor and call 2
    // gives revision 2, so the list restarts; calls 3 and 4 differ again and loading gives up,
    // four calls in all. The counter is shared so that the handler and the check below see the
    // same number.
    api->answerWith(kListTargets, [&c, calls](const Json&) { return c.answer(++*calls); });
    // The wait below ends on any yearsError, so the error of the previous case has to be gone
    // first.
    state->invalidatePeriodTabs();
    state->openPeriodTab(DiaryPeriodGrain::year);
    const auto year = tab(DiaryPeriodGrain::year);
    // The expected counts span both the opening and this reload, so together they may cause only
    // one load.
    state->reloadShown();
    ASSERT_TRUE(waitUntil([&] { return year->yearsError.has_value(); })) << c.name;
    EXPECT_EQ(*year->yearsError, c.error) << c.name;
    EXPECT_EQ(*calls, c.calls) << c.name;
    EXPECT_FALSE(year->loadingYears) << c.name;
    // Pages that arrived before the failure are not kept as a partial list.
    EXPECT_FALSE(year->years) << c.name;
  }
}

// The reference day is the basis date if set, otherwise today, which lies in May 2024 here. Its
// year is taken if it is listed or if the list is empty, otherwise the newest listed year. A week
// tab also gets a month: that of the reference day within its own year, else December, as in 2026
// giving 12.
TEST_F(PeriodLoadTest, DefaultsFollowTheReferenceDay) {
  const struct {
    const char* name;
    DiaryPeriodGrain grain;
    std::vector<const char*> years;
    std::optional<QString> basis;
    int year;
    std::optional<int> month;
  } cases[] = {
      {"month, today listed", DiaryPeriodGrain::month, {"2025", "2024"}, {}, 2024, {}},
      {"month, no years", DiaryPeriodGrain::month, {}, {}, 2024, {}},
      {"month, records start later", DiaryPeriodGrain::month, {"2027", "2026"}, {}, 2027, {}},
      {"week in today's year", DiaryPeriodGrain::week, {"2024"}, {}, 2024, 5},
      {"week in another year", DiaryPeriodGrain::week, {"2026"}, {}, 2026, 12},
      {"week by the basis date", DiaryPeriodGrain::week, {"2020"}, "2020-03-09", 2020, 3},
  };
  openAnswered();
  for (const auto& c : cases) {
    api->answerAlways(kListTargets, yearsAnswer(c.years));
    state->basisDate = c.basis;
    // Forgets the tabs of earlier cases, because a reopened tab takes over its old period instead
    // of choosing a default.
    state->periods().clear();
    const auto opened = openTab(c.grain);
    ASSERT_TRUE(idle(opened)) << c.name;
    EXPECT_EQ(opened->year, c.year) << c.name;
    EXPECT_EQ(opened->month, c.month) << c.name;
  }
}

TEST_F(PeriodLoadTest, RecordsAreHeldToTheYearListRevision) {
  // A week tab restored with its whole period: years, then its records.
  Json navigation = parse(R"({"explorer":{"screen":"period","selectedPeriod":"week",
    "openPeriodTabs":["week"],"periodTabs":[{"grain":"week","year":2024,"month":5,
    "weekStart":"2024-05-06"}]}})");
  // Set before opening, since restoring the navigation already starts the load.
  api->answerAlways(kListTargets, yearsAnswer({"2024"}, 3));
  openAnswered(navigation);
  const auto week = tab(DiaryPeriodGrain::week);
  ASSERT_TRUE(waitUntil([&] { return week->records.has_value(); }));
  ASSERT_TRUE(idle(week));
  Json asked;
  for (const auto& call : api->calls()) {
    // Only a query with an "order" key counts as the tab's record query. Later matches overwrite
    // earlier ones, so the last one is checked.
    if (call.method == u"queryItems" && call.args.at(0).contains("order")) {
      asked = call.args;
    }
  }
  ASSERT_TRUE(asked.is_array());
  EXPECT_EQ(json::compact(asked.at(0).at("filters").at("dateRange")),
            R"({"startDate":"2024-05-06","endDate":"2024-05-12"})");
  EXPECT_EQ(asked.at(0).at("order"), "newest");
  EXPECT_EQ(week->recordPageGeneration, 1);
  EXPECT_EQ(week->selectionLabel(), QStringLiteral("2024-05-06 ~ 2024-05-12"));

  // A page of another revision than the years': years and records reload once.
  const int yearCalls = count(kListTargets);
  api->answerAlways(QStringLiteral("queryItems"), pageAnswer({"e9"}, 4));
  api->answerAlways(kListTargets, yearsAnswer({"2024"}, 4));
  // The page has revision 4 while the held years have 3. The years are fetched once more, now at
  // 4, and the repeated record query matches them.
  state->selectPeriod(week, 2024, 5, QStringLiteral("2024-05-13"));
  ASSERT_TRUE(waitUntil([&] { return week->records.has_value() && !week->loadingRecords && !week->loadingYears; }));
  EXPECT_EQ(count(kListTargets), yearCalls + 1);
  EXPECT_EQ(week->records->items.at(0).id, QStringLiteral("e9"));
  EXPECT_FALSE(week->recordsError);

  // A vault that keeps changing: the message of the second difference.
  std::int64_t revision = 10;
  // The years stay at revision 4 while the pages come back as 10 and then 11. The first difference
  // costs one reload of the years, the second ends in the error. The reload spent on the previous
  // week does not count against this choice.
  api->answerWith(QStringLiteral("queryItems"), [&revision](const Json&) { return pageAnswer({"e1"}, revision++); });
  state->selectPeriod(week, 2024, 5, QStringLiteral("2024-05-27"));
  ASSERT_TRUE(waitUntil([&] { return week->recordsError.has_value(); }));
  EXPECT_EQ(*week->recordsError, diary_labels::kPeriodGaveUp);
  EXPECT_FALSE(week->records);
  EXPECT_EQ(count(kListTargets), yearCalls + 2);
  EXPECT_FALSE(week->loadingRecords);
}

TEST_F(PeriodLoadTest, MoreAppendsAndAConflictOfMoreIsARevisionChange) {
  Json navigation = parse(R"({"explorer":{"screen":"period","selectedPeriod":"year",
    "openPeriodTabs":["year"],"periodTabs":[{"grain":"year","year":2024}]}})");
  api->answerAlways(kListTargets, yearsAnswer({"2024"}, 3));
  api->answerAlways(QStringLiteral("state"), stateAnswer());
  api->answerAlways(QStringLiteral("queryItems"), pageAnswer({"e1"}, 3, "c2"));
  open(parameters(navigation));
  const auto year = tab(DiaryPeriodGrain::year);
  ASSERT_TRUE(waitUntil([&] { return year->records.has_value() && !year->loadingRecords; }));
  const std::int64_t fresh = year->recordPageGeneration;
  api->answerAlways(QStringLiteral("queryItems"), pageAnswer({"e2"}, 3));
  detached::start(state->loadPeriodRecords(year, true));
  ASSERT_TRUE(waitUntil([&] { return year->records->items.size() == 2; }));
  // Appending keeps the generation; only a fresh list raises it.
  EXPECT_EQ(year->recordPageGeneration, fresh);
  EXPECT_EQ(api->calls().back().args.at(1).at("cursor"), "c2");
  // No cursor left: "more" does nothing.
  const std::size_t calls = api->calls().size();
  detached::start(state->loadPeriodRecords(year, true));
  EXPECT_EQ(api->calls().size(), calls);

  // "conflict" while continuing reloads years and records, without a message.
  api->answerAlways(QStringLiteral("queryItems"), pageAnswer({"e1"}, 3, "c2"));
  // Starts a new list whose first page has a cursor again, so that there is something to continue.
  state->selectPeriod(year, 2023, std::nullopt, std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return year->records.has_value() && !year->loadingRecords; }));
  // Fails both the continuation and the first page requested after it. The first conflict is
  // swallowed and triggers the reload; the second is shown with its own message.
  api->failAlways(QStringLiteral("queryItems"), QStringLiteral("conflict"), QStringLiteral("변경"));
  const int yearCalls = count(kListTargets);
  detached::start(state->loadPeriodRecords(year, true));
  // The loading flags may be clear between steps, so the extra year call and the error are awaited
  // too.
  ASSERT_TRUE(waitUntil([&] {
    return count(kListTargets) == yearCalls + 1 && !year->loadingYears && !year->loadingRecords &&
           year->recordsError.has_value();
  }));
  ASSERT_TRUE(idle(year));
  // The reloaded first page failed with "conflict" outside a continuation.
  EXPECT_EQ(year->recordsError, QStringLiteral("변경"));
}

TEST_F(PeriodLoadTest, ChoosingAPeriodAndOpeningTabs) {
  api->answerAlways(kListTargets, yearsAnswer({"2024"}));
  openAnswered();
  DiaryFacet person;
  person.axis = DiaryAxis::relationship;
  person.id = QStringLiteral("p1");
  person.kind = QStringLiteral("person");
  person.label = QStringLiteral("민지");
  DiaryFacet day;
  day.axis = DiaryAxis::time;
  day.id = QStringLiteral("2024-05-01");
  day.label = QStringLiteral("5월 1일");
  // One facet on each of two axes: the tab should take over the relationship but drop the day,
  // because its period supplies the dates.
  state->filters = state->filters.withFacet(person).withFacet(day);
  state->facetsByAxis.set(person.axis, person);
  state->facetsByAxis.set(day.axis, day);
  state->search = QStringLiteral("회의");

  const auto week = openTab(DiaryPeriodGrain::week);
  ASSERT_TRUE(idle(week));
  EXPECT_EQ(week->contextLabels, (QStringList{"검색: 회의", "관계: 민지"}));
  EXPECT_EQ(week->filters.at("dates"), Json::array());
  EXPECT_EQ(week->filters.at("relationships").size(), 1u);
  EXPECT_EQ(week->search, QStringLiteral("회의"));
  EXPECT_EQ(state->screen, DiaryScreen::period);

  // Choosing: the same week does nothing; another one starts a fresh list.
  state->selectPeriod(week, 2024, 5, QStringLiteral("2024-05-06"));
  ASSERT_TRUE(idle(week));
  // A marker value: it survives choosing the same week and is reset to 0 by choosing another.
  week->recordOffset = 120;
  const std::size_t calls = api->calls().size();
  const std::int64_t fresh = week->recordPageGeneration;
  state->selectPeriod(week, 2024, 5, QStringLiteral("2024-05-06"));
  EXPECT_EQ(api->calls().size(), calls);
  EXPECT_EQ(week->recordOffset, 120);
  // Keeps the next record query unanswered, so that the choice after it overtakes a running
  // request.
  api->holdAgain(QStringLiteral("queryItems"));
  state->selectPeriod(week, 2024, 5, QStringLiteral("2024-05-13"));
  EXPECT_EQ(week->recordOffset, 0);
  EXPECT_FALSE(week->records);
  EXPECT_EQ(week->recordPageGeneration, fresh + 1);
  // A year on a week tab keeps the month; the list waits for a week, and the
  // answer of the earlier choice is dropped.
  state->selectPeriod(week, 2023, 5, std::nullopt);
  ASSERT_TRUE(api->answer(QStringLiteral("queryItems"), pageAnswer({"late"})));
  // Nothing is expected to happen, so there is no condition to wait for; the event loop just gets
  // time to deliver the late answer.
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_FALSE(week->records);
  EXPECT_FALSE(week->loadingRecords);
  EXPECT_EQ(week->month, 5);

  // Open again while open: the same tab object. Closed and reopened: new
  // filters, the old period and offsets.
  state->openPeriodTab(DiaryPeriodGrain::week);
  EXPECT_EQ(tab(DiaryPeriodGrain::week), week);
  state->closeWorkspaceTab(diary_period_grain::tabKey(DiaryPeriodGrain::week));
  state->search.clear();
  // Set on the closed tab, yet expected on the reopened one, so reopening reads the old tab's
  // values as they are then, not as they were at closing.
  week->listOffset = 48;
  const auto reopened = openTab(DiaryPeriodGrain::week);
  EXPECT_NE(reopened, week);
  EXPECT_TRUE(reopened->search.isEmpty());
  EXPECT_EQ(reopened->year, 2023);
  EXPECT_EQ(reopened->month, 5);
  EXPECT_EQ(reopened->listOffset, 48);
  EXPECT_EQ(state->selectedPeriod(), DiaryPeriodGrain::week);

  // A write makes every tab forget what it loaded; the running load goes stale.
  api->holdAgain(kListTargets);
  reopened->years.reset();
  detached::start(state->loadPeriodYears(reopened));
  ASSERT_TRUE(api->waitForHeld(kListTargets));
  // The loading flag drops at once although the request is still held. The answer delivered
  // afterwards belongs to a stale load and must not fill in the years.
  state->invalidatePeriodTabs();
  EXPECT_FALSE(reopened->loadingYears);
  ASSERT_TRUE(api->answer(kListTargets, yearsAnswer({"2024"})));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_FALSE(reopened->years);
}

// A save that waits until the test lets it end.
QCoro::Task<void> gatedSave(QObject* gate, std::shared_ptr<int> saves) {
  // Counted before the first suspension, so a test sees a started save as soon as the request
  // returns.
  ++*saves;
  // The signal fires only when the name really changes, which is why the test gives the gate a new
  // name each time.
  co_await qCoro(gate, &QObject::objectNameChanged);
}

TEST_F(PeriodLoadTest, ScrollSavesMergeWhileOneRuns) {
  openAnswered();
  QObject gate;
  auto saves = std::make_shared<int>(0);
  DiaryWorkspaceParameters changed = state->parameters();
  changed.onNavigationChanged = [&gate, saves](Json) { return gatedSave(&gate, saves); };
  state->update(changed);
  // The first request starts a save and the other four merge into a single follow-up, which begins
  // when the gate ends the first. That makes two saves for five requests.
  for (int i = 0; i < 5; ++i) {
    state->persistNavigationMerged();
  }
  EXPECT_EQ(*saves, 1);
  gate.setObjectName(QStringLiteral("1"));
  ASSERT_TRUE(waitUntil([&] { return *saves == 2; }));
  gate.setObjectName(QStringLiteral("2"));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_EQ(*saves, 2);
  // Once idle, the next request saves at once.
  state->persistNavigationMerged();
  EXPECT_EQ(*saves, 3);
  // Lets the last save finish while the gate still exists, as it is a local object that the save
  // waits on.
  gate.setObjectName(QStringLiteral("3"));
  test_support::processEventsFor(std::chrono::milliseconds(20));
}

}  // namespace
}  // namespace workspace_test
