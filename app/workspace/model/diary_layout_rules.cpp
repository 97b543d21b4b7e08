/*
 * Works out by plain arithmetic how many navigation items fit, how a month splits into weeks and
 * when the cards stand side by side.
 */
#include "app/workspace/model/diary_layout_rules.h"

#include <algorithm>
#include <cmath>

#include <QDate>

#include "app/common/iso_date.h"

namespace diary_layout {

int visibleNavigationItems(int width, int count) {
  // Four items need 4 * 44 + 3 * 4 = 188 pixels.
  if (count * kNavigationItem + (count - 1) * kNavigationGap <= width) {
    return count;
  }
  const int fitting = static_cast<int>(std::floor((width + kNavigationGap) / double(kNavigationItem + kNavigationGap)));
  // One place is given up for the "more" button: at width 187 three would fit, so two are shown.
  // The clamp keeps narrow rows at 0.
  return std::clamp(fitting - 1, 0, count);
}

std::vector<PeriodWeek> periodWeeks(int year, int month) {
  const QDate first(year, month, 1);
  if (!first.isValid()) {
    return {};
  }
  const QDate last(year, month, first.daysInMonth());
  std::vector<PeriodWeek> weeks;
  // Starts on the Monday on or before the 1st. For May 2024, a Wednesday start, that is 29 April,
  // cut to "5/1–5/5".
  for (QDate monday = first.addDays(1 - first.dayOfWeek()); monday <= last; monday = monday.addDays(7)) {
    const QDate start = std::max(monday, first);
    const QDate end = std::min(monday.addDays(6), last);
    weeks.push_back(
        {iso_date::formatCalendarDate(start), QStringLiteral("%1/%2–%3/%4")
                                                  .arg(QString::number(start.month()), QString::number(start.day()),
                                                       QString::number(end.month()), QString::number(end.day()))});
  }
  std::reverse(weeks.begin(), weeks.end());
  return weeks;
}

// Only the cards grow with the text, not the gap: 664 at scale 1, 984 at 1.5.
bool cardsSideBySide(double width, double textScale) { return width >= 2 * kCardMinWidth * textScale + kCardGap; }

}  // namespace diary_layout
