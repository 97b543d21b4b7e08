/*
 * Drives the dashboard index load, which is split into parts that are requested separately, two at
 * a time, and merged into one index. The fake API either holds requests, so a test can look at
 * slots and queue in the middle of a load, or answers them at once from a function. Once a first
 * answer has fixed the data revision, later index requests carry it, and a differing revision
 * restarts the load before its parts give up. Answers are complete ones that tests damage or
 * shorten, and the request's options tell which part asked.
 */
#include "tests/workspace/workspace_state_fixture.h"

#include "tests/support/qt_printers.h"

namespace workspace_test {
namespace {

const QString kQueryIndex = QStringLiteral("queryIndex");

// A "queryIndex" answer holding every section at `revision`.
Json fullIndex(std::int64_t revision = 3) {
  Json index = parse(R"({
    "counts": {"diary": 7, "wiki": 4},
    "axisCounts": {"time": 1, "relationships": 2, "projects": 3, "resources": 4, "topics": 5},
    "axes": {}, "axisPages": {}})");
  index["dataRevision"] = revision;
  for (const char* key : {"time", "relationships", "projects", "resources", "topics"}) {
    // Each axis gets one facet, such as "projects-1", against a page total of 5 and a cursor. The
    // axis therefore looks unfinished, and continuing it has something to ask for.
    index["axes"][key] = Json::array({Json{{"id", std::string(key) + "-1"}, {"label", "하나"}}});
    index["axisPages"][key] = Json{{"totalCount", 5}, {"nextCursor", "next"}};
  }
  return index;
}

// Works on the options, the second argument of an index request. The two count parts share the
// section "counts" and are told apart by their category. An axis request yields the key used in
// the query, such as "projects", which can differ from the name of its part.
QString partOf(const Json& options) {
  const Json& sections = options.at("sections");
  if (sections.at(0) == "counts") {
    return options.at("categories").at(0) == "diary" ? QStringLiteral("diaryCount") : QStringLiteral("wikiCount");
  }
  if (sections.at(0) == "axisCounts") {
    return QStringLiteral("axisCounts");
  }
  return QString::fromStdString(options.at("axes").at(0).get<std::string>());
}

QStringList keysOf(const Json& object) {
  QStringList keys;
  for (const auto& [key, value] : object.items()) {
    keys << QString::fromStdString(key);
  }
  return keys;
}

class IndexLoadTest : public WorkspaceStateTest {
 protected:
  // Index requests are given no answer here. They are held for the test to answer, unless it set a
  // standing answer before this call.
  void openDashboard() {
    api->answerAlways(QStringLiteral("listRecentUpdates"), pageAnswer({"u1"}));
    openAnswered();
  }

  bool settled() {
    return waitUntil([&] {
      // An idle slot is not enough: parts still in the queue hold no slot yet, so the queue and
      // each part's loading flag are checked too.
      if (state->indexLoad().jobsInFlight() != 0 || !state->indexLoad().queued().empty()) {
        return false;
      }
      for (const IndexPart part : kIndexParts) {
        if (state->indexPartLoading(part)) {
          return false;
        }
      }
      return true;
    });
  }

  std::vector<Json> indexCalls() const {
    std::vector<Json> calls;
    for (const auto& call : api->calls()) {
      if (call.method == kQueryIndex) {
        // Of each call the arguments are kept, with the query at position 0 and the options at
        // position 1.
        calls.push_back(call.args);
      }
    }
    return calls;
  }
};

TEST_F(IndexLoadTest, PartsRunTwoAtATimeAndLaterOnesCarryTheFixedRevision) {
  openDashboard();
  // The current horizon: diaryCount and wikiCount first, nothing else yet.
  ASSERT_TRUE(waitUntil([&] { return api->heldCount(kQueryIndex) == 2; }));
  // Reaching two held requests does not rule out a third on its way, so events run a little longer
  // before the count is checked again.
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_EQ(state->indexLoad().jobsInFlight(), 2);
  EXPECT_EQ(api->heldCount(kQueryIndex), 2);
  for (const Json& args : indexCalls()) {
    // No answer has arrived, so there is no revision these first two requests could insist on.
    EXPECT_FALSE(args.at(1).contains("expectedDataRevision"));
  }
  EXPECT_EQ(json::compact(indexCalls().at(0).at(1)), R"({"sections":["counts"],"axes":[],"categories":["diary"]})");
  // The dashboard query's members, in order, with the basis of today.
  const Json base = indexCalls().at(0).at(0);
  EXPECT_EQ(keysOf(base), (QStringList{"unit", "collection", "basis", "filters", "search", "formats",
                                       "importantTargetIds", "targetSort"}));
  EXPECT_EQ(json::compact(base.at("basis")), R"({"date":"2024-05-02","timeZone":"Asia/Seoul","horizon":"current"})");

  // This serves requests sent from now on. The two already held still need the explicit answers
  // that follow.
  api->answerWith(kQueryIndex, [](const Json&) { return fullIndex(); });
  ASSERT_TRUE(api->answer(kQueryIndex, fullIndex()));
  ASSERT_TRUE(api->answer(kQueryIndex, fullIndex()));
  ASSERT_TRUE(settled());

  const std::vector<Json> calls = indexCalls();
  ASSERT_EQ(calls.size(), 7u);  // two counts, axisCounts, four axes
  QStringList parts;
  // Counting starts at 2 because the first two requests went out before a revision was known; the
  // remaining five must carry revision 3 from the answers.
  for (std::size_t i = 2; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].at(1).at("expectedDataRevision"), 3);
    parts << partOf(calls[i].at(1));
  }
  // The list shows the order in which the queue is worked off: axis counts first, then the four
  // axes, with the time axis not among them.
  EXPECT_EQ(parts, (QStringList{"axisCounts", "projects", "relationships", "resources", "topics"}));
  EXPECT_EQ(json::compact(calls[3].at(1)), R"({"sections":["axes"],"axes":["projects"],"categories":["diary","wiki"],)"
                                           R"("limit":3,"expectedDataRevision":3})");

  ASSERT_TRUE(state->dashboardIndex);
  EXPECT_EQ(state->dashboardIndex->counts.diary, 7);
  EXPECT_EQ(state->dashboardIndex->counts.wiki, 4);
  // The 5 comes from "topics" in the answer's axisCounts, so the plural key has been mapped to the
  // topic axis.
  EXPECT_EQ(*state->dashboardIndex->axisCounts.find(DiaryAxis::topic), 5);
  EXPECT_EQ(state->dashboardIndex->axes.find(DiaryAxis::project)->size(), 1u);
  // Only the parts asked for reach the index: the axis parts never wrote the
  // time axis's facets, which no part of the dashboard asks for.
  EXPECT_FALSE(state->dashboardIndex->axes.contains(DiaryAxis::time));
  ASSERT_TRUE(state->eventsPage && state->plansPage && state->updatesPage);
  EXPECT_FALSE(state->goalsPage);
  EXPECT_TRUE(state->indexPartErrors().empty());
  // Plans ask for 5, the other lists for 30.
  int plansLimit = 0;
  for (const auto& call : api->calls()) {
    // The plans request is recognised by unit "schedule" together with collection "all", since
    // several lists use the same method.
    if (call.method == u"queryItems" && call.args.at(0).at("unit") == "schedule" &&
        call.args.at(0).at("collection") == "all") {
      plansLimit = call.args.at(1).at("limit").get<int>();
    }
  }
  EXPECT_EQ(plansLimit, 5);
}

TEST_F(IndexLoadTest, EachScreenAndHorizonLoadsItsOwnParts) {
  api->answerWith(kQueryIndex, [](const Json&) { return fullIndex(); });
  openDashboard();
  ASSERT_TRUE(settled());
  // In the three dashboard rows the count and the listed absences add up to the same 13: 10 + 3
  // for the past, 12 + 1 for the current and the future horizon. The needs screen loads two parts.
  const struct {
    DiaryScreen screen;
    DiaryHorizon horizon;
    std::vector<IndexPart> absent;
    std::size_t count;
  } cases[] = {
      {DiaryScreen::indexView, DiaryHorizon::past, {IndexPart::plans, IndexPart::updates, IndexPart::goals}, 10},
      {DiaryScreen::indexView, DiaryHorizon::current, {IndexPart::goals}, 12},
      {DiaryScreen::indexView, DiaryHorizon::future, {IndexPart::updates}, 12},
      {DiaryScreen::needs, DiaryHorizon::current, {IndexPart::diaryCount, IndexPart::events, IndexPart::goals}, 2},
  };
  for (const auto& c : cases) {
    // Screen and horizon are assigned directly, so the load under test is the one started
    // explicitly below and not one set off by switching screens.
    state->screen = c.screen;
    state->horizon = c.horizon;
    state->startIndexLoad(*state->diaryState);
    EXPECT_EQ(state->indexLoad().partQueries().size(), c.count) << diary_horizon::name(c.horizon).toStdString();
    for (const IndexPart part : c.absent) {
      EXPECT_FALSE(state->indexLoad().partQueries().contains(part)) << index_part::name(part).toStdString();
    }
    ASSERT_TRUE(settled());
  }
  // The needs lists ask without basis and search; goals are undated wiki goals.
  const Json needs = state->needsQuery(QStringLiteral("event"));
  EXPECT_EQ(needs.at("collection"), "needs_confirmation");
  EXPECT_FALSE(needs.contains("basis"));
  state->search = QStringLiteral("찾기");
  EXPECT_EQ(state->needsQuery(QStringLiteral("event")).at("search"), "");
  const Json goal = state->goalQuery();
  // The basis comes last here, where the dashboard query has it third. It is present with a null
  // value, whereas the needs query leaves the member out altogether.
  EXPECT_EQ(keysOf(goal), (QStringList{"unit", "collection", "filters", "search", "formats", "importantTargetIds",
                                       "targetSort", "entryKinds", "goalOnly", "basis"}));
  EXPECT_EQ(json::compact(goal.at("entryKinds")), R"(["wiki"])");
  EXPECT_TRUE(goal.at("basis").is_null());
}

TEST_F(IndexLoadTest, ARevisionChangeRestartsOnceThenEveryPartGivesUp) {
  std::int64_t revision = 3;
  // Each answer gets a new revision, 3, then 4, then 5 and so on, so no two index answers of a
  // load agree. The first mismatch uses up the restart, and the next one ends the load.
  api->answerWith(kQueryIndex, [&revision](const Json&) { return fullIndex(revision++); });
  openDashboard();
  ASSERT_TRUE(settled());
  EXPECT_EQ(state->indexLoad().restarts(), 1);
  // The error count equals the number of parts, so lists that do not come from the index fail
  // along with it, and no events page is left either.
  EXPECT_EQ(state->indexPartErrors().size(), state->indexLoad().partQueries().size());
  for (const auto& [part, text] : state->indexPartErrors()) {
    EXPECT_EQ(text, diary_labels::kIndexGaveUp) << index_part::name(part).toStdString();
  }
  EXPECT_FALSE(state->dashboardIndex->counts.diary);
  EXPECT_FALSE(state->eventsPage);

  // A "conflict" counts as a change too; one stable answer then loads it all.
  api->failAlways(kQueryIndex, QStringLiteral("conflict"), QStringLiteral("변경됨"));
  state->startIndexLoad(*state->diaryState);
  ASSERT_TRUE(settled());
  EXPECT_EQ(state->indexPartErrors().begin()->second, diary_labels::kIndexGaveUp);
  api->answerWith(kQueryIndex, [](const Json&) { return fullIndex(); });
  state->startIndexLoad(*state->diaryState);
  ASSERT_TRUE(settled());
  // The restart count is back at 0, so a newly started load has its own restart to spend whatever
  // happened to the one before.
  EXPECT_EQ(state->indexLoad().restarts(), 0);
  EXPECT_TRUE(state->indexPartErrors().empty());
}

TEST_F(IndexLoadTest, BadAnswersFailOnlyTheirPart) {
  // Each row damages one thing in a complete answer and names the single part that has to fail.
  // The value 10.0 is refused although it is whole, so a count must also be written as an integer.
  const struct {
    const char* name;
    std::function<void(Json&)> spoil;
    IndexPart part;
  } cases[] = {
      {"count missing", [](Json& a) { a["counts"].erase("diary"); }, IndexPart::diaryCount},
      {"count negative", [](Json& a) { a["counts"]["wiki"] = -1; }, IndexPart::wikiCount},
      {"count fraction", [](Json& a) { a["counts"]["diary"] = 10.0; }, IndexPart::diaryCount},
      {"axis count missing", [](Json& a) { a["axisCounts"].erase("topics"); }, IndexPart::axisCounts},
      {"axis count negative", [](Json& a) { a["axisCounts"]["time"] = -1; }, IndexPart::axisCounts},
      {"facets without page or count",
       [](Json& a) {
         // Both possible sources of a total for this axis are taken away, the page entry and the
         // axis count.
         a["axisPages"].erase("projects");
         a["axisCounts"].erase("projects");
       },
       IndexPart::project},
      {"facet list missing", [](Json& a) { a["axes"].erase("topics"); }, IndexPart::topic},
  };
  api->answerWith(kQueryIndex, [](const Json&) { return fullIndex(); });
  openDashboard();
  ASSERT_TRUE(settled());
  for (const auto& c : cases) {
    // The row is captured by reference, which works because the load is settled before the loop
    // moves on to the next one.
    api->answerWith(kQueryIndex, [&c](const Json& args) {
      Json answer = fullIndex();
      // Spoil only the answer to the part under test; a spoiled answer to
      // another part would fail that part instead.
      const QString part = partOf(args.at(1));
      const QString wanted = index_part::name(c.part);
      // Requests name an axis by its query key, so a part that stands for an axis is translated
      // before comparing. For the count parts no axis is found, and the names are compared
      // directly.
      const auto axis = diary_axis::fromName(wanted);
      if (part == wanted || (axis && part == diary_axis::queryKey(*axis))) {
        c.spoil(answer);
      }
      return answer;
    });
    state->startIndexLoad(*state->diaryState);
    ASSERT_TRUE(settled()) << c.name;
    // Exactly one error shows that the damage stayed within its part; the events page checked
    // below is still there.
    ASSERT_EQ(state->indexPartErrors().size(), 1u) << c.name;
    EXPECT_EQ(state->indexPartErrors().begin()->first, c.part) << c.name;
    EXPECT_EQ(state->indexPartErrors().begin()->second, diary_labels::kIndexPartFailed) << c.name;
    EXPECT_TRUE(state->eventsPage) << c.name;
  }
  // A vault failure shows its own text.
  api->failAlways(QStringLiteral("listRecentUpdates"), QStringLiteral("network"), QStringLiteral("연결 끊김"));
  api->answerWith(kQueryIndex, [](const Json&) { return fullIndex(); });
  state->startIndexLoad(*state->diaryState);
  ASSERT_TRUE(settled());
  EXPECT_EQ(state->indexPartErrors().at(IndexPart::updates), QStringLiteral("연결 끊김"));
}

TEST_F(IndexLoadTest, AStaleLoadKeepsItsSlotsUntilItsAnswersArrive) {
  answerRecordsAlways();
  openDashboard();
  ASSERT_TRUE(waitUntil([&] { return api->heldCount(kQueryIndex) == 2; }));
  // Waiting parts must exist at this point, otherwise finding the queue empty later would prove
  // nothing.
  ASSERT_FALSE(state->indexLoad().queued().empty());
  state->openTarget(entry("e1"));
  ASSERT_TRUE(readerSettled());
  // The queue is emptied on the next pump; the two requests still hold slots.
  state->pumpIndexJobs();
  EXPECT_TRUE(state->indexLoad().queued().empty());
  EXPECT_EQ(state->indexLoad().jobsInFlight(), 2);
  // Answers to a stale load have to free their slots without sending another request, so the
  // number of calls must stay at this value.
  const std::size_t calls = api->calls().size();
  ASSERT_TRUE(api->answer(kQueryIndex, fullIndex()));
  ASSERT_TRUE(api->answer(kQueryIndex, fullIndex()));
  ASSERT_TRUE(waitUntil([&] { return state->indexLoad().jobsInFlight() == 0; }));
  EXPECT_EQ(api->calls().size(), calls);
  EXPECT_FALSE(state->dashboardIndex->counts.diary);
  EXPECT_TRUE(state->indexLoad().running().empty());

  // A favorite entry changes "importantTargetIds": the running parts go
  // stale, and the next load waits for the slots they still hold.
  state->selectedTab.reset();
  // With the record tab deselected the dashboard counts as shown again, and this load takes both
  // slots.
  state->startIndexLoad(*state->diaryState);
  ASSERT_TRUE(waitUntil([&] { return api->heldCount(kQueryIndex) == 2; }));
  state->toggleFavorite(entry("fav"));
  // The load is asked about its own generation, so the answer is false because its query no longer
  // matches the favorites, not because the number is old.
  EXPECT_FALSE(state->isCurrentIndex(state->indexLoad().generation()));
  state->startIndexLoad(*state->diaryState);
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_EQ(api->heldCount(kQueryIndex), 2);
  EXPECT_EQ(state->indexLoad().jobsInFlight(), 2);
  // All 12 parts of the current horizon are waiting, since the two stale requests still occupy
  // both slots.
  EXPECT_EQ(state->indexLoad().queued().size(), 12u);
  ASSERT_TRUE(api->answer(kQueryIndex, fullIndex()));
  // Answering one stale request brings the held count from 2 to 1, and the first part of the new
  // load takes the free slot, making it 2 again.
  ASSERT_TRUE(waitUntil([&] { return api->heldCount(kQueryIndex) == 2; }));
  EXPECT_EQ(json::compact(api->calls().back().args.at(0).at("importantTargetIds")), R"(["fav"])");
  EXPECT_FALSE(state->dashboardIndex->counts.diary);
}

TEST_F(IndexLoadTest, AContinuedAxisAppendsAndAFailedContinuationRetriesFromItsCursor) {
  api->answerWith(kQueryIndex, [](const Json&) { return fullIndex(); });
  openDashboard();
  ASSERT_TRUE(settled());
  api->holdAgain(kQueryIndex);
  // The second argument asks for the next page of the axis and not for a fresh start.
  state->queueIndexPart(IndexPart::project, true);
  state->queueIndexPart(IndexPart::project, true);  // already loading: nothing
  ASSERT_TRUE(api->waitForHeld(kQueryIndex));
  EXPECT_EQ(api->heldCount(kQueryIndex), 1);
  EXPECT_EQ(api->heldArgs(kQueryIndex)->at(1).at("cursor"), "next");
  ASSERT_TRUE(api->fail(kQueryIndex, QStringLiteral("network"), QStringLiteral("끊김")));
  ASSERT_TRUE(settled());
  EXPECT_EQ(state->indexPartErrors().at(IndexPart::project), QStringLiteral("끊김"));
  // The failed continuation leaves the facet that was loaded earlier in place.
  EXPECT_EQ(state->dashboardIndex->axes.find(DiaryAxis::project)->size(), 1u);

  state->queueIndexPart(IndexPart::project);  // the retry continues
  ASSERT_TRUE(api->waitForHeld(kQueryIndex));
  // No continuation was requested this time, yet the cursor is sent: the part remembers that its
  // failed attempt was a continuation, so the retry neither reloads nor repeats the first page.
  EXPECT_EQ(api->heldArgs(kQueryIndex)->at(1).at("cursor"), "next");
  Json more = fullIndex();
  more["axes"]["projects"] = Json::array({Json{{"id", "p2"}}});
  // A null cursor marks the end of the axis, and it must arrive in the stored page as an empty
  // optional.
  more["axisPages"]["projects"] = Json{{"totalCount", 5}, {"nextCursor", nullptr}};
  ASSERT_TRUE(api->answer(kQueryIndex, more));
  ASSERT_TRUE(settled());
  const auto& facets = *state->dashboardIndex->axes.find(DiaryAxis::project);
  ASSERT_EQ(facets.size(), 2u);
  EXPECT_EQ(facets[1].id, QStringLiteral("p2"));
  EXPECT_FALSE(state->dashboardIndex->axisPages.find(DiaryAxis::project)->nextCursor);

  // A list's "more" appends the next page when there is one.
  api->answerAlways(QStringLiteral("queryItems"), pageAnswer({"e3"}, 3, "c2"));
  api->answerWith(kQueryIndex, [](const Json&) { return fullIndex(); });
  state->startIndexLoad(*state->diaryState);
  ASSERT_TRUE(settled());
  state->loadMoreIndex(IndexList::events);
  ASSERT_TRUE(settled());
  // The same standing answer serves both pages, so e3 is held twice, 1 + 1 = 2. Appending does not
  // filter repeated items.
  EXPECT_EQ(state->eventsPage->items.size(), 2u);
  EXPECT_FALSE(state->indexPartLoading(IndexPart::events));
}

}  // namespace
}  // namespace workspace_test
