/*
 * Checks the Korean texts that diary_labels derives from words, previews and records, and the
 * names and order of the diary enum lists. The preview and record tests parse literal JSON, read
 * it with DiaryPreview::fromJson or DiaryRecord::fromJson and pass the result to one label
 * function, so a row also depends on how the reader treats absent or mistyped members. The table
 * loops stream the row's input or name, which identifies a failing row. The tests share no state.
 */
#include <gtest/gtest.h>

#include "app/common/json.h"
#include "app/workspace/model/diary_enums.h"
#include "app/workspace/model/diary_labels.h"
#include "app/workspace/model/diary_record.h"
#include "tests/support/qt_printers.h"
#include "model_test_support.h"

namespace {

using model_tests::parse;

// A plain function pointer lets one table mix label functions of the same signature. Both texts
// stay UTF-8 bytes until the comparison turns them into QString.
struct WordCase {
  QString (*function)(const QString&);
  const char* word;
  const char* label;
};

// The fallbacks differ by function. An unknown unit, facet kind or schedule status comes back
// unchanged, as "place" does, while searchFieldLabel answers 본문 for unknown and empty words.
// Lookup is case-sensitive: "Entry" stays "Entry" instead of becoming 문서.
TEST(DiaryLabels, WordTablesAndTheirFallbacks) {
  const WordCase cases[] = {
      {diary_labels::unitLabel, "entry", "문서"},
      {diary_labels::unitLabel, "schedule", "계획"},
      {diary_labels::unitLabel, "asset", "파일"},
      {diary_labels::unitLabel, "unavailable", "가져온 링크"},
      {diary_labels::unitLabel, "note", "note"},
      {diary_labels::unitLabel, "Entry", "Entry"},
      {diary_labels::facetKindLabel, "person", "사람"},
      {diary_labels::facetKindLabel, "organization", "조직"},
      {diary_labels::facetKindLabel, "place", "place"},
      {diary_labels::scheduleStatusLabel, "needs_confirmation", "확인 필요 계획"},
      {diary_labels::scheduleStatusLabel, "completed", "완료된 계획"},
      {diary_labels::scheduleStatusLabel, "done", "done"},
      {diary_labels::scheduleStatusLabel, "", ""},
      {diary_labels::searchFieldLabel, "extraction", "첨부 추출문"},
      {diary_labels::searchFieldLabel, "aliases", "별칭"},
      {diary_labels::searchFieldLabel, "body", "본문"},
      {diary_labels::searchFieldLabel, "", "본문"},
      {diary_labels::searchFieldLabel, "unknown", "본문"},
      {diary_labels::searchFieldLabel, "TITLE", "본문"},
  };
  for (const WordCase& c : cases) {
    EXPECT_EQ(c.function(QString::fromUtf8(c.word)), QString::fromUtf8(c.label)) << c.word;
  }
  // The tab strip and the dashboard's counts read the same word for a horizon.
  EXPECT_EQ(diary_labels::horizonLabel(DiaryHorizon::past), QStringLiteral("과거"));
  EXPECT_EQ(diary_labels::horizonLabel(DiaryHorizon::current), QStringLiteral("현재"));
  EXPECT_EQ(diary_labels::horizonLabel(DiaryHorizon::future), QStringLiteral("미래"));
}

// A schedule's text joins status label, date with time, and precision, and ignores the summary, so
// a schedule with only a summary gives an empty text. The day and month precisions are appended,
// month even without a date, but minute adds no word. An unlabelled status such as "paused" is
// shown as it is. The event shows its summary alone, although it has a status.
TEST(DiaryLabels, DisplaySummary) {
  const struct {
    const char* preview;
    const char* summary;
  } cases[] = {
      {R"({"unit":"schedule","id":"s","status":"confirmed","localDate":"2024-05-01",
           "localTime":"09:30","precision":"minute"})",
       "확정 계획 · 2024-05-01 09:30"},
      {R"({"unit":"schedule","id":"s","status":"confirmed","localDate":"2024-05-01",
           "precision":"day"})",
       "확정 계획 · 2024-05-01 · day"},
      {R"({"unit":"schedule","id":"s","summary":"요약은 쓰지 않음"})", ""},
      {R"({"unit":"schedule","id":"s","status":"paused","precision":"month"})", "paused · month"},
      {R"({"unit":"event","id":"e","summary":"회의록","status":"confirmed"})", "회의록"},
      {R"({"unit":"entry","id":"e"})", ""},
  };
  for (const auto& c : cases) {
    const DiaryPreview preview = DiaryPreview::fromJson(parse(c.preview));
    EXPECT_EQ(diary_labels::displaySummary(preview), QString::fromUtf8(c.summary)) << c.preview;
  }
}

// A missing status counts as open, and the date must be strictly before today. Comparing text
// alone would not do: "1" and "2024-02-30" both sort before "2024-05-02" and would be reported
// overdue, so localDate has to be a real calendar date first. An empty today makes nothing
// overdue.
TEST(DiaryLabels, OverdueOnlyForOpenSchedulesWithAnEarlierCalendarDate) {
  const struct {
    const char* preview;
    const char* today;
    bool overdue;
  } cases[] = {
      {R"({"unit":"schedule","id":"s","localDate":"2024-05-01"})", "2024-05-02", true},
      {R"({"unit":"schedule","id":"s","localDate":"2023-12-31","status":"tentative"})", "2024-01-01", true},
      {R"({"unit":"schedule","id":"s","localDate":"2024-05-01","status":"completed"})", "2024-05-02", false},
      {R"({"unit":"schedule","id":"s","localDate":"2024-05-01","status":"cancelled"})", "2024-05-02", false},
      {R"({"unit":"schedule","id":"s","localDate":"2024-05-02"})", "2024-05-02", false},
      {R"({"unit":"event","id":"e","localDate":"2024-05-01"})", "2024-05-02", false},
      {R"({"unit":"schedule","id":"s"})", "2024-05-02", false},
      // Vault text that is not a calendar date sorts wrongly as text.
      {R"({"unit":"schedule","id":"s","localDate":"1"})", "2024-05-02", false},
      {R"({"unit":"schedule","id":"s","localDate":"2024-5-1"})", "2024-05-02", false},
      {R"({"unit":"schedule","id":"s","localDate":"2024-02-30"})", "2024-05-02", false},
      {R"({"unit":"schedule","id":"s","localDate":"2024-05-01"})", "", false},
  };
  for (const auto& c : cases) {
    const DiaryPreview preview = DiaryPreview::fromJson(parse(c.preview));
    EXPECT_EQ(diary_labels::isOverdue(preview, QString::fromUtf8(c.today)), c.overdue)
        << c.preview << " today " << c.today;
  }
}

// The index entry counts only if its revision equals the record's, here 7, and its status is a
// known word. The status "indexed" also needs an indexedRevision of 7; 6 or none gives the
// unconfirmed text. A revision of 7.0 is taken as 7, but 7.5 and "7" are refused. For "pending",
// an indexedRevision of -1 reads as no index yet.
TEST(DiaryLabels, SearchIndexAvailability) {
  const QString unconfirmed = QStringLiteral("미확인 · 현재본을 다시 열어 확인하세요.");
  const struct {
    const char* record;
    QString text;
  } cases[] = {
      {R"({"id":"e","revision":7,"searchIndex":{"revision":7,"indexedRevision":7,
           "status":"indexed"}})",
       QStringLiteral("현재 v7 검색 가능")},
      {R"({"id":"e","revision":7,"searchIndex":{"revision":7.0,"indexedRevision":7,
           "status":"indexed"}})",
       QStringLiteral("현재 v7 검색 가능")},
      {R"({"id":"e","revision":7,"searchIndex":{"revision":7,"indexedRevision":6,
           "status":"indexed"}})",
       unconfirmed},
      {R"({"id":"e","revision":7,"searchIndex":{"revision":7,"status":"indexed"}})", unconfirmed},
      {R"({"id":"e","revision":7,"searchIndex":{"revision":7,"status":"pending"}})",
       QStringLiteral("현재 v7 색인 대기 · 반영된 색인 없음 · 잠시 후 다시 검색하세요.")},
      {R"({"id":"e","revision":7,"searchIndex":{"revision":7,"indexedRevision":5,
           "status":"historical"}})",
       QStringLiteral("과거 v7 · 현재 검색 대상 아님 · 반영된 색인 v5 · 현재본에서 검색하세요.")},
      {R"({"id":"e","revision":7,"searchIndex":{"revision":6,"status":"indexed",
           "indexedRevision":6}})",
       unconfirmed},
      {R"({"id":"e","revision":7})", unconfirmed},
      {R"({"id":"e","revision":7,"searchIndex":[7]})", unconfirmed},
      {R"({"id":"e","revision":7,"searchIndex":{"revision":7.5,"status":"pending"}})", unconfirmed},
      {R"({"id":"e","revision":7,"searchIndex":{"revision":"7","status":"pending"}})", unconfirmed},
      {R"({"id":"e","revision":7,"searchIndex":{"revision":7,"status":3}})", unconfirmed},
      {R"({"id":"e","revision":7,"searchIndex":{"revision":7,"indexedRevision":-1,
           "status":"pending"}})",
       QStringLiteral("현재 v7 색인 대기 · 반영된 색인 없음 · 잠시 후 다시 검색하세요.")},
  };
  for (const auto& c : cases) {
    const DiaryRecord record = DiaryRecord::fromJson(QStringLiteral("entry"), parse(c.record));
    EXPECT_EQ(diary_labels::diarySearchIndexAvailability(&record), c.text) << c.record;
  }
  // No record at all has its own text, distinct from the one for a record whose index state cannot
  // be confirmed.
  EXPECT_EQ(diary_labels::diarySearchIndexAvailability(nullptr), QStringLiteral("미확인 · 원본 확인을 실행하세요."));
}

TEST(DiaryEnums, ListsAndMenuActionsKeepTheirNamesAndOrder) {
  QStringList lists;
  for (const IndexList list : kIndexLists) {
    lists << index_list::name(list);
    // Each list must map to the part of the same name, so renaming one enum's word without the
    // other fails here.
    EXPECT_EQ(index_part::name(index_list::part(list)), index_list::name(list));
  }
  EXPECT_EQ(lists.join(u','), QStringLiteral("events,plans,updates,needsEvents,needsPlans,goals"));
  QStringList actions;
  for (const ReaderAction action : kReaderActions) {
    actions << reader_action::name(action);
  }
  EXPECT_EQ(actions.join(u','), QStringLiteral("openCurrent,createEvent,createSchedule,delete"));
  EXPECT_EQ(diary_create_action::name(kDiaryCreateActions[0]), QStringLiteral("wiki"));
  EXPECT_EQ(diary_create_action::name(kDiaryCreateActions[1]), QStringLiteral("event"));
}

// Lines are joined by a newline, with the goal line after the summary. Search matches take the
// summary's place, and a field that is not text, such as 7, gets the 본문 label. A goal without a
// status reads as 진행 중. An absent target date gives 날짜 없음, but an empty one is printed as it is
// and leaves the line ending in a separator.
TEST(DiaryLabels, PreviewDescriptionLines) {
  const auto preview = [](const char* json) { return DiaryPreview::fromJson(json::parse(std::string_view(json))); };
  const struct {
    const char* name;
    const char* preview;
    const char* text;
  } cases[] = {
      {"summary", R"({"unit":"entry","id":"a","summary":"요약"})", "요약"},
      {"matches replace the summary",
       R"({"unit":"entry","id":"a","summary":"요약","searchMatches":[
          {"field":"title","snippet":"하나"},{"field":7,"snippet":"둘"}]})",
       "제목: 하나\n본문: 둘"},
      {"paused goal without a date", R"({"unit":"entry","id":"a","knowledgeMetadata":{"goal":{"status":"paused"}}})",
       "목표 · 보류 · 날짜 없음"},
      {"active goal with an empty date",
       R"({"unit":"entry","id":"a","summary":"s","knowledgeMetadata":{"goal":{"targetDate":""}}})",
       "s\n목표 · 진행 중 · "},
      {"nothing", R"({"unit":"entry","id":"a"})", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(diary_labels::previewDescription(preview(c.preview)), QString::fromUtf8(c.text)) << c.name;
  }
}

}  // namespace
