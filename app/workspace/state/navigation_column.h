#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "app/workspace/model/diary_enums.h"
#include "app/workspace/model/diary_index.h"
#include "app/workspace/model/diary_navigation_target.h"
#include "app/workspace/model/diary_record.h"

// What the navigation column shows, decided without widgets: the column
// itself only lays these out and forwards taps to the workspace.
namespace navigation_column {

// "다이어리" or "위키": the heading, title button, "more" and empty state name.
[[nodiscard]] QString collectionName(DiaryScreen collection);

// The record list panel shows the first of these that holds.
enum class ListFace { loading, error, waiting, empty, list };
[[nodiscard]] ListFace listFace(bool loading, const std::optional<QString>& error,
                                const std::optional<DiaryPage>& page);

// The empty state's line and its actions, in order.
enum class EmptyAction { clearSearch, clearFilters, create, createSchedule, import, tutorial };
[[nodiscard]] QString emptyText(bool hasSearch, bool hasFilters);
[[nodiscard]] std::vector<EmptyAction> emptyActions(DiaryScreen collection, bool hasSearch, bool hasFilters);

// An active filter's chip: "관계: 김서연", keyed by axis and facet id.
[[nodiscard]] QString filterChipText(const DiaryFacet& facet);
[[nodiscard]] QString filterChipKey(const DiaryFacet& facet);

// "서버 초안 3개"; none at 0.
[[nodiscard]] std::optional<QString> draftCaption(std::size_t count);

// The search scope note of a page's "searchScope".
struct SearchCoverage {
  // No page, or an empty scope: only "검색 범위 확인 중…".
  bool checking = true;
  // "첨부 N개 내용 검색 불가 · 파일명만 검색", shown above 0.
  std::int64_t unavailableExtractions = 0;
  // "검색 범위 제한": the index is not "ready".
  bool limited = false;
  // The searched fields by their labels, joined by " · ".
  QString fields;
};
[[nodiscard]] SearchCoverage searchCoverage(const std::optional<DiaryPage>& page);
[[nodiscard]] QString unavailableExtractionsText(std::int64_t count);

// One record tile of the list.
struct RecordTile {
  // None when the vault's item names no record that can be opened.
  std::optional<DiaryNavigationTarget> target;
  bool unavailable = false;
  QString title;
  // Empty: no subtitle.
  QString subtitle;
  // 0 for no limit.
  int subtitleLines = 1;
  // "link_off", "article", "event_note", "calendar_month", "file" or "description".
  QString icon;
};
[[nodiscard]] RecordTile recordTile(const DiaryPreview& preview);

}  // namespace navigation_column
