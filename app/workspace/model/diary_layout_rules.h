#pragma once

#include <vector>

#include <QString>

// Layout rules of the workspace's panels that do not need a widget to decide.
namespace diary_layout {

// The global navigation: four 44-pixel items 4 apart.
inline constexpr int kNavigationItem = 44;
inline constexpr int kNavigationGap = 4;

// How many of `count` navigation items stand in a row `width` wide; the rest go
// into the "more" menu. All of them when the row does not overflow.
[[nodiscard]] int visibleNavigationItems(int width, int count);

// One row of a week tab's period list: a Monday-to-Sunday week cut at the
// month's edges.
struct PeriodWeek {
  // "YYYY-MM-DD" of the shown start.
  QString weekStart;
  // "M/D–M/D", without zero padding.
  QString title;
  friend bool operator==(const PeriodWeek&, const PeriodWeek&) = default;
};

// The weeks of a month, the latest first; empty for a month that does not exist.
[[nodiscard]] std::vector<PeriodWeek> periodWeeks(int year, int month);

// The dashboard's two cards stand side by side from this width on.
inline constexpr int kCardMinWidth = 320;
inline constexpr int kCardGap = 24;
[[nodiscard]] bool cardsSideBySide(double width, double textScale);

// The period panel puts its list beside the records from this body width on.
inline constexpr int kPeriodWideBody = 620;
inline constexpr int kPeriodListWidth = 220;
inline constexpr double kPeriodListHeightShare = 0.38;
[[nodiscard]] inline bool periodBodyWide(int width) { return width >= kPeriodWideBody; }

}  // namespace diary_layout
