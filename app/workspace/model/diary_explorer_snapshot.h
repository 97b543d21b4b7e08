#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "app/common/json.h"
#include "app/workspace/model/diary_enums.h"
#include "app/workspace/model/diary_index.h"
#include "app/workspace/model/diary_period_tab.h"
#include "app/workspace/model/insertion_ordered.h"

// The explorer's choices as the navigation state saves them (its "explorer"
// member). Reading never fails: unknown names, wrong types and invalid period
// tabs fall back to the defaults below. The tab order is read as stored; the
// workspace reconciles it with the open tabs.
struct DiaryExplorerSnapshot {
  // The sorts of facet targets on the dashboard.
  [[nodiscard]] static const QStringList& targetSorts();

  // diary or wiki.
  DiaryScreen collection = DiaryScreen::diary;
  DiaryFilters filters;
  // The last facet chosen on each axis: the labels of the filters.
  InsertionOrderedMap<DiaryAxis, DiaryFacet> facetsByAxis;
  QString targetSort = QStringLiteral("importance_mentions");
  QString search;
  DiaryScreen screen = DiaryScreen::indexView;
  DiaryHorizon horizon = DiaryHorizon::current;
  std::vector<DiaryHorizon> horizonTabs = {DiaryHorizon::past, DiaryHorizon::current, DiaryHorizon::future};
  QStringList tabOrder;
  // Only grains that have a tab in periodTabs.
  std::vector<DiaryPeriodGrain> openPeriodTabs;
  // One of openPeriodTabs, or none.
  std::optional<DiaryPeriodGrain> selectedPeriod;
  InsertionOrderedMap<DiaryPeriodGrain, DiaryPeriodTab> periodTabs;

  [[nodiscard]] static DiaryExplorerSnapshot fromJson(const Json& value);
  // "collection", "filters", "targetSort", "search", "screen", "horizon",
  // "horizonTabs", "tabOrder", "openPeriodTabs", "selectedPeriod" (when set),
  // "periodTabs".
  [[nodiscard]] Json toJson() const;
  // The facets of facetsByAxis, in order, that the filters contain.
  [[nodiscard]] std::vector<DiaryFacet> activeFilters() const;
};
