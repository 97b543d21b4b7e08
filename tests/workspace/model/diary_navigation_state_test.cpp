/*
 * Pins the JSON forms of the navigation state, reader preferences, workspace metadata, server
 * drafts and period tabs. A text is parsed, read by a fromJson or tryFromJson function, then
 * checked by member or by comparing the compact text of toJson, where member order and number form
 * count too. Reading the navigation state yields a usable state even from the wrong shape, while
 * drafts, period tabs and metadata give an empty optional when a required member is unusable.
 * Unusable optional members are dropped or replaced by defaults.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/common/json.h"
#include "app/workspace/model/diary_navigation_state.h"
#include "app/workspace/model/diary_period_tab.h"
#include "app/workspace/model/diary_record.h"
#include "app/workspace/model/diary_server_draft.h"
#include "test_support.h"
#include "model_test_support.h"

namespace {

using model_tests::parse;

// Callers see the state after clamping and dropping, not the raw members of the text.
DiaryNavigationState readState(const char* text) { return DiaryNavigationState::fromJson(parse(text)); }

// A navigation state as a vault's saved state holds it, with every member set.
constexpr const char* kFullState = R"({
  "schema":1,
  "openTabs":[{"unit":"entry","id":"a"},{"unit":"event","id":"b","revision":3,"line":2,"endLine":4}],
  "selectedTab":{"unit":"schedule","id":"s"},
  "favorites":[{"unit":"entry","id":"a"},
               {"legacyId":"L","unavailableReason":"legacy_navigation_target_unavailable"}],
  "history":[{"unit":"entry","id":"a"},{"unit":"event","id":"b","revision":3,"line":2,"endLine":4},
             {"unit":"entry","id":"a"}],
  "historyIndex":1,
  "serverDrafts":[{"workspaceId":"w","accountScope":"u","method":"saveEntry",
                   "args":[{"id":"a","expectedRevision":2,"record":{"title":"제목","z":1.5,"a":[]}}],
                   "target":{"unit":"entry","id":"a"}},
                  {"workspaceId":"w","accountScope":"u","method":"deleteRecord",
                   "args":[{"unit":"entry","id":"a"}]}],
  "readerPreferences":{"fontSize":18.0,"lineHeight":1.75,"proseWidth":800.0,"focusMode":true},
  "basisDate":"2024-05-01",
  "explorer":{"collection":"wiki","periodTabs":[{"grain":"month","year":2024,"month":5}],
              "tabOrder":["diary-horizon-past"]}
})";

// Comparing text means kFullState has to list its members in the order toJson writes them, with
// numbers in the written form: 18 instead of 18.0 for fontSize would fail although the value is
// equal. The second reading shows that the written text reproduces itself.
TEST(DiaryNavigationStateJson, FullStateRoundTripsToTheSameText) {
  const DiaryNavigationState state = readState(kFullState);
  EXPECT_EQ(state.openTabs.size(), 2u);
  EXPECT_EQ(state.favorites.size(), 2u);
  EXPECT_EQ(state.history.size(), 3u);
  EXPECT_EQ(state.historyIndex, 1);
  EXPECT_EQ(state.serverDrafts.size(), 2u);
  EXPECT_EQ(state.readerPreferences.fontSize(), 18.0);
  EXPECT_TRUE(state.readerPreferences.focusMode());
  EXPECT_EQ(state.basisDate, QStringLiteral("2024-05-01"));

  const std::string written = json::compact(state.toJson());
  EXPECT_EQ(written, json::compact(parse(kFullState)));
  const std::string again = json::compact(DiaryNavigationState::fromJson(parse(written.c_str())).toJson());
  EXPECT_EQ(again, written);
}

// An empty history goes with index -1. The written default leaves out selectedTab, basisDate and
// explorer, while the empty lists and the preferences are still written. A numeric basisDate and
// an array as explorer count as absent.
TEST(DiaryNavigationStateJson, AnyShapeReadsAsAUsableDefaultState) {
  for (const char* text : {"null", "[]", "7", "\"x\"", "{}",
                           R"({"openTabs":{},"history":"x","favorites":7,"serverDrafts":null,)"
                           R"("readerPreferences":[],"explorer":[],"basisDate":20240501})"}) {
    const DiaryNavigationState state = readState(text);
    EXPECT_TRUE(state.openTabs.empty()) << text;
    EXPECT_EQ(state.historyIndex, -1) << text;
    EXPECT_EQ(state.readerPreferences, ReaderPreferences()) << text;
    EXPECT_EQ(json::compact(state.toJson()),
              R"({"schema":1,"openTabs":[],"favorites":[],"history":[],"historyIndex":-1,)"
              R"("serverDrafts":[],"readerPreferences":{"fontSize":16.0,"lineHeight":1.6,)"
              R"("proseWidth":720.0,"focusMode":false}})")
        << text;
  }
}

// With three history entries the valid range is -1 to 2, so 7 becomes 2 and -5 becomes -1. The
// fraction form 1.0 and 18446744073709551615, which does not fit a signed 64-bit integer, give -1
// and are not clamped to the end. In the last row the only entry is dropped for its unit, so the
// index has to be clamped against the entries that remain: 0 becomes -1.
TEST(DiaryNavigationStateJson, HistoryIndexIsClamped) {
  struct Case {
    const char* state;
    std::int64_t index;
  };
  const char* history = R"("history":[{"unit":"entry","id":"a"},{"unit":"entry","id":"b"},{"unit":"entry","id":"c"}])";
  // These strings need names because the table keeps only their c_str pointers, which would dangle
  // if taken from temporaries.
  const std::string seven = std::string("{") + history + R"(,"historyIndex":7})";
  const std::string negative = std::string("{") + history + R"(,"historyIndex":-5})";
  const std::string fraction = std::string("{") + history + R"(,"historyIndex":1.0})";
  const std::string huge = std::string("{") + history + R"(,"historyIndex":18446744073709551615})";
  const Case cases[] = {
      {seven.c_str(), 2},
      {negative.c_str(), -1},
      {fraction.c_str(), -1},
      {huge.c_str(), -1},
      {R"({"history":[{"unit":"note","id":"a"}],"historyIndex":0})", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readState(c.state).historyIndex, c.index) << c.state;
  }
}

// Of four favorites, the repeat and the number 5 go, leaving a and b. The two open tabs stay
// because a revision makes a different target. History keeps its repeat and loses only the entry
// without a unit.
TEST(DiaryNavigationStateJson, FavoritesDropRepeatsHistoryKeepsThem) {
  const DiaryNavigationState state = readState(R"({
      "favorites":[{"unit":"entry","id":"a"},{"unit":"entry","id":"a"},{"unit":"entry","id":"b"},5],
      "openTabs":[{"unit":"entry","id":"a"},{"unit":"entry","id":"a","revision":1}],
      "history":[{"unit":"entry","id":"a"},{"unit":"entry","id":"a"},{"id":"x"}]})");
  ASSERT_EQ(state.favorites.size(), 2u);
  EXPECT_EQ(state.favorites.values()[1].id(), QStringLiteral("b"));
  EXPECT_EQ(state.openTabs.size(), 2u);
  EXPECT_EQ(state.history.size(), 2u);
}

TEST(DiaryNavigationStateJson, HistoryIsNotCutWhenRead) {
  Json history = Json::array();
  for (int i = 0; i < 60; ++i) {
    history.push_back(Json{{"unit", "entry"}, {"id", test_support::numbered("r", i)}});
  }
  // Index 59 is the last of 60 entries, so cutting the list while reading would also pull the
  // index down.
  const DiaryNavigationState state = DiaryNavigationState::fromJson(Json{{"history", history}, {"historyIndex", 59}});
  EXPECT_EQ(state.history.size(), 60u);
  EXPECT_EQ(state.historyIndex, 59);
}

// The lower bound is inclusive, and a date missing from the calendar is dropped, not moved to a
// nearby day.
TEST(DiaryNavigationStateJson, BasisDateFromTheYear1900On) {
  EXPECT_EQ(readState(R"({"basisDate":"1899-12-31"})").basisDate, std::nullopt);
  EXPECT_EQ(readState(R"({"basisDate":"1900-01-01"})").basisDate, QStringLiteral("1900-01-01"));
  EXPECT_EQ(readState(R"({"basisDate":"2024-02-30"})").basisDate, std::nullopt);
  EXPECT_EQ(readState(R"({"basisDate":""})").basisDate, std::nullopt);
}

// Numbers outside the range move to its nearest end: fontSize 30 becomes 22 and proseWidth 100
// becomes 560. Values of the wrong type take the default instead, so the text "1.8" gives 1.6 and
// a focusMode of 1 gives false. The old member "preferences" is read when "readerPreferences" is
// absent or null.
TEST(DiaryNavigationStateJson, ReaderPreferencesAreClampedOrDefaulted) {
  const ReaderPreferences high = readState(R"({"readerPreferences":{"fontSize":30,"lineHeight":"1.8","proseWidth":100,)"
                                           R"("focusMode":1}})")
                                     .readerPreferences;
  EXPECT_EQ(high.fontSize(), 22.0);
  EXPECT_EQ(high.lineHeight(), 1.6);
  EXPECT_EQ(high.proseWidth(), 560.0);
  EXPECT_FALSE(high.focusMode());
  EXPECT_EQ(readState(R"({"preferences":{"fontSize":15}})").readerPreferences.fontSize(), 15.0);
  EXPECT_EQ(readState(R"({"readerPreferences":null,"preferences":{"lineHeight":2.5}})").readerPreferences.lineHeight(),
            2.0);
  // A present but unusable "readerPreferences" is read, not the old member.
  EXPECT_EQ(readState(R"({"readerPreferences":[],"preferences":{"fontSize":15}})").readerPreferences.fontSize(), 16.0);
}

// The explorer value passes through unread, with its own member order: b stays before a.
TEST(DiaryNavigationStateJson, SelectedTabNeedNotBeOpenAndExplorerIsKept) {
  const DiaryNavigationState state =
      readState(R"({"selectedTab":{"unit":"entry","id":"z"},"explorer":{"b":1,"a":{"c":[]}}})");
  ASSERT_TRUE(state.selectedTab.has_value());
  EXPECT_TRUE(state.openTabs.empty());
  EXPECT_EQ(json::compact(state.toJson()["explorer"]), R"({"b":1,"a":{"c":[]}})");
}

// The id must not be empty, the time zone must be present and the date must exist in the calendar.
// A missing name becomes 내 보관함, unknown members such as "extra" are dropped, and the output order
// does not follow the input's.
TEST(WorkspaceMetadataJson, NeedsIdTimeZoneAndDate) {
  const auto metadata = diary_navigation::workspaceMetadataFromJson(
      parse(R"({"todayDate":"2024-05-01","timeZone":"Asia/Seoul","workspaceId":"w","extra":1})"));
  ASSERT_TRUE(metadata.has_value());
  EXPECT_EQ(json::compact(metadata->toJson()),
            R"({"workspaceId":"w","name":"내 보관함","timeZone":"Asia/Seoul","todayDate":"2024-05-01"})");
  for (const char* text : {R"({"workspaceId":"","timeZone":"Asia/Seoul","todayDate":"2024-05-01"})",
                           R"({"workspaceId":"w","timeZone":"Asia/Seoul","todayDate":"2024-05-32"})",
                           R"({"workspaceId":"w","todayDate":"2024-05-01"})", "null", "[]"}) {
    EXPECT_EQ(diary_navigation::workspaceMetadataFromJson(parse(text)), std::nullopt) << text;
  }
  const DiaryState state =
      DiaryState::fromJson(parse(R"({"workspaceId":"w","name":"공유","timeZone":"UTC","todayDate":"2024-01-01"})"));
  EXPECT_EQ(WorkspaceMetadata::fromState(state).name, QStringLiteral("공유"));
}

// The arguments must be a non-empty array, though [null] is enough, and getEntry is not an
// accepted method. A bad target does not refuse the draft; it is left out, also when the draft is
// written again.
TEST(DiaryServerDraftJson, RefusesIncompleteDraftsAndKeepsAnInvalidTargetOut) {
  const char* refused[] = {
      R"({"workspaceId":"w","accountScope":"u","method":"saveEntry","args":[]})",
      R"({"workspaceId":"w","accountScope":"","method":"saveEntry","args":[1]})",
      R"({"workspaceId":"","accountScope":"u","method":"saveEntry","args":[1]})",
      R"({"workspaceId":"w","accountScope":"u","method":"getEntry","args":[1]})",
      R"({"workspaceId":"w","accountScope":"u","method":"saveEntry","args":{"a":1}})",
      "[]",
  };
  for (const char* text : refused) {
    EXPECT_EQ(DiaryServerDraft::tryFromJson(parse(text)), std::nullopt) << text;
  }
  const auto draft = DiaryServerDraft::tryFromJson(
      parse(R"({"workspaceId":"w","accountScope":"u","method":"upsertSchedule","args":[null],)"
            R"("target":{"unit":"entry","id":""}})"));
  ASSERT_TRUE(draft.has_value());
  EXPECT_EQ(draft->target(), std::nullopt);
  EXPECT_EQ(json::compact(draft->toJson()),
            R"({"workspaceId":"w","accountScope":"u","method":"upsertSchedule","args":[null]})");
}

// The identity key is workspace, account scope, method and the compact text of the arguments,
// separated by NUL characters. Because it uses the text, the same arguments in another member
// order make another draft.
TEST(DiaryServerDraftIdentity, MemberOrderMattersAndFieldsAreSeparated) {
  const DiaryServerDraft first(QStringLiteral("w"), QStringLiteral("u"), QStringLiteral("saveEntry"),
                               parse(R"([{"id":"a","record":{"x":1,"y":2}}])"), std::nullopt);
  const DiaryServerDraft reordered(QStringLiteral("w"), QStringLiteral("u"), QStringLiteral("saveEntry"),
                                   parse(R"([{"record":{"x":1,"y":2},"id":"a"}])"), std::nullopt);
  EXPECT_NE(first.identityKey(), reordered.identityKey());

  const QString expected = QStringLiteral("w") + QChar(u'\0') + QStringLiteral("u") + QChar(u'\0') +
                           QStringLiteral("saveEntry") + QChar(u'\0') +
                           QStringLiteral(R"([{"id":"a","record":{"x":1,"y":2}}])");
  EXPECT_EQ(first.identityKey(), expected);

  // A different target does not make a different draft.
  const DiaryServerDraft targeted(QStringLiteral("w"), QStringLiteral("u"), QStringLiteral("saveEntry"),
                                  parse(R"([{"id":"a","record":{"x":1,"y":2}}])"),
                                  DiaryNavigationTarget(QStringLiteral("entry"), QStringLiteral("a")));
  EXPECT_EQ(first.identityKey(), targeted.identityKey());

  // The separator keeps the fields apart.
  const DiaryServerDraft shifted(QStringLiteral("wu"), QString(), QStringLiteral("saveEntry"),
                                 parse(R"([{"id":"a","record":{"x":1,"y":2}}])"), std::nullopt);
  // Without separators both keys would begin with "wusaveEntry" and be equal. The constructor
  // takes the empty account scope that tryFromJson refuses.
  EXPECT_NE(first.identityKey(), shifted.identityKey());

  // A read draft keeps its arguments' text and so its identity.
  const auto read = DiaryServerDraft::tryFromJson(first.toJson());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->identityKey(), first.identityKey());
  EXPECT_EQ(*read, first);
}

// The identity key is built from the arguments, so a draft that followed later edits of the
// caller's Json would change its identity.
TEST(DiaryServerDraftIdentity, ArgumentsAreCopiedWhenTheDraftIsMade) {
  Json args = parse(R"([{"id":"a"}])");
  const DiaryServerDraft draft(QStringLiteral("w"), QStringLiteral("u"), QStringLiteral("deleteRecord"), args,
                               std::nullopt);
  args[0]["id"] = "b";
  EXPECT_EQ(json::compact(draft.args()), R"([{"id":"a"}])");
}

// A year of 2024.0 is accepted, and a negative offset becomes 0.0. Malformed relationships keep
// their place with an empty kind and id, whereas in the plain lists the unusable items disappear:
// ["p1",2] becomes ["p1"]. An empty role is not written. The output spells out the empty lists and
// the offsets, so reading it again gives an equal tab.
TEST(DiaryPeriodTabJson, ReadsLenientlyAndWritesTheFullForm) {
  const auto tab = DiaryPeriodTab::tryFromJson(parse(R"({
      "grain":"week","year":2024.0,"month":5,"weekStart":"2024-05-27","search":"회의",
      "contextLabels":["a",1,"b"],"listOffset":12.5,"recordOffset":-4,
      "filters":{"relationships":[{"kind":"person","id":"p","role":""},{"id":7},"x",
                                  {"kind":"org","id":"o","role":"owner"}],
                 "projects":["p1",2],"topics":"t","dates":["2024"]}})"));
  ASSERT_TRUE(tab.has_value());
  EXPECT_EQ(tab->grain, DiaryPeriodGrain::week);
  EXPECT_EQ(tab->year, 2024);
  EXPECT_EQ(tab->recordOffset, 0.0);
  EXPECT_EQ(json::compact(tab->toJson()),
            R"({"grain":"week",)"
            R"("filters":{"relationships":[{"kind":"person","id":"p"},{"kind":"","id":""},)"
            R"({"kind":"","id":""},{"kind":"org","id":"o","role":"owner"}],)"
            R"("projects":["p1"],"resources":[],"topics":[],"dates":[]},)"
            R"("search":"회의","contextLabels":["a","b"],"year":2024,"month":5,)"
            R"("weekStart":"2024-05-27","listOffset":12.5,"recordOffset":0.0})");
  const auto again = DiaryPeriodTab::tryFromJson(tab->toJson());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *tab);
}

// Only an unusable grain refuses the tab; the grain words are case-sensitive. Other bad members
// become unset or zero.
TEST(DiaryPeriodTabJson, FieldFallbacks) {
  EXPECT_EQ(DiaryPeriodTab::tryFromJson(parse(R"({"grain":"day"})")), std::nullopt);
  EXPECT_EQ(DiaryPeriodTab::tryFromJson(parse(R"({"grain":"Year"})")), std::nullopt);
  EXPECT_EQ(DiaryPeriodTab::tryFromJson(parse("[]")), std::nullopt);

  // Dereferences without a check, so pass only texts with a valid grain.
  const auto read = [](const char* text) { return *DiaryPeriodTab::tryFromJson(parse(text)); };
  EXPECT_EQ(read(R"({"grain":"month","month":13})").month, std::nullopt);
  EXPECT_EQ(read(R"({"grain":"month","year":10000})").year, std::nullopt);
  EXPECT_EQ(read(R"({"grain":"year","year":0})").year, std::nullopt);
  EXPECT_EQ(read(R"({"grain":"week","listOffset":-4})").listOffset, 0.0);
  // A Tuesday that is not the 1st; a Monday of another month; a 1st that is a Wednesday.
  EXPECT_EQ(read(R"({"grain":"week","year":2024,"month":5,"weekStart":"2024-05-14"})").weekStart, std::nullopt);
  EXPECT_EQ(read(R"({"grain":"week","year":2024,"month":5,"weekStart":"2024-06-03"})").weekStart, std::nullopt);
  EXPECT_EQ(read(R"({"grain":"week","year":2024,"month":5,"weekStart":"2024-05-01"})").weekStart,
            QStringLiteral("2024-05-01"));
  // 2024-05-06 is a Monday, but without a year and month there is nothing to check it against, so
  // it is dropped.
  EXPECT_EQ(read(R"({"grain":"week","weekStart":"2024-05-06"})").weekStart, std::nullopt);
}

// A week runs to its Sunday or to the month's last day, whichever comes first: from 2024-05-27 the
// Sunday would be 06-02, so the range ends on 05-31. From Wednesday 05-01 it ends on Sunday 05-05.
// Years are padded to four digits, 987 giving 0987. A grain whose year, month or week start is
// missing has no range.
TEST(DiaryPeriodTabRange, ByGrain) {
  struct Case {
    const char* tab;
    const char* start;
    const char* end;
  };
  const Case cases[] = {
      {R"({"grain":"week","year":2024,"month":5,"weekStart":"2024-05-27"})", "2024-05-27", "2024-05-31"},
      {R"({"grain":"week","year":2024,"month":5,"weekStart":"2024-05-06"})", "2024-05-06", "2024-05-12"},
      {R"({"grain":"week","year":2024,"month":5,"weekStart":"2024-05-01"})", "2024-05-01", "2024-05-05"},
      {R"({"grain":"month","year":2024,"month":2})", "2024-02-01", "2024-02-29"},
      {R"({"grain":"month","year":2023,"month":2})", "2023-02-01", "2023-02-28"},
      {R"({"grain":"year","year":987})", "0987-01-01", "0987-12-31"},
      {R"({"grain":"year"})", nullptr, nullptr},
      {R"({"grain":"month","year":2024})", nullptr, nullptr},
      {R"({"grain":"week","year":2024,"month":5})", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const auto range = DiaryPeriodTab::tryFromJson(parse(c.tab))->range();
    // A null start marks a row that expects no range; its end is null as well and is not read.
    if (c.start == nullptr) {
      EXPECT_EQ(range, std::nullopt) << c.tab;
      continue;
    }
    ASSERT_TRUE(range.has_value()) << c.tab;
    EXPECT_EQ(range->startDate, QString::fromUtf8(c.start)) << c.tab;
    EXPECT_EQ(range->endDate, QString::fromUtf8(c.end)) << c.tab;
  }
}

}  // namespace
