/*
 * Drives the editors' name lookups and the target picker against a fake API, to fix which requests
 * they send, in what order, and what stays visible after a failure. Most tests leave a request
 * held, inspect its arguments, then answer it, fail it or throw from it, and wait for the next
 * request or for the state to change. The paging test instead installs a handler that answers by
 * itself. The waits are needed because answers reach the editors through the event loop, not
 * inside the call.
 */
#include <gtest/gtest.h>

#include "app/workspace/state/editor_target_picker_state.h"
#include "app/workspace/state/link_editor_state.h"
#include "app/workspace/state/membership_editor_state.h"
#include "fake_diary_api.h"
#include "tests/workspace/form_test_support.h"
#include "test_support.h"

namespace {

using form_test::parse;
using test_support::FakeDiaryApi;

// Builds one listTargets answer. A null next becomes a JSON null cursor, which marks the last
// page.
Json targetPage(const char* items, const char* next) {
  Json page = Json::object();
  page["items"] = parse(items);
  page["nextCursor"] = next == nullptr ? Json(nullptr) : Json(next);
  return page;
}

// Paging ends for one of three reasons: every wanted label is known, the cursor is null, or the
// cursor repeats. Only the repeated cursor is reported as an error; a label still absent after the
// last page is not.
TEST(MembershipLabels, PagesUntilEveryLabelIsKnown) {
  struct Case {
    const char* name;
    const char* memberships;
    std::vector<std::pair<const char*, const char*>> pages;  // items and next cursor per page
    int requests;
    const char* axisError;  // on "relationships", or nullptr
  };
  const Case cases[] = {
      {"label on the third page",
       R"([{"kind":"person","targetId":"p3"}])",
       {{R"([{"kind":"person","id":"p1","label":"a"}])", "c1"},
        {R"([{"kind":"person","id":"p2","label":"b"}])", "c2"},
        {R"([{"kind":"person","id":"p3","label":"c"}])", "c3"}},
       3,
       nullptr},
      {"all known after the first page",
       R"([{"kind":"person","targetId":"p1"},
                                              {"kind":"organization","targetId":"o1"}])",
       {{R"([{"kind":"person","id":"p1","label":"a"},{"kind":"organization","id":"o1","label":"b"}])", "c1"}},
       1,
       nullptr},
      {"a repeated cursor stops",
       R"([{"kind":"person","targetId":"p9"}])",
       {{R"([])", "c1"}, {R"([])", "c1"}},
       2,
       "분류 이름을 불러오지 못했습니다."},
      {"last page without the label", R"([{"kind":"person","targetId":"p9"}])", {{R"([])", nullptr}}, 1, nullptr},
  };
  for (const Case& c : cases) {
    auto api = std::make_shared<FakeDiaryApi>();
    // Shared so that the count of pages served lives as long as the handler that advances it.
    auto page = std::make_shared<int>(0);
    const auto pages = c.pages;
    api->answerWith(QStringLiteral("listTargets"), [page, pages](const Json&) {
      // The index stops at the last page, so a surplus request gets that page again and shows up
      // as a wrong call count instead of an out-of-range exception.
      const auto& [items, next] =
          pages.at(static_cast<std::size_t>(std::min<int>((*page)++, static_cast<int>(pages.size()) - 1)));
      return targetPage(items, next);
    });
    MembershipEditorState editor(api, parse(c.memberships), {});
    // This wait proves only that enough requests were made, hence >= here and the exact comparison
    // below.
    ASSERT_TRUE(test_support::waitUntil([&] { return api->callCount(QStringLiteral("listTargets")) >= c.requests; }))
        << c.name;
    // Leaves time for a request too many to arrive, and for the last answer to be taken in before
    // the error is read.
    test_support::processEventsFor(std::chrono::milliseconds(50));
    EXPECT_EQ(api->callCount(QStringLiteral("listTargets")), c.requests) << c.name;
    // The first request carries a null cursor and an empty search, so it starts at the beginning
    // of the unfiltered list.
    EXPECT_EQ(api->calls().front().args,
              parse(R"(["relationships",{"unit":"all","collection":"all","basis":null,"search":""},
                        {"cursor":null,"limit":100}])"))
        << c.name;
    const auto error = editor.axisError(QStringLiteral("relationships"));
    EXPECT_EQ(error.has_value(), c.axisError != nullptr) << c.name;
    if (c.axisError != nullptr && error) {
      EXPECT_EQ(*error, QString::fromUtf8(c.axisError)) << c.name;
      // The failed lookup is shown on the row itself, whose text also says that the existing
      // relation is kept.
      EXPECT_EQ(editor.rowSubtitles(0).last(),
                QStringLiteral("이름 조회 실패: 분류 이름을 불러오지 못했습니다. · 기존 관계 유지"));
    }
  }
}

// Person, organization and place share the relationships axis, so four memberships need two
// requests. The axes run one after the other, and a failure on the first does not keep the second
// from being asked.
TEST(MembershipLabels, OneAxisAtATimeAndFailuresPerAxis) {
  auto api = std::make_shared<FakeDiaryApi>();
  MembershipEditorState editor(api, parse(R"([{"kind":"topic","targetId":"t"},
      {"kind":"person","targetId":"p"},{"kind":"organization","targetId":"o"},
      {"kind":"place","targetId":"x"}])"),
                               {});
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("listTargets")));
  // The second axis is not requested while the first is still unanswered.
  EXPECT_EQ(api->heldCount(), 1);
  EXPECT_EQ((*api->heldArgs(QStringLiteral("listTargets")))[0], Json("topics"));
  ASSERT_TRUE(
      api->fail(QStringLiteral("listTargets"), QStringLiteral("network"), QStringLiteral("연결이 끊겼습니다.")));
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("listTargets")));
  EXPECT_EQ((*api->heldArgs(QStringLiteral("listTargets")))[0], Json("relationships"));
  ASSERT_TRUE(api->throwOther(QStringLiteral("listTargets"), QStringLiteral("boom")));
  ASSERT_TRUE(test_support::waitUntil([&] { return editor.axisError(QStringLiteral("relationships")).has_value(); }));
  // An API failure shows its own message, while any other exception is replaced by a fixed text,
  // so "boom" never reaches the user.
  EXPECT_EQ(editor.axisError(QStringLiteral("topics")), QStringLiteral("연결이 끊겼습니다."));
  EXPECT_EQ(editor.axisError(QStringLiteral("relationships")), QStringLiteral("분류 이름을 불러오지 못했습니다."));
  // Neither failed axis is asked again by itself.
  EXPECT_EQ(api->callCount(QStringLiteral("listTargets")), 2);
}

// Names are looked up link by link, and a failed lookup lets the run go on to the next link.
// Replacing the list makes the answer still under way stale.
TEST(LinkNames, FailuresAndStaleRuns) {
  auto api = std::make_shared<FakeDiaryApi>();
  LinkEditorState editor(api, parse(R"([{"relation":"context","unit":"entry","id":"a"},
                                        {"relation":"origin","unit":"event","id":"b","revision":2}])"),
                         Json::array(), true, {});
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("getEntry")));
  EXPECT_EQ(api->heldCount(), 1);  // one at a time
  ASSERT_TRUE(api->throwOther(QStringLiteral("getEntry"), QStringLiteral("boom")));
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("getEvent")));
  // The link's pinned revision goes along with the request, so the name belongs to that revision.
  EXPECT_EQ(*api->heldArgs(QStringLiteral("getEvent")), parse(R"(["b",{"revision":2}])"));
  // A new list from the host: the older run stops at its next answer.
  editor.setLinks(parse(R"([{"relation":"context","unit":"entry","id":"a"}])"));
  ASSERT_TRUE(api->answer(QStringLiteral("getEvent"), parse(R"({"title":"늦은 이름"})")));
  // The new run asks for entry a again, although the older run already failed on it.
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("getEntry")));
  // A null answer means the target was not found, which gives a different message from a failed
  // request.
  ASSERT_TRUE(api->answer(QStringLiteral("getEntry"), Json(nullptr)));
  ASSERT_TRUE(test_support::waitUntil([&] {
    // Names are keyed by unit, id and revision, with the word null where the link has no revision.
    return editor.nameError(QStringLiteral("entry:a:null")) == QStringLiteral("대상 이름을 찾을 수 없습니다.");
  }));
  // The late answer did carry a title, but it belonged to the replaced list and must not be
  // stored.
  EXPECT_FALSE(editor.name(QStringLiteral("event:b:2")).has_value());
}

// A failed page must cost nothing already loaded: items and cursor stay, so retry() can repeat
// exactly the request that failed.
TEST(PickerRequests, RetryAsksForTheSameCursor) {
  auto api = std::make_shared<FakeDiaryApi>();
  EditorTargetPickerState picker(api, {QStringLiteral("entry")}, std::nullopt, std::nullopt);
  picker.startSearch();
  ASSERT_TRUE(
      api->answer(QStringLiteral("queryItems"), parse(R"({"items":[{"id":"a","unit":"entry","kind":"wiki","title":"A"},
                                   {"id":"f","unit":"asset"},{"unit":"entry"},7],"nextCursor":"n1"})")));
  ASSERT_TRUE(test_support::waitUntil([&] { return !picker.loading(); }));
  // One of the four survives. The others are an asset, though the picker was given only entry, an
  // object without an id, and a bare number.
  ASSERT_EQ(picker.items().size(), 1u);
  picker.loadMore();
  ASSERT_TRUE(
      api->fail(QStringLiteral("queryItems"), QStringLiteral("network"), QStringLiteral("연결되지 않았습니다.")));
  ASSERT_TRUE(test_support::waitUntil([&] { return !picker.loading(); }));
  EXPECT_EQ(picker.error(), QStringLiteral("연결되지 않았습니다."));
  EXPECT_EQ(picker.items().size(), 1u);
  EXPECT_EQ(picker.nextCursor(), QStringLiteral("n1"));
  picker.retry();
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("queryItems")));
  // Had retry() started over, the cursor here would be null and the first page would be fetched
  // again.
  EXPECT_EQ((*api->heldArgs(QStringLiteral("queryItems")))[1], parse(R"({"cursor":"n1","limit":50})"));
  ASSERT_TRUE(api->throwOther(QStringLiteral("queryItems"), QStringLiteral("boom")));
  ASSERT_TRUE(test_support::waitUntil([&] { return !picker.loading(); }));
  EXPECT_EQ(picker.error(), QStringLiteral("이름 검색을 불러오지 못했습니다. 연결 상태를 확인하고 다시 시도하세요."));
  // The second failure, this time an unexpected exception, leaves the loaded item in place too.
  EXPECT_EQ(picker.items().size(), 1u);
}

}  // namespace
