/*
 * Pins the width limits and week lists of the diary layout rules, mostly by testing the values on
 * both sides of each limit.
 */
#include <gtest/gtest.h>

#include "app/workspace/diary_layout_rules.h"
#include "tests/support/qt_printers.h"

namespace {

TEST(DiaryLayoutRules, NavigationItemsOverflowIntoMore) {
  const struct {
    int width;
    // Four items need 188. One less shows two rather than three, because the More entry takes room
    // as well. The next steps down are at 140 and below 92, and a width of 0 gives 0.
    int shown;
  } cases[] = {{188, 4}, {400, 4}, {187, 2}, {140, 2}, {139, 1}, {91, 0}, {44, 0}, {0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(diary_layout::visibleNavigationItems(c.width, 4), c.shown) << c.width;
  }
}

TEST(DiaryLayoutRules, WeeksAreCutAtTheMonthsEdgesLatestFirst) {
  using Week = diary_layout::PeriodWeek;
  // March 2023 starts on a Wednesday.
  EXPECT_EQ(diary_layout::periodWeeks(2023, 3),
            (std::vector<Week>{{"2023-03-27", "3/27–3/31"},
                               {"2023-03-20", "3/20–3/26"},
                               {"2023-03-13", "3/13–3/19"},
                               {"2023-03-06", "3/6–3/12"},
                               {"2023-03-01", "3/1–3/5"}}));
  // February 2021: 28 days from a Monday, four whole weeks.
  const auto february = diary_layout::periodWeeks(2021, 2);
  // Checked first because front() and back() need a list that is not empty.
  ASSERT_EQ(february.size(), 4u);
  EXPECT_EQ(february.front(), (Week{"2021-02-22", "2/22–2/28"}));
  EXPECT_EQ(february.back(), (Week{"2021-02-01", "2/1–2/7"}));
  // A month ending on a Monday gets a one-day week.
  EXPECT_EQ(diary_layout::periodWeeks(2024, 9).front(), (Week{"2024-09-30", "9/30–9/30"}));
  // A month outside 1 to 12 gives an empty list; it does not roll over into the next year.
  EXPECT_TRUE(diary_layout::periodWeeks(2024, 13).empty());
}

TEST(DiaryLayoutRules, CardPairAndPeriodBodyThresholds) {
  EXPECT_FALSE(diary_layout::cardsSideBySide(663, 1.0));
  EXPECT_TRUE(diary_layout::cardsSideBySide(664, 1.0));
  // Going from 1.0 to 1.5 moves the limit from 664 to 984, less than the 996 that plain scaling
  // would give.
  EXPECT_FALSE(diary_layout::cardsSideBySide(983, 1.5));
  EXPECT_TRUE(diary_layout::cardsSideBySide(984, 1.5));
  EXPECT_FALSE(diary_layout::periodBodyWide(619));
  EXPECT_TRUE(diary_layout::periodBodyWide(620));
}

}  // namespace
