/*
 * Runs MarkdownBodyState against a fake diary API, covering outline numbering, in-page find, the
 * way back to the contents, asked line ranges, reads of linked records and the opening of links.
 * Most tests build a Body, which joins a record, its links, a target and a callback that records
 * opened targets into one state. Numbering, short searches and ranges are checked straight after
 * the call. Linked reads and the search of a long body finish later, so those tests pump the event
 * loop until a condition holds before they compare anything.
 */
#include <gtest/gtest.h>

#include "app/common/json.h"
#include "app/workspace/state/markdown_body_state.h"
#include "fake_diary_api.h"
#include "test_support.h"
#include "tests/support/qt_printers.h"

namespace {

using test_support::FakeDiaryApi;

DiaryRecord entry(const Json& members) { return DiaryRecord::fromJson(QStringLiteral("entry"), members); }

DiaryNavigationTarget targetOf(const char* id, std::optional<std::int64_t> line = std::nullopt,
                               std::optional<std::int64_t> endLine = std::nullopt) {
  return DiaryNavigationTarget(QStringLiteral("entry"), QString::fromUtf8(id),
                               {.revision = 1, .line = line, .endLine = endLine});
}

std::vector<MarkdownHeading> levels(std::initializer_list<int> values) {
  std::vector<MarkdownHeading> headings;
  int line = 1;
  for (int level : values)
    headings.push_back({QStringLiteral("h"), line++, level});
  return headings;
}

// The state's callback holds this Body's address, so a Body must stay where it was built; a moved
// one would still report to the old object. The state is declared last and so destroyed first,
// while the API and the opened list are still alive.
struct Body {
  std::shared_ptr<FakeDiaryApi> api = std::make_shared<FakeDiaryApi>();
  std::vector<DiaryNavigationTarget> opened;
  std::unique_ptr<MarkdownBodyState> state;

  // With answerReads left false, getEntry calls stay held in the fake until a test answers them,
  // which lets a test count the reads in flight.
  Body(const QString& text, Json links = Json::array(), DiaryNavigationTarget target = targetOf("a"),
       bool answerReads = false) {
    if (answerReads) {
      // Set before the state is built, so that any read started on construction already finds its
      // answer. The reply echoes the asked id and revision, and a call with the id alone gets
      // revision 3.
      api->answerWith(QStringLiteral("getEntry"), [](const Json& args) -> Json {
        return Json{{"id", args[0]}, {"revision", args.size() > 1 ? args[1]["revision"] : Json(3)}};
      });
    }
    Json members = {{"id", "a"}, {"revision", 1}, {"title", "A"}, {"body", text.toStdString()}, {"links", links}};
    state = std::make_unique<MarkdownBodyState>(api, entry(members), text, std::move(target),
                                                std::vector<MarkdownHeading>{},
                                                [this](const DiaryNavigationTarget& t) { opened.push_back(t); });
  }
};

TEST(MarkdownBodyState, NumbersTheOutline) {
  struct Case {
    std::vector<MarkdownHeading> headings;
    std::vector<MarkdownContentsEntry> outline;
  };
  // Depth follows nesting, not the raw level. In {1, 3} the skipped level adds nothing, so the
  // second heading is 1.1 at depth 1. In {3, 2, 1, 1} no heading lies below an earlier one, so all
  // four stay at depth 0 and count 1 to 4.
  const Case cases[] = {
      {levels({1, 2, 2, 3, 1}), {{0, "1"}, {1, "1.1"}, {1, "1.2"}, {2, "1.2.1"}, {0, "2"}}},
      {levels({2, 3, 1}), {{0, "1"}, {1, "1.1"}, {0, "2"}}},
      {levels({1, 3}), {{0, "1"}, {1, "1.1"}}},
      {levels({3, 2, 1, 1}), {{0, "1"}, {0, "2"}, {0, "3"}, {0, "4"}}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MarkdownBodyState::numberOutline(c.headings), c.outline);
  }
}

TEST(MarkdownBodyState, FindStepsThroughHitsAndAHeadingTakesTheFocus) {
  Body body(QStringLiteral("# 제목\nalpha\nbeta alpha\n\nalpha"));
  MarkdownBodyState& s = *body.state;
  EXPECT_EQ(s.findCounter(), QStringLiteral("0"));
  const int before = s.navigationToken();
  // The blanks around the query must be dropped: taken literally, "  alpha " occurs nowhere in
  // this body.
  s.findChanged(QStringLiteral("  alpha "));
  ASSERT_EQ(s.findMatches().size(), 3u);
  EXPECT_EQ(s.findCounter(), QStringLiteral("1/3"));
  EXPECT_EQ(s.focusLine(), 2);
  EXPECT_GT(s.navigationToken(), before);
  // Steps wrap at both ends: back from 1/3 gives 3/3, and forward from there gives 1/3 again.
  s.moveFind(-1);
  EXPECT_EQ(s.findCounter(), QStringLiteral("3/3"));
  s.moveFind(+1);
  EXPECT_EQ(s.findCounter(), QStringLiteral("1/3"));
  // Choosing a heading keeps the three hits but leaves none active, hence 0/3. The highlight
  // covers the whole heading line, whose marker, blank and two syllables make four UTF-16 units.
  s.selectHeading({QStringLiteral("제목"), 1, 1}, 120);
  EXPECT_EQ(s.findCounter(), QStringLiteral("0/3"));
  EXPECT_EQ(s.focusLine(), 1);
  EXPECT_EQ(s.highlightRange(), (TextRange{0, 4}));
  // A step back with no active hit lands on 2/3, not on the last hit: index -1 less 1 is -2, which
  // wraps among three hits to index 1.
  s.moveFind(-1);
  EXPECT_EQ(s.findCounter(), QStringLiteral("2/3"));
  s.findChanged(QString());
  EXPECT_EQ(s.findCounter(), QStringLiteral("0"));
  EXPECT_FALSE(s.focusLine());
  // With no hits there is no count to wrap by, so a step must leave the index at -1.
  s.moveFind(1);
  EXPECT_EQ(s.activeMatchIndex(), -1);
  s.showFind();
  s.closeFind();
  EXPECT_FALSE(s.findVisible());
}

// A long body is searched beside the window; a query that differs from the
// last one only by what the app counts as blank around it, a byte order mark
// among it, is the same query and keeps its hits at once.
TEST(MarkdownBodyState, BlanksAroundAQueryKeepTheHitsOfALongBody) {
  // Each 11-character line holds one hit, which makes 143,000 characters and 13,000 hits.
  const QString text = QStringLiteral("alpha beta\n").repeated(13'000);
  // Guards the premise: should the inline limit grow past this text, the search would no longer
  // run beside the window and the test would prove nothing about it.
  ASSERT_GT(text.size(), MarkdownBodyState::kInlineFindChars);
  Body body(text);
  MarkdownBodyState& s = *body.state;
  s.findChanged(QStringLiteral("alpha"));
  ASSERT_TRUE(test_support::waitUntil([&] { return !s.findMatches().empty(); }, std::chrono::seconds(30)));
  const std::vector<MarkdownSearchMatch> hits = s.findMatches();
  ASSERT_EQ(hits.size(), 13'000u);
  for (const QString& query :
       {QStringLiteral("\uFEFFalpha"), QStringLiteral("alpha\u00A0\uFEFF"), QStringLiteral(" \uFEFFalpha\u2028")}) {
    // Nothing waits between this call and the checks, so hits that were cleared for a new search
    // would show up as a failure.
    s.findChanged(query);
    EXPECT_TRUE(s.findMatches() == hits) << query.toStdString();
    EXPECT_EQ(s.findCounter(), QStringLiteral("1/13000")) << query.toStdString();
  }
}

TEST(MarkdownBodyState, ReturnsToTheContentsOnlyWhileTheNavigationHolds) {
  Body body(QStringLiteral("# 제목\nalpha"));
  MarkdownBodyState& s = *body.state;
  s.selectHeading({QStringLiteral("제목"), 1, 1}, 340);
  s.toggleContents();
  EXPECT_FALSE(s.contentsExpanded());
  // The token stands for the navigation as it is now. The contents offset given to selectHeading,
  // 340, can be had back with it until something else navigates.
  int token = s.returnToContents();
  EXPECT_TRUE(s.contentsExpanded());
  EXPECT_EQ(s.contentsReturnOffset(token), 340);
  token = s.returnToContents();
  // The search moves the focus to its first hit, which makes the token stale, so no offset comes
  // back.
  s.findChanged(QStringLiteral("alpha"));
  EXPECT_FALSE(s.contentsReturnOffset(token));
}

TEST(MarkdownBodyState, AskedRanges) {
  struct Case {
    const char* body;
    std::optional<std::int64_t> line;
    std::optional<std::int64_t> end;
    bool available;
    const char* notice;
    std::optional<std::pair<int, int>> marked;
  };
  const char* tenLines = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10";
  const Case cases[] = {
      {tenLines, 12, 18, false, "요청한 범위 12–18행은 이 버전에 없습니다.", std::nullopt},
      {"a\nb\nc", 5, std::nullopt, false, "요청한 범위 5행은 이 버전에 없습니다.", std::nullopt},
      {tenLines, 3, 7, true, "", std::pair<int, int>(3, 7)},
      {tenLines, 10, 10, true, "", std::pair<int, int>(10, 10)},
      {"  \n ", 1, std::nullopt, false, "요청한 범위 1행은 이 버전에 없습니다.", std::nullopt},
  };
  for (const Case& c : cases) {
    Body body(QString::fromUtf8(c.body), Json::array(), targetOf("a", c.line, c.end));
    EXPECT_EQ(body.state->rangeAvailable(), c.available) << c.body << c.line.value_or(0);
    // Only refused ranges are compared, so the empty notice in the other rows is filler and not an
    // expectation.
    if (!c.available) {
      EXPECT_EQ(body.state->rangeNotice(), QString::fromUtf8(c.notice));
    }
    EXPECT_EQ(body.state->markedLines(), c.marked);
    // The focus goes to the first asked line. Every row sets a line, which the dereference relies
    // on.
    EXPECT_EQ(body.state->focusLine(), c.available ? std::optional<int>(int(*c.line)) : std::nullopt);
  }
}

// A body linking to records b (by id), c and an asset, under several link forms.
TEST(MarkdownBodyState, LinkedRecordsAreReadOnlyWhenALinkNeedsThem) {
  const Json links = json::parse(std::string_view(R"([
      {"relation":"context","unit":"entry","id":"b","revision":1},
      {"relation":"context","unit":"entry","id":"c","revision":2},
      {"relation":"context","unit":"entry","id":"d"},
      {"relation":"context","unit":"entry","id":"e"},
      {"relation":"context","unit":"entry","id":"f"},
      {"relation":"attachment","unit":"asset","id":"img"}])"));
  struct Case {
    const char* body;
    int reads;
  };
  // Only a relative path outside a code fence forces reads. It matches no linked id, so all five
  // entries have to be read to look for it, while the asset is left out.
  const Case cases[] = {
      {"[[b|B 문서]]", 0},       {"[B](b#part)", 0},       {"```\n[x](notes/x.md)\n```", 0},
      {"[mail](mailto:x@y)", 0}, {"[abs](/root/x.md)", 0}, {"[frag](#top)", 0},
      {"[self](a)", 0},          {"![pic](img)", 0},  // assets read as nothing and are never requested
      {"[rel](notes/x.md)", 5},
  };
  for (const Case& c : cases) {
    // Reads are answered here because at most four run at once; held calls would never reach the
    // fifth.
    Body body(QString::fromUtf8(c.body), links, targetOf("a"), true);
    if (c.reads > 0) {
      EXPECT_TRUE(test_support::waitUntil([&] { return body.api->callCount(QStringLiteral("getEntry")) >= c.reads; }));
    }
    // The wait above ends as soon as enough reads are seen. This extra time lets a surplus read,
    // or an unexpected one in the zero rows, turn up before the exact count.
    test_support::processEventsFor(std::chrono::milliseconds(30));
    EXPECT_EQ(body.api->callCount(QStringLiteral("getEntry")), c.reads) << c.body;
  }
}

// Imported links whose id, legacy id or source id came empty: an in-page link
// still leads to its own record once the linked records are in.
TEST(MarkdownBodyState, AnInPageLinkResolvesBesideImportedLinksWithEmptyNames) {
  const char* imported[] = {
      R"({"relation":"context","unavailableReason":"legacy_navigation_source_unavailable","legacyId":"","sourceId":"s"})",
      R"({"relation":"context","unit":"entry","id":"x","unavailableReason":"legacy_navigation_source_unavailable","legacyId":""})",
      R"({"relation":"attachment","unit":"asset","id":"y","unavailableReason":"legacy_navigation_source_unavailable","sourceId":""})",
      R"({"relation":"context","unit":"entry","unavailableReason":"legacy_navigation_target_unavailable"})",
  };
  for (const char* link : imported) {
    Json links = Json::array();
    links.push_back(json::parse(std::string_view(R"({"relation":"context","unit":"entry","id":"b","revision":1})")));
    links.push_back(json::parse(std::string_view(link)));
    Body body(QStringLiteral("[위로](#top) [[b]] [x](x) [s](s)"), links);
    // The body's own record is one target, so a second one shows that a linked record has joined.
    ASSERT_TRUE(test_support::waitUntil([&] { return body.state->projection().targets().size() > 1; })) << link;
    const QString own = body.state->source().id();
    // Nothing stands before the # in this link, so a record filed under an empty name could be
    // taken for its target.
    const auto top = body.state->projection().archive().resolveLink(QStringLiteral("#top"), own);
    ASSERT_TRUE(top) << link;
    EXPECT_EQ(top->id(), own);
  }
}

TEST(MarkdownBodyState, ReadsFourAtATimeAndDropsALoadForAnotherRecord) {
  const Json links = json::parse(std::string_view(R"([
      {"relation":"context","unit":"entry","id":"b"}, {"relation":"context","unit":"entry","id":"c"},
      {"relation":"context","unit":"entry","id":"d"}, {"relation":"context","unit":"entry","id":"e"},
      {"relation":"context","unit":"entry","id":"f"}])"));
  Body body(QStringLiteral("[rel](notes/b.md) [[b]]"), links);
  ASSERT_TRUE(test_support::waitUntil([&] { return body.api->heldCount(QStringLiteral("getEntry")) == 4; }));
  // Gives a fifth read the chance to start, so that the count of four proves a limit and not just
  // a slow start.
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_EQ(body.api->heldCount(QStringLiteral("getEntry")), 4);
  // The id link resolves at once through the referenced targets.
  ASSERT_TRUE(body.state->projection().archive().resolveLink(QStringLiteral("b"), body.state->source().id()));
  // Answering these four makes room for the read of f, which the next wait sees.
  for (const char* id : {"b", "c", "d", "e"}) {
    body.api->answer(QStringLiteral("getEntry"), Json{{"id", id}, {"revision", 1}, {"title", id}});
  }
  ASSERT_TRUE(body.api->waitForHeld(QStringLiteral("getEntry")));
  const std::int64_t generation = body.state->linkedLoadGeneration();
  // Moves the state to another record while f is still being read. The generation must rise, as it
  // marks that read as belonging to the old record.
  body.state->update(body.api, entry(Json{{"id", "z"}, {"revision", 1}, {"body", ""}}), QString(),
                     DiaryNavigationTarget(QStringLiteral("entry"), QStringLiteral("z"), {.revision = 1}), {});
  EXPECT_GT(body.state->linkedLoadGeneration(), generation);
  // This answer comes too late: z has to remain the only target.
  body.api->answer(QStringLiteral("getEntry"), Json{{"id", "f"}, {"revision", 1}});
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_EQ(body.state->record().id(), QStringLiteral("z"));
  EXPECT_EQ(body.state->projection().targets().size(), 1u);
}

TEST(MarkdownBodyState, FollowingALinkOpensItsRecordButNeverAFile) {
  const Json links = json::parse(std::string_view(R"([
      {"relation":"context","unit":"entry","id":"b","revision":1},
      {"relation":"attachment","unit":"asset","id":"img"}])"));
  Body body(QStringLiteral("[[b|B]] [f](img)"), links);
  ASSERT_TRUE(test_support::waitUntil([&] { return body.state->projection().targets().size() > 1; }));
  const auto b = body.state->projection().archive().resolveLink(QStringLiteral("b"), body.state->source().id());
  ASSERT_TRUE(b);
  // The callback must get the diary record with revision 1, as the link names it, not the id and
  // values passed in here.
  body.state->openDocument({b->id(), 3, std::nullopt, std::nullopt});
  ASSERT_EQ(body.opened.size(), 1u);
  EXPECT_EQ(body.opened[0], DiaryNavigationTarget(QStringLiteral("entry"), QStringLiteral("b"), {.revision = 1}));
  // An id that no target has opens nothing, so the list still holds just the first one.
  body.state->openDocument({QStringLiteral("nowhere"), std::nullopt, std::nullopt, std::nullopt});
  EXPECT_EQ(body.opened.size(), 1u);
}

}  // namespace
