/*
 * Runs the life of the workspace, from restoring saved navigation through loading the lists to
 * starting over in another account scope. attach() applies the saved navigation and starts
 * bootstrap(), which asks the API for the state and then fills the content, the navigation list
 * and the reader. update() later resets everything, takes over navigation from outside, or leaves
 * things as they are. The loads here remember a generation counter before waiting and compare it
 * afterwards, so an answer overtaken by a newer load is dropped. State changes are announced
 * through notifyChanged(), messages and transitions through signals.
 */
#include "app/workspace/state/diary_workspace_state.h"

#include "app/common/detached.h"
#include "app/common/lenient_json.h"

using namespace diary_workspace;
using namespace diary_labels;

namespace {

// Reads the navigation state and the metadata kept beside it.
DiaryNavigationState navigationOf(const std::shared_ptr<const Json>& initial) {
  // Missing navigation is read as an empty object, so callers need no separate case for a first
  // start.
  return DiaryNavigationState::fromJson(initial ? *initial : Json::object());
}

std::optional<WorkspaceMetadata> metadataOf(const std::shared_ptr<const Json>& initial) {
  if (!initial) {
    return std::nullopt;
  }
  return diary_navigation::workspaceMetadataFromJson(lenient::member(*initial, "workspaceMetadata"));
}

}  // namespace

// Only wires the reader's actions; loading waits for attach(). The callbacks capture this
// directly, so they must not be called after the state is destroyed.
DiaryWorkspaceState::DiaryWorkspaceState(DiaryWorkspaceParameters parameters, QObject* parent)
    : QObject(parent), parameters_(std::move(parameters)) {
  readerCommands = new ReaderCommandController(this);
  // The reader screen reaches the record writes and favourites only through
  // these, so a view never holds the state's coroutines itself.
  readerWriteActions.editRecord = [this](const DiaryRecord& record) { startTask(editRecord(record)); };
  readerWriteActions.deleteRecord = [this](const DiaryRecord& record) { startTask(deleteRecord(record)); };
  readerWriteActions.captureFromRecord = [this](const DiaryRecord& record, bool schedule) {
    startTask(captureFromRecord(record, schedule));
  };
  readerWriteActions.restoreVersion = [this](const DiaryVersion& version) { startTask(restoreVersion(version)); };
  readerWriteActions.isFavorite = [this](const DiaryNavigationTarget& target) { return isFavorite(target); };
  readerWriteActions.toggleFavorite = [this](const DiaryNavigationTarget& target) { toggleFavorite(target); };
}

DiaryWorkspaceState::~DiaryWorkspaceState() { attached_ = false; }

// Nobody awaits a task started here, so its coroutine has to check for itself after a wait that
// the state still exists and its work is still wanted.
void DiaryWorkspaceState::startTask(QCoro::Task<void> task) { detached::start(std::move(task)); }

// Saved tabs and filters are applied and announced before bootstrap() gets an answer, so the
// workspace can show them at once. A second call changes nothing.
void DiaryWorkspaceState::attach() {
  if (attached_) {
    return;
  }
  attached_ = true;
  const DiaryNavigationState state = navigationOf(parameters_.initialNavigation);
  workspaceMetadata = metadataOf(parameters_.initialNavigation);
  applyNavigationState(state);
  drafts_.clearQueued();
  notifyChanged();
  startTask(bootstrap());
}

// Tells three cases apart: a changed API or account resets everything, changed navigation is
// applied within the scope, and anything else only replaces the parameters.
void DiaryWorkspaceState::update(DiaryWorkspaceParameters parameters) {
  // Replaced before the attached check, so an attach() that comes later starts from the latest
  // parameters.
  DiaryWorkspaceParameters old = std::exchange(parameters_, std::move(parameters));
  if (!attached_) {
    return;
  }
  const bool scopeChanged = parameters_.api != old.api || parameters_.isAccountWorkspace != old.isAccountWorkspace ||
                            parameters_.accountScope != old.accountScope;
  const auto text = [](const std::shared_ptr<const Json>& value) {
    return value ? json::compact(*value) : json::compact(Json::object());
  };
  // The pointers are compared first, which spares serialising when the same object is passed
  // again. Null and an empty object yield the same text and count as unchanged.
  const bool navigationChanged = parameters_.initialNavigation != old.initialNavigation &&
                                 text(parameters_.initialNavigation) != text(old.initialNavigation);
  if (scopeChanged) {
    contentChangePending = false;
    // Puts a completed save in place of the old scope's, so nothing in the new scope waits on it.
    pendingNavigationSave = NavigationSave::completed();
    const DiaryNavigationState state = navigationOf(parameters_.initialNavigation);
    emit contentTransitionSettled();
    resetForScope(state, state.serverDrafts);
    notifyChanged();
    startTask(bootstrap());
    return;
  }
  if (!navigationChanged) {
    return;
  }
  const DiaryNavigationState state = navigationOf(parameters_.initialNavigation);
  // Navigation equal to the current one, such as the state's own save coming back, must not clear
  // the record being read.
  if (matchesCurrentNavigation(state)) {
    return;
  }
  // Collected before applyNavigationState() replaces the stored drafts, then passed in so that
  // incoming navigation doesn't overwrite them.
  const std::vector<DiaryServerDraft> drafts = allServerDrafts();
  ++contentGeneration;
  reader_.supersede();
  openRecord.reset();
  relatedPage.reset();
  versionPage.reset();
  readerLoading = false;
  errorMessage.reset();
  applyNavigationState(state, drafts);
  if (diaryState) {
    drafts_.takeScope(*diaryState);
  }
  workspaceMetadata = metadataOf(parameters_.initialNavigation);
  notifyChanged();
  // Before the state is loaded nothing is read here; bootstrap() does it once its answer has
  // arrived.
  if (diaryState) {
    if (!selectedTab) {
      startTask(refreshCurrent());
    } else {
      startTask(loadReader(*selectedTab));
    }
  }
}

// Outdates running work first, then clears, then applies the new navigation. bootstrapGeneration
// isn't touched: the bootstrap() that update() starts next raises it.
void DiaryWorkspaceState::resetForScope(const DiaryNavigationState& state, std::vector<DiaryServerDraft> drafts) {
  ++scopeGeneration;
  ++contentGeneration;
  reader_.supersede();
  ++navigationGeneration;
  navigationPage.reset();
  navigationLoadingMore = false;
  navigationError.reset();
  targetTitles.clear();
  tabOrder.clear();
  horizonTabs = {DiaryHorizon::past, DiaryHorizon::current, DiaryHorizon::future};
  collection = DiaryScreen::diary;
  filters = DiaryFilters();
  facetsByAxis.clear();
  // The query override and its label are not part of the explorer snapshot, so applying the new
  // navigation wouldn't remove them.
  collectionQueryOverride.reset();
  collectionOverrideLabel.reset();
  periods_.clear();
  contentLoading = false;
  readerLoading = false;
  relatedError.reset();
  versionsError.reset();
  // Must follow the clearing above, since it refills the tab order, periods and filters; clearing
  // afterwards would wipe what was just restored.
  applyNavigationState(state, std::move(drafts));
  drafts_.clearQueued();
  // With no diaryState, refreshCurrent() and refreshNavigation() return at once, so no list is
  // requested until the new scope's state is known.
  diaryState.reset();
  dashboardIndex.reset();
  eventsPage.reset();
  plansPage.reset();
  updatesPage.reset();
  goalsPage.reset();
  needsEventsPage.reset();
  needsPlansPage.reset();
  collectionPage.reset();
  collectionError.reset();
  collectionLoadingMore = false;
  openRecord.reset();
  relatedPage.reset();
  loadedTarget.reset();
  versionPage.reset();
  drafts_.setDraftOnly(false);
  errorMessage.reset();
  workspaceMetadata = metadataOf(parameters_.initialNavigation);
}

// Loads the state, then the content, and only then starts the navigation list and reads the
// selected record. Newer calls overtake older ones through bootstrapGeneration, and an overtaken
// run leaves without touching the shared fields, including opening.
QCoro::Task<void> DiaryWorkspaceState::bootstrap() {
  QPointer<DiaryWorkspaceState> self(this);
  const std::int64_t generation = ++bootstrapGeneration;
  const auto current = [&] { return self && self->attached_ && self->bootstrapGeneration == generation; };
  // The shared pointer keeps the API alive through the wait even if update() replaces the
  // parameters meanwhile.
  const std::shared_ptr<DiaryApi> api = parameters_.api;
  if (attached_) {
    opening = true;
    errorMessage.reset();
    notifyChanged();
  }
  std::optional<QString> failure;
  bool failedWithVaultError = false;
  QString vaultCode;
  try {
    const Json noArgs = Json::array();
    const QString method = QStringLiteral("state");
    Json answer = co_await api->call(method, noArgs);
    if (!current()) {
      co_return;
    }
    const DiaryState state = DiaryState::fromJson(lenient::jsonMap(answer));
    diaryState = state;
    drafts_.setDraftOnly(false);
    workspaceMetadata = WorkspaceMetadata::fromState(state);
    drafts_.takeScope(state);
    notifyChanged();
    // Saves the workspace metadata just derived from the answer along with the navigation.
    startTask(persistNavigationQuietly());
    // refreshCurrent() turns its own list failures into messages, so they don't end up here as a
    // failed opening.
    co_await refreshCurrent();
    if (!current()) {
      co_return;
    }
    startTask(refreshNavigation());
    if (selectedTab) {
      // Copied because selectedTab can change or be cleared while the reader loads.
      const DiaryNavigationTarget target = *selectedTab;
      co_await loadReader(target);
    }
  } catch (const DiaryApiException& e) {
    failure = e.message();
    failedWithVaultError = true;
    vaultCode = e.code();
  } catch (const MisuseError&) {
    // Passed on instead of being shown as a failed opening, which is why this handler stands
    // before the general one.
    throw;
  } catch (const std::exception&) {
    failure = kOpenFailed;
  }
  if (!current()) {
    co_return;
  }
  if (failure) {
    // Draft-only mode is tried only for a network failure; the short-circuit keeps
    // activateDraftOnly() from running for other codes. If it declines, the state is dropped and
    // the message shown.
    const bool draftsOnly = failedWithVaultError && vaultCode == u"network" && activateDraftOnly();
    if (!draftsOnly) {
      drafts_.setDraftOnly(false);
      diaryState.reset();
      errorMessage = *failure;
    }
  }
  opening = false;
  notifyChanged();
}

// Reloads what the current screen shows. The period screen hands over to its tab and leaves
// contentGeneration alone; the others raise it, so only the latest call may store a page or end
// the loading state.
QCoro::Task<void> DiaryWorkspaceState::refreshCurrent() {
  if (!diaryState) {
    co_return;
  }
  if (screen == DiaryScreen::period) {
    if (const std::optional<DiaryPeriodGrain> grain = periods_.selected()) {
      // The local shared pointer keeps the tab alive if it is closed during the load.
      if (const std::shared_ptr<DiaryPeriodTab> held = periods_.tab(*grain)) {
        co_await ensurePeriodTab(held);
      }
    }
    co_return;
  }
  QPointer<DiaryWorkspaceState> self(this);
  const std::int64_t generation = ++contentGeneration;
  const auto current = [&] { return self && self->attached_ && self->contentGeneration == generation; };
  // The screen can change during the wait, so the one requested is kept to choose both the query
  // and the place for an error.
  const DiaryScreen shown = screen;
  const bool collectionScreen = shown != DiaryScreen::indexView && shown != DiaryScreen::needs;
  if (attached_) {
    contentLoading = true;
    collectionPage.reset();
    collectionError.reset();
    collectionLoadingMore = false;
    notifyChanged();
  }
  std::optional<QString> failure;
  try {
    if (!collectionScreen) {
      // Started but not awaited, so contentLoading ends here without waiting for the index and
      // needs screens' data.
      startIndexLoad(*diaryState);
    } else {
      DiaryPage page = co_await loadCollectionPage(shown);
      if (current()) {
        collectionPage = std::move(page);
      }
    }
  } catch (const DiaryApiException& e) {
    failure = e.message();
  } catch (const MisuseError&) {
    throw;
  } catch (const std::exception&) {
    failure = kListFailed;
  }
  if (!current()) {
    co_return;
  }
  // A failed list reports in the list's own error; the index and needs screens use the general
  // message.
  if (failure) {
    (collectionScreen ? collectionError : errorMessage) = *failure;
  }
  contentLoading = false;
  notifyChanged();
  finishContentChange();
}

// Reads the first page of the navigation list under its own counter, so reloading the content
// doesn't discard it and the reverse. The old page is cleared first.
QCoro::Task<void> DiaryWorkspaceState::refreshNavigation() {
  if (!diaryState) {
    co_return;
  }
  QPointer<DiaryWorkspaceState> self(this);
  const std::int64_t generation = ++navigationGeneration;
  const auto current = [&] { return self && self->attached_ && self->navigationGeneration == generation; };
  navigationLoading = true;
  navigationPage.reset();
  navigationLoadingMore = false;
  navigationError.reset();
  notifyChanged();
  std::optional<QString> failure;
  try {
    DiaryPage page = co_await loadCollectionPage(collection);
    if (current()) {
      // Titles are gathered before the page is moved away, and they add to those already known
      // instead of replacing them.
      for (const DiaryPreview& item : page.items) {
        if (item.target) {
          targetTitles[*item.target] = item.title;
        }
      }
      navigationPage = std::move(page);
    }
  } catch (const DiaryApiException& e) {
    failure = e.message();
  } catch (const MisuseError&) {
    throw;
  } catch (const std::exception&) {
    failure = kNavigationListFailed;
  }
  if (!current()) {
    co_return;
  }
  if (failure) {
    navigationError = *failure;
  }
  navigationLoading = false;
  notifyChanged();
}

// Appends the next page, and needs a loaded page with a cursor and no other navigation load
// running. It reads navigationGeneration without raising it, so a refresh started meanwhile wins
// and this page is dropped.
QCoro::Task<void> DiaryWorkspaceState::loadMoreNavigation() {
  if (!navigationPage || !navigationPage->nextCursor || navigationLoading || navigationLoadingMore) {
    co_return;
  }
  QPointer<DiaryWorkspaceState> self(this);
  const std::int64_t generation = navigationGeneration;
  // A failure is announced only if the reader hasn't moved on since; a late message would
  // otherwise appear over another record.
  const std::int64_t reader = reader_.generation();
  const auto current = [&] { return self && self->attached_ && self->navigationGeneration == generation; };
  const std::optional<Json> sectionQuery = collectionSectionQuery(collection);
  if (!sectionQuery) {
    co_return;
  }
  const std::optional<QString> cursor = navigationPage->nextCursor;
  navigationLoadingMore = true;
  notifyChanged();
  // Notice and reload are only noted inside the handlers and acted on below, because C++ doesn't
  // allow co_await in a catch block.
  bool reload = false;
  std::optional<QString> notice;
  try {
    DiaryPage next = co_await fetchPage(*sectionQuery, cursor);
    if (!current()) {
      co_return;
    }
    // Pages from different data revisions can't be joined without risking gaps or repeats: if the
    // held page is at 12 and the next comes back at 13, the list is read again from the start. A
    // conflict answer is handled the same way.
    if (!navigationPage || next.dataRevision != navigationPage->dataRevision) {
      reload = true;
    } else {
      navigationPage = navigationPage->append(next);
    }
  } catch (const DiaryApiException& e) {
    if (current()) {
      if (e.code() == u"conflict") {
        reload = true;
      } else if (self->readerGeneration() == reader) {
        notice = e.message();
      }
    }
  } catch (const MisuseError&) {
    throw;
  } catch (const std::exception&) {
    if (current() && self->readerGeneration() == reader) {
      notice = kNavigationListFailed;
    }
  }
  if (!current()) {
    co_return;
  }
  // Cleared before a reload, which raises the generation and reports its own loading state.
  navigationLoadingMore = false;
  notifyChanged();
  if (notice) {
    showNotice(*notice);
  }
  if (reload) {
    co_await refreshNavigation();
  }
}

// Saves the changed explorer settings and reads the lists again. On the period screen only the
// navigation list is reloaded.
void DiaryWorkspaceState::refreshExplorer() {
  startTask(persistNavigationQuietly());
  if (screen != DiaryScreen::period) {
    startTask(refreshCurrent());
  }
  startTask(refreshNavigation());
}

void DiaryWorkspaceState::animateContentChange() { emit contentTransitionRequested(); }

// Uses up the flag set by openTarget(), so an ordinary refresh without a newly opened target
// causes no transition.
void DiaryWorkspaceState::finishContentChange() {
  if (!contentChangePending) {
    return;
  }
  contentChangePending = false;
  animateContentChange();
}

// Keeps the message in errorMessage as well as showing it briefly, whereas showNotice() leaves no
// trace in the state. Both stay silent when detached.
void DiaryWorkspaceState::showError(const QString& message) {
  if (!attached_) {
    return;
  }
  errorMessage = message;
  notifyChanged();
  emit snackBarRequested(message);
}

void DiaryWorkspaceState::showNotice(const QString& message) {
  if (!attached_) {
    return;
  }
  emit snackBarRequested(message);
}

namespace diary_workspace {

// Groups the reason codes into four texts by exact match; an unknown or empty reason gets the last
// one, that the snapshot was not found.
QString unavailableNavigationMessage(const QString& reason) {
  if (reason == u"legacy_navigation_snapshot_ambiguous" || reason == u"legacy_navigation_revision_ambiguous") {
    return QStringLiteral("가져온 고정 스냅샷이 여러 버전과 일치해 안전하게 열 수 없습니다.");
  }
  if (reason == u"legacy_navigation_revision_deleted") {
    return QStringLiteral("가져온 고정 스냅샷이 삭제되어 열 수 없습니다.");
  }
  if (reason == u"legacy_navigation_range_representation_unavailable") {
    return QStringLiteral("요청한 범위를 표시할 수 있는 원문 표현이 없습니다.");
  }
  if (reason == u"legacy_navigation_digest_invalid" || reason == u"legacy_navigation_range_invalid" ||
      reason == u"legacy_navigation_revision_digest_mismatch" || reason == u"legacy_navigation_revision_invalid") {
    return QStringLiteral("가져온 링크의 고정 스냅샷 정보가 유효하지 않습니다.");
  }
  return QStringLiteral("가져온 고정 스냅샷을 찾을 수 없습니다.");
}

}  // namespace diary_workspace
