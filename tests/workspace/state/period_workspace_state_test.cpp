#include <memory>

#include <gtest/gtest.h>

#include "app/common/json.h"
#include "app/workspace/state/period_workspace_state.h"
#include "tests/support/qt_printers.h"
#include "tests/support/test_support.h"

namespace {

// A loaded page of `count` records out of `total`, continued by `cursor`.
DiaryPage recordPage(int count, std::int64_t total, const char* cursor) {
  Json items = Json::array();
  for (int i = 0; i < count; ++i) {
    items.push_back(Json{{"unit", "entry"}, {"id", test_support::numbered("e", i)}});
  }
  Json page = Json{{"dataRevision", 4}, {"totalCount", total}, {"items", items}};
  page["nextCursor"] = cursor ? Json(cursor) : Json(nullptr);
  return DiaryPage::fromJson(page);
}

// A month tab of May 2024 with its years loaded and the saved offsets.
std::shared_ptr<DiaryPeriodTab> monthTab(double listOffset, double recordOffset) {
  auto tab = std::make_shared<DiaryPeriodTab>();
  tab->grain = DiaryPeriodGrain::month;
  tab->year = 2024;
  tab->month = 5;
  tab->listOffset = listOffset;
  tab->recordOffset = recordOffset;
  return tab;
}

TEST(DiaryPeriodWorkspaceState, NothingIsWrittenWhileAnOffsetWaitsToBeRestored) {
  auto tab = monthTab(300, 900);
  DiaryPeriodWorkspaceState panel(tab);
  EXPECT_EQ(panel.pendingListOffset(), 300);
  EXPECT_EQ(panel.pendingRecordOffset(), 900);
  EXPECT_TRUE(panel.scheduleRestoration());
  EXPECT_FALSE(panel.scheduleRestoration()) << "one restoration at a time";

  // Short lists clamp their positions meanwhile; the saved values stay.
  panel.listMoved(0);
  panel.recordMoved(0);
  EXPECT_EQ(tab->listOffset, 300);
  EXPECT_EQ(tab->recordOffset, 900);

  // Nothing loaded yet: both wait.
  auto restoration = panel.restore(0.0, 0.0);
  EXPECT_FALSE(restoration.listJump);
  EXPECT_FALSE(restoration.recordJump);
  EXPECT_FALSE(restoration.requestMore);

  // The years arrive: a list shorter than the saved offset jumps to its end
  // and that clamped value is what the tab keeps.
  tab->years = std::vector<int>{2024, 2023};
  panel.rebuilt();
  ASSERT_TRUE(panel.scheduleRestoration());
  restoration = panel.restore(120.0, std::nullopt);
  EXPECT_EQ(restoration.listJump, 120);
  EXPECT_EQ(tab->listOffset, 120);
  EXPECT_FALSE(panel.pendingListOffset());
  panel.listMoved(80);
  EXPECT_EQ(tab->listOffset, 80) << "scrolling writes once nothing is pending";
}

TEST(DiaryPeriodWorkspaceState, RecordPagesAreAskedForOncePerCursorUntilTheOffsetFits) {
  auto tab = monthTab(0, 2500);
  tab->years = std::vector<int>{2024};
  DiaryPeriodWorkspaceState panel(tab);
  ASSERT_TRUE(panel.scheduleRestoration());
  // The list restores at once; the records are still loading.
  tab->loadingRecords = true;
  auto restoration = panel.restore(0.0, 0.0);
  EXPECT_EQ(restoration.listJump, 0);
  EXPECT_FALSE(restoration.requestMore) << "never while the records load";

  tab->loadingRecords = false;
  tab->records = recordPage(30, 90, "c2");
  ++tab->recordPageGeneration;
  panel.rebuilt();
  ASSERT_TRUE(panel.scheduleRestoration());
  restoration = panel.restore(0.0, 1000.0);
  EXPECT_TRUE(restoration.requestMore);
  EXPECT_FALSE(restoration.recordJump);

  // Before the page arrives another restoration asks for nothing new.
  ASSERT_TRUE(panel.scheduleRestoration());
  restoration = panel.restore(0.0, 1000.0);
  EXPECT_FALSE(restoration.requestMore);
  EXPECT_EQ(restoration.recordJump, 1000) << "a cursor already asked for stops the paging";
}

TEST(DiaryPeriodWorkspaceState, PagingStopsAtTheTotalOrARepeatedCursorAndJumpsToTheEnd) {
  const struct {
    const char* name;
    int loaded;
    std::int64_t total;
    const char* secondCursor;
    bool asksAgain;
  } cases[] = {
      {"next page", 60, 90, "c3", true},
      {"repeated cursor", 60, 90, "c2", false},
      {"total reached", 90, 90, "c3", false},
      {"no next cursor", 60, 90, nullptr, false},
  };
  for (const auto& c : cases) {
    auto tab = monthTab(0, 5000);
    tab->years = std::vector<int>{2024};
    tab->records = recordPage(30, c.total, "c2");
    tab->recordPageGeneration = 1;
    DiaryPeriodWorkspaceState panel(tab);
    ASSERT_TRUE(panel.scheduleRestoration());
    ASSERT_TRUE(panel.restore(0.0, 800.0).requestMore) << c.name;
    // The next page joins the list: a longer page of the same generation.
    tab->records = recordPage(c.loaded, c.total, c.secondCursor);
    panel.rebuilt();
    ASSERT_TRUE(panel.scheduleRestoration()) << c.name;
    const auto restoration = panel.restore(0.0, 1600.0);
    EXPECT_EQ(restoration.requestMore, c.asksAgain) << c.name;
    if (!c.asksAgain) {
      EXPECT_EQ(restoration.recordJump, 1600) << c.name;
      EXPECT_EQ(tab->recordOffset, 1600) << c.name;
    }
  }
}

TEST(DiaryPeriodWorkspaceState, ANewPeriodOrFirstPageTakesTheTabsOffsetAgain) {
  auto tab = monthTab(0, 400);
  tab->years = std::vector<int>{2024};
  tab->records = recordPage(30, 30, nullptr);
  DiaryPeriodWorkspaceState panel(tab);
  ASSERT_TRUE(panel.scheduleRestoration());
  auto restoration = panel.restore(0.0, 900.0);
  EXPECT_EQ(restoration.recordJump, 400);
  panel.recordMoved(650);
  EXPECT_EQ(tab->recordOffset, 650);

  // Another month: the workspace resets the offset and loads anew.
  tab->month = 4;
  tab->recordOffset = 0;
  tab->records.reset();
  panel.rebuilt();
  EXPECT_EQ(panel.pendingRecordOffset(), 0);
  panel.recordMoved(300);
  EXPECT_EQ(tab->recordOffset, 0) << "nothing loaded, nothing written";

  // An incomplete choice has nothing to restore.
  tab->month.reset();
  panel.rebuilt();
  EXPECT_FALSE(panel.pendingRecordOffset());

  // A fresh first page of the same period (a reload) restores the kept offset.
  tab->month = 4;
  panel.rebuilt();
  tab->records = recordPage(30, 30, nullptr);
  tab->recordOffset = 200;
  ASSERT_TRUE(panel.scheduleRestoration());
  restoration = panel.restore(0.0, 900.0);
  EXPECT_EQ(restoration.recordJump, 0);
  panel.recordMoved(200);
  ++tab->recordPageGeneration;
  panel.rebuilt();
  EXPECT_EQ(panel.pendingRecordOffset(), 200);
}

}  // namespace
