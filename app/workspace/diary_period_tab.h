#pragma once

#include <cstdint>
#include <optional>

#include <QString>
#include <QStringList>

#include "app/common/json.h"
#include "app/workspace/diary_enums.h"

// The saved part of one period tab of the period explorer, kept in the
// explorer snapshot. What a tab has loaded lives beside it and is never saved.
struct DiaryPeriodTab {
  // The first and last calendar date of a tab's period.
  struct Range {
    QString startDate;
    QString endDate;
    friend bool operator==(const Range&, const Range&) = default;
  };

  DiaryPeriodGrain grain = DiaryPeriodGrain::year;
  // {"relationships": [{"kind", "id", "role"?}], "projects", "resources",
  // "topics", "dates": []}: the filters without time facets.
  Json filters = emptyFilters();
  QString search;
  QStringList contextLabels;
  std::optional<int> year;
  std::optional<int> month;
  // A calendar date of the tab's year and month: a Monday or the 1st.
  std::optional<QString> weekStart;
  // Scroll offsets, at least 0.
  double listOffset = 0;
  double recordOffset = 0;

  // None when the grain is unknown; every other member falls back. Never throws.
  [[nodiscard]] static std::optional<DiaryPeriodTab> tryFromJson(const Json& value);
  [[nodiscard]] Json toJson() const;
  // None while the period is incomplete; a week ends on its Sunday or on the
  // last day of the tab's month, whichever comes first.
  [[nodiscard]] std::optional<Range> range() const;

  [[nodiscard]] static Json emptyFilters();

  friend bool operator==(const DiaryPeriodTab&, const DiaryPeriodTab&) = default;
};
