/*
 * Reads the explorer's saved state from JSON and writes it back. Reading starts from a default
 * snapshot and replaces only what the saved value gives in usable form, so one bad entry does not
 * cost the rest. The order of reading matters: the period tabs decide which tabs can be open, the
 * open tabs which can be selected, and the selection whether the period screen can be shown.
 */
#include "app/workspace/model/diary_explorer_snapshot.h"

#include <algorithm>
#include <utility>

#include <QSet>

#include "app/common/lenient_json.h"

namespace {

// The facet of one saved filter entry, or none when its axis or id is unusable.
std::optional<DiaryFacet> savedFilter(const Json& value) {
  const Json& object = lenient::jsonMap(value);
  const auto axisName = lenient::text(lenient::member(object, "axis"));
  const auto axis = axisName ? diary_axis::fromName(*axisName) : std::nullopt;
  const auto id = lenient::nonEmptyString(object, "id");
  if (!axis || !id) {
    return std::nullopt;
  }
  DiaryFacet facet;
  facet.axis = *axis;
  facet.id = *id;
  facet.kind = lenient::string(object, "kind");
  // Without a saved label the id stands in, so the facet still has something to show.
  facet.label = lenient::string(object, "label", *id);
  facet.role = lenient::nonEmptyString(object, "role");
  return facet;
}

// Searches the whole list each time, which is cheap for the horizons and grains it is used on:
// each has three values.
template <typename T>
void addOnce(std::vector<T>& list, T value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) {
    list.push_back(value);
  }
}

}  // namespace

// The sorts a snapshot accepts; fromJson keeps the default for any other text.
const QStringList& DiaryExplorerSnapshot::targetSorts() {
  static const QStringList sorts = {QStringLiteral("importance_mentions"), QStringLiteral("record_count"),
                                    QStringLiteral("recent_activity")};
  return sorts;
}

DiaryExplorerSnapshot DiaryExplorerSnapshot::fromJson(const Json& value) {
  const Json& object = lenient::jsonMap(value);
  DiaryExplorerSnapshot snapshot;

  if (lenient::string(object, "collection") == u"wiki") {
    snapshot.collection = DiaryScreen::wiki;
  }

  for (const Json& element : lenient::jsonList(lenient::member(object, "filters"))) {
    if (const auto facet = savedFilter(element)) {
      // Both members must be filled: activeFilters lists a facet only when it is the one held for
      // its axis and `filters` contains it too.
      snapshot.filters = snapshot.filters.withFacet(*facet);
      snapshot.facetsByAxis.set(facet->axis, *facet);
    }
  }

  const QString targetSort = lenient::string(object, "targetSort");
  if (targetSorts().contains(targetSort)) {
    snapshot.targetSort = targetSort;
  }
  snapshot.search = lenient::string(object, "search");

  for (const Json& element : lenient::jsonList(lenient::member(object, "periodTabs"))) {
    if (auto tab = DiaryPeriodTab::tryFromJson(element)) {
      // Taken out before the move: the order in which arguments are evaluated is not fixed, so the
      // grain must not be read from a tab that may already be moved from.
      const DiaryPeriodGrain grain = tab->grain;
      snapshot.periodTabs.set(grain, std::move(*tab));
    }
  }
  for (const QString& name : lenient::strings(lenient::member(object, "openPeriodTabs"))) {
    const auto grain = diary_period_grain::fromName(name);
    // A tab opens only if its saved state was read above. With a saved week tab alone, "week",
    // "year", "week" opens just the week.
    if (grain && snapshot.periodTabs.contains(*grain)) {
      addOnce(snapshot.openPeriodTabs, *grain);
    }
  }
  const QString selectedPeriod = lenient::string(object, "selectedPeriod");
  // Searched among the open tabs rather than all grains, so that a closed or unknown period is
  // never selected.
  for (const DiaryPeriodGrain grain : snapshot.openPeriodTabs) {
    if (diary_period_grain::name(grain) == selectedPeriod) {
      snapshot.selectedPeriod = grain;
      break;
    }
  }

  if (const auto horizon = diary_horizon::fromName(lenient::string(object, "horizon"))) {
    snapshot.horizon = *horizon;
  }
  // A missing or malformed list keeps the default tabs, while an empty array is a real choice and
  // leaves none. "past", "x", "past" gives one past tab.
  if (const Json& horizonTabs = lenient::member(object, "horizonTabs"); horizonTabs.is_array()) {
    snapshot.horizonTabs.clear();
    for (const QString& name : lenient::strings(horizonTabs)) {
      if (const auto horizon = diary_horizon::fromName(name)) {
        addOnce(snapshot.horizonTabs, *horizon);
      }
    }
  }
  // A saved order can be long: repeats are found in a set, not in the list.
  const QStringList savedOrder = lenient::strings(lenient::member(object, "tabOrder"));
  QSet<QString> savedKeys;
  savedKeys.reserve(savedOrder.size());
  // The first place of a key counts: "b", "a", "b" gives "b", "a". The keys are not checked
  // against known tabs.
  for (const QString& key : savedOrder) {
    if (!savedKeys.contains(key)) {
      savedKeys.insert(key);
      snapshot.tabOrder.append(key);
    }
  }

  const auto screen = diary_screen::fromName(lenient::string(object, "screen"));
  snapshot.screen = screen.value_or(DiaryScreen::indexView);
  // The period screen needs a selected period to show, so without one the index opens instead.
  // This has to come after the selection is read.
  if (snapshot.screen == DiaryScreen::period && !snapshot.selectedPeriod) {
    snapshot.screen = DiaryScreen::indexView;
  }
  return snapshot;
}

Json DiaryExplorerSnapshot::toJson() const {
  Json filterList = Json::array();
  // Only active filters are saved; a facet remembered for an axis but no longer in `filters` is
  // left out.
  for (const DiaryFacet& facet : activeFilters()) {
    Json entry = Json::object();
    entry["axis"] = lenient::fromQString(diary_axis::name(facet.axis));
    entry["id"] = lenient::fromQString(facet.id);
    entry["kind"] = lenient::fromQString(facet.kind);
    entry["label"] = lenient::fromQString(facet.label);
    if (facet.role) {
      entry["role"] = lenient::fromQString(*facet.role);
    }
    filterList.push_back(std::move(entry));
  }
  Json horizons = Json::array();
  for (const DiaryHorizon horizon : horizonTabs) {
    horizons.push_back(lenient::fromQString(diary_horizon::name(horizon)));
  }
  Json order = Json::array();
  for (const QString& key : tabOrder) {
    order.push_back(lenient::fromQString(key));
  }
  Json openPeriods = Json::array();
  for (const DiaryPeriodGrain grain : openPeriodTabs) {
    openPeriods.push_back(lenient::fromQString(diary_period_grain::name(grain)));
  }
  Json tabs = Json::array();
  // Saves closed tabs too, since openPeriodTabs alone says which are open; a closed tab keeps its
  // state this way.
  for (const auto& [grain, tab] : periodTabs) {
    tabs.push_back(tab.toJson());
  }

  Json object = Json::object();
  object["collection"] = collection == DiaryScreen::wiki ? "wiki" : "diary";
  object["filters"] = std::move(filterList);
  object["targetSort"] = lenient::fromQString(targetSort);
  object["search"] = lenient::fromQString(search);
  object["screen"] = lenient::fromQString(diary_screen::name(screen));
  object["horizon"] = lenient::fromQString(diary_horizon::name(horizon));
  object["horizonTabs"] = std::move(horizons);
  object["tabOrder"] = std::move(order);
  object["openPeriodTabs"] = std::move(openPeriods);
  // Left out when nothing is selected, and fromJson then selects nothing, as no grain has that
  // name.
  if (selectedPeriod) {
    object["selectedPeriod"] = lenient::fromQString(diary_period_grain::name(*selectedPeriod));
  }
  object["periodTabs"] = std::move(tabs);
  return object;
}

// The facets come from facetsByAxis, which holds the kind, label and role to save, and `filters`
// decides which of them still apply. The result has at most one facet for each axis, in the order
// of facetsByAxis.
std::vector<DiaryFacet> DiaryExplorerSnapshot::activeFilters() const {
  std::vector<DiaryFacet> active;
  for (const auto& [axis, facet] : facetsByAxis) {
    if (filters.contains(facet)) {
      active.push_back(facet);
    }
  }
  return active;
}
