/*
 * Checks how the editor forms turn typed text into the JSON they write, and how new record ids are
 * spelled. Text goes in through setters, validate() returns a message or nothing, and recordMap()
 * or a callback shows the result, so each input can be compared with its output. No API takes
 * part: the states that accept one get a null pointer. The id tests replace clock and random
 * source with fixed lambdas, except for the last one, which runs on the default sources.
 */
#include <gtest/gtest.h>

#include "app/workspace/model/new_record_id.h"
#include "app/workspace/state/editor_fields.h"
#include "app/workspace/state/editor_target_picker_state.h"
#include "app/workspace/state/entry_editor_state.h"
#include "app/workspace/state/event_editor_state.h"
#include "app/workspace/state/membership_editor_state.h"
#include "app/workspace/state/schedule_editor_state.h"
#include "tests/workspace/form_test_support.h"

namespace {

// The whole text has to match: a date, T or a space, hours and minutes with optional seconds and
// fraction, then Z or a signed hh:mm offset. Ranges count as well as shape, so 30 February, hour
// 24 and an offset of 24 hours are refused.
TEST(EditorFields, OffsetTimestamps) {
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {"2024-05-01T09:30:00Z", true},
      {"2024-05-01T09:30Z", true},
      {"2024-05-01 09:30:00+09:00", true},
      {"2024-05-01T09:30:00.123456-05:30", true},
      {"2024-05-01T09:30:00", false},       // no zone
      {"2024-05-01T09:30:00z", false},      // lower-case zone
      {"2024-05-01T09:30:00+0900", false},  // zone without the colon
      {"2024-05-01T09:30:00+09", false},
      {"2024-05-01Z", false},           // no time of day
      {"2024-02-30T09:30:00Z", false},  // no such day
      {"2024-05-01T24:30:00Z", false},
      {"2024-05-01T09:30:00+24:00", false},
      {"x2024-05-01T09:30:00Z", false},
      {"Z", false},
      {"", false},
  };
  for (const Case& c : cases) {
    // The text is streamed so that a failing row names itself, and EXPECT lets the rows after it
    // run.
    EXPECT_EQ(diary_workspace::isOffsetTimestamp(QString::fromUtf8(c.text)), c.accepted) << c.text;
  }
}

TEST(EditorFields, LinesAreTrimmedUniqueAndInOrder) {
  // The six pieces are b, a, empty, b, blank and c. Blank ones drop out and the second b is a
  // duplicate, so the first occurrence decides the order.
  EXPECT_EQ(diary_workspace::editorLines(QStringLiteral(" b \r\na\n\n b\r\n  \nc")),
            (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
  EXPECT_TRUE(diary_workspace::editorLines(QStringLiteral(" \n\r\n")).isEmpty());
}

// A pasted text can bring a byte order mark or a no-break space at either end:
// the forms trim those as they trim blanks, so that what they check is what
// they write.
TEST(EditorFields, TrimmingTakesEveryBlankAndTheByteOrderMark) {
  // Qt does not count U+FEFF as a space, so QString::trimmed() alone would stop at it and leave
  // the padding before the text in place.
  const QString pad = QStringLiteral("\uFEFF\u00A0\u3000");
  const auto padded = [&pad](const char* text) { return pad + QString::fromUtf8(text) + pad; };
  form_test::SaveLog log;

  EXPECT_EQ(diary_workspace::editorLines(padded("a") + u'\n' + pad), QStringList{QStringLiteral("a")});

  EntryEditorForm entry(form_test::record("entry", R"({"id":"d","revision":1,"kind":"diary"})"), false, 16,
                        log.callback(), {});
  // A title of nothing but padding has to count as missing, not as three characters of text.
  entry.setTitle(pad);
  EXPECT_EQ(entry.validate(), QStringLiteral("제목을 입력하세요."));
  entry.setTitle(padded("제목"));
  entry.setDate(padded("2024-05-01"));
  entry.setSummary(pad);
  EXPECT_EQ(entry.validate(), std::nullopt);
  const Json written = entry.recordMap();
  EXPECT_EQ(written["title"], "제목");
  EXPECT_EQ(written["diaryDate"], "2024-05-01");
  // A blank summary leaves its key out altogether, whereas the blank caution and rawWhen further
  // down are written as empty strings.
  EXPECT_FALSE(written["knowledgeMetadata"].contains("summary"));

  EventEditorForm event(std::nullopt, Json::array(), log.callback());
  event.setTitle(padded("사건"));
  event.setDate(padded("2024-05-01"));
  event.setCaution(pad);
  EXPECT_EQ(event.validate(), std::nullopt);
  EXPECT_EQ(event.recordMap()["time"], form_test::parse(R"({"kind":"date","date":"2024-05-01"})"));
  EXPECT_EQ(event.recordMap()["caution"], "");

  ScheduleEditorForm schedule(std::nullopt, Json::array(), log.callback());
  schedule.setTitle(padded("계획"));
  schedule.setLocalDate(padded("2024-05-01"));
  // The plus sign is accepted and the value is written as a number. It agrees with the start
  // below: +09:00 is 9 * 60 = 540 minutes.
  schedule.setOffset(padded("+540"));
  schedule.setStart(padded("2024-05-01T09:00:00+09:00"));
  schedule.setRawWhen(pad);
  EXPECT_EQ(schedule.validate(), std::nullopt);
  const Json plan = schedule.recordMap();
  EXPECT_EQ(plan["localDate"], "2024-05-01");
  EXPECT_EQ(plan["utcOffsetMinutes"], 540);
  EXPECT_EQ(plan["startInstant"], "2024-05-01T09:00:00+09:00");
  EXPECT_EQ(plan["rawWhen"], "");

  // Declared before the editor because the callback writes to it by reference.
  Json memberships;
  MembershipEditorState membership(nullptr, Json::array(), [&memberships](const Json& list) { memberships = list; });
  membership.choose(EditorChoice{QStringLiteral("p"), QStringLiteral("entry"), QStringLiteral("person"),
                                 QStringLiteral("홍길동"), std::nullopt, QString()});
  membership.setRole(padded("역할"));
  membership.add();
  // The chosen target supplies kind and targetId only; its display name is not written.
  EXPECT_EQ(memberships, form_test::parse(R"([{"kind":"person","targetId":"p","role":"역할"}])"));

  EditorTargetPickerState picker(nullptr, {QStringLiteral("all")}, std::nullopt, std::nullopt);
  picker.setSearch(padded("이름"));
  EXPECT_EQ(picker.arguments(std::nullopt).at(0).at("search"), "이름");
}

TEST(NewRecordId, WritesTimeAndRandomInBase36) {
  // The id is the given prefix, the clock value and the random value, joined by hyphens. Here
  // 305419896 becomes 51u7i0 in base 36, with lower-case digits.
  const NewRecordId ids([] { return std::int64_t{1'700'000'000'000'000}; }, [] { return std::uint32_t{305'419'896}; });
  EXPECT_EQ(ids.make(QStringLiteral("entry")), QStringLiteral("entry-gqll7vatq8-51u7i0"));

  // The extremes: zero is written as a single 0 without padding, and the largest 32-bit value
  // takes seven digits.
  const NewRecordId edges([] { return std::int64_t{0}; }, [] { return std::uint32_t{0xffffffff}; });
  EXPECT_EQ(edges.make(QStringLiteral("event")), QStringLiteral("event-0-1z141z3"));
}

TEST(NewRecordId, SystemSourcesGiveDistinctWellFormedIds) {
  const NewRecordId ids;
  const QString first = ids.make(QStringLiteral("schedule"));
  const QString second = ids.make(QStringLiteral("schedule"));
  EXPECT_NE(first, second);
  // The prefix has no hyphen of its own, so a well-formed id splits into exactly three parts.
  // ASSERT guards the indexing that follows.
  const QStringList parts = first.split(u'-');
  ASSERT_EQ(parts.size(), 3);
  EXPECT_EQ(parts[0], QStringLiteral("schedule"));
  EXPECT_GE(parts[1].size(), 10);  // microseconds after 2001 need ten base-36 digits
  EXPECT_LE(parts[2].size(), 7);
}

}  // namespace
