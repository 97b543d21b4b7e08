#pragma once

#include <cstdint>
#include <optional>

#include <QString>

#include "app/common/json.h"
#include "app/workspace/model/diary_navigation_target.h"
#include "app/workspace/model/diary_record.h"

// The sources a record version cites: its "evidence" elements and its links
// whose relation is "origin" or "attachment". Pure functions over the raw maps;
// none of them throws, whatever the maps hold.
namespace record_sources {

// Where a cited source leads.
struct SourceNavigation {
  // The source names a line range (any of its four range members).
  bool hasRange = false;
  // The source read as a target with its range; none when a member is invalid.
  std::optional<DiaryNavigationTarget> rangeTarget;
  // A range was named but cannot be shown, so the source opens whole.
  bool rangeUnsupported = false;
  // What opening the source opens; none without a positive pinned revision.
  std::optional<DiaryNavigationTarget> target;
};

// File sources stay shut while file features are suspended.
[[nodiscard]] bool isSuspended(const Json& source);
[[nodiscard]] SourceNavigation sourceNavigation(const Json& source, bool isEvidence = true);

// The record's one stored freshness entry for the source; none when no entry or
// several match.
[[nodiscard]] std::optional<Json> initialSourceFreshness(const DiaryRecord& record, const Json& source);
// Imported evidence whose version at the time could not be verified.
[[nodiscard]] bool unverifiedHistoricalSource(const DiaryRecord& record, std::optional<std::int64_t> ordinal);
// "unavailable", the stored entry's "status", or "" when nothing is stored.
[[nodiscard]] QString initialSourceStatus(const DiaryRecord& record, const Json& source,
                                          std::optional<std::int64_t> ordinal);

// Lowercase hex SHA-256 of the cited representation; none when the
// representation of this unit cannot be digested.
[[nodiscard]] std::optional<QString> sourceDigest(const DiaryRecord& record, const QString& representation);
[[nodiscard]] QString comparisonText(const DiaryRecord& record, const QString& representation);
// The one hunk between two texts, or "인용 표현의 텍스트 변경 없음" when equal.
[[nodiscard]] QString lineDifference(const QString& pinned, const QString& current);

// "searchIndex" says the record's own revision is indexed.
[[nodiscard]] bool searchIndexCurrent(const DiaryRecord& record);

}  // namespace record_sources
