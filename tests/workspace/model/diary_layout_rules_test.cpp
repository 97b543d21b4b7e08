#include <QDate>

#include <gtest/gtest.h>

#include "app/workspace/model/diary_layout_rules.h"
#include "tests/support/qt_printers.h"

namespace {

TEST(DiaryLayoutRules, NavigationItemsOverflowIntoMore) {
  const struct {
    int width;
    int shown;
  } cases[] = {{188, 4}, {400, 4}, {187, 2}, {140, 2}, {139, 1}, {91, 0}, {44, 0}, {0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(diary_layout::visibleNavigationItems(c.width, 4), c.shown) << c.width;
  }
}

TEST(DiaryLayoutRules, WeeksAreCutAtTheMonthsEdgesLatestFirst) {
  using Week = diary_layout::PeriodWeek;
  // March 2023 starts on a Wednesday.
  EXPECT_EQ(diary_layout::periodWeeks(2023, 3), (std::vector<Week>{{"2023-03-27", "3/27–3/31"},
                                                                   {"2023-03-20", "3/20–3/26"},
                                                                   {"2023-03-13", "3/13–3/19"},
                                                                   {"2023-03-06", "3/6–3/12"},
                                                                   {"2023-03-01", "3/1–3/5"}}));
  // February 2021: 28 days from a Monday, four whole weeks.
  const auto february = diary_layout::periodWeeks(2021, 2);
  ASSERT_EQ(february.size(), 4u);
  EXPECT_EQ(february.front(), (Week{"2021-02-22", "2/22–2/28"}));
  EXPECT_EQ(february.back(), (Week{"2021-02-01", "2/1–2/7"}));
  // A month ending on a Monday gets a one-day week.
  EXPECT_EQ(diary_layout::periodWeeks(2024, 9).front(), (Week{"2024-09-30", "9/30–9/30"}));
  EXPECT_TRUE(diary_layout::periodWeeks(2024, 13).empty());
}

TEST(DiaryLayoutRules, WeeksAtYearEndsAndInLeapFebruaries) {
  using Week = diary_layout::PeriodWeek;
  const struct {
    int year;
    int month;
    std::size_t count;
    Week latest;
    Week earliest;
  } cases[] = {
      // December 2024 begins on a Sunday and ends on a Tuesday: the week of
      // 12/30 runs into 2025 and is cut at the year's end.
      {2024, 12, 6, {"2024-12-30", "12/30–12/31"}, {"2024-12-01", "12/1–12/1"}},
      // January 2021 begins on a Friday, inside a week that started in 2020.
      {2021, 1, 5, {"2021-01-25", "1/25–1/31"}, {"2021-01-01", "1/1–1/3"}},
      // The leap day 2024 closes a Monday week.
      {2024, 2, 5, {"2024-02-26", "2/26–2/29"}, {"2024-02-01", "2/1–2/4"}},
      // 2100 is no leap year: its February of 28 days from a Monday is four
      // whole weeks.
      {2100, 2, 4, {"2100-02-22", "2/22–2/28"}, {"2100-02-01", "2/1–2/7"}},
      // The last month the year chooser allows.
      {9999, 12, 5, {"9999-12-27", "12/27–12/31"}, {"9999-12-01", "12/1–12/5"}},
  };
  for (const auto& c : cases) {
    const auto weeks = diary_layout::periodWeeks(c.year, c.month);
    ASSERT_EQ(weeks.size(), c.count) << c.year << '-' << c.month;
    EXPECT_EQ(weeks.front(), c.latest) << c.year << '-' << c.month;
    EXPECT_EQ(weeks.back(), c.earliest) << c.year << '-' << c.month;
    // Every week but the first starts on a Monday, one week after the next.
    for (std::size_t i = 0; i + 1 < weeks.size(); ++i) {
      const QDate start = QDate::fromString(weeks[i].weekStart, Qt::ISODate);
      EXPECT_EQ(start.dayOfWeek(), 1) << weeks[i].weekStart.toStdString();
      EXPECT_LE(QDate::fromString(weeks[i + 1].weekStart, Qt::ISODate).daysTo(start), 7);
    }
  }
}

TEST(DiaryLayoutRules, CardPairAndPeriodBodyThresholds) {
  EXPECT_FALSE(diary_layout::cardsSideBySide(663, 1.0));
  EXPECT_TRUE(diary_layout::cardsSideBySide(664, 1.0));
  EXPECT_FALSE(diary_layout::cardsSideBySide(983, 1.5));
  EXPECT_TRUE(diary_layout::cardsSideBySide(984, 1.5));
  EXPECT_FALSE(diary_layout::periodBodyWide(619));
  EXPECT_TRUE(diary_layout::periodBodyWide(620));
}

}  // namespace
