/*
 * Tests the event and schedule forms without a vault, by comparing the map each hands to a logging
 * callback. Both derive from one base form, so a single helper saves either of them. The tests
 * move from new records, whose defaults are pinned in full, through the tables of accepted and
 * refused times, to stored records holding values the forms do not show. A refused save leaves the
 * log empty and sets the failure text, which is how the tables tell the outcomes apart.
 */
#include <gtest/gtest.h>

#include "app/workspace/state/event_editor_state.h"
#include "app/workspace/state/schedule_editor_state.h"
#include "tests/workspace/form_test_support.h"
#include "test_support.h"

namespace {

using form_test::parse;
using form_test::record;
using form_test::SaveLog;

Json saved(RecordEditorForm& form, SaveLog& log) {
  // Emptying the log first makes a null result mean that this very save was refused, even when an
  // earlier one on the same form went through.
  log.records.clear();
  test_support::runTask(form.save());
  return log.records.empty() ? Json() : log.records.back();
}

TEST(EventEditorForm, NewEventWithATitleAndADate) {
  SaveLog log;
  // Links given at construction end up in a new event's map; for a stored event they are ignored,
  // as a later test shows.
  const Json initial = parse(R"([{"relation":"origin","unit":"entry","id":"d","revision":2}])");
  EventEditorForm form(std::nullopt, initial, log.callback());
  EXPECT_EQ(form.dialogTitle(), QStringLiteral("새 다이어리"));
  EXPECT_EQ(form.timeKind(), QStringLiteral("date"));
  EXPECT_EQ(form.summaryKind(), QStringLiteral("editorial"));
  form.setTitle(QStringLiteral("t"));
  // A new event starts with the time kind "date" and an empty date, so a title alone is not enough
  // to save.
  EXPECT_TRUE(saved(form, log).is_null());
  EXPECT_EQ(form.failureText(), QStringLiteral("선택한 시점 형식이 올바르지 않습니다."));
  // White space is treated field by field: the date is trimmed, the summary keeps its outer
  // spaces, and a caution of blanks only becomes empty.
  form.setDate(QStringLiteral(" 2024-05-01 "));
  form.setSummary(QStringLiteral(" s "));
  form.setCaution(QStringLiteral("   "));
  EXPECT_EQ(saved(form, log), parse(R"({"kind":"event","title":"t","summary":" s ",
                      "time":{"kind":"date","date":"2024-05-01"},"summaryKind":"editorial",
                      "conversion":null,"caution":"","sections":[],"actions":[],"arrival":[],
                      "outlook":[],"memberships":[],
                      "links":[{"relation":"origin","unit":"entry","id":"d","revision":2}],
                      "evidence":[],"provenance":{}})"));
}

// Only the fields that belong to the chosen kind are checked and sent; whatever is left in the
// others is ignored, such as the bad date under "unknown".
TEST(EventEditorForm, TimeMaps) {
  struct Case {
    const char* kind;
    const char* date;
    const char* start;
    const char* end;
    const char* time;  // nullptr: refused
  };
  // An instant needs a capital Z or an offset with a colon; seconds may be left out. A blank end
  // makes an interval ongoing with a null end, and an end that cannot be read refuses the map. The
  // order of start and end is not compared: 08:00 after 09:00 goes through as typed. A kind
  // outside the four is refused.
  const Case cases[] = {
      {"unknown", "2024-02-30", "x", "y", R"({"kind":"unknown"})"},
      {"date", "2024-02-30", "", "", nullptr},
      {"date", "2024-02-29", "nonsense", "", R"({"kind":"date","date":"2024-02-29"})"},
      {"instant", "", "2024-05-01T09:00:00+09:00", "x", R"({"kind":"instant","start":"2024-05-01T09:00:00+09:00"})"},
      {"instant", "", "2024-05-01T09:00:00", "", nullptr},
      {"instant", "", "2024-05-01T09:00:00+0900", "", nullptr},
      {"instant", "", "2024-05-01T09:00:00z", "", nullptr},
      {"interval", "", "2024-05-01T09:00Z", " ",
       R"({"kind":"interval","start":"2024-05-01T09:00Z","end":null,"ongoing":true})"},
      {"interval", "", "2024-05-01T09:00Z", "2024-05-01T08:00Z",
       R"({"kind":"interval","start":"2024-05-01T09:00Z","end":"2024-05-01T08:00Z","ongoing":false})"},
      {"interval", "", "2024-05-01T09:00Z", "later", nullptr},
      {"someday", "", "", "", nullptr},
  };
  for (const Case& c : cases) {
    SaveLog log;
    EventEditorForm form(std::nullopt, Json::array(), log.callback());
    form.setTimeKind(QString::fromUtf8(c.kind));
    form.setDate(QString::fromUtf8(c.date));
    form.setStart(QString::fromUtf8(c.start));
    form.setEnd(QString::fromUtf8(c.end));
    // The time map is asked for directly, so no title is needed and no save takes part.
    const std::optional<Json> time = form.timeMap();
    if (c.time == nullptr) {
      EXPECT_FALSE(time.has_value()) << c.kind << ' ' << c.start;
    } else {
      EXPECT_EQ(time, parse(c.time)) << c.kind << ' ' << c.start;
    }
  }
}

// Lists and maps without a field in the form go back in their stored shape, even where the type is
// odd, as does the stored kind. Values the form does handle are normalised instead: the summary
// kind 7 opens as "excerpt", and a conversion that is no text is sent as null.
TEST(EventEditorForm, ExistingEventKeepsWhatTheFormDoesNotShow) {
  SaveLog log;
  EventEditorForm form(record("event", R"({"id":"v","revision":3,"kind":"imported","title":"old",
          "time":{"kind":"date","date":"2024-05-01","extra":1},"summaryKind":7,"conversion":{"c":1},
          "sections":{"not":"a list"},"actions":[1],"arrival":{"at":"gate"},"outlook":"soon",
          "memberships":[5,{"kind":"topic","targetId":"x"}],"links":[{"relation":"context",
          "unit":"entry","id":"e","revision":null,"own":true},"odd"],"provenance":{"p":1}})"),
                       parse(R"([{"relation":"origin","unit":"entry","id":"ignored","revision":1}])"), log.callback());
  EXPECT_EQ(form.summaryKind(), QStringLiteral("excerpt"));
  form.setTitle(QStringLiteral("new title"));
  // Changing the kind builds the time anew, so the stored date and its "extra" member are both
  // gone from the map.
  form.setTimeKind(QStringLiteral("unknown"));
  EXPECT_EQ(saved(form, log), parse(R"({"kind":"imported","title":"new title","summary":"",
                      "time":{"kind":"unknown"},"summaryKind":"excerpt","conversion":null,
                      "caution":"","sections":{"not":"a list"},"actions":[1],
                      "arrival":{"at":"gate"},"outlook":"soon",
                      "memberships":[5,{"kind":"topic","targetId":"x"}],
                      "links":[{"relation":"context","unit":"entry","id":"e","revision":null,
                                "own":true},"odd"],
                      "evidence":[],"provenance":{"p":1}})"));
}

// A stored event without a time must not open with the "date" default of a new one, which would
// refuse to save until a date was made up. The missing kind likewise stays empty, and a conversion
// given as text is kept.
TEST(EventEditorForm, EventWithoutTimeOpensAsUnknown) {
  SaveLog log;
  EventEditorForm form(record("event", R"({"id":"v","title":"t","conversion":"note"})"), Json::array(), log.callback());
  EXPECT_EQ(form.timeKind(), QStringLiteral("unknown"));
  const Json map = saved(form, log);
  EXPECT_EQ(map["time"], parse(R"({"kind":"unknown"})"));
  EXPECT_EQ(map["conversion"], Json("note"));
  EXPECT_EQ(map["kind"], Json(""));
}

// A title is all a schedule needs, since its precision starts as "unresolved". Empty fields are
// sent as null, except rawWhen, which stays an empty string.
TEST(ScheduleEditorForm, NewScheduleWithOnlyATitle) {
  SaveLog log;
  ScheduleEditorForm form(std::nullopt, Json::array(), log.callback());
  EXPECT_EQ(form.dialogTitle(), QStringLiteral("새 계획"));
  form.setTitle(QStringLiteral(" 회의 "));
  EXPECT_EQ(saved(form, log), parse(R"({"title":"회의","status":"needs_confirmation","precision":"unresolved",
                      "rawWhen":"","localDate":null,"localTime":null,"utcOffsetMinutes":null,
                      "startInstant":null,"endInstant":null,"participants":[],"project":null,
                      "location":null,"inputOrigin":"app_user","memberships":[],"links":[],
                      "evidence":[],"provenance":{}})"));
}

// Each row breaks one rule or two, to show which message comes first.
TEST(ScheduleEditorForm, ChecksInRuleOrder) {
  struct Case {
    const char* precision;
    const char* date;
    const char* start;
    const char* end;
    const char* offset;
    const char* message;  // nullptr: saved
  };
  // The form of the date is checked for every precision, even "unresolved"; after that comes the
  // need for a date, which is reported before the bad start in the third row. An end without a
  // start is accepted, and so is "minute" without a local time. The last offset has only digits
  // but does not fit into 64 bits, so it counts as no integer.
  const Case cases[] = {
      {"unresolved", "2024-02-30", "", "", "", "날짜는 YYYY-MM-DD 형식이어야 합니다."},
      {"date", "", "", "", "", "선택한 시간 정밀도에는 현지 날짜가 필요합니다."},
      {"approximate", "", "bad", "", "", "선택한 시간 정밀도에는 현지 날짜가 필요합니다."},
      {"unresolved", "", "", "", "", nullptr},
      {"minute", "2024-05-01", "2024-05-01T10:00", "", "", "시각은 UTC 또는 offset ISO 8601 형식이어야 합니다."},
      {"minute", "2024-05-01", "", "2024-05-01T10:00:00Z", "", nullptr},
      {"unresolved", "", "", "", "1.5", "UTC 시차는 분 단위 정수여야 합니다."},
      {"unresolved", "", "", "", "nine", "UTC 시차는 분 단위 정수여야 합니다."},
      {"unresolved", "", "", "", "99999999999999999999", "UTC 시차는 분 단위 정수여야 합니다."},
  };
  for (const Case& c : cases) {
    SaveLog log;
    ScheduleEditorForm form(std::nullopt, Json::array(), log.callback());
    form.setTitle(QStringLiteral("t"));
    form.setPrecision(QString::fromUtf8(c.precision));
    form.setLocalDate(QString::fromUtf8(c.date));
    form.setStart(QString::fromUtf8(c.start));
    form.setEnd(QString::fromUtf8(c.end));
    form.setOffset(QString::fromUtf8(c.offset));
    const Json map = saved(form, log);
    if (c.message == nullptr) {
      EXPECT_FALSE(map.is_null()) << c.precision << ' ' << c.start;
    } else {
      EXPECT_TRUE(map.is_null()) << c.message;
      EXPECT_EQ(form.failureText(), QString::fromUtf8(c.message));
    }
  }
}

// Offsets are signed whole minutes typed as text: outer spaces and a plus sign are accepted, an
// empty field is saved as null, and the largest 64-bit value must arrive without loss.
TEST(ScheduleEditorForm, Offsets) {
  struct Case {
    const char* typed;
    Json saved;
  };
  const Case cases[] = {
      {"540", 540}, {" -300 ", -300}, {"+60", 60}, {"", nullptr}, {"9223372036854775807", INT64_MAX},
  };
  for (const Case& c : cases) {
    SaveLog log;
    ScheduleEditorForm form(std::nullopt, Json::array(), log.callback());
    form.setTitle(QStringLiteral("t"));
    form.setOffset(QString::fromUtf8(c.typed));
    EXPECT_EQ(saved(form, log)["utcOffsetMinutes"], c.saved) << c.typed;
  }
  // The other direction: a stored number opens as its plain text, sign included.
  SaveLog log;
  ScheduleEditorForm stored(record("schedule", R"({"id":"s","utcOffsetMinutes":-480})"), Json::array(), log.callback());
  EXPECT_EQ(stored.offset(), QStringLiteral("-480"));
}

// An unknown status and precision are kept instead of being reset to a default, and the
// participants map goes back although a new schedule would send a list.
TEST(ScheduleEditorForm, ExistingScheduleKeepsStoredValues) {
  SaveLog log;
  ScheduleEditorForm form(record("schedule", R"({"id":"s","revision":2,"title":"t","status":"postponed",
          "precision":"season","localDate":"2024-05-01","inputOrigin":"  import  ","participants":{"p":1},
          "project":{"id":"p"},"memberships":["m"],"evidence":[{"e":1}]})"),
                          parse(R"([{"relation":"context","unit":"entry","id":"ignored"}])"), log.callback());
  EXPECT_EQ(form.dialogTitle(), QStringLiteral("계획 편집"));
  // The unknown status is put first among the choices, so the form can show what is stored.
  EXPECT_EQ(form.statusChoices().front().value, QStringLiteral("postponed"));
  const Json map = saved(form, log);
  EXPECT_EQ(map["status"], Json("postponed"));
  EXPECT_EQ(map["precision"], Json("season"));
  // The stored origin is trimmed on the way back, unlike the members compared below.
  EXPECT_EQ(map["inputOrigin"], Json("import"));
  EXPECT_EQ(map["participants"], parse(R"({"p":1})"));
  EXPECT_EQ(map["project"], parse(R"({"id":"p"})"));
  EXPECT_EQ(map["location"], Json(nullptr));
  EXPECT_EQ(map["memberships"], parse(R"(["m"])"));
  // The record has no links of its own, and the ones handed to the constructor do not fill in for
  // an existing schedule.
  EXPECT_EQ(map["links"], Json::array());
  EXPECT_EQ(map["evidence"], parse(R"([{"e":1}])"));
}

}  // namespace
