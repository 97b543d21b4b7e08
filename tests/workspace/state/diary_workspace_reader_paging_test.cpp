/*
 * Checks how the workspace state presents an opened record: labels, menu, heading outline, and the
 * paging of its version history and related records. A test gives the fake API its answers, opens
 * a target and waits for the reader to settle. For paging it then puts a list call back on hold,
 * starts the load as a detached coroutine and answers the request by hand, which leaves a moment
 * between request and answer to read loading flags, arguments and request counts. Answers meant to
 * come by themselves must be set before the call that needs them.
 */
#include "tests/workspace/workspace_state_fixture.h"

#include "app/common/detached.h"
#include "tests/support/qt_printers.h"

namespace {

using namespace workspace_test;

// Builds a version page in the API's JSON form. `totalCount` stays 40 whatever the number of
// revisions, and a missing cursor or current revision is written as an explicit null instead of
// being left out. versions(3, {5, 4}, "c1", 5) gives two items, the cursor "c1" and the current
// revision 5.
Json versions(std::int64_t dataRevision, std::vector<std::int64_t> revisions, const char* cursor,
              std::optional<std::int64_t> current, bool deleted = false) {
  Json items = Json::array();
  for (std::int64_t revision : revisions)
    items.push_back({{"revision", revision}, {"operation", "update"}});
  Json page = {{"dataRevision", dataRevision}, {"totalCount", 40}, {"items", items}};
  // The null check comes first because a JSON string cannot be built from a null `const char*`.
  page["nextCursor"] = cursor ? Json(cursor) : Json(nullptr);
  page["currentRevision"] = current ? Json(*current) : Json(nullptr);
  page["currentDeleted"] = deleted;
  return page;
}

class ReaderState : public WorkspaceStateTest {
 protected:
  // Opens `record` (an entry) with the given first version page.
  void show(Json record, Json versionPage) {
    openAnswered();
    // With these answers fixed before the target opens, the reads finish without being released by
    // hand. The related page holds one item and the cursor "next", which the related paging test
    // expects to see sent back.
    api->answerAlways(QStringLiteral("getEntry"), record);
    api->answerAlways(QStringLiteral("listVersions"), versionPage);
    api->answerAlways(QStringLiteral("listRelated"), pageAnswer({"r1"}, 3, "next"));
    // The target names the record's own revision, so a record at revision 3 is opened as revision
    // 3 even when the version page calls 5 the current one.
    state->openTarget(entry(record["id"].get<std::string>().c_str(), record["revision"].get<std::int64_t>()));
    // The function must return void for this assertion. When it fails it leaves this function, not
    // the test that called it.
    ASSERT_TRUE(readerSettled());
  }

  // Keeps the order of the items, so comparing the result checks their order as well as their
  // presence.
  QStringList menu() const {
    QStringList labels;
    for (const DiaryReaderMenuItem& item : state->readerMenuItems())
      labels << item.label;
    return labels;
  }
};

TEST_F(ReaderState, LabelsAndMenuFollowTheVersionPage) {
  struct Case {
    const char* record;
    Json versions;
    const char* kind;
    const char* version;
    bool current;
    QStringList menu;
  };
  const QString openCurrent = QStringLiteral("현재 버전 열기");
  const QString remove = QStringLiteral("삭제");
  const QString event = QStringLiteral("이 기록에서 이벤트 만들기");
  const QString schedule = QStringLiteral("이 기록에서 계획 만들기");
  const QString goal = QStringLiteral("이 목표에 연결된 일정 만들기");
  // Revision 3 against a current 5 names both versions and offers the way to the current one; 5
  // against 5 offers deletion instead. A goal item needs `goal` to be an object: {"x":1} gives
  // one, the string "x" does not. A page whose current revision is null still lets the shown
  // record count as current. The last row answers with a bare array, which is no version page, so
  // the record does not count as current.
  const Case cases[] = {
      {R"({"id":"a","revision":3,"kind":"diary"})",
       versions(3, {5, 4}, nullptr, 5),
       "원문 기록",
       "표시 버전 3 · 현재 버전 5",
       false,
       {openCurrent, event, schedule}},
      {R"({"id":"a","revision":3,"kind":"reference"})",
       versions(3, {5}, nullptr, 5, true),
       "참고문서",
       "표시 버전 3 · 현재 버전 5 (삭제됨)",
       false,
       {openCurrent, event, schedule}},
      {R"({"id":"a","revision":5,"kind":"wiki","knowledgeMetadata":{"goal":{"x":1}}})",
       versions(3, {5}, nullptr, 5),
       "위키",
       "버전 5",
       true,
       {goal, remove}},
      {R"({"id":"a","revision":5,"kind":"wiki","knowledgeMetadata":{"goal":"x"}})",
       versions(3, {5}, nullptr, std::nullopt),
       "위키",
       "버전 5",
       true,
       {remove}},
      {R"({"id":"a","revision":5,"kind":"other"})", Json::array(), "문서", "버전 5", false, {openCurrent}},
  };
  for (const Case& c : cases) {
    show(parse(c.record), c.versions);
    EXPECT_EQ(state->readerKindLabel(), QString::fromUtf8(c.kind)) << c.record;
    EXPECT_EQ(state->readerVersionLabel(), QString::fromUtf8(c.version)) << c.record;
    EXPECT_EQ(state->readerIsCurrent(), c.current) << c.record;
    EXPECT_EQ(menu(), c.menu) << c.record;
  }
}

// Holds back the version page alone, so the record is on screen while it is still unknown whether
// a newer revision exists. Until the page comes, deletion is not offered; once it names 5 as
// current, the same record at revision 5 gets the delete item.
TEST_F(ReaderState, AVersionPageStillLoadingReadsAsNotCurrent) {
  openAnswered();
  api->answerAlways(QStringLiteral("getEntry"), parse(R"({"id":"a","revision":5,"kind":"wiki"})"));
  api->answerAlways(QStringLiteral("listRelated"), pageAnswer({}));
  state->openTarget(entry("a"));
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("listVersions")));
  EXPECT_EQ(state->readerVersionLabel(), QStringLiteral("버전 5"));
  EXPECT_FALSE(state->readerIsCurrent());
  EXPECT_EQ(menu(), QStringList{QStringLiteral("현재 버전 열기")});
  api->answer(QStringLiteral("listVersions"), versions(3, {5}, nullptr, 5));
  ASSERT_TRUE(readerSettled());
  EXPECT_TRUE(state->readerIsCurrent());
  EXPECT_EQ(menu(), QStringList{QStringLiteral("삭제")});
}

// Front matter one level deep whose text holds many brackets, growing
// indentation or indicators, followed by the title as the first heading.
std::vector<std::string> shallowFrontMatterBodies() {
  std::string keys;
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
  // a literal joined to a temporary string.
  for (int i = 0; i < 158; ++i) {
    keys += 'k';
    keys += std::to_string(i);
    keys += ": see [note\n";
  }
  std::string poem = "poem: |\n";
  // The lines are indented by 2 up to 121 spaces. Inside a `|` block the extra spaces are text,
  // not nesting.
  for (int i = 0; i < 120; ++i)
    poem += std::string(2 + i, ' ') + "줄\n";
  std::string repeated;
  for (int i = 0; i < 200; ++i)
    repeated += "a: ";
  const std::vector<std::string> blocks = {
      keys,
      "title: A\nnote: see " + std::string(187, '[') + "\ntags: b\n",
      "title: A\n" + poem,
      "title: A\npoem: |\n  " + repeated + "b\n",
  };
  std::vector<std::string> bodies;
  // Puts each block between `---` fences, then a blank line and the heading that must be
  // recognised as the title.
  for (const std::string& block : blocks)
    bodies.push_back("---\n" + block + "---\n\n# 제목\n본문");
  return bodies;
}

TEST_F(ReaderState, TheOutlineIsKeptForTheRecordObjectAndTheTitleHeadingIsFound) {
  struct Case {
    std::string body;
    bool titleIsFirstHeading;
  };
  // The flag needs a level-one heading equal to the title with nothing but blank text or front
  // matter before it. Bold marks do not spoil the match, while a second-level heading, another
  // text or a line of prose in front does. The bytes C2 A0 are a no-break space in UTF-8.
  std::vector<Case> cases = {
      {"---\ntags: [a]\n---\n\n# **제목**\n## 둘", true},
      {"\n\n## 제목", false},
      {"# 다른 제목", false},
      {"text\n# 제목", false},
      // A line of what the app counts as blank, a byte order mark among it.
      {"\n\xEF\xBB\xBF\n \xC2\xA0\xEF\xBB\xBF\t\n# 제목", true},
  };
  // The title stands once: the heading after readable front matter is the title.
  for (const std::string& body : shallowFrontMatterBodies())
    cases.push_back({body, true});
  for (const Case& c : cases) {
    openAnswered();
    const DiaryRecord record = DiaryRecord::fromJson(
        QStringLiteral("entry"), Json{{"id", "a"}, {"revision", 1}, {"title", "제목"}, {"body", c.body}});
    // The call also sets `titleIsFirstHeading`, so that flag describes the record whose outline
    // was computed last.
    const auto& first = state->headingsFor(record);
    EXPECT_EQ(state->titleIsFirstHeading, c.titleIsFirstHeading) << c.body.substr(0, 60);
    const DiaryRecord copy = record;
    // Comparing addresses shows that the stored outline was handed back. A copy of the record
    // counts as the same record object here, so the match does not depend on the address of the
    // DiaryRecord itself.
    EXPECT_EQ(&state->headingsFor(copy), &first);
    // Puts a wrong value in the flag on purpose. A stored outline would leave it wrong; a fresh
    // reading of the equal record sets it right again.
    state->titleIsFirstHeading = !c.titleIsFirstHeading;
    // An equal record that is another object is read again.
    const DiaryRecord equal = DiaryRecord::fromJson(QStringLiteral("entry"), record.json());
    (void)state->headingsFor(equal);
    EXPECT_EQ(state->titleIsFirstHeading, c.titleIsFirstHeading) << c.body.substr(0, 60);
  }
  EXPECT_TRUE(
      state->headingsFor(DiaryRecord::fromJson(QStringLiteral("event"), parse(R"({"id":"v","revision":1})"))).empty());
}

TEST_F(ReaderState, NextVersionPagesJoinOrRestart) {
  show(parse(R"({"id":"a","revision":5})"), versions(3, {5, 4}, "c1", 5));
  // From here the version calls wait for the test again, in place of the fixed answer that show()
  // set.
  api->holdAgain(QStringLiteral("listVersions"));
  // Detached, because the load cannot finish until this same function answers its request further
  // down.
  detached::start(state->loadMoreVersions());
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("listVersions")));
  EXPECT_EQ(*api->heldArgs(QStringLiteral("listVersions")), parse(R"(["entry","a",{"cursor":"c1","limit":30}])"));
  EXPECT_TRUE(state->versionsLoading);
  // A second request while one runs is not made.
  detached::start(state->loadMoreVersions());
  EXPECT_EQ(api->heldCount(QStringLiteral("listVersions")), 1);
  // The data revision is still 3, so the page joins: two items and two more make four. The cursor
  // moves on to "c2", but the 9 is ignored and the current revision stays the 5 of the first page.
  api->answer(QStringLiteral("listVersions"), versions(3, {3, 2}, "c2", 9));
  ASSERT_TRUE(waitUntil([&] { return !state->versionsLoading; }));
  ASSERT_EQ(state->versionPage->items.size(), 4u);
  EXPECT_EQ(state->versionPage->currentRevision, 5);
  EXPECT_EQ(state->versionPage->nextCursor, QStringLiteral("c2"));

  // Another data revision: a notice and the first page again.
  detached::start(state->loadMoreVersions());
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("listVersions")));
  // Data revision 4 does not fit the loaded pages of revision 3, so this page is not joined. The
  // same load then asks again with a null cursor, and its answer replaces the list, leaving two
  // items.
  api->answer(QStringLiteral("listVersions"), versions(4, {1}, nullptr, 5));
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("listVersions")));
  EXPECT_EQ(*api->heldArgs(QStringLiteral("listVersions")), parse(R"(["entry","a",{"cursor":null,"limit":30}])"));
  EXPECT_TRUE(snacks.contains(QStringLiteral("기록이 변경되어 버전 이력을 새로 불러옵니다.")));
  api->answer(QStringLiteral("listVersions"), versions(4, {6, 5}, "c9", 6));
  ASSERT_TRUE(waitUntil([&] { return !state->versionsLoading; }));
  EXPECT_EQ(state->versionPage->items.size(), 2u);

  // A conflict restarts without a notice; another failure becomes the error.
  snacks.clear();
  detached::start(state->loadMoreVersions());
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("listVersions")));
  api->fail(QStringLiteral("listVersions"), QStringLiteral("conflict"), QStringLiteral("충돌"));
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("listVersions")));
  EXPECT_TRUE(snacks.isEmpty());
  api->answer(QStringLiteral("listVersions"), versions(4, {6, 5}, "c9", 6));
  ASSERT_TRUE(waitUntil([&] { return !state->versionsLoading; }));
  // The failed load keeps the two items already shown and reports the error beside them.
  detached::start(state->loadMoreVersions());
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("listVersions")));
  api->throwOther(QStringLiteral("listVersions"), QStringLiteral("x"));
  ASSERT_TRUE(waitUntil([&] { return !state->versionsLoading; }));
  EXPECT_EQ(state->versionsError, QStringLiteral("이력을 불러오지 못했습니다."));
  EXPECT_EQ(state->versionPage->items.size(), 2u);
}

TEST_F(ReaderState, ALatePageForAnotherRecordChangesNothing) {
  show(parse(R"({"id":"a","revision":5})"), versions(3, {5}, "c1", 5));
  api->holdAgain(QStringLiteral("listVersions"));
  api->holdAgain(QStringLiteral("listRelated"));
  detached::start(state->loadMoreVersions());
  detached::start(state->loadMoreRelated());
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("listVersions")));
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("listRelated")));
  // Record "b" is answered at once, so its own list requests go out while those of "a" are still
  // held. Two held version calls then mean one late page and one first page.
  api->answerAlways(QStringLiteral("getEntry"), parse(R"({"id":"b","revision":1})"));
  state->openTarget(entry("b", 1));
  ASSERT_TRUE(waitUntil([&] { return api->heldCount(QStringLiteral("listVersions")) == 2; }));
  // The old answers arrive first, for the new record's flags they change nothing.
  api->answer(QStringLiteral("listVersions"), versions(3, {4}, nullptr, 5));
  api->answer(QStringLiteral("listRelated"), pageAnswer({"late"}, 3));
  // Nothing observable should happen, so there is no condition to wait for. The events are run for
  // a moment to give the late answers the chance to do harm.
  test_support::processEventsFor(std::chrono::milliseconds(20));
  // The flag belongs to the request for "b" by now. Had the late page cleared it, the reader would
  // look finished with no versions in it.
  EXPECT_TRUE(state->versionsLoading);
  EXPECT_FALSE(state->versionPage);
  EXPECT_FALSE(state->relatedPage);
}

TEST_F(ReaderState, NextRelatedPagesJoinOrRestartWithANotice) {
  show(parse(R"({"id":"a","revision":5})"), versions(3, {5}, nullptr, 5));
  api->holdAgain(QStringLiteral("listRelated"));
  detached::start(state->loadMoreRelated());
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("listRelated")));
  // The related list is asked for the shown revision and in both directions, with the cursor that
  // show() supplied.
  EXPECT_EQ(*api->heldArgs(QStringLiteral("listRelated")),
            parse(R"([{"unit":"entry","id":"a","revision":5,"direction":"both"},{"cursor":"next","limit":30}])"));
  api->answer(QStringLiteral("listRelated"), pageAnswer({"r2"}, 3, "again"));
  ASSERT_TRUE(waitUntil([&] { return !state->relatedLoading; }));
  EXPECT_EQ(state->relatedPage->items.size(), 2u);

  detached::start(state->loadMoreRelated());
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("listRelated")));
  // Unlike the version history, the related list tells the user when a conflict makes it start
  // again. The new first page then replaces the two joined items with one.
  api->fail(QStringLiteral("listRelated"), QStringLiteral("conflict"), QStringLiteral("충돌"));
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("listRelated")));
  EXPECT_TRUE(snacks.contains(QStringLiteral("기록이 변경되어 관련 목록을 새로 불러옵니다.")));
  api->answer(QStringLiteral("listRelated"), pageAnswer({"x"}, 4, "n2"));
  ASSERT_TRUE(waitUntil([&] { return !state->relatedLoading; }));
  EXPECT_EQ(state->relatedPage->items.size(), 1u);

  detached::start(state->loadMoreRelated());
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("listRelated")));
  // A page without a total count is refused.
  api->answer(QStringLiteral("listRelated"), parse(R"({"dataRevision":4,"items":[]})"));
  ASSERT_TRUE(waitUntil([&] { return !state->relatedLoading; }));
  EXPECT_EQ(state->relatedError, QStringLiteral("관련 기록을 불러오지 못했습니다."));
  EXPECT_EQ(state->relatedPage->items.size(), 1u);
}

}  // namespace
