/*
 * Feeds small JSON texts to the fromJson readers of the diary model and checks the values,
 * fallbacks and errors that come out. In these cases records, previews and version pages read
 * wrong or missing members as empty or fallback values, while DiaryPage and DiaryState throw a
 * FormatError with a fixed message when a required member is unusable. The append tests join two
 * parsed pages and check which page each member is taken from. The last tests cover the schedule
 * time label and the check for suspended file writes. Tests share no state, so they can run in any
 * order.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/common/errors.h"
#include "app/common/json.h"
#include "app/workspace/model/diary_record.h"
#include "model_test_support.h"

namespace {

using model_tests::parse;

// The message of the FormatError that reading throws, or "" when it does not throw.
template <typename Read>
QString refusal(Read read) {
  // Only a FormatError is caught; another exception leaves this helper and fails the test by
  // itself. A read that does not throw gives "", which cannot equal the non-empty messages the
  // callers expect.
  try {
    read();
  } catch (const FormatError& e) {
    return e.message();
  }
  return QString();
}

// The unit comes from the argument, not from the JSON. The title member is a number here, so the
// title is taken from name, and a whole number written with a decimal point still reads as an
// integer: 3.0 gives 3.
TEST(DiaryRecord, ReadsIdRevisionAndFallbacks) {
  const DiaryRecord record = DiaryRecord::fromJson(
      QStringLiteral("entry"), parse(R"({"id":"e-1","revision":3.0,"title":7,"name":"이름","body":"본문","kind":"wiki",
               "byteLength":12.0,"links":[1],"meta":{"a":1},"operation":"delete"})"));
  EXPECT_EQ(record.unit(), QStringLiteral("entry"));
  EXPECT_EQ(record.id(), QStringLiteral("e-1"));
  EXPECT_EQ(record.revision(), 3);
  EXPECT_EQ(record.title(), QStringLiteral("이름"));
  EXPECT_EQ(record.body(), QStringLiteral("본문"));
  EXPECT_EQ(record.kind(), QStringLiteral("wiki"));
  EXPECT_EQ(record.intValue("byteLength"), 12);
  EXPECT_EQ(record.list("links").size(), 1u);
  // Asking for a member as the wrong kind of container gives an empty result, not an error: meta
  // is an object, so list finds nothing in it, and links is an array, so map finds nothing.
  EXPECT_TRUE(record.list("meta").empty());
  EXPECT_EQ(record.map("meta").size(), 1u);
  EXPECT_TRUE(record.map("links").empty());
  EXPECT_TRUE(record.isTombstone());
}

// QString treats a null and an empty string as equal, so the comparisons with QString() hold for
// either.
TEST(DiaryRecord, WrongTypesReadAsEmpty) {
  const DiaryRecord record = DiaryRecord::fromJson(QStringLiteral("event"), parse(R"({"id":5,"revision":0})"));
  EXPECT_EQ(record.id(), QString());
  EXPECT_EQ(record.revision(), 0);
  EXPECT_EQ(record.title(), QString());
  EXPECT_FALSE(record.isTombstone());
  // A record read from a JSON array holds an object afterwards, so later member reads find an
  // empty record instead of an array.
  const DiaryRecord fromList = DiaryRecord::fromJson(QStringLiteral("event"), parse("[1]"));
  EXPECT_TRUE(fromList.json().is_object());
  EXPECT_EQ(fromList.title(), QString());
}

// Text members are looked up on the item first and then in summaryMetadata. The numbers in title
// and localTime are no text and give way to the metadata, as does the absent precision. The item's
// status "" ends the search, so the metadata's "draft" is not used.
TEST(DiaryPreview, ReadsFromItemThenSummaryMetadata) {
  const DiaryPreview preview = DiaryPreview::fromJson(parse(R"({
      "unit":"entry","id":"e-1","revision":2,"title":4,
      "summaryMetadata":{"name":"메타 이름","summary":"메타 요약","status":"draft",
                         "precision":"day","localDate":"2024-05-01","localTime":"09:00"},
      "status":"","localTime":3,"updatedAt":"","direction":"incoming","via":"",
      "searchMatches":[{"field":"body"},5],"knowledgeMetadata":{"goal":{"state":"open"}}})"));
  EXPECT_EQ(preview.title, QStringLiteral("메타 이름"));
  EXPECT_EQ(preview.summary, QStringLiteral("메타 요약"));
  // An empty text counts as text: it does not fall back, and reads as none.
  EXPECT_EQ(preview.status, std::nullopt);
  EXPECT_EQ(preview.precision, QStringLiteral("day"));
  EXPECT_EQ(preview.localDate, QStringLiteral("2024-05-01"));
  EXPECT_EQ(preview.localTime, QStringLiteral("09:00"));
  EXPECT_EQ(preview.updatedAt, std::nullopt);
  EXPECT_EQ(preview.direction, QStringLiteral("incoming"));
  EXPECT_EQ(preview.via, std::nullopt);
  // Ends the test when there is no target, because the next check dereferences it.
  ASSERT_TRUE(preview.target.has_value());
  EXPECT_EQ(preview.target->revision(), 2);
  // The stray 5 among the matches becomes an empty object and is not dropped, so the list keeps
  // its length and order.
  EXPECT_EQ(json::compact(preview.searchMatches), R"([{"field":"body"},{}])");
  EXPECT_EQ(json::compact(preview.goal), R"({"state":"open"})");
}

// A preview without a summary has none: its state word is no summary, and
// an event with one shows no raw vault word under its title.
TEST(DiaryPreview, WithoutASummaryTheSummaryIsEmpty) {
  // Both places hold a status here, and the item's "tentative" wins over the metadata's
  // "confirmed".
  const DiaryPreview event = DiaryPreview::fromJson(
      parse(R"({"unit":"event","id":"v1","summaryMetadata":{"status":"confirmed"},"status":"tentative"})"));
  EXPECT_EQ(event.summary, QString());
  EXPECT_EQ(event.status, QStringLiteral("tentative"));
  // With the status in the metadata alone, it still must not turn up as the summary.
  EXPECT_EQ(
      DiaryPreview::fromJson(parse(R"({"unit":"event","id":"v2","summaryMetadata":{"status":"confirmed"}})")).summary,
      QString());
  // With nothing but an id, the id serves as the title. A target needs a unit as well, so there is
  // none, and the absent goal reads as an object.
  const DiaryPreview bare = DiaryPreview::fromJson(parse(R"({"id":"x"})"));
  EXPECT_EQ(bare.summary, QString());
  EXPECT_EQ(bare.title, QStringLiteral("x"));
  EXPECT_EQ(bare.target, std::nullopt);
  EXPECT_TRUE(bare.goal.is_object());
}

// The record has no revision member, and the preview reports that as 0.
TEST(DiaryPreview, FromRecordKeepsRevisionZero) {
  const DiaryRecord record = DiaryRecord::fromJson(
      QStringLiteral("schedule"),
      parse(R"({"id":"s-1","title":"일정","summary":"요약","status":"","localDate":"2024-01-02"})"));
  const DiaryNavigationTarget target(QStringLiteral("schedule"), QStringLiteral("s-1"));
  // The target is handed in by the caller and must come back equal, although it was built without
  // a revision.
  const DiaryPreview preview = DiaryPreview::fromRecord(record, target);
  EXPECT_EQ(preview.revision, 0);
  EXPECT_EQ(preview.title, QStringLiteral("일정"));
  EXPECT_EQ(preview.summary, QStringLiteral("요약"));
  EXPECT_EQ(preview.status, std::nullopt);
  EXPECT_EQ(preview.localDate, QStringLiteral("2024-01-02"));
  EXPECT_EQ(preview.target, target);
  EXPECT_TRUE(preview.searchMatches.empty());
}

// Stricter than the record reader: 1.0 and 10.0 are refused here, where a record takes 3.0. The
// value 18446744073709551615 is the largest unsigned 64-bit number and does not fit a signed one,
// so it must be refused and not wrap to -1. Zero is valid for both members, so each text fails for
// its other member or its shape.
TEST(DiaryPage, RefusesMissingOrNonIntegerRevisionAndCount) {
  const char* refused[] = {
      R"({"dataRevision":0,"totalCount":10.0})",
      R"({"dataRevision":1.0,"totalCount":0})",
      R"({"dataRevision":-1,"totalCount":0})",
      R"({"dataRevision":0})",
      R"({"totalCount":0})",
      R"({"dataRevision":"1","totalCount":0})",
      R"({"dataRevision":0,"totalCount":18446744073709551615})",
      "[]",
      "null",
  };
  for (const char* text : refused) {
    // The same message is expected for each text, so the text is printed to tell which case
    // failed.
    EXPECT_EQ(refusal([&] { (void)DiaryPage::fromJson(parse(text)); }),
              QStringLiteral("Diary page snapshot is incomplete."))
        << text;
  }
}

TEST(DiaryPage, ReadsItemsAndDropsThoseWithoutUnitOrId) {
  // The two numbers alone make a valid page: items, cursor and search scope are optional.
  const DiaryPage empty = DiaryPage::fromJson(parse(R"({"dataRevision":0,"totalCount":0})"));
  EXPECT_TRUE(empty.items.empty());
  EXPECT_EQ(empty.nextCursor, std::nullopt);
  EXPECT_TRUE(empty.searchScope.is_object());

  // Of five items two survive: "a" has no unit, the third has an empty id, and 7 is no object. An
  // empty nextCursor reads as no cursor, the same as a missing one.
  const DiaryPage page = DiaryPage::fromJson(parse(R"({
      "dataRevision":4,"totalCount":9,"nextCursor":"","searchScope":{"q":"x"},
      "items":[{"id":"a"},{"unit":"entry","id":"b"},{"unit":"entry","id":""},7,
               {"unit":"entry","id":"c","title":1,"summaryMetadata":{"name":"C 이름"}}]})"));
  ASSERT_EQ(page.items.size(), 2u);
  EXPECT_EQ(page.items[0].id, QStringLiteral("b"));
  EXPECT_EQ(page.items[1].title, QStringLiteral("C 이름"));
  EXPECT_EQ(page.nextCursor, std::nullopt);
  EXPECT_EQ(json::compact(page.searchScope), R"({"q":"x"})");
}

// Items are joined in order, but the paging members come from the appended page even where it
// lacks them. The cursor "c1" therefore goes away; keeping it would ask for the same page again.
TEST(DiaryPage, AppendTakesTheNextPagesPaging) {
  const DiaryPage first = DiaryPage::fromJson(parse(
      R"({"dataRevision":1,"totalCount":3,"nextCursor":"c1","searchScope":{"a":1},
          "items":[{"unit":"entry","id":"a"}]})"));
  const DiaryPage next =
      DiaryPage::fromJson(parse(R"({"dataRevision":2,"totalCount":4,"items":[{"unit":"entry","id":"b"}]})"));
  const DiaryPage joined = first.append(next);
  ASSERT_EQ(joined.items.size(), 2u);
  EXPECT_EQ(joined.items[0].id, QStringLiteral("a"));
  EXPECT_EQ(joined.items[1].id, QStringLiteral("b"));
  EXPECT_EQ(joined.dataRevision, 2);
  EXPECT_EQ(joined.totalCount, 4);
  EXPECT_EQ(joined.nextCursor, std::nullopt);
  EXPECT_TRUE(joined.searchScope.empty());
  // append returns a new page and leaves the one it is called on as it was.
  EXPECT_EQ(first.items.size(), 1u);
}

// This reader is lenient where DiaryPage refuses: 5.0 reads as 5 and the text "3" as a count of 0.
// The item with revision 0 is dropped. With no current state given, the first item supplies it:
// revision 9, deleted because its operation is "delete".
TEST(DiaryVersionPage, CurrentRevisionAndDeletedFallBackToTheFirstItem) {
  const DiaryVersionPage page = DiaryVersionPage::fromJson(parse(R"({
      "dataRevision":5.0,"totalCount":"3","nextCursor":"n",
      "items":[{"revision":9,"operation":"delete","title":""},{"revision":0},
               {"revision":8,"operation":"update","recordedAt":"2024-01-01T00:00:00Z"}]})"));
  EXPECT_EQ(page.dataRevision, 5);
  EXPECT_EQ(page.totalCount, 0);
  ASSERT_EQ(page.items.size(), 2u);
  EXPECT_EQ(page.items[0].title, std::nullopt);
  EXPECT_TRUE(page.items[0].isTombstone());
  EXPECT_EQ(page.currentRevision, 9);
  EXPECT_TRUE(page.currentDeleted);

  // Stated values win over the first item: 12 is kept over 9, and deleted false over the item's
  // "delete".
  const DiaryVersionPage told = DiaryVersionPage::fromJson(
      parse(R"({"currentRevision":12,"deleted":false,"items":[{"revision":9,"operation":"delete"}]})"));
  EXPECT_EQ(told.currentRevision, 12);
  EXPECT_FALSE(told.currentDeleted);
  // When both spellings are present, currentDeleted wins over deleted.
  EXPECT_TRUE(DiaryVersionPage::fromJson(parse(R"({"currentDeleted":true,"deleted":false})")).currentDeleted);
  const DiaryVersionPage none = DiaryVersionPage::fromJson(parse("{}"));
  EXPECT_EQ(none.currentRevision, std::nullopt);
  EXPECT_FALSE(none.currentDeleted);
}

// Paging follows the appended page, as in DiaryPage, but the current state stays with the page
// append is called on: revision 3 is kept over 7, and deleted over not deleted.
TEST(DiaryVersionPage, AppendKeepsThisPagesCurrentState) {
  const DiaryVersionPage first = DiaryVersionPage::fromJson(parse(
      R"({"dataRevision":1,"totalCount":2,"nextCursor":"n","currentRevision":3,
          "currentDeleted":true,"items":[{"revision":3}]})"));
  const DiaryVersionPage next = DiaryVersionPage::fromJson(parse(
      R"({"dataRevision":2,"totalCount":5,"currentRevision":7,"currentDeleted":false,
          "items":[{"revision":2}]})"));
  const DiaryVersionPage joined = first.append(next);
  ASSERT_EQ(joined.items.size(), 2u);
  EXPECT_EQ(joined.items[1].revision, 2);
  EXPECT_EQ(joined.dataRevision, 2);
  EXPECT_EQ(joined.totalCount, 5);
  EXPECT_EQ(joined.nextCursor, std::nullopt);
  EXPECT_EQ(joined.currentRevision, 3);
  EXPECT_TRUE(joined.currentDeleted);
}

// The date must exist in the calendar and be written with two-digit parts: month 13, 29 February
// of the non-leap year 2023 and "2024-1-01" are refused. The workspace id must be non-empty text,
// and the time zone must be text.
TEST(DiaryState, RefusesAnIncompleteState) {
  const char* refused[] = {
      R"({"workspaceId":"w","timeZone":"Asia/Seoul","todayDate":"2024-13-01"})",
      R"({"workspaceId":"w","timeZone":"Asia/Seoul","todayDate":"2023-02-29"})",
      R"({"workspaceId":"","timeZone":"Asia/Seoul","todayDate":"2024-01-01"})",
      R"({"workspaceId":"w","timeZone":1,"todayDate":"2024-01-01"})",
      R"({"workspaceId":"w","timeZone":"Asia/Seoul","todayDate":"2024-1-01"})",
      R"({"workspaceId":"w","timeZone":"Asia/Seoul"})",
      "[]",
  };
  for (const char* text : refused) {
    EXPECT_EQ(refusal([&] { (void)DiaryState::fromJson(parse(text)); }), QStringLiteral("Diary state is incomplete."))
        << text;
  }
}

// The leap day 2024-02-29 passes the date check. A missing name gets the default, while a name
// given as "" stays empty.
TEST(DiaryState, ReadsNameFallbackAndRevision) {
  const DiaryState state = DiaryState::fromJson(
      parse(R"({"workspaceId":"w","timeZone":"Asia/Seoul","todayDate":"2024-02-29","dataRevision":4.0})"));
  EXPECT_EQ(state.name, QStringLiteral("내 보관함"));
  EXPECT_EQ(state.dataRevision, 4);
  EXPECT_EQ(
      DiaryState::fromJson(parse(R"({"workspaceId":"w","name":"","timeZone":"UTC","todayDate":"2024-01-01"})")).name,
      QString());
}

TEST(DiaryRecordHelpers, ScheduleTimeLabel) {
  const auto label = [](const char* text) {
    return diary_record::scheduleTimeLabel(DiaryRecord::fromJson(QStringLiteral("schedule"), parse(text)));
  };
  // The label depends on the date first. An empty date falls back to rawWhen, and a time without a
  // date is not shown at all. With a date, rawWhen is ignored, and a time that is no text leaves
  // the date alone without a trailing space.
  EXPECT_EQ(label(R"({"localDate":"","rawWhen":"다음 주 화요일"})"), QStringLiteral("다음 주 화요일"));
  EXPECT_EQ(label(R"({"localTime":"09:00"})"), QStringLiteral("일정 시점 확인 필요"));
  EXPECT_EQ(label(R"({"localDate":"2024-05-01","localTime":"09:00","rawWhen":"x"})"),
            QStringLiteral("2024-05-01 09:00"));
  EXPECT_EQ(label(R"({"localDate":"2024-05-01","localTime":5})"), QStringLiteral("2024-05-01"));
}

TEST(DiaryRecordHelpers, SuspendedFileWrites) {
  struct Case {
    const char* method;
    const char* args;
    bool expected;
  };
  // True needs both a delete or restore method and an argument array whose first element is an
  // object with unit "asset"; the id is not needed. An empty array, a bare string and an object
  // outside an array give false and must not throw.
  const Case cases[] = {
      {"deleteRecord", R"([{"unit":"asset","id":"f"}])", true},
      {"restoreRecord", R"([{"unit":"asset"}])", true},
      {"deleteRecord", R"([{"unit":"entry","id":"e"}])", false},
      {"saveEntry", R"([{"unit":"asset"}])", false},
      {"deleteRecord", "[]", false},
      {"deleteRecord", R"(["asset"])", false},
      {"deleteRecord", R"({"unit":"asset"})", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(diary_record::isSuspendedFileWrite(QString::fromUtf8(c.method), parse(c.args)), c.expected)
        << c.method << " " << c.args;
  }
}

}  // namespace
