/*
 * Runs the target sheet and the metric sheet against a fake diary API that holds every call until
 * the test settles it. The fixture builds a sheet and starts it, which sends the first request; a
 * test then answers, fails or delays that request, waits for loading to drop and reads page, error
 * and cursor state. When a further page brings another revision, the target sheet empties itself
 * and starts over, while the metric sheet keeps its rows and flags the change. Both watch a shared
 * flag that says whether their query still counts. Page parsing and joining are checked first,
 * without a sheet.
 */
#include <memory>

#include <gtest/gtest.h>

#include "app/common/errors.h"
#include "app/workspace/state/facet_sheets_state.h"
#include "fake_diary_api.h"
#include "qt_printers.h"
#include "test_support.h"
#include "model_test_support.h"

namespace {

using test_support::FakeDiaryApi;
using test_support::waitUntil;

// The fake keeps held calls and standing answers under the method name, so these must match the
// names the sheets call with, or waitForHeld finds nothing.
const QString kListTargets = QStringLiteral("listTargets");
const QString kQueryItems = QStringLiteral("queryItems");

using model_tests::parse;

// Builds a listTargets answer. The total is independent of the ids given, so by default two ids
// sit in a list that claims 40, as a partial page would.
Json targetPage(std::int64_t revision, std::vector<const char*> ids, const char* cursor = nullptr,
                std::int64_t total = 40) {
  Json items = Json::array();
  for (const char* id : ids) {
    items.push_back(Json{{"id", id}, {"label", std::string("대상 ") + id}});
  }
  Json page = Json{{"dataRevision", revision}, {"totalCount", total}, {"items", items}};
  // A null char pointer cannot become a JSON string, so the last page has to spell out an explicit
  // JSON null.
  page["nextCursor"] = cursor ? Json(cursor) : Json(nullptr);
  return page;
}

// Builds a queryItems answer. The default total of 2 equals the default linked count in metric(),
// so the two agree unless a test passes something else.
Json recordPage(std::int64_t revision, std::vector<const char*> ids, const char* cursor = nullptr,
                std::int64_t total = 2) {
  Json items = Json::array();
  for (const char* id : ids) {
    items.push_back(Json{{"unit", "event"}, {"id", id}, {"title", id}});
  }
  Json page = Json{{"dataRevision", revision}, {"totalCount", total}, {"items", items}};
  page["nextCursor"] = cursor ? Json(cursor) : Json(nullptr);
  return page;
}

// Keeps the order of the items, so one comparison checks content, count and sequence together.
QStringList ids(const DiaryTargetPage& page) {
  QStringList result;
  for (const DiaryFacet& facet : page.items) {
    result << facet.id;
  }
  return result;
}

TEST(DiaryTargetPageTest, ReadsPagesAndRefusesIncompleteOnes) {
  // Of the four items only p1 survives: an empty id, a bare number and an object without an id are
  // skipped without refusing the page.
  const DiaryTargetPage page =
      DiaryTargetPage::fromJson(DiaryAxis::project, parse(R"({"dataRevision":4,"totalCount":3,"nextCursor":"",
                "items":[{"id":"p1","label":"하나","bodyState":"written"},{"id":""},7,{"label":"x"}]})"));
  EXPECT_EQ(page.dataRevision, 4);
  EXPECT_EQ(page.totalCount, 3);  // as sent, though one item is listed
  EXPECT_EQ(ids(page), QStringList{"p1"});
  EXPECT_EQ(page.items.front().axis, DiaryAxis::project);
  EXPECT_EQ(page.items.front().bodyState, QStringLiteral("written"));
  // The page was sent with an empty cursor string, which reads the same as having no further page.
  EXPECT_FALSE(page.nextCursor);

  // A bad count or revision refuses the whole page, unlike a bad item. The cases are a negative
  // total, a missing one, a total written as 10.0, a revision sent as text, and an array in place
  // of the object.
  for (const char* bad : {R"({"dataRevision":1,"totalCount":-1,"items":[]})", R"({"dataRevision":1,"items":[]})",
                          R"({"dataRevision":1,"totalCount":10.0,"items":[]})",
                          R"({"dataRevision":"1","totalCount":1,"items":[]})", R"([])"}) {
    SCOPED_TRACE(bad);
    try {
      (void)DiaryTargetPage::fromJson(DiaryAxis::topic, parse(bad));
      // Without this line a reader that accepted the input would pass, since the check in the
      // handler would not run.
      ADD_FAILURE() << "read";
    } catch (const FormatError& e) {
      EXPECT_EQ(e.message(), QStringLiteral("Diary target page snapshot is incomplete."));
    }
  }
  // Joining puts the older items first and takes revision, total and cursor from the newer page: 4
  // becomes 5, 3 becomes 9, no cursor becomes c3. It does not compare revisions, so a caller that
  // must not mix them has to check before joining.
  const DiaryTargetPage joined =
      page.append(DiaryTargetPage::fromJson(DiaryAxis::project, targetPage(5, {"p2"}, "c3", 9)));
  EXPECT_EQ(ids(joined), (QStringList{"p1", "p2"}));
  EXPECT_EQ(joined.dataRevision, 5);
  EXPECT_EQ(joined.totalCount, 9);
  EXPECT_EQ(joined.nextCursor, QStringLiteral("c3"));
}

class FacetSheetTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeDiaryApi> api = std::make_shared<FakeDiaryApi>();
  // Shared with the callback handed to each sheet, so a test can change the answer after the sheet
  // was built.
  std::shared_ptr<bool> current = std::make_shared<bool>(true);
  Json query = parse(R"({"unit":"event","search":"회의"})");

  std::function<bool()> isCurrent() const {
    // Copies the shared pointer, not the value, so the callback sees later changes and does not
    // depend on the fixture object.
    return [flag = current] { return *flag; };
  }
  std::unique_ptr<FacetTargetSheetState> targets() {
    auto sheet = std::make_unique<FacetTargetSheetState>(api, DiaryAxis::project, query, isCurrent());
    sheet->start();
    return sheet;
  }
  // The linked count is what the sheet holds the answered total against; a different total sets
  // changedSince.
  std::unique_ptr<FacetMetricSheetState> metric(std::int64_t linked = 2) {
    DiaryFacet target;
    target.axis = DiaryAxis::project;
    target.id = QStringLiteral("p1");
    target.linkedRecordCount = linked;
    auto sheet = std::make_unique<FacetMetricSheetState>(api, target, query, isCurrent());
    sheet->start();
    return sheet;
  }
  // Answers are delivered by the event loop, so a test has to wait here before it reads what a
  // load left behind.
  bool settled(const FacetTargetSheetState& sheet) {
    return waitUntil([&] { return !sheet.loading; });
  }
};

TEST_F(FacetSheetTest, TargetSheetPagesAndRestartsOnceFromTheFirstPage) {
  auto sheet = targets();
  EXPECT_TRUE(sheet->loading);
  ASSERT_TRUE(api->waitForHeld(kListTargets));
  // The first request names the axis in the plural, passes the query unchanged and asks for 30
  // rows from a null cursor.
  EXPECT_EQ(*api->heldArgs(kListTargets),
            parse(R"(["projects",{"unit":"event","search":"회의"},{"cursor":null,"limit":30}])"));
  ASSERT_TRUE(api->answer(kListTargets, targetPage(3, {"p1", "p2"}, "c2")));
  ASSERT_TRUE(settled(*sheet));
  EXPECT_EQ(ids(*sheet->page), (QStringList{"p1", "p2"}));

  struct Case {
    const char* name;
    Json next;              // the answer to "more"
    QStringList afterMore;  // the held page once it is in
    // True when the answer carries a revision other than the held one, here 4 against 3.
    bool restarts;
  };
  const std::vector<Case> cases = {
      {"same revision appends", targetPage(3, {"p3"}, "c3"), {"p1", "p2", "p3"}, false},
      {"another revision starts over", targetPage(4, {"x9"}, "c9"), {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the sheet back to p1 and p2 with cursor c2 before each case; otherwise the second case
    // would begin with the three rows the first one left.
    api->answerAlways(kListTargets, targetPage(3, {"p1", "p2"}, "c2"));
    sheet->retry();  // no failed cursor: the first page again
    ASSERT_TRUE(settled(*sheet));
    // Ends the standing answer, so that the next request stays held and its arguments can be
    // inspected.
    api->holdAgain(kListTargets);
    // Taken before loadMore, so a restart adds exactly two calls: the further page that did not
    // fit and the new first page.
    const int before = api->callCount(kListTargets);
    sheet->loadMore();
    ASSERT_TRUE(api->waitForHeld(kListTargets));
    EXPECT_EQ(api->heldArgs(kListTargets)->at(2), parse(R"({"cursor":"c2","limit":30})"));
    ASSERT_TRUE(api->answer(kListTargets, c.next));
    if (c.restarts) {
      // The list empties and asks for its first page, without a message.
      ASSERT_TRUE(api->waitForHeld(kListTargets));
      EXPECT_FALSE(sheet->page);
      EXPECT_FALSE(sheet->error);
      EXPECT_EQ(api->heldArgs(kListTargets)->at(2), parse(R"({"cursor":null,"limit":30})"));
      ASSERT_TRUE(api->answer(kListTargets, targetPage(4, {"p7"}, "c8")));
      ASSERT_TRUE(settled(*sheet));
      // The restart is answered with p7 instead of x9, which shows that the row from the
      // mismatched page was thrown away.
      EXPECT_EQ(ids(*sheet->page), QStringList{"p7"});
      EXPECT_EQ(api->callCount(kListTargets), before + 2);
    } else {
      ASSERT_TRUE(settled(*sheet));
      EXPECT_EQ(ids(*sheet->page), c.afterMore);
    }
    EXPECT_FALSE(sheet->error);
  }
}

TEST_F(FacetSheetTest, TargetSheetFailuresKeepTheHeldPageAndRetryTheFailedOne) {
  auto sheet = targets();
  ASSERT_TRUE(api->waitForHeld(kListTargets));
  // The first load failing: only the failure, whose retry asks for page one.
  ASSERT_TRUE(api->throwOther(kListTargets, QStringLiteral("깨진 응답")));
  ASSERT_TRUE(settled(*sheet));
  // An exception that is not an API failure shows the sheet's own general text, not the text of
  // the exception.
  EXPECT_EQ(sheet->error, QStringLiteral("대상 목록을 불러오지 못했습니다."));
  EXPECT_FALSE(sheet->page);
  // The first page has no cursor to remember, so the absence of a failed cursor is what makes
  // retry begin at page one.
  EXPECT_FALSE(sheet->failedCursor);
  sheet->retry();
  ASSERT_TRUE(api->waitForHeld(kListTargets));
  EXPECT_TRUE(api->heldArgs(kListTargets)->at(2).at("cursor").is_null());
  ASSERT_TRUE(api->answer(kListTargets, targetPage(3, {"p1"}, "c2")));
  ASSERT_TRUE(settled(*sheet));

  struct Case {
    const char* name;
    std::function<void()> settle;
    QString error;
  };
  // An API failure shows its own message, while a page that cannot be read falls back to the
  // general one. All three must leave the same held page and the same failed cursor.
  const std::vector<Case> cases = {
      {"vault failure", [&] { api->fail(kListTargets, QStringLiteral("network"), QStringLiteral("연결 끊김")); },
       QStringLiteral("연결 끊김")},
      {"negative total", [&] { api->answer(kListTargets, targetPage(3, {"p2"}, nullptr, -1)); },
       QStringLiteral("대상 목록을 불러오지 못했습니다.")},
      {"missing total", [&] { api->answer(kListTargets, parse(R"({"dataRevision":3,"items":[]})")); },
       QStringLiteral("대상 목록을 불러오지 못했습니다.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Works again after a failure, because the held page still carries c2 and that is the cursor
    // asked for.
    sheet->loadMore();
    ASSERT_TRUE(api->waitForHeld(kListTargets));
    c.settle();
    ASSERT_TRUE(settled(*sheet));
    EXPECT_EQ(sheet->error, c.error);
    EXPECT_EQ(ids(*sheet->page), QStringList{"p1"});
    EXPECT_EQ(sheet->failedCursor, QStringLiteral("c2"));
  }
  // The retry repeats the failed page and clears the failure.
  sheet->retry();
  ASSERT_TRUE(api->waitForHeld(kListTargets));
  EXPECT_EQ(api->heldArgs(kListTargets)->at(2).at("cursor"), "c2");
  EXPECT_FALSE(sheet->error);
  ASSERT_TRUE(api->answer(kListTargets, targetPage(3, {"p2"})));
  ASSERT_TRUE(settled(*sheet));
  EXPECT_EQ(ids(*sheet->page), (QStringList{"p1", "p2"}));
  // Must be cleared on success, or the next retry would repeat c2 instead of starting from the
  // first page.
  EXPECT_FALSE(sheet->failedCursor);

  // A restart whose own first page fails shows that failure, and is not
  // restarted again.
  api->answerAlways(kListTargets, targetPage(3, {"p1"}, "c2"));
  sheet->retry();
  ASSERT_TRUE(settled(*sheet));
  api->holdAgain(kListTargets);
  sheet->loadMore();
  ASSERT_TRUE(api->waitForHeld(kListTargets));
  // A conflict on a further page is the other way into a restart: the sheet drops its page and
  // asks for the first one again by itself.
  ASSERT_TRUE(api->fail(kListTargets, QStringLiteral("conflict"), QStringLiteral("바뀜")));
  ASSERT_TRUE(api->waitForHeld(kListTargets));
  // This conflict hits the restarted first page. Restarting on it as well could loop for as long
  // as the API kept answering with a conflict.
  ASSERT_TRUE(api->fail(kListTargets, QStringLiteral("conflict"), QStringLiteral("또 바뀜")));
  ASSERT_TRUE(settled(*sheet));
  EXPECT_EQ(sheet->error, QStringLiteral("또 바뀜"));
  EXPECT_FALSE(sheet->page);
  EXPECT_EQ(api->heldCount(kListTargets), 0);
}

TEST_F(FacetSheetTest, StaleTargetLoadsChangeNothing) {
  auto sheet = targets();
  ASSERT_TRUE(api->waitForHeld(kListTargets));
  // A newer load drops the older one's answer.
  sheet->retry();
  // A retry is not blocked by a running load, so both first-page requests are waiting now.
  ASSERT_EQ(api->heldCount(kListTargets), 2);
  // Index 0 settles the older of the two requests.
  ASSERT_TRUE(api->answer(kListTargets, targetPage(3, {"old"}), 0));
  // A dropped answer changes nothing that could be waited for, so events run for a fixed time
  // before the absence is checked.
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_FALSE(sheet->page);
  // The older answer must not end the newer load, or the sheet would look settled with no page.
  EXPECT_TRUE(sheet->loading);
  ASSERT_TRUE(api->answer(kListTargets, targetPage(3, {"new"}, "c2")));
  ASSERT_TRUE(settled(*sheet));
  EXPECT_EQ(ids(*sheet->page), QStringList{"new"});

  // Once the dashboard query moved on, or the sheet closed, answers and
  // requests are dropped.
  for (const bool closeIt : {false, true}) {
    SCOPED_TRACE(closeIt ? "closed" : "query changed");
    auto stale = targets();
    ASSERT_TRUE(api->waitForHeld(kListTargets));
    if (closeIt) {
      stale->close();
    } else {
      *current = false;
    }
    EXPECT_FALSE(stale->isCurrent());
    // The fake still holds the call and delivers the answer; it is the sheet that discards it.
    ASSERT_TRUE(api->answer(kListTargets, targetPage(3, {"late"})));
    test_support::processEventsFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(stale->page);
    // The count is compared across retry to show that no request leaves a sheet that is no longer
    // current.
    const int calls = api->callCount(kListTargets);
    stale->retry();
    EXPECT_EQ(api->callCount(kListTargets), calls);
    *current = true;
  }
}

TEST_F(FacetSheetTest, MetricSheetPagesOnceAtATimeAndNeverJoinsRevisions) {
  auto sheet = metric(3);
  ASSERT_TRUE(api->waitForHeld(kQueryItems));
  // Records come 50 at a time, and there is no axis argument in front of the query.
  EXPECT_EQ(*api->heldArgs(kQueryItems), parse(R"([{"unit":"event","search":"회의"},{"cursor":null,"limit":50}])"));
  ASSERT_TRUE(api->answer(kQueryItems, recordPage(3, {"e1"}, "c2", 3)));
  ASSERT_TRUE(waitUntil([&] { return !sheet->loading; }));
  EXPECT_FALSE(sheet->changedSince);

  // Two quick presses load one page.
  sheet->loadMore();
  // Ignored because the first press is still loading; otherwise c2 would be requested twice and
  // its row could be added twice.
  sheet->loadMore();
  ASSERT_TRUE(api->waitForHeld(kQueryItems));
  EXPECT_EQ(api->heldCount(kQueryItems), 1);
  ASSERT_TRUE(api->answer(kQueryItems, recordPage(3, {"e2"}, "c3", 3)));
  ASSERT_TRUE(waitUntil([&] { return !sheet->loading; }));
  EXPECT_EQ(sheet->page->items.size(), 2u);

  // Another revision keeps the held pages and says so.
  sheet->loadMore();
  ASSERT_TRUE(api->waitForHeld(kQueryItems));
  ASSERT_TRUE(api->answer(kQueryItems, recordPage(4, {"x"}, nullptr, 3)));
  ASSERT_TRUE(waitUntil([&] { return !sheet->loading; }));
  // Row x belongs to revision 4 and the held rows to revision 3, so it is left out and the count
  // stays at 2. The user has to ask for the reload.
  EXPECT_EQ(sheet->page->items.size(), 2u);
  EXPECT_TRUE(sheet->changedSince);
  EXPECT_EQ(sheet->error, QStringLiteral("자료가 변경되었습니다. 목록을 다시 불러와 주세요."));

  // The retry starts over; a total other than the target's count is flagged.
  struct Case {
    const char* name;
    std::function<void()> settle;
    std::optional<QString> error;
    bool changed;
    std::size_t rows;
  };
  // The order matters, since all cases share one sheet. A total of 3 matches the linked count and
  // clears the flag; 5 does not and sets it with two rows. The two failures then expect exactly
  // that state to survive.
  const std::vector<Case> cases = {
      {"same count", [&] { api->answer(kQueryItems, recordPage(4, {"e1"}, nullptr, 3)); }, std::nullopt, false, 1},
      {"other count",
       [&] {
         api->answer(kQueryItems, recordPage(5, {"e1", "e9"}, nullptr, 5));
       },
       std::nullopt, true, 2},
      {"vault failure", [&] { api->fail(kQueryItems, QStringLiteral("network"), QStringLiteral("연결 끊김")); },
       QStringLiteral("연결 끊김"), true, 2},
      {"malformed page", [&] { api->answer(kQueryItems, parse(R"({"items":[]})")); },
       QStringLiteral("근거 목록을 불러오지 못했습니다."), true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sheet->retry();
    ASSERT_TRUE(api->waitForHeld(kQueryItems));
    // A retry here goes back to the first page even after a further page failed, which is how the
    // rows end up from a single revision.
    EXPECT_TRUE(api->heldArgs(kQueryItems)->at(1).at("cursor").is_null());
    c.settle();
    ASSERT_TRUE(waitUntil([&] { return !sheet->loading; }));
    EXPECT_EQ(sheet->error, c.error);
    EXPECT_EQ(sheet->changedSince, c.changed);
    EXPECT_EQ(sheet->page->items.size(), c.rows);
  }

  // A closed sheet applies nothing.
  sheet->close();
  sheet->retry();
  EXPECT_EQ(api->heldCount(kQueryItems), 0);
}

}  // namespace
