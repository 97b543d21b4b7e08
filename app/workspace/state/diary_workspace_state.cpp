#include "app/workspace/state/diary_workspace_state.h"

#include "app/common/detached.h"
#include "app/common/lenient_json.h"

using namespace diary_workspace;
using namespace diary_labels;

namespace {

// Reads the navigation state and the metadata kept beside it.
DiaryNavigationState navigationOf(const std::shared_ptr<const Json>& initial) {
  return DiaryNavigationState::fromJson(initial ? *initial : Json::object());
}

std::optional<WorkspaceMetadata> metadataOf(const std::shared_ptr<const Json>& initial) {
  if (!initial) {
    return std::nullopt;
  }
  return diary_navigation::workspaceMetadataFromJson(lenient::member(*initial, "workspaceMetadata"));
}

QString scopeText(const std::optional<QString>& scope) { return scope.value_or(QString()); }

}  // namespace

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

void DiaryWorkspaceState::startTask(QCoro::Task<void> task) { detached::start(std::move(task)); }

void DiaryWorkspaceState::attach() {
  if (attached_) {
    return;
  }
  attached_ = true;
  const DiaryNavigationState state = navigationOf(parameters_.initialNavigation);
  workspaceMetadata = metadataOf(parameters_.initialNavigation);
  applyNavigationState(state);
  serverDrafts.clear();
  notifyChanged();
  startTask(bootstrap());
}

void DiaryWorkspaceState::update(DiaryWorkspaceParameters parameters) {
  DiaryWorkspaceParameters old = std::exchange(parameters_, std::move(parameters));
  if (!attached_) {
    return;
  }
  const bool scopeChanged = parameters_.api != old.api || parameters_.isAccountWorkspace != old.isAccountWorkspace ||
                            parameters_.accountScope != old.accountScope;
  const auto text = [](const std::shared_ptr<const Json>& value) {
    return value ? json::compact(*value) : json::compact(Json::object());
  };
  const bool navigationChanged = parameters_.initialNavigation != old.initialNavigation &&
                                 text(parameters_.initialNavigation) != text(old.initialNavigation);
  if (scopeChanged) {
    contentChangePending = false;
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
  if (matchesCurrentNavigation(state)) {
    return;
  }
  const std::vector<DiaryServerDraft> drafts = allServerDrafts();
  ++contentGeneration;
  ++readerGeneration;
  openRecord.reset();
  relatedPage.reset();
  versionPage.reset();
  readerLoading = false;
  errorMessage.reset();
  applyNavigationState(state, drafts);
  if (diaryState) {
    serverDrafts.clear();
    for (const DiaryServerDraft& draft : storedDrafts) {
      if (isActiveServerDraft(draft, *diaryState)) {
        serverDrafts.push_back(draft);
      }
    }
  }
  workspaceMetadata = metadataOf(parameters_.initialNavigation);
  notifyChanged();
  if (diaryState) {
    if (!selectedTab) {
      startTask(refreshCurrent());
    } else {
      startTask(loadReader(*selectedTab));
    }
  }
}

void DiaryWorkspaceState::resetForScope(const DiaryNavigationState& state, std::vector<DiaryServerDraft> drafts) {
  ++scopeGeneration;
  ++contentGeneration;
  ++readerGeneration;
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
  collectionQueryOverride.reset();
  collectionOverrideLabel.reset();
  periodTabs.clear();
  openPeriodTabs.clear();
  selectedPeriod.reset();
  contentLoading = false;
  readerLoading = false;
  relatedError.reset();
  versionsError.reset();
  applyNavigationState(state, std::move(drafts));
  serverDrafts.clear();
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
  draftOnly = false;
  errorMessage.reset();
  workspaceMetadata = metadataOf(parameters_.initialNavigation);
}

QCoro::Task<void> DiaryWorkspaceState::bootstrap() {
  QPointer<DiaryWorkspaceState> self(this);
  const std::int64_t generation = ++bootstrapGeneration;
  const auto current = [&] { return self && self->attached_ && self->bootstrapGeneration == generation; };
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
    draftOnly = false;
    workspaceMetadata = WorkspaceMetadata::fromState(state);
    serverDrafts.clear();
    for (const DiaryServerDraft& draft : storedDrafts) {
      if (isActiveServerDraft(draft, state)) {
        serverDrafts.push_back(draft);
      }
    }
    notifyChanged();
    startTask(persistNavigationQuietly());
    co_await refreshCurrent();
    if (!current()) {
      co_return;
    }
    startTask(refreshNavigation());
    if (selectedTab) {
      const DiaryNavigationTarget target = *selectedTab;
      co_await loadReader(target);
    }
  } catch (const DiaryApiException& e) {
    failure = e.message();
    failedWithVaultError = true;
    vaultCode = e.code();
  } catch (const MisuseError&) {
    throw;
  } catch (const std::exception&) {
    failure = kOpenFailed;
  }
  if (!current()) {
    co_return;
  }
  if (failure) {
    const bool draftsOnly = failedWithVaultError && vaultCode == u"network" && activateDraftOnly();
    if (!draftsOnly) {
      draftOnly = false;
      diaryState.reset();
      errorMessage = *failure;
    }
  }
  opening = false;
  notifyChanged();
}

QCoro::Task<void> DiaryWorkspaceState::refreshCurrent() {
  if (!diaryState) {
    co_return;
  }
  if (screen == DiaryScreen::period) {
    if (selectedPeriod) {
      if (const auto* tab = periodTabs.find(*selectedPeriod)) {
        const std::shared_ptr<DiaryPeriodTab> held = *tab;
        co_await ensurePeriodTab(held);
      }
    }
    co_return;
  }
  QPointer<DiaryWorkspaceState> self(this);
  const std::int64_t generation = ++contentGeneration;
  const auto current = [&] { return self && self->attached_ && self->contentGeneration == generation; };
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
  if (failure) {
    (collectionScreen ? collectionError : errorMessage) = *failure;
  }
  contentLoading = false;
  notifyChanged();
  finishContentChange();
}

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

QCoro::Task<void> DiaryWorkspaceState::loadMoreNavigation() {
  if (!navigationPage || !navigationPage->nextCursor || navigationLoading || navigationLoadingMore) {
    co_return;
  }
  QPointer<DiaryWorkspaceState> self(this);
  const std::int64_t generation = navigationGeneration;
  const std::int64_t reader = readerGeneration;
  const auto current = [&] { return self && self->attached_ && self->navigationGeneration == generation; };
  const std::optional<Json> sectionQuery = collectionSectionQuery(collection);
  if (!sectionQuery) {
    co_return;
  }
  const std::optional<QString> cursor = navigationPage->nextCursor;
  navigationLoadingMore = true;
  notifyChanged();
  bool reload = false;
  std::optional<QString> notice;
  try {
    DiaryPage next = co_await fetchPage(*sectionQuery, cursor);
    if (!current()) {
      co_return;
    }
    if (!navigationPage || next.dataRevision != navigationPage->dataRevision) {
      reload = true;
    } else {
      navigationPage = navigationPage->append(next);
    }
  } catch (const DiaryApiException& e) {
    if (current()) {
      if (e.code() == u"conflict") {
        reload = true;
      } else if (self->readerGeneration == reader) {
        notice = e.message();
      }
    }
  } catch (const MisuseError&) {
    throw;
  } catch (const std::exception&) {
    if (current() && self->readerGeneration == reader) {
      notice = kNavigationListFailed;
    }
  }
  if (!current()) {
    co_return;
  }
  navigationLoadingMore = false;
  notifyChanged();
  if (notice) {
    showNotice(*notice);
  }
  if (reload) {
    co_await refreshNavigation();
  }
}

void DiaryWorkspaceState::refreshExplorer() {
  startTask(persistNavigationQuietly());
  if (screen != DiaryScreen::period) {
    startTask(refreshCurrent());
  }
  startTask(refreshNavigation());
}

void DiaryWorkspaceState::animateContentChange() { emit contentTransitionRequested(); }

void DiaryWorkspaceState::finishContentChange() {
  if (!contentChangePending) {
    return;
  }
  contentChangePending = false;
  animateContentChange();
}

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

std::optional<QString> DiaryWorkspaceState::activeDraftWorkspaceId() const {
  QString id;
  if (diaryState) {
    id = diaryState->workspaceId;
  } else if (draftOnly && workspaceMetadata) {
    id = workspaceMetadata->workspaceId;
  }
  return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

bool DiaryWorkspaceState::matchesCurrentDraftScope(const DiaryServerDraft& draft) const {
  const auto active = activeDraftWorkspaceId();
  const QString scope = scopeText(parameters_.accountScope);
  return parameters_.isAccountWorkspace && active && !scope.isEmpty() && draft.workspaceId() == *active &&
         draft.accountScope() == scope;
}

bool DiaryWorkspaceState::isActiveServerDraft(const DiaryServerDraft& draft, const DiaryState& state) const {
  const QString scope = scopeText(parameters_.accountScope);
  return parameters_.isAccountWorkspace && !scope.isEmpty() && draft.workspaceId() == state.workspaceId &&
         draft.accountScope() == scope;
}

std::vector<DiaryServerDraft> DiaryWorkspaceState::allServerDrafts() const {
  if (!activeDraftWorkspaceId() || scopeText(parameters_.accountScope).isEmpty()) {
    return storedDrafts;
  }
  std::vector<DiaryServerDraft> drafts;
  std::set<QString> seen;
  const auto keep = [&](const DiaryServerDraft& draft) {
    if (seen.insert(draft.identityKey()).second) {
      drafts.push_back(draft);
    }
  };
  for (const DiaryServerDraft& draft : storedDrafts) {
    if (!matchesCurrentDraftScope(draft)) {
      keep(draft);
    }
  }
  for (const DiaryServerDraft& draft : serverDrafts) {
    keep(draft);
  }
  return drafts;
}

bool DiaryWorkspaceState::activateDraftOnly() {
  const QString scope = scopeText(parameters_.accountScope);
  if (!parameters_.isAccountWorkspace || !workspaceMetadata || scope.isEmpty()) {
    return false;
  }
  const QString id = workspaceMetadata->workspaceId;
  std::vector<DiaryServerDraft> found;
  for (const DiaryServerDraft& draft : storedDrafts) {
    if (draft.workspaceId() == id && draft.accountScope() == scope) {
      found.push_back(draft);
    }
  }
  if (id.isEmpty() || found.empty()) {
    return false;
  }
  draftOnly = true;
  diaryState.reset();
  selectedTab.reset();
  openRecord.reset();
  errorMessage.reset();
  serverDrafts = std::move(found);
  notifyChanged();
  return true;
}

namespace diary_workspace {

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
