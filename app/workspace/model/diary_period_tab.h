#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "app/common/json.h"
#include "app/workspace/model/diary_enums.h"
#include "app/workspace/model/diary_record.h"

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

  // What the open tab has loaded; never saved and never compared.
  // Years that hold records, newest first.
  std::optional<std::vector<int>> years;
  std::optional<DiaryPage> records;
  bool loadingYears = false;
  bool loadingRecords = false;
  std::optional<QString> yearsError;
  std::optional<QString> recordsError;
  std::int64_t yearsGeneration = 0;
  std::int64_t recordsGeneration = 0;
  // Moves on with every fresh (not continued) records load, so the panel can
  // tell a new list from a longer one.
  std::int64_t recordPageGeneration = 0;

  // None when the grain is unknown; every other member falls back. Never throws.
  [[nodiscard]] static std::optional<DiaryPeriodTab> tryFromJson(const Json& value);
  [[nodiscard]] Json toJson() const;
  // None while the period is incomplete; a week ends on its Sunday or on the
  // last day of the tab's month, whichever comes first.
  [[nodiscard]] std::optional<Range> range() const;

  // The chosen period in words, asked for only while range() is defined:
  // "2024년", "2024년 5월", "2024-05-06 ~ 2024-05-12".
  [[nodiscard]] QString selectionLabel() const;

  [[nodiscard]] static Json emptyFilters();

  // The saved members only.
  friend bool operator==(const DiaryPeriodTab& a, const DiaryPeriodTab& b) {
    return a.grain == b.grain && a.filters == b.filters && a.search == b.search && a.contextLabels == b.contextLabels &&
           a.year == b.year && a.month == b.month && a.weekStart == b.weekStart && a.listOffset == b.listOffset &&
           a.recordOffset == b.recordOffset;
  }
};
