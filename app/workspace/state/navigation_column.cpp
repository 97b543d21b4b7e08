/*
 * Turns pages, facets and previews into Korean texts, icon names and action lists, using free
 * functions that keep no state between calls. listFace chooses the panel; for an empty one,
 * emptyText and emptyActions test search before filters in the same order, so the line and its
 * buttons agree. recordTile settles the target first, then availability, because title, subtitle
 * and icon all depend on it.
 */
#include "app/workspace/state/navigation_column.h"

#include "app/common/errors.h"
#include "app/common/lenient_json.h"
#include "app/workspace/model/diary_labels.h"

namespace navigation_column {

namespace {

// The chips use their own axis words: the time axis reads "시간" here.
QString axisWord(DiaryAxis axis) { return axis == DiaryAxis::time ? QStringLiteral("시간") : diary_axis::label(axis); }

}  // namespace

QString collectionName(DiaryScreen collection) {
  return collection == DiaryScreen::wiki ? QStringLiteral("위키") : QStringLiteral("다이어리");
}

ListFace listFace(bool loading, const std::optional<QString>& error, const std::optional<DiaryPage>& page) {
  // Loading wins over an error or page left from before, and an error wins over a page.
  if (loading) {
    return ListFace::loading;
  }
  if (error) {
    return ListFace::error;
  }
  if (!page) {
    return ListFace::waiting;
  }
  // A page without items but with a next cursor still counts as a list, since later pages may hold
  // records.
  if (page->items.empty() && !page->nextCursor) {
    return ListFace::empty;
  }
  return ListFace::list;
}

QString emptyText(bool hasSearch, bool hasFilters) {
  if (hasSearch) {
    return QStringLiteral("검색 결과가 없습니다.");
  }
  if (hasFilters) {
    return QStringLiteral("선택한 필터에 맞는 기록이 없습니다.");
  }
  return QStringLiteral("아직 기록이 없습니다.");
}

std::vector<EmptyAction> emptyActions(DiaryScreen collection, bool hasSearch, bool hasFilters) {
  // With both a search and filters active, only clearing the search is offered; the filters get
  // their turn if the result is still empty.
  if (hasSearch) {
    return {EmptyAction::clearSearch};
  }
  if (hasFilters) {
    return {EmptyAction::clearFilters};
  }
  std::vector<EmptyAction> actions{EmptyAction::create};
  // The wiki gets create, import and tutorial; other collections also get createSchedule, in
  // second place.
  if (collection != DiaryScreen::wiki) {
    actions.push_back(EmptyAction::createSchedule);
  }
  actions.push_back(EmptyAction::import);
  actions.push_back(EmptyAction::tutorial);
  return actions;
}

QString filterChipText(const DiaryFacet& facet) { return axisWord(facet.axis) + QStringLiteral(": ") + facet.label; }

// Built from the axis name and facet id, not the shown words, so two facets with equal labels but
// different ids keep separate keys.
QString filterChipKey(const DiaryFacet& facet) {
  return QStringLiteral("diary-active-filter-") + diary_axis::name(facet.axis) + u'-' + facet.id;
}

std::optional<QString> draftCaption(std::size_t count) {
  if (count == 0) {
    return std::nullopt;
  }
  return QStringLiteral("서버 초안 ") + QString::number(count) + QStringLiteral("개");
}

SearchCoverage searchCoverage(const std::optional<DiaryPage>& page) {
  SearchCoverage coverage;
  if (!page) {
    return coverage;
  }
  const Json& scope = lenient::jsonMap(page->searchScope);
  if (scope.empty()) {
    return coverage;
  }
  coverage.checking = false;
  coverage.unavailableExtractions = lenient::integer(lenient::member(scope, "unavailableExtractionCount")).value_or(0);
  // Anything but "ready" counts as limited, including a scope that has no status.
  coverage.limited = lenient::string(scope, "status") != u"ready";
  QStringList fields;
  for (const QString& field : lenient::strings(lenient::member(scope, "fields"))) {
    fields << diary_labels::searchFieldLabel(field);
  }
  coverage.fields = fields.join(QStringLiteral(" · "));
  return coverage;
}

QString unavailableExtractionsText(std::int64_t count) {
  return QStringLiteral("첨부 ") + QString::number(count) + QStringLiteral("개 내용 검색 불가 · 파일명만 검색");
}

RecordTile recordTile(const DiaryPreview& preview) {
  RecordTile tile;
  tile.target = preview.target;
  // The preview's own target is preferred; one is built from unit, id and revision only when it is
  // absent.
  if (!tile.target) {
    try {
      tile.target = DiaryNavigationTarget(preview.unit, preview.id, {.revision = preview.revision});
    } catch (const ArgumentError&) {
      // An item of an unknown unit or without an id is listed but opens nothing.
    }
  }
  // Either source can mark the tile unavailable: the target or the preview itself.
  tile.unavailable =
      (tile.target && tile.target->unavailableReason().has_value()) || preview.unavailableReason.has_value();
  tile.title = preview.title;
  // A title equal to the id counts as missing: id "r1" with title "r1" shows the unit's label, or
  // the broken link text when unavailable.
  if (tile.title.isEmpty() || tile.title == preview.id) {
    tile.title =
        tile.unavailable ? QStringLiteral("불러올 수 없는 가져온 링크") : diary_labels::unitLabel(preview.unit);
  }
  if (tile.unavailable) {
    tile.subtitle = preview.unavailableReason.value_or(QStringLiteral("가져온 링크를 열 수 없습니다."));
    tile.subtitleLines = 0;
    tile.icon = QStringLiteral("link_off");
    return tile;
  }
  tile.subtitle = diary_labels::previewDescription(preview);
  // Records found through search matches get three lines, others one.
  tile.subtitleLines = lenient::jsonList(preview.searchMatches).empty() ? 1 : 3;
  tile.icon = diary_labels::unitIcon(preview.unit);
  return tile;
}

}  // namespace navigation_column
