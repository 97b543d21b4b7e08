// The document tabs, the history steps, the shortcuts, the screen switch and
// the explorer's collection, search and filter actions.
#include <algorithm>

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QScopeGuard>

#include "app/common/unicode_text.h"
#include "app/workspace/model/diary_labels.h"
#include "app/workspace/state/diary_workspace_state.h"

using namespace diary_workspace;
using namespace diary_labels;

namespace {

// Gives the icon name for a horizon tab; the return after the switch covers a value outside the
// enumerators.
QString horizonIcon(DiaryHorizon horizon) {
  switch (horizon) {
    case DiaryHorizon::past:
      return QStringLiteral("history");
    case DiaryHorizon::current:
      return QStringLiteral("adjust");
    case DiaryHorizon::future:
      return QStringLiteral("trending_up");
  }
  return QString();
}

// The imported check comes first, so an imported target shows the broken link whatever its unit
// is.
QString recordIcon(const DiaryNavigationTarget& target) {
  if (target.isImported()) {
    return QStringLiteral("link_off");
  }
  return unitIcon(target.unit());
}

template <typename T>
bool holds(const std::vector<T>& list, const T& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// Builds two lookup tables, one of horizon and period tabs and one of record targets, then walks
// tabOrder and emits an item for each key found in either. tabOrder alone decides the order of the
// strip, and a key found in both tables shows as the horizon or period tab.
std::vector<DiaryTabItem> DiaryWorkspaceState::workspaceTabItems() const {
  // Each open tab's key is made once: the strip is rebuilt on every change
  // of the state, with as many tabs open as the user keeps.
  QHash<QString, DiaryTabItem> fixed;
  for (const DiaryHorizon tab : horizonTabs) {
    const QString key = horizonKey(tab);
    fixed.insert(key, {key, horizonLabel(tab), horizonIcon(tab)});
  }
  for (const DiaryPeriodGrain grain : periods_.openGrains()) {
    const QString key = diary_period_grain::tabKey(grain);
    // If a horizon tab already holds the key, its item stays.
    if (!fixed.contains(key)) {
      fixed.insert(
          key, {key, diary_period_grain::label(grain), QStringLiteral("period_") + diary_period_grain::name(grain)});
    }
  }
  // The first open record target of each key; asset tabs never show.
  QHash<QString, const DiaryNavigationTarget*> records;
  // The table holds pointers into openTabs, which stay valid because this const method never
  // changes that vector.
  records.reserve(static_cast<qsizetype>(openTabs.size()));
  for (const DiaryNavigationTarget& target : openTabs) {
    if (target.unit() == u"asset") {
      continue;
    }
    const QString key = targetTabKey(target);
    if (!records.contains(key)) {
      records.insert(key, &target);
    }
  }
  std::vector<DiaryTabItem> items;
  items.reserve(static_cast<std::size_t>(tabOrder.size()));
  for (const QString& key : tabOrder) {
    if (const auto found = fixed.constFind(key); found != fixed.constEnd()) {
      items.push_back(*found);
      continue;
    }
    const auto record = records.constFind(key);
    // tabOrder may name a key without a tab to show, such as that of an asset target; it is
    // skipped and keeps its slot in tabOrder.
    if (record == records.constEnd()) {
      continue;
    }
    const DiaryNavigationTarget& target = **record;
    QString title;
    // A known title wins. Until there is one, an imported link gets a fixed text and other records
    // get the label of their unit.
    if (const auto found = targetTitles.find(target); found != targetTitles.end()) {
      title = found->second;
    } else if (target.isImported()) {
      title = QStringLiteral("가져온 링크 · 확인 필요");
    } else {
      title = diary_labels::unitLabel(target.unit());
    }
    items.push_back({key, title, recordIcon(target)});
  }
  return items;
}

// A selected record takes precedence over the screen beneath it. Screens without a tab of their
// own, such as favorites or the collections, give none. The key is not checked against the strip,
// so it can name a horizon whose tab is closed.
std::optional<QString> DiaryWorkspaceState::activeWorkspaceTabKey() const {
  if (selectedTab) {
    return targetTabKey(*selectedTab);
  }
  if (screen == DiaryScreen::indexView) {
    return horizonKey(horizon);
  }
  if (screen == DiaryScreen::period && periods_.selected()) {
    return diary_period_grain::tabKey(*periods_.selected());
  }
  return std::nullopt;
}

// Resolves a key in the order periods, horizons, records and hands over to the method that
// switches to that kind of tab. An unknown key does nothing.
void DiaryWorkspaceState::selectWorkspaceTab(const QString& key) {
  for (const DiaryPeriodGrain grain : periods_.openGrains()) {
    if (diary_period_grain::tabKey(grain) == key) {
      selectPeriodTab(grain);
      return;
    }
  }
  for (const DiaryHorizon tab : horizonTabs) {
    if (horizonKey(tab) == key) {
      selectHorizon(tab);
      return;
    }
  }
  for (const DiaryNavigationTarget& target : openTabs) {
    if (targetTabKey(target) == key) {
      if (selectedTab != target) {
        // openTarget() takes a reference and works on this same state, so it gets a copy that does
        // not depend on the element staying in openTabs.
        const DiaryNavigationTarget chosen = target;
        openTarget(chosen);
      }
      return;
    }
  }
}

// Closes a tab of any kind by key. Record tabs go to closeTab(); horizon and period tabs are
// handled here, and when the closed one was active the tab that takes its place in the strip is
// selected.
void DiaryWorkspaceState::closeWorkspaceTab(const QString& key) {
  std::optional<DiaryPeriodGrain> grain;
  for (const DiaryPeriodGrain open : periods_.openGrains()) {
    if (diary_period_grain::tabKey(open) == key) {
      grain = open;
    }
  }
  std::optional<DiaryHorizon> closedHorizon;
  for (const DiaryHorizon open : horizonTabs) {
    if (horizonKey(open) == key) {
      closedHorizon = open;
    }
  }
  if (!grain && !closedHorizon) {
    for (const DiaryNavigationTarget& target : openTabs) {
      if (targetTabKey(target) == key) {
        const DiaryNavigationTarget closing = target;
        closeTab(closing);
        return;
      }
    }
    return;
  }
  // The active key and the position are read before the removal, because afterwards the strip no
  // longer contains the tab.
  const bool wasActive = activeWorkspaceTabKey() == key;
  std::vector<DiaryTabItem> items = workspaceTabItems();
  std::int64_t position = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].key == key) {
      position = static_cast<std::int64_t>(i);
    }
  }
  if (grain) {
    periods_.close(*grain);
  }
  if (closedHorizon) {
    std::erase(horizonTabs, *closedHorizon);
  }
  syncTabOrder();
  notifyChanged();
  // Closing a tab in the background leaves the content as it is, so only the navigation needs
  // saving.
  if (!wasActive) {
    startTask(persistNavigationQuietly());
    return;
  }
  items = workspaceTabItems();
  if (!items.empty()) {
    // The old position now holds the right-hand neighbour. Closing position 1 of 4 selects the
    // former position 2; closing position 3 of 4 leaves three items, and the clamp to 2 picks the
    // new last one.
    const auto index = std::clamp<std::int64_t>(position, 0, static_cast<std::int64_t>(items.size()) - 1);
    selectWorkspaceTab(items[static_cast<std::size_t>(index)].key);
  } else {
    openScreen(collection);
  }
}

// Closes one record tab. If it was selected, the last remaining non-asset target in openTabs takes
// over; with none left, the screen beneath is shown again, or another tab when that screen's own
// tab is closed.
void DiaryWorkspaceState::closeTab(const DiaryNavigationTarget& target) {
  // The argument may refer to an element of openTabs or to selectedTab, both of which change
  // below, so the rest of the method works on a copy.
  const DiaryNavigationTarget closing = target;
  const bool wasSelected = selectedTab == closing;
  const auto found = std::find(openTabs.begin(), openTabs.end(), closing);
  if (found != openTabs.end()) {
    openTabs.erase(found);
  }
  targetTitles.erase(closing);
  syncTabOrder();
  if (wasSelected) {
    reader_.supersede();
    selectedTab.reset();
    // Asset targets have no tab in the strip, so they are passed over when choosing the next
    // selection.
    for (auto it = openTabs.rbegin(); it != openTabs.rend(); ++it) {
      if (it->unit() != u"asset") {
        selectedTab = *it;
        break;
      }
    }
    openRecord.reset();
  }
  notifyChanged();
  if (wasSelected) {
    contentChangePending = true;
    animateContentChange();
  }
  startTask(persistNavigationQuietly());
  if (!wasSelected) {
    return;
  }
  if (selectedTab) {
    startTask(loadReader(*selectedTab));
    return;
  }
  // The index can only be returned to while the tab of its horizon is open. If it was closed while
  // the record covered it, another tab has to be chosen.
  const bool horizonClosed = !holds(horizonTabs, horizon);
  if (screen == DiaryScreen::period || (screen == DiaryScreen::indexView && horizonClosed)) {
    const std::optional<DiaryPeriodGrain> grain = periods_.selected();
    const std::shared_ptr<DiaryPeriodTab> tab = grain ? periods_.tab(*grain) : nullptr;
    if (tab != nullptr && isActivePeriodTab(tab)) {
      // The period tab loads its own content through ensurePeriodTab() rather than
      // refreshCurrent(), so the loading and pending flags of the general content are cleared
      // here.
      contentLoading = false;
      notifyChanged();
      contentChangePending = false;
      startTask(ensurePeriodTab(tab));
      return;
    }
    const std::vector<DiaryTabItem> items = workspaceTabItems();
    if (!items.empty()) {
      selectWorkspaceTab(items.back().key);
    } else {
      openScreen(collection);
    }
    return;
  }
  startTask(refreshCurrent());
}

// Moves a tab within the visible strip and carries the new order into both tabOrder and openTabs.
// An unknown key or an unchanged position does nothing.
void DiaryWorkspaceState::reorderWorkspaceTab(const QString& key, int index) {
  QStringList keys;
  for (const DiaryTabItem& item : workspaceTabItems()) {
    keys << item.key;
  }
  const qsizetype from = keys.indexOf(key);
  if (from < 0 || from == index) {
    return;
  }
  // The index counts positions after the tab has been taken out: with A, B, C, moving A to 2
  // leaves B, C and then gives B, C, A.
  keys.removeAt(from);
  keys.insert(std::clamp<qsizetype>(index, 0, keys.size()), key);
  const QSet<QString> shown(keys.cbegin(), keys.cend());
  // Only slots holding visible keys are refilled, in the new order, so hidden keys stay where they
  // are. With X hidden, A, X, B, C becomes B, X, C, A in the move above.
  qsizetype next = 0;
  for (QString& entry : tabOrder) {
    if (shown.contains(entry)) {
      entry = keys[next++];
    }
  }
  // The first open target of each key, its key made once.
  QHash<QString, std::size_t> firstOfKey;
  // Walking backwards lets a later insert overwrite an earlier one, so the lowest index remains
  // for targets that share a key.
  for (std::size_t i = openTabs.size(); i-- > 0;) {
    firstOfKey.insert(targetTabKey(openTabs[i]), i);
  }
  std::vector<DiaryNavigationTarget> reordered;
  // openTabs is rebuilt from tabOrder: a target is carried over only if its key is listed there,
  // and only the first of those sharing a key.
  for (const QString& entry : tabOrder) {
    if (const auto found = firstOfKey.constFind(entry); found != firstOfKey.constEnd()) {
      reordered.push_back(openTabs[*found]);
    }
  }
  openTabs = std::move(reordered);
  notifyChanged();
  startTask(persistNavigationQuietly());
}

// Finds where a step through the history would land without moving there. Asset entries are
// skipped: from position 2 with an asset at 1, a step of -1 gives 0. None means there is nothing
// to reach in that direction.
std::optional<std::int64_t> DiaryWorkspaceState::historyDestination(int step) const {
  if (historyIndex < 0) {
    return std::nullopt;
  }
  const auto size = static_cast<std::int64_t>(history.size());
  for (std::int64_t position = historyIndex + step; position >= 0 && position < size; position += step) {
    if (history[static_cast<std::size_t>(position)].unit() != u"asset") {
      return position;
    }
  }
  return std::nullopt;
}

void DiaryWorkspaceState::goHistory(int step) {
  const auto destination = historyDestination(step);
  if (!destination) {
    return;
  }
  historyIndex = *destination;
  notifyChanged();
  const DiaryNavigationTarget target = history[static_cast<std::size_t>(*destination)];
  // Passing false for addHistory keeps the step from being recorded as a new visit, so the entries
  // on the other side of the position remain reachable.
  openTarget(target, false);
}

// Returns false for each press it does not act on, so the caller can tell that it is still
// unhandled. Auto-repeat is ignored, so holding Alt and an arrow moves a single step.
bool DiaryWorkspaceState::handleKeyEvent(const DiaryKeyPress& press, bool blocked) {
  if (!press.isKeyDown || press.isRepeat || blocked) {
    return false;
  }
  // The keys belong to the workspace: on the draft-only, opening and failure
  // faces they would walk a history and open records that nothing shows.
  if (!diaryState || draftOnly()) {
    return false;
  }
  if ((press.control || press.meta) && press.key == Qt::Key_F) {
    // Find works on a loaded entry that is not a tombstone; for other records, or with none
    // loaded, the press stays unhandled.
    if (openRecord && !openRecord->isTombstone() && openRecord->unit() == u"entry") {
      readerCommands->requestFind();
      return true;
    }
    return false;
  }
  if (press.alt && (press.key == Qt::Key_Left || press.key == Qt::Key_Right)) {
    const int step = press.key == Qt::Key_Left ? -1 : 1;
    if (historyDestination(step)) {
      goHistory(step);
      return true;
    }
  }
  return false;
}

void DiaryWorkspaceState::selectHorizon(DiaryHorizon chosen) {
  // With a record open over the index, choosing the same horizon is still a real change, because
  // it leads back to the index.
  if (chosen == horizon && screen == DiaryScreen::indexView && !selectedTab) {
    return;
  }
  reader_.supersede();
  screen = DiaryScreen::indexView;
  selectedTab.reset();
  openRecord.reset();
  horizon = chosen;
  // A horizon whose tab was closed gets it back at the end: past, future becomes past, future,
  // current. syncTabOrder() must run after this to see it.
  if (!holds(horizonTabs, chosen)) {
    horizonTabs.push_back(chosen);
  }
  syncTabOrder();
  notifyChanged();
  contentChangePending = true;
  animateContentChange();
  startTask(persistNavigationQuietly());
  startTask(refreshCurrent());
}

void DiaryWorkspaceState::selectPeriodTab(DiaryPeriodGrain grain) {
  const std::shared_ptr<DiaryPeriodTab> held = periods_.tab(grain);
  // The grain must already be open, which is why openPeriodTab() opens it before calling this.
  // Choosing the active tab again changes nothing.
  if (held == nullptr || !periods_.isOpen(grain) || isActivePeriodTab(held)) {
    return;
  }
  emit drawerCloseRequested();
  // Content loads started for the previous screen count as stale once this generation moves on, so
  // they cannot write over the period screen.
  ++contentGeneration;
  reader_.supersede();
  screen = DiaryScreen::period;
  periods_.select(grain);
  selectedTab.reset();
  openRecord.reset();
  contentLoading = false;
  errorMessage.reset();
  syncTabOrder();
  notifyChanged();
  contentChangePending = false;
  animateContentChange();
  startTask(persistNavigationQuietly());
  // The task shares ownership of the tab, so the object outlives a close that happens while it
  // loads.
  startTask(ensurePeriodTab(held));
}

void DiaryWorkspaceState::openScreen(DiaryScreen chosen) {
  // Emitted before the early return, so choosing the screen already shown still closes the drawer.
  emit drawerCloseRequested();
  // A collection showing overridden records is not the plain collection, so choosing it again goes
  // on and drops the override below.
  if (chosen == screen && !selectedTab && !collectionQueryOverride) {
    return;
  }
  reader_.supersede();
  screen = chosen;
  if (chosen == DiaryScreen::diary || chosen == DiaryScreen::wiki) {
    collection = chosen;
    collectionQueryOverride.reset();
    collectionOverrideLabel.reset();
  }
  if (chosen == DiaryScreen::indexView) {
    // Opening the index this way brings back closed horizon tabs in their default order;
    // selectHorizon() restores just the one chosen.
    horizonTabs = {DiaryHorizon::past, DiaryHorizon::current, DiaryHorizon::future};
    syncTabOrder();
  }
  selectedTab.reset();
  openRecord.reset();
  notifyChanged();
  contentChangePending = true;
  animateContentChange();
  startTask(persistNavigationQuietly());
  startTask(refreshCurrent());
  startTask(refreshNavigation());
  // The keyboard goes with the screen shown, as it does with records shown
  // from the dashboard: the control that led here may have gone with the
  // reader or the screen it stood on.
  emit contentFocusRequested();
}

QString DiaryWorkspaceState::contentTitle() const {
  if (selectedTab) {
    if (selectedTab->isImported()) {
      return QStringLiteral("가져온 링크");
    }
    if (openRecord) {
      return openRecord->title();
    }
    // While the selected record is still loading there is no title to show, so the name of the
    // vault stands in.
    return diaryState ? diaryState->name : QString();
  }
  switch (screen) {
    case DiaryScreen::indexView:
      return QStringLiteral("기록 색인");
    case DiaryScreen::period:
      return (periods_.selected() ? diary_period_grain::label(*periods_.selected()) : QString()) +
             QStringLiteral(" 기록");
    case DiaryScreen::diary:
      return collectionOverrideLabel.value_or(QStringLiteral("다이어리"));
    case DiaryScreen::wiki:
      return collectionOverrideLabel.value_or(QStringLiteral("위키"));
    case DiaryScreen::favorites:
      return QStringLiteral("즐겨찾기");
    case DiaryScreen::history:
      return QStringLiteral("방문 기록");
    case DiaryScreen::needs:
      return QStringLiteral("확인 필요");
  }
  return QString();
}

// Switches the collection of the side list. The main content follows only if it was showing a
// collection, and it reloads only when no record covers it.
void DiaryWorkspaceState::selectCollection(DiaryScreen chosen) {
  if (chosen == collection && !collectionQueryOverride) {
    return;
  }
  // Taken before the fields change, as it describes what was on view when the choice was made.
  const bool collectionShown = !selectedTab && (screen == DiaryScreen::diary || screen == DiaryScreen::wiki);
  collection = chosen;
  collectionQueryOverride.reset();
  collectionOverrideLabel.reset();
  if (screen == DiaryScreen::diary || screen == DiaryScreen::wiki) {
    screen = chosen;
  }
  notifyChanged();
  startTask(persistNavigationQuietly());
  startTask(refreshNavigation());
  if (collectionShown) {
    startTask(refreshCurrent());
  }
}

void DiaryWorkspaceState::submitSearch() {
  // The trimmed text is compared with the search in force, so adding spaces around the same words
  // starts no reload. searchText keeps what was typed.
  const QString text = unicode_text::trimmed(searchText);
  if (text == search) {
    return;
  }
  search = text;
  notifyChanged();
  refreshExplorer();
}

void DiaryWorkspaceState::clearSearch() {
  searchText.clear();
  // Text that was typed but never submitted has not affected the results, so clearing it only
  // needs a redraw.
  if (search.isEmpty()) {
    notifyChanged();
    return;
  }
  search.clear();
  notifyChanged();
  refreshExplorer();
}

// Also drops the query laid over a collection, which removeFacet() leaves in place. The search
// text is kept.
void DiaryWorkspaceState::clearFilters() {
  filters = DiaryFilters();
  facetsByAxis.clear();
  collectionQueryOverride.reset();
  collectionOverrideLabel.reset();
  notifyChanged();
  refreshExplorer();
}

void DiaryWorkspaceState::removeFacet(const DiaryFacet& facet) {
  // The caller may pass a reference into facetsByAxis, whose entry is removed below, so a copy is
  // used.
  const DiaryFacet removed = facet;
  filters = filters.withoutFacet(removed);
  facetsByAxis.remove(removed.axis);
  notifyChanged();
  refreshExplorer();
}

void DiaryWorkspaceState::setBackupBusy(bool busy) {
  if (backupBusy_ != busy) {
    backupBusy_ = busy;
    notifyChanged();
  }
}

QCoro::Task<void> DiaryWorkspaceState::importBundle() {
  if (importRunning_ || backupBusy_) {
    co_return;
  }
  QPointer<DiaryWorkspaceState> self(this);
  // Set before the first co_await, so a second start during the wait for the save returns at the
  // check above.
  importRunning_ = true;
  // Cleared however the import ends, unless the state is gone.
  const auto done = qScopeGuard([self] {
    if (self) {
      self->importRunning_ = false;
    }
  });
  const std::int64_t generation = scopeGeneration;
  const std::shared_ptr<DiaryApi> api = parameters_.api;
  // Holds this save for the whole wait, even if a newer one replaces pendingNavigationSave
  // meanwhile.
  const std::shared_ptr<NavigationSave> save = pendingNavigationSave;
  bool saveFailed = false;
  try {
    co_await save->wait();
  } catch (const MisuseError&) {
    throw;
  } catch (...) {
    // The failure is only noted here, because the workspace may be gone after the wait and has to
    // be checked before a notice is shown.
    saveFailed = true;
  }
  // The null check must come first, since the other conditions read through self. A changed scope
  // or connection means the import was asked for another vault, so it ends silently.
  if (!self || !self->attached() || self->scopeGeneration != generation || self->parameters().api != api) {
    co_return;
  }
  // Without a word the import button would seem dead.
  if (saveFailed) {
    self->showNotice(kNavigationSaveFailed);
    co_return;
  }
  // The copy stays in this coroutine's frame until the awaited task ends, so the callable survives
  // even if update() replaces the parameters during the import.
  const auto callback = self->parameters().onImportBundle;
  if (callback) {
    auto task = callback(api);
    co_await std::move(task);
  }
}

void DiaryWorkspaceState::reloadShown() {
  if (selectedTab) {
    startTask(reloadReader(*selectedTab));
  } else {
    startTask(refreshCurrent());
  }
}

void DiaryWorkspaceState::setNavigationWidth(double width) {
  // Clamping before the comparison means dragging past a limit sends no further updates: 500
  // becomes 440, and 520 after that changes nothing.
  const double clamped = std::clamp(width, kMinNavigationWidth, kMaxNavigationWidth);
  if (clamped == navigationWidth) {
    return;
  }
  navigationWidth = clamped;
  notifyChanged();
}
