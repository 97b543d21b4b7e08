/*
 * Checks how the explorer's saved state is read from JSON and written back. Reading is lenient: a
 * member of the wrong type or with an unknown value falls back to its default or is dropped, and
 * the rest is still read. Some members depend on others, as an open period tab needs an entry in
 * periodTabs and the period screen needs an open tab of the selected grain. The tests feed JSON in
 * and compare either single members or the whole compact text.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/common/json.h"
#include "app/workspace/model/diary_explorer_snapshot.h"
#include "model_test_support.h"

namespace {

using model_tests::parse;

DiaryExplorerSnapshot read(const char* text) { return DiaryExplorerSnapshot::fromJson(parse(text)); }

// Compared as text, so the order of the members counts too. There is no selectedPeriod here: it is
// left out when nothing is selected, not written as null.
constexpr const char* kDefaultSnapshot =
    R"({"collection":"diary","filters":[],"targetSort":"importance_mentions","search":"",)"
    R"("screen":"indexView","horizon":"current","horizonTabs":["past","current","future"],)"
    R"("tabOrder":[],"openPeriodTabs":[],"periodTabs":[]})";

TEST(DiaryExplorerSnapshotJson, FullSnapshotRoundTripsToTheSameText) {
  // Every member differs from its default, so one that was lost in reading or writing would show
  // up. The members stand in the order in which toJson writes them, and a facet without a role has
  // no role member.
  const char* full = R"({"collection":"wiki",)"
                     R"("filters":[{"axis":"relationship","id":"p","kind":"person","label":"김","role":"owner"},)"
                     R"({"axis":"project","id":"q","kind":"project","label":"Q"}],)"
                     R"("targetSort":"record_count","search":"회의","screen":"period","horizon":"future",)"
                     R"("horizonTabs":["future","past"],"tabOrder":["diary-period-week","diary-horizon-past"],)"
                     R"("openPeriodTabs":["week"],"selectedPeriod":"week",)"
                     R"("periodTabs":[{"grain":"week","filters":{"relationships":[],"projects":[],"resources":[],)"
                     R"("topics":[],"dates":[]},"search":"","contextLabels":[],"year":2024,"month":5,)"
                     R"("weekStart":"2024-05-06","listOffset":0.0,"recordOffset":3.5}]})";
  const DiaryExplorerSnapshot snapshot = read(full);
  EXPECT_EQ(snapshot.collection, DiaryScreen::wiki);
  EXPECT_EQ(snapshot.screen, DiaryScreen::period);
  EXPECT_EQ(snapshot.selectedPeriod, DiaryPeriodGrain::week);
  // The filters hold only the ids for this axis; the labels are reached through activeFilters().
  EXPECT_EQ(snapshot.filters.projects, QStringList{QStringLiteral("q")});
  ASSERT_EQ(snapshot.activeFilters().size(), 2u);
  EXPECT_EQ(snapshot.activeFilters()[0].label, QStringLiteral("김"));
  // The expected text is parsed and compacted as well, so only content, member order and number
  // form count: 0.0 must come back as 0.0, not 0.
  EXPECT_EQ(json::compact(snapshot.toJson()), json::compact(parse(full)));
}

TEST(DiaryExplorerSnapshotJson, GarbageReadsAsTheDefaults) {
  for (const char* text : {"null", "[]", "{}",
                           R"({"collection":"Wiki","filters":{},"targetSort":"newest","search":3,"screen":"dashboard",)"
                           R"("horizon":1,"horizonTabs":"past","tabOrder":{},"openPeriodTabs":["week"],)"
                           R"("selectedPeriod":"week","periodTabs":[{"grain":"day"},5]})"}) {
    // In the last text "day" is no known grain, so no period tab survives. That drops "week" from
    // the open tabs, and the selection goes with it.
    EXPECT_EQ(json::compact(read(text).toJson()), kDefaultSnapshot) << text;
  }
}

TEST(DiaryExplorerSnapshotJson, RestoreRules) {
  // A period screen without an open period tab of the selected grain opens the dashboard.
  EXPECT_EQ(read(R"({"screen":"period","selectedPeriod":"month","periodTabs":[{"grain":"month"}]})").screen,
            DiaryScreen::indexView);
  // Unlike the period screen, this one needs no tab to be restored.
  EXPECT_EQ(read(R"({"screen":"needs"})").screen, DiaryScreen::needs);
  // An empty list opens no horizon tab; unknown names and repeats are dropped.
  EXPECT_TRUE(read(R"({"horizonTabs":[]})").horizonTabs.empty());
  // The first "future" keeps its place, and the repeat, the unknown "x" and the number are
  // skipped. An empty list stays empty, whereas a value that is no list gives the default three
  // tabs.
  EXPECT_EQ(read(R"({"horizonTabs":["future","x","future",1,"past"]})").horizonTabs,
            (std::vector<DiaryHorizon>{DiaryHorizon::future, DiaryHorizon::past}));
  // The same facet twice ends unselected, though its label is remembered.
  const DiaryExplorerSnapshot twice =
      read(R"({"filters":[{"axis":"topic","id":"t"},{"axis":"topic","id":"t"},{"axis":"none","id":"x"},)"
           R"({"axis":"project","id":""},{"axis":"project","id":"p","label":5}]})");
  // Facets are applied one after another as toggles, so the second "t" takes the first away. The
  // unknown axis and the empty id are skipped, which leaves only "p".
  EXPECT_TRUE(twice.filters.topics.isEmpty());
  ASSERT_EQ(twice.activeFilters().size(), 1u);
  // The label 5 is not a string, so the id stands in for it.
  EXPECT_EQ(twice.activeFilters()[0].label, QStringLiteral("p"));
  EXPECT_EQ(read(R"({"targetSort":"recent_activity"})").targetSort, QStringLiteral("recent_activity"));
  EXPECT_EQ(read(R"({"tabOrder":["a",1,"b","a"]})").tabOrder, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(DiaryExplorerSnapshotJson, ALongTabOrderKeepsEachKeyAtItsFirstPlace) {
  // A thousand record keys three times over, with keys that differ from one
  // another only by case, width or a trailing space once among them and once
  // more at the end.
  const QStringList others{QStringLiteral("diary-horizon-past"), QStringLiteral("Diary-horizon-past"),
                           QStringLiteral("diary-horizon-past "), QStringLiteral("ｄiary-horizon-past"),
                           QStringLiteral("{\"unit\":\"entry\",\"id\":\"😀\"}")};
  Json order = Json::array();
  QStringList expected;
  // i % 1000 yields e0 to e999 three times, and only the first round goes into expected. The five
  // other keys come in at i = 0, 600, 1200, 1800 and 2400. The last three therefore follow e999 in
  // expected, although repeated keys surround them in the input.
  for (int i = 0; i < 3000; ++i) {
    const QString key = QStringLiteral("{\"unit\":\"entry\",\"id\":\"e%1\"}").arg(i % 1000);
    order.push_back(key.toStdString());
    if (i < 1000)
      expected.append(key);
    if (i % 600 == 0) {
      order.push_back(others[i / 600].toStdString());
      expected.append(others[i / 600]);
    }
  }
  // Repeats all five, so expected gains nothing: 3010 keys go in and 1005 must come out. Keys that
  // differ only by case, width or a trailing space must not be merged.
  for (const QString& key : others)
    order.push_back(key.toStdString());
  EXPECT_EQ(DiaryExplorerSnapshot::fromJson(Json{{"tabOrder", order}}).tabOrder, expected);
}

TEST(DiaryExplorerSnapshotJson, PeriodTabsReplaceInPlaceAndOpenOnlyWithATab) {
  const DiaryExplorerSnapshot snapshot =
      read(R"({"periodTabs":[{"grain":"month","search":"first"},{"grain":"year"},)"
           R"({"grain":"month","search":"second"}],)"
           R"("openPeriodTabs":["week","month","month","year"],"selectedPeriod":"year"})");
  ASSERT_EQ(snapshot.periodTabs.size(), 2u);
  // The second month tab takes over the first one's place before "year", but brings its own
  // content.
  EXPECT_EQ(snapshot.periodTabs.entries()[0].first, DiaryPeriodGrain::month);
  EXPECT_EQ(snapshot.periodTabs.entries()[0].second.search, QStringLiteral("second"));
  // "week" has no tab and is dropped, and the repeated "month" counts once.
  EXPECT_EQ(snapshot.openPeriodTabs, (std::vector<DiaryPeriodGrain>{DiaryPeriodGrain::month, DiaryPeriodGrain::year}));
  EXPECT_EQ(snapshot.selectedPeriod, DiaryPeriodGrain::year);
}

}  // namespace
