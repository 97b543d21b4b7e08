// Opening records into tabs, the history, the tab order, and saving and
// restoring the navigation state.
#include <QSet>

#include "app/common/lenient_json.h"
#include "app/workspace/model/diary_explorer_snapshot.h"
#include "app/workspace/state/diary_workspace_state.h"

using namespace diary_workspace;
using namespace diary_labels;

namespace {

// The callback runs inside a task of its own, so that a callback that throws
// before it returns its task still fails the save instead of the caller.
QCoro::Task<void> handOver(std::function<QCoro::Task<void>(Json)> callback, Json navigation) {
  auto task = callback(std::move(navigation));
  co_await std::move(task);
}

}  // namespace

// Validates the target, then changes tabs, selection and history together before notifyChanged(),
// so listeners never see a selected target without its tab. Saving the navigation and reading the
// record follow as detached tasks, so the call returns without waiting for either.
void DiaryWorkspaceState::openTarget(const DiaryNavigationTarget& target, bool addHistory) {
  if (target.unit() == u"asset") {
    showNotice(kFilesSuspended);
    return;
  }
  // An unknown unit is dropped here without a message, before the drawer closes or a generation
  // moves.
  if (!target.isImported() && !DiaryNavigationTarget::isRecordUnit(target.unit())) {
    return;
  }
  emit drawerCloseRequested();
  // Must be taken before selectedTab is overwritten: it decides whether the old record is dropped,
  // a transition runs, and the reader loads afresh or reloads in place.
  const bool differs = selectedTab != target;
  // A refreshCurrent() still waiting for its page finds a newer generation and discards its
  // result.
  ++contentGeneration;
  if (std::find(openTabs.begin(), openTabs.end(), target) == openTabs.end()) {
    openTabs.push_back(target);
  }
  syncTabOrder();
  selectedTab = target;
  if (differs) {
    openRecord.reset();
  }
  if (addHistory) {
    visit(target);
  }
  notifyChanged();
  if (differs) {
    // The flag lasts beyond this first animation, so finishContentChange() asks for one more
    // transition when content has arrived.
    contentChangePending = true;
    animateContentChange();
  }
  emit readerFocusRequested();
  startTask(persistNavigationQuietly());
  // The record in view opened again, as after a save, stays in view and is
  // read again in place: the reader keeps its place, page and open sections.
  startTask(differs ? loadReader(target) : reloadReader(target));
}

// Works like a browser history: visiting a target from the middle discards what lay ahead. With
// [A, B, C] at index 0, visiting D leaves [A, D] at index 1.
void DiaryWorkspaceState::visit(const DiaryNavigationTarget& target) {
  const auto size = static_cast<std::int64_t>(history.size());
  if (historyIndex >= 0 && historyIndex < size - 1) {
    history.erase(history.begin() + historyIndex + 1, history.end());
  }
  // Compared only after the forward part is cut: with [A, B, C] at index 1, visiting B drops C and
  // keeps [A, B] at index 1 instead of adding a second B.
  if (!history.empty() && history.back() == target) {
    historyIndex = static_cast<std::int64_t>(history.size()) - 1;
    return;
  }
  history.push_back(target);
  // One push exceeds the limit by at most one when the history was within it, so dropping the
  // oldest entry is enough. The index is set afterwards because the erase shifts the positions.
  if (history.size() > static_cast<std::size_t>(diary_navigation::kMaxHistory)) {
    history.erase(history.begin());
  }
  historyIndex = static_cast<std::int64_t>(history.size()) - 1;
}

// Brings tabOrder in line with the open tabs while keeping the existing arrangement. With tabOrder
// [b, x, a] and live keys [a, b, c] the result is [b, a, c]: closed x goes, new c joins the end.
// Run it after a change to horizonTabs, the open periods or openTabs.
void DiaryWorkspaceState::syncTabOrder() {
  QStringList live;
  for (const DiaryHorizon tab : horizonTabs) {
    live << horizonKey(tab);
  }
  for (const DiaryPeriodGrain grain : periods_.openGrains()) {
    live << diary_period_grain::tabKey(grain);
  }
  for (const DiaryNavigationTarget& target : openTabs) {
    live << targetTabKey(target);
  }
  // Sets, not lists, answer which keys are live and which are placed: the
  // order is synchronised on every change of the open tabs.
  const QSet<QString> liveKeys(live.cbegin(), live.cend());
  QSet<QString> placed;
  QStringList order;
  for (const QString& key : tabOrder) {
    if (liveKeys.contains(key) && !placed.contains(key)) {
      placed.insert(key);
      order << key;
    }
  }
  for (const QString& key : live) {
    if (!placed.contains(key)) {
      placed.insert(key);
      order << key;
    }
  }
  tabOrder = order;
}

QString DiaryWorkspaceState::targetTabKey(const DiaryNavigationTarget& target) {
  return QString::fromStdString(json::compact(target.toJson()));
}

QString DiaryWorkspaceState::horizonKey(DiaryHorizon value) {
  return QStringLiteral("diary-horizon-") + diary_horizon::name(value);
}

// Copies the whole navigation state into JSON before anything can suspend, so later edits don't
// leak into a save under way. The metadata goes beside the state under its own key, where
// metadataOf() looks for it. With no callback the save counts as completed.
std::shared_ptr<NavigationSave> DiaryWorkspaceState::persistNavigation() {
  DiaryNavigationState state;
  state.openTabs = openTabs;
  state.selectedTab = selectedTab;
  state.favorites = favorites;
  state.history = history;
  state.historyIndex = historyIndex;
  state.serverDrafts = drafts_.gatherStored();
  state.readerPreferences = readerPreferences;
  state.basisDate = basisDate;
  state.explorer = explorerSnapshot();
  Json navigation = state.toJson();
  if (workspaceMetadata) {
    navigation["workspaceMetadata"] = workspaceMetadata->toJson();
  }
  if (!parameters_.onNavigationChanged) {
    pendingNavigationSave = NavigationSave::completed();
  } else {
    pendingNavigationSave = NavigationSave::start(handOver(parameters_.onNavigationChanged, std::move(navigation)));
  }
  return pendingNavigationSave;
}

// Saves and reports a failure only while the same scope is still attached; a failed save from a
// previous account must not raise an error in the new one.
QCoro::Task<void> DiaryWorkspaceState::persistNavigationQuietly() {
  QPointer<DiaryWorkspaceState> self(this);
  const std::int64_t generation = scopeGeneration;
  // Held locally because a later save replaces pendingNavigationSave while this one is still
  // awaited.
  const std::shared_ptr<NavigationSave> save = persistNavigation();
  const bool saved = co_await save->succeeded();
  if (!saved && self && self->attached() && self->scopeGeneration == generation) {
    self->showError(kNavigationSaveFailed);
  }
}

void DiaryWorkspaceState::applyNavigationState(const DiaryNavigationState& state,
                                               std::optional<std::vector<DiaryServerDraft>> drafts) {
  openTabs = state.openTabs;
  selectedTab = state.selectedTab;
  // A selection missing from the saved tabs gets a tab, keeping the rule that the selected target
  // is among openTabs.
  if (selectedTab && std::find(openTabs.begin(), openTabs.end(), *selectedTab) == openTabs.end()) {
    openTabs.push_back(*selectedTab);
  }
  favorites = state.favorites;
  history = state.history;
  historyIndex = state.historyIndex;
  // Drafts passed in win over those in the state; update() uses this to keep the drafts it already
  // holds.
  drafts_.setStored(drafts ? std::move(*drafts) : state.serverDrafts);
  readerPreferences = state.readerPreferences;
  basisDate = state.basisDate;
  contentLoading = false;
  restoreExplorer(state.explorer);
  // Comes last because it needs the restored record tabs, horizons, periods and saved order, and
  // removes saved keys whose tabs are gone.
  syncTabOrder();
}

// The counterpart of explorerSnapshot(): a field added to one needs adding to the other, or it is
// lost on restore. matchesCurrentNavigation() compares that same snapshot.
void DiaryWorkspaceState::restoreExplorer(const Json& value) {
  const DiaryExplorerSnapshot snapshot = DiaryExplorerSnapshot::fromJson(value);
  collection = snapshot.collection;
  filters = snapshot.filters;
  facetsByAxis = snapshot.facetsByAxis;
  targetSort = snapshot.targetSort;
  search = snapshot.search;
  searchText = snapshot.search;
  periods_.restore(snapshot);
  horizon = snapshot.horizon;
  horizonTabs = snapshot.horizonTabs;
  tabOrder = snapshot.tabOrder;
  screen = snapshot.screen;
}

Json DiaryWorkspaceState::explorerSnapshot() const {
  DiaryExplorerSnapshot snapshot;
  snapshot.collection = collection;
  snapshot.filters = filters;
  snapshot.facetsByAxis = facetsByAxis;
  snapshot.targetSort = targetSort;
  snapshot.search = search;
  snapshot.screen = screen;
  snapshot.horizon = horizon;
  snapshot.horizonTabs = horizonTabs;
  snapshot.tabOrder = tabOrder;
  periods_.save(snapshot);
  return snapshot.toJson();
}

std::vector<DiaryFacet> DiaryWorkspaceState::activeFilters() const {
  DiaryExplorerSnapshot snapshot;
  snapshot.filters = filters;
  snapshot.facetsByAxis = facetsByAxis;
  return snapshot.activeFilters();
}

// Lets update() ignore navigation equal to what is already held. Tabs and history must agree in
// order; favourites are compared by size and membership, so their order doesn't matter.
bool DiaryWorkspaceState::matchesCurrentNavigation(const DiaryNavigationState& state) const {
  if (openTabs != state.openTabs || selectedTab != state.selectedTab) {
    return false;
  }
  if (favorites.size() != state.favorites.size()) {
    return false;
  }
  for (const DiaryNavigationTarget& target : state.favorites) {
    if (!favorites.contains(target)) {
      return false;
    }
  }
  if (history != state.history || historyIndex != state.historyIndex) {
    return false;
  }
  if (readerPreferences != state.readerPreferences || basisDate != state.basisDate) {
    return false;
  }
  return json::compact(explorerSnapshot()) == json::compact(lenient::jsonMap(state.explorer));
}

// The generation comes from when the calling editor opened, so a dialog left over from an earlier
// scope cannot change the present preferences.
void DiaryWorkspaceState::setDocumentFontSize(std::int64_t generation, double size) {
  if (!attached_ || generation != scopeGeneration) {
    return;
  }
  // A size that is not a number never equals the current one.
  if (size == readerPreferences.fontSize()) {
    return;
  }
  ReaderPreferencesChanges changes;
  changes.fontSize = size;
  readerPreferences = readerPreferences.copyWith(changes);
  notifyChanged();
  startTask(persistNavigationQuietly());
}

// Awaits the save, unlike setDocumentFontSize(), so the caller's task ends once the save has
// settled.
QCoro::Task<void> DiaryWorkspaceState::applyReaderPreferences(std::int64_t generation, ReaderPreferences preferences) {
  if (!attached_ || generation != scopeGeneration) {
    co_return;
  }
  readerPreferences = preferences;
  notifyChanged();
  co_await persistNavigationQuietly();
}
