/*
 * Checks what happens between opening a target and a settled reader: which record answers are
 * accepted, which follow-up requests they cause, and which late answers are dropped. The record is
 * read first; its answer decides whether the version history and the related records are asked
 * for. Most tests hold calls in the fake API and release them in a chosen order, using an index to
 * pick one of several held calls. The history page is tested by running its loading coroutine to
 * the end and reading the result.
 */
#include "tests/workspace/workspace_state_fixture.h"

#include "tests/support/qt_printers.h"

namespace workspace_test {
namespace {

TEST_F(WorkspaceStateTest, RecordAnswersAreAcceptedOnlyForTheAskedRecord) {
  struct Case {
    const char* name;
    DiaryNavigationTarget target;
    std::function<void(FakeDiaryApi&)> answer;
    bool shown;
    // Whether exactly one more version request follows the answer. It does even when the answer is
    // unusable, as long as the read itself did not break down.
    bool asksVersions;
    // Serves for two checks: one more related request, and `loadedTarget` being set.
    bool asksRelated;
    QString error;
  };
  // The rows fall into four groups. A fitting record is shown and both lists are asked for. An
  // answer with another id, another revision than asked, a revision below 1, null or `not_found`
  // shows nothing but still asks for the versions. A deleted record is shown without related
  // records. A failed read asks for neither list and sets an error: the API's own text for a
  // network failure, a general one for an unexpected exception.
  const std::vector<Case> cases = {
      {"current version", entry("e1"),
       [](FakeDiaryApi& a) { a.answer(QStringLiteral("getEntry"), recordAnswer("e1", 4)); }, true, true, true,
       QString()},
      {"asked revision 5 answered with 6", entry("e1", 5),
       [](FakeDiaryApi& a) { a.answer(QStringLiteral("getEntry"), recordAnswer("e1", 6)); }, false, true, false,
       QString()},
      {"revision 0", entry("e1"), [](FakeDiaryApi& a) { a.answer(QStringLiteral("getEntry"), recordAnswer("e1", 0)); },
       false, true, false, QString()},
      {"negative revision", entry("e1"),
       [](FakeDiaryApi& a) { a.answer(QStringLiteral("getEntry"), recordAnswer("e1", -2)); }, false, true, false,
       QString()},
      {"another record", entry("e1"),
       [](FakeDiaryApi& a) { a.answer(QStringLiteral("getEntry"), recordAnswer("e2", 1)); }, false, true, false,
       QString()},
      {"null answer", entry("e1"), [](FakeDiaryApi& a) { a.answer(QStringLiteral("getEntry"), nullptr); }, false, true,
       false, QString()},
      {"not found", entry("e1"),
       [](FakeDiaryApi& a) { a.fail(QStringLiteral("getEntry"), QStringLiteral("not_found"), QStringLiteral("없음")); },
       false, true, false, QString()},
      {"deleted record", entry("e1"),
       [](FakeDiaryApi& a) {
         Json record = recordAnswer("e1", 3);
         // The `delete` operation is what marks the answer as a deleted record; the id and the
         // revision 3 are valid, so the record is still shown.
         record["operation"] = "delete";
         a.answer(QStringLiteral("getEntry"), record);
       },
       true, true, false, QString()},
      // Another record than the one shown: the shown one opened again keeps
      // its record in view through a failed read.
      {"vault failure", entry("e2"),
       [](FakeDiaryApi& a) { a.fail(QStringLiteral("getEntry"), QStringLiteral("network"), QStringLiteral("끊김")); },
       false, false, false, QStringLiteral("끊김")},
      {"other failure", entry("e1"),
       [](FakeDiaryApi& a) { a.throwOther(QStringLiteral("getEntry"), QStringLiteral("x")); }, false, false, false,
       QStringLiteral("기록을 불러오지 못했습니다.")},
  };
  openAnswered();
  api->answerAlways(QStringLiteral("listVersions"), parse(R"({"dataRevision":3,"totalCount":0,"items":[]})"));
  api->answerAlways(QStringLiteral("listRelated"), pageAnswer({"r1"}));
  for (const Case& c : cases) {
    // The workspace is opened once for all rows, so the error is cleared and the call counts are
    // taken anew. The checks below look at the differences.
    state->errorMessage.reset();
    const int versions = api->callCount(QStringLiteral("listVersions"));
    const int related = api->callCount(QStringLiteral("listRelated"));
    state->openTarget(c.target);
    ASSERT_TRUE(api->waitForHeld(QStringLiteral("getEntry"))) << c.name;
    const Json args = *api->heldArgs(QStringLiteral("getEntry"));
    // The revision is sent as a second argument, and it is left out entirely when the target names
    // none.
    EXPECT_EQ(args.size(), c.target.revision() ? 2u : 1u) << c.name;
    c.answer(*api);
    ASSERT_TRUE(readerSettled()) << c.name;
    EXPECT_EQ(state->openRecord.has_value(), c.shown) << c.name;
    EXPECT_EQ(api->callCount(QStringLiteral("listVersions")) - versions, c.asksVersions ? 1 : 0) << c.name;
    EXPECT_EQ(api->callCount(QStringLiteral("listRelated")) - related, c.asksRelated ? 1 : 0) << c.name;
    EXPECT_EQ(state->loadedTarget.has_value(), c.asksRelated) << c.name;
    EXPECT_EQ(state->errorMessage.value_or(QString()), c.error) << c.name;
  }
}

// Covers targets that must be settled without reading a record. An asset gives a notice and
// selects no tab, while an imported link with an unavailable reason does become the selected tab,
// with a title of its own and nothing loading.
TEST_F(WorkspaceStateTest, AssetsAndImportedLinksAreShownWithoutARequest) {
  openAnswered();
  const int before = static_cast<int>(api->calls().size());
  state->openTarget(DiaryNavigationTarget(QStringLiteral("asset"), QStringLiteral("f1")));
  EXPECT_EQ(snacks, QStringList{QStringLiteral("파일 기능이 일시 중지되었습니다.")});
  EXPECT_FALSE(state->selectedTab);
  const DiaryNavigationTarget imported(QStringLiteral("entry"), QStringLiteral("legacy"),
                                       {.unavailableReason = QStringLiteral("legacy_navigation_revision_deleted")});
  state->openTarget(imported);
  EXPECT_EQ(state->selectedTab, imported);
  EXPECT_FALSE(state->readerLoading);
  EXPECT_EQ(state->contentTitle(), QStringLiteral("가져온 링크"));
  // The related page of such a link is an empty one with data revision 0.
  const DiaryPage related = test_support::runTask(state->fetchRelatedPage(imported));
  EXPECT_EQ(related.dataRevision, 0);
  EXPECT_TRUE(related.items.empty());
  ASSERT_TRUE(waitUntil([&] { return saved->size() >= 2; }));
  // Looks at the calls made since the workspace was opened. Other methods may have been called,
  // but a record read would mean that a target was treated as an ordinary entry.
  for (std::size_t i = static_cast<std::size_t>(before); i < api->calls().size(); ++i) {
    EXPECT_NE(api->calls()[i].method, QStringLiteral("getEntry"));
  }
  // Reading an asset as a record is refused outright.
  try {
    // Uses try and catch so that the code of the exception can be compared, not just its type.
    test_support::runTask(state->getRecord(DiaryNavigationTarget(QStringLiteral("asset"), QStringLiteral("f1"))));
    ADD_FAILURE() << "an asset was read";
  } catch (const DiaryApiException& e) {
    EXPECT_EQ(e.code(), QStringLiteral("files_suspended"));
  }
}

TEST_F(WorkspaceStateTest, SwitchingRecordsDropsTheFirstAnswer) {
  openAnswered();
  api->answerAlways(QStringLiteral("listVersions"), parse(R"({"dataRevision":3,"totalCount":0,"items":[]})"));
  api->answerAlways(QStringLiteral("listRelated"), pageAnswer({}));
  state->openTarget(entry("e1"));
  state->openTarget(entry("e2"));
  ASSERT_EQ(api->heldCount(QStringLiteral("getEntry")), 2);
  // The last argument is the position among the held calls: 0 is "e1", 1 is "e2". The later
  // request is therefore answered first, and afterwards "e1" is the one left at position 0.
  api->answer(QStringLiteral("getEntry"), recordAnswer("e2", 1), 1);
  ASSERT_TRUE(readerSettled());
  api->answer(QStringLiteral("getEntry"), recordAnswer("e1", 1));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_EQ(state->openRecord->id(), QStringLiteral("e2"));
  // One version request in all shows that the dropped answer started no follow-up. The last call
  // is the related request, whose first argument is an object with the id.
  EXPECT_EQ(api->callCount(QStringLiteral("listVersions")), 1);
  EXPECT_EQ(api->calls().back().args.at(0).at("id"), "e2");

  // Closing the tab of a record that is still loading drops its answer too.
  state->openTarget(entry("e3"));
  // Closing the tab goes back to "e2" and reads it again, so two reads are held once more: "e3" at
  // position 0 and "e2" at position 1.
  state->closeTab(entry("e3"));
  EXPECT_EQ(state->selectedTab, entry("e2"));
  ASSERT_EQ(api->heldCount(QStringLiteral("getEntry")), 2);
  api->answer(QStringLiteral("getEntry"), recordAnswer("e2", 1), 1);
  ASSERT_TRUE(readerSettled());
  api->answer(QStringLiteral("getEntry"), recordAnswer("e3", 1));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_EQ(state->openRecord->id(), QStringLiteral("e2"));
}

TEST_F(WorkspaceStateTest, VersionsAndRelatedRecordsAnswerInEitherOrderAndFailApart) {
  openAnswered();
  api->answerAlways(QStringLiteral("getEntry"), recordAnswer("e1", 2));
  state->openTarget(entry("e1"));
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("listRelated")));
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("listVersions")));
  // The target was opened without a revision, yet the related request names 2. That number comes
  // from the record's answer, so this request has to wait for it.
  EXPECT_EQ(*api->heldArgs(QStringLiteral("listRelated")),
            parse(R"([{"unit":"entry","id":"e1","revision":2,"direction":"both"},
                      {"cursor":null,"limit":30}])"));
  EXPECT_EQ(*api->heldArgs(QStringLiteral("listVersions")), parse(R"(["entry","e1",{"cursor":null,"limit":30}])"));
  api->answer(QStringLiteral("listRelated"), pageAnswer({"r1"}));
  // An array is not a version page. It gives the version error while the related records and the
  // open record stay.
  api->answer(QStringLiteral("listVersions"), parse("[1]"));
  ASSERT_TRUE(readerSettled());
  EXPECT_EQ(state->versionsError.value_or(QString()), QStringLiteral("이력을 불러오지 못했습니다."));
  EXPECT_EQ(state->relatedPage->items.size(), 1u);
  EXPECT_TRUE(state->openRecord);

  // Opening the same target again asks for both lists anew. A good version page clears the earlier
  // error, and this time the related list fails alone.
  state->openTarget(entry("e1"));
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("listVersions")));
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("listRelated")));
  api->answer(QStringLiteral("listVersions"), parse(R"({"dataRevision":3,"totalCount":1,
      "items":[{"revision":2}]})"));
  api->throwOther(QStringLiteral("listRelated"), QStringLiteral("x"));
  ASSERT_TRUE(readerSettled());
  EXPECT_EQ(state->versionPage->items.size(), 1u);
  EXPECT_FALSE(state->versionsError);
  EXPECT_EQ(state->relatedError.value_or(QString()), QStringLiteral("관련 기록을 불러오지 못했습니다."));
}

TEST_F(WorkspaceStateTest, FavoritesAndHistoryPagesReadEachTargetOnce) {
  openAnswered();
  api->answerWith(QStringLiteral("getEntry"), [](const Json& args) {
    // A record that no longer exists is left out of the page; the rest of the page is still built.
    if (args.at(0) == "gone") {
      throw DiaryApiException(QStringLiteral("not_found"), QStringLiteral("없음"));
    }
    return Json{
        {"id", args.at(0)}, {"revision", 1}, {"title", "제목 " + args.at(0).get<std::string>()}, {"summary", "요약"}};
  });
  // The latest entry is at the end and comes out first. Read backwards, the link without an id
  // gives a placeholder row, the asset and "gone" give none, then come "a" and "b", and the older
  // "a" is a repeat. That leaves three rows from three reads: "a", "b" and "gone".
  state->history = {
      entry("a"),
      entry("b"),
      entry("a"),
      entry("gone"),
      DiaryNavigationTarget(QStringLiteral("asset"), QStringLiteral("f")),
      DiaryNavigationTarget(QStringLiteral("entry"), QString(),
                            {.unavailableReason = QStringLiteral("legacy_navigation_target_unavailable")})};
  const DiaryPage page = test_support::runTask(state->loadCollectionPage(DiaryScreen::history));
  QStringList titles;
  for (const DiaryPreview& item : page.items) {
    titles << item.title;
  }
  EXPECT_EQ(titles, (QStringList{QStringLiteral("식별자 없음"), QStringLiteral("제목 a"), QStringLiteral("제목 b")}));
  EXPECT_EQ(page.items[0].summary, QStringLiteral("가져온 고정 스냅샷을 찾을 수 없습니다."));
  EXPECT_EQ(page.totalCount, 3);
  EXPECT_EQ(page.dataRevision, 3);
  EXPECT_EQ(api->callCount(QStringLiteral("getEntry")), 3);

  // The blanks around the search text and the case of the letter are ignored, so " 제목 B " finds
  // "제목 b".
  state->search = QStringLiteral(" 제목 B ");
  const DiaryPage found = test_support::runTask(state->loadCollectionPage(DiaryScreen::history));
  ASSERT_EQ(found.items.size(), 1u);
  EXPECT_EQ(found.items[0].id, QStringLiteral("b"));

  // A failure other than `not_found` is not skipped: the whole page fails, so that an unreachable
  // vault does not look like an empty history.
  api->failAlways(QStringLiteral("getEntry"), QStringLiteral("network"), QStringLiteral("끊김"));
  EXPECT_THROW(test_support::runTask(state->loadCollectionPage(DiaryScreen::history)), DiaryApiException);
}

}  // namespace
}  // namespace workspace_test
