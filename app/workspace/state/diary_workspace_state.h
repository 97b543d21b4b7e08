#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <set>
#include <unordered_map>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "app/common/json.h"
#include "app/access/local/diary_api.h"
#include "app/reader/reader_contracts.h"
#include "app/workspace/model/diary_enums.h"
#include "app/workspace/model/diary_index.h"
#include "app/workspace/model/diary_labels.h"
#include "app/workspace/model/diary_navigation_save.h"
#include "app/workspace/model/diary_navigation_state.h"
#include "app/workspace/model/diary_navigation_target.h"
#include "app/workspace/model/diary_period_tab.h"
#include "app/workspace/model/diary_record.h"
#include "app/workspace/model/diary_server_draft.h"
#include "app/workspace/model/insertion_ordered.h"
#include "app/workspace/model/new_record_id.h"
#include "app/workspace/state/diary_draft_queue.h"
#include "app/workspace/state/diary_index_load.h"
#include "app/workspace/state/diary_period_tabs.h"
#include "app/workspace/state/diary_reader_load.h"
#include "app/workspace/state/diary_workspace_dialogs.h"

// What the shell hands the workspace of one open vault. The connection's
// identity is the pointer; the workspace never closes it.
struct DiaryWorkspaceParameters {
  std::shared_ptr<DiaryApi> api;
  bool isAccountWorkspace = false;
  // The account of a server vault; none or empty for a local vault.
  std::optional<QString> accountScope;
  // The saved navigation state with "workspaceMetadata" beside it. Compared by
  // pointer first, then by text.
  std::shared_ptr<const Json> initialNavigation;
  std::function<QCoro::Task<void>(Json navigation)> onNavigationChanged;
  std::function<QCoro::Task<void>(std::shared_ptr<DiaryApi> api)> onImportBundle;
  std::function<void()> onSignIn;
  std::function<void()> onSwitchVault;
  std::function<void()> onTutorial;
};

// One tab of the document strip, without pixels: the view picks the icon.
struct DiaryTabItem {
  QString key;
  QString title;
  // "history", "adjust", "trending_up", "period_year"..., "article",
  // "event_note", "calendar_month", "description", "link_off".
  QString icon;
  friend bool operator==(const DiaryTabItem&, const DiaryTabItem&) = default;
};

// The reader's overflow menu actions, in menu order.
enum class DiaryReaderAction { openCurrent, createEvent, createSchedule, deleteRecord };

struct DiaryReaderMenuItem {
  DiaryReaderAction action;
  QString label;
  friend bool operator==(const DiaryReaderMenuItem&, const DiaryReaderMenuItem&) = default;
};

// Record writes behind the reader's controls, set by whoever builds them.
struct DiaryReaderWriteActions {
  std::function<void(const DiaryRecord& record)> editRecord;
  std::function<void(const DiaryRecord& record)> deleteRecord;
  // `schedule`: a schedule instead of an event.
  std::function<void(const DiaryRecord& record, bool schedule)> captureFromRecord;
  std::function<void(const DiaryVersion& version)> restoreVersion;
  std::function<bool(const DiaryNavigationTarget& target)> isFavorite;
  std::function<void(const DiaryNavigationTarget& target)> toggleFavorite;
};

// A key press as the workspace's shortcuts see it.
struct DiaryKeyPress {
  int key = 0;  // Qt::Key
  bool control = false;
  bool meta = false;
  bool alt = false;
  bool isRepeat = false;
  bool isKeyDown = true;
};

// The whole working state of one open vault's workspace, without widgets.
// Fields are public: the workspace's screens read and write them directly and
// then call notifyChanged() once per update. Every awaited step holds a QPointer
// and the counters it depends on, and a stale step changes nothing.
class DiaryWorkspaceState final : public QObject {
  Q_OBJECT

 public:
  static constexpr int kPageSize = 30;
  static constexpr double kDefaultNavigationWidth = 304;
  static constexpr double kMinNavigationWidth = 240;
  static constexpr double kMaxNavigationWidth = 440;

  explicit DiaryWorkspaceState(DiaryWorkspaceParameters parameters, QObject* parent = nullptr);
  ~DiaryWorkspaceState() override;

  [[nodiscard]] const DiaryWorkspaceParameters& parameters() const { return parameters_; }

  // Life cycle. attach() runs once; update() receives new parameters and
  // compares them with the old ones.
  void attach();
  [[nodiscard]] bool attached() const { return attached_; }
  void update(DiaryWorkspaceParameters parameters);

  // One state update: the views rebuild what they show.
  void notifyChanged() { emit changed(); }

  // Generations.
  std::int64_t bootstrapGeneration = 0;
  std::int64_t scopeGeneration = 0;
  std::int64_t contentGeneration = 0;
  std::int64_t navigationGeneration = 0;
  [[nodiscard]] std::int64_t readerGeneration() const { return reader_.generation(); }

  // Vault and opening.
  std::optional<DiaryState> diaryState;
  std::optional<WorkspaceMetadata> workspaceMetadata;
  bool opening = true;
  std::optional<QString> errorMessage;
  // Only the drafts of an unreachable vault are shown.
  [[nodiscard]] bool draftOnly() const { return drafts_.draftOnly(); }
  // The open vault's server drafts.
  [[nodiscard]] const std::vector<DiaryServerDraft>& serverDrafts() const { return drafts_.queued(); }
  std::shared_ptr<NavigationSave> pendingNavigationSave = NavigationSave::completed();
  bool contentChangePending = false;

  // Navigation.
  std::vector<DiaryNavigationTarget> openTabs;
  std::optional<DiaryNavigationTarget> selectedTab;
  DiaryTargetSet favorites;
  std::vector<DiaryNavigationTarget> history;
  std::int64_t historyIndex = -1;
  ReaderPreferences readerPreferences;
  std::optional<QString> basisDate;

  // Explorer.
  DiaryScreen screen = DiaryScreen::indexView;
  DiaryScreen collection = DiaryScreen::diary;
  DiaryHorizon horizon = DiaryHorizon::current;
  std::vector<DiaryHorizon> horizonTabs = {DiaryHorizon::past, DiaryHorizon::current, DiaryHorizon::future};
  QStringList tabOrder;
  DiaryFilters filters;
  InsertionOrderedMap<DiaryAxis, DiaryFacet> facetsByAxis;
  QString search;
  // The search field's text as typed.
  QString searchText;
  QString targetSort = QStringLiteral("importance_mentions");
  std::optional<Json> collectionQueryOverride;
  std::optional<QString> collectionOverrideLabel;
  std::optional<DiaryAxis> focusedAxis;

  // Current screen content.
  bool contentLoading = false;
  std::optional<DiaryPage> collectionPage;
  std::optional<QString> collectionError;
  bool collectionLoadingMore = false;
  std::optional<DiaryIndex> dashboardIndex;
  std::optional<DiaryPage> eventsPage, plansPage, updatesPage, goalsPage, needsEventsPage, needsPlansPage;

  // Side list.
  std::optional<DiaryPage> navigationPage;
  bool navigationLoading = false;
  bool navigationLoadingMore = false;
  std::optional<QString> navigationError;
  std::unordered_map<DiaryNavigationTarget, QString> targetTitles;
  bool navigationCollapsed = false;
  double navigationWidth = kDefaultNavigationWidth;

  // Reader.
  std::optional<DiaryRecord> openRecord;
  std::optional<DiaryNavigationTarget> loadedTarget;
  std::optional<DiaryPage> relatedPage;
  std::optional<DiaryVersionPage> versionPage;
  bool readerLoading = false;
  // The load running is a refresh of the shown record, which stays in view
  // (with its versions, related records and open sections) until it ends.
  bool readerRefreshing = false;
  bool relatedLoading = false;
  bool versionsLoading = false;
  std::optional<QString> relatedError;
  std::optional<QString> versionsError;
  // The shown record's read failed with this text: the reading pane says so
  // in place of the record, whether or not the banner still shows it.
  std::optional<QString> readerFailure;
  bool revealDetails = false;
  bool detailsExpanded = false;
  bool historyExpanded = false;
  ReaderCommandController* readerCommands = nullptr;

  // Bootstrap and loads.
  QCoro::Task<void> bootstrap();
  QCoro::Task<void> refreshCurrent();
  QCoro::Task<void> refreshNavigation();
  QCoro::Task<void> loadMoreNavigation();
  void refreshExplorer();
  void invalidatePeriodTabs() { periods_.invalidate(); }
  void startIndexLoad(const DiaryState& state, int restarts = 0) { indexLoad_.start(state, restarts); }
  QCoro::Task<void> ensurePeriodTab(std::shared_ptr<DiaryPeriodTab> tab) { return periods_.ensure(std::move(tab)); }

  // Dashboard index (diary_index_load.cpp).
  [[nodiscard]] const DiaryIndexLoad& indexLoad() const { return indexLoad_; }
  void pumpIndexJobs() { indexLoad_.pump(); }
  [[nodiscard]] bool isCurrentIndex(std::int64_t generation) const { return indexLoad_.isCurrent(generation); }
  // The error text of each failed part of the current load.
  [[nodiscard]] const std::map<IndexPart, QString>& indexPartErrors() const { return indexLoad_.errors(); }
  [[nodiscard]] std::string currentIndexQueryKey(const DiaryState& state) const;
  [[nodiscard]] const std::optional<DiaryPage>* indexPage(IndexPart part) const;
  // The dashboard's retry and "more": for a part of the current load that is
  // neither waiting nor running.
  void queueIndexPart(IndexPart part, bool more = false) { indexLoad_.queuePart(part, more); }
  [[nodiscard]] bool indexPartLoading(IndexPart part) const { return indexLoad_.partLoading(part); }
  void loadMoreIndex(IndexList list);
  QCoro::Task<DiaryPage> fetchRecentUpdates(std::optional<QString> cursor);
  [[nodiscard]] Json basisMap(const DiaryState& state) const;
  [[nodiscard]] Json temporalQuery(const DiaryState& state, const QString& unit) const;
  [[nodiscard]] Json indexQuery(const DiaryState& state) const;
  [[nodiscard]] Json needsQuery(const QString& unit) const;
  [[nodiscard]] Json goalQuery() const;

  // Period tabs (diary_period_tabs.cpp).
  [[nodiscard]] DiaryPeriodTabs& periods() { return periods_; }
  [[nodiscard]] const DiaryPeriodTabs& periods() const { return periods_; }
  [[nodiscard]] const DiaryPeriodTabs::TabMap& periodTabs() const { return periods_.tabs(); }
  [[nodiscard]] const std::vector<DiaryPeriodGrain>& openPeriodTabs() const { return periods_.openGrains(); }
  [[nodiscard]] std::optional<DiaryPeriodGrain> selectedPeriod() const { return periods_.selected(); }
  QCoro::Task<void> loadPeriodYears(std::shared_ptr<DiaryPeriodTab> tab, int restarts = 0) {
    return periods_.loadYears(std::move(tab), restarts);
  }
  QCoro::Task<void> loadPeriodRecords(std::shared_ptr<DiaryPeriodTab> tab, bool more = false, int restarts = 0) {
    return periods_.loadRecords(std::move(tab), more, restarts);
  }
  [[nodiscard]] Json periodQuery(const DiaryPeriodTab& tab, bool includeRange = true) const {
    return periods_.periodQuery(tab, includeRange);
  }
  [[nodiscard]] Json yearQuery(const DiaryPeriodTab& tab) const { return periods_.yearQuery(tab); }
  void openPeriodTab(DiaryPeriodGrain grain) {
    periods_.open(grain);
    selectPeriodTab(grain);
  }
  void selectPeriod(const std::shared_ptr<DiaryPeriodTab>& tab, std::optional<int> year, std::optional<int> month,
                    std::optional<QString> weekStart) {
    periods_.choose(tab, year, month, std::move(weekStart));
  }
  // The period panel's scroll-end saves: while one save runs, later requests
  // merge into a single save of the state as it is when that one ends.
  void persistNavigationMerged() { periods_.persistMerged(); }

  // Facets, dashboard actions and collection paging (diary_workspace_facets.cpp).
  void selectFacet(const DiaryFacet& facet);
  void openFacet(const DiaryFacet& facet);
  // `unit` is "diary" or "entry".
  void openFacetRecords(const DiaryFacet& facet, const QString& unit);
  void showTargetPicker(DiaryAxis axis);
  // Whether the dashboard query is still the one a sheet was opened under.
  [[nodiscard]] std::function<bool()> indexQueryGuard();
  // Whether the vault scope is still the one a sheet was opened under.
  [[nodiscard]] std::function<bool()> scopeGuard();
  [[nodiscard]] bool isFavorite(const DiaryNavigationTarget& target) const;
  void toggleFavorite(const DiaryNavigationTarget& target);
  void toggleFacetFavorite(const DiaryFacet& facet);
  void selectBasisDate(std::optional<QString> date);
  // The date the dashboard is shown for: the basis date, else the vault's today.
  [[nodiscard]] QString shownDate() const;
  // `unit` is "diary" or "entry".
  void openIndexRecords(const QString& unit);
  // The metric sheet's query for a facet, none when the facet has no sheet.
  [[nodiscard]] std::optional<Json> facetMetricQuery(const DiaryFacet& facet) const;
  void showFacetMetric(const DiaryFacet& facet);
  QCoro::Task<void> loadMoreCollection();
  QCoro::Task<void> handlePagingError(DiaryApiException error);

  // Queries and pages.
  [[nodiscard]] Json query(const QString& unit, const std::optional<Json>& basis = std::nullopt,
                           const QString& collection = QStringLiteral("all"),
                           const std::optional<QStringList>& entryKinds = std::nullopt,
                           bool includeSearch = true) const;
  [[nodiscard]] Json collectionQuery(const QString& unit, const std::optional<QStringList>& entryKinds) const;
  [[nodiscard]] std::optional<Json> collectionSectionQuery(DiaryScreen screen) const;
  // What a record list of `screen` answers now. A list loaded under another
  // key replaces the one shown (another vault, screen, search or filter) and
  // starts at its top; one loaded under the same key is that list again.
  [[nodiscard]] QString recordListKey(DiaryScreen screen) const;
  QCoro::Task<DiaryPage> fetchPage(Json query, std::optional<QString> cursor = std::nullopt, int limit = kPageSize);
  QCoro::Task<DiaryPage> loadCollectionPage(DiaryScreen screen);
  QCoro::Task<DiaryPage> pageForTargets(std::vector<DiaryNavigationTarget> targets);
  [[nodiscard]] bool isActivePeriodTab(const std::shared_ptr<DiaryPeriodTab>& tab) const {
    return periods_.isActive(tab);
  }

  // Record loads.
  QCoro::Task<std::optional<DiaryRecord>> getRecord(DiaryNavigationTarget target);
  QCoro::Task<std::optional<DiaryRecord>> getRecordOrMissing(DiaryNavigationTarget target);
  // The reader's load (diary_reader_load.cpp).
  [[nodiscard]] DiaryReaderLoad& reader() { return reader_; }
  [[nodiscard]] const DiaryReaderLoad& reader() const { return reader_; }
  QCoro::Task<void> loadReader(DiaryNavigationTarget target) { return reader_.load(std::move(target)); }
  QCoro::Task<void> reloadReader(DiaryNavigationTarget target) { return reader_.reload(std::move(target)); }
  QCoro::Task<void> loadReaderVersions(DiaryNavigationTarget target, std::int64_t generation) {
    return reader_.loadVersions(std::move(target), generation);
  }
  QCoro::Task<void> loadReaderRelated(DiaryNavigationTarget target, std::int64_t generation) {
    return reader_.loadRelated(std::move(target), generation);
  }
  QCoro::Task<DiaryPage> fetchRelatedPage(DiaryNavigationTarget target, std::optional<QString> cursor = std::nullopt) {
    return reader_.fetchRelatedPage(std::move(target), std::move(cursor));
  }
  QCoro::Task<void> loadMoreVersions() { return reader_.loadMoreVersions(); }
  QCoro::Task<void> loadMoreRelated() { return reader_.loadMoreRelated(); }

  // The reader's values for the loaded record, recomputed on every build.
  [[nodiscard]] std::optional<std::int64_t> readerCurrentRevision() const { return reader_.currentRevision(); }
  [[nodiscard]] bool readerIsCurrent() const { return reader_.isCurrent(); }
  [[nodiscard]] QString readerVersionLabel() const { return reader_.versionLabel(); }
  [[nodiscard]] QString readerKindLabel() const { return reader_.kindLabel(); }
  [[nodiscard]] std::vector<DiaryReaderMenuItem> readerMenuItems() const { return reader_.menuItems(); }
  const std::vector<MarkdownHeading>& headingsFor(const DiaryRecord& record) { return reader_.headingsFor(record); }
  // The outline of the last entry headingsFor() read.
  std::vector<MarkdownHeading> outlineHeadings;
  bool titleIsFirstHeading = false;
  // The writes and the favourite toggle the reader offers. Their controls stay
  // disabled until the owners of those actions set them.
  DiaryReaderWriteActions readerWriteActions;

  // Navigation, history and persistence.
  void openTarget(const DiaryNavigationTarget& target, bool addHistory = true);
  void visit(const DiaryNavigationTarget& target);
  void syncTabOrder();
  [[nodiscard]] static QString targetTabKey(const DiaryNavigationTarget& target);
  [[nodiscard]] static QString horizonKey(DiaryHorizon horizon);
  std::shared_ptr<NavigationSave> persistNavigation();
  QCoro::Task<void> persistNavigationQuietly();
  void applyNavigationState(const DiaryNavigationState& state,
                            std::optional<std::vector<DiaryServerDraft>> drafts = std::nullopt);
  void restoreExplorer(const Json& snapshot);
  [[nodiscard]] Json explorerSnapshot() const;
  [[nodiscard]] std::vector<DiaryFacet> activeFilters() const;
  [[nodiscard]] bool matchesCurrentNavigation(const DiaryNavigationState& state) const;
  void setDocumentFontSize(std::int64_t generation, double size);
  // The reader settings sheet's answer, for the scope it was opened in; the
  // navigation is then saved quietly. Another scope changes nothing.
  QCoro::Task<void> applyReaderPreferences(std::int64_t generation, ReaderPreferences preferences);

  // Drafts in scope (diary_draft_queue.cpp).
  [[nodiscard]] DiaryDraftQueue& drafts() { return drafts_; }
  [[nodiscard]] const DiaryDraftQueue& drafts() const { return drafts_; }
  [[nodiscard]] std::vector<DiaryServerDraft> allServerDrafts() const { return drafts_.all(); }
  bool activateDraftOnly() { return drafts_.activateDraftOnly(); }

  // Writes. Every change to the vault's records goes through write(): none
  // when the record was written or kept as a server draft, else the text an
  // editor shows under its fields.
  QCoro::Task<std::optional<QString>> write(QString method, Json args, DiaryNavigationTarget target,
                                            std::optional<std::int64_t> expectedScopeGeneration = std::nullopt);
  void removeMatchingDraft(const QString& method, const Json& args) { drafts_.removeMatching(method, args); }

  // Server drafts: the buttons of the drafts section.
  QCoro::Task<void> retryDraft(DiaryServerDraft draft) { return drafts_.retry(std::move(draft)); }
  QCoro::Task<void> editDraft(DiaryServerDraft draft) { return drafts_.edit(std::move(draft)); }
  QCoro::Task<void> discardDraft(DiaryServerDraft draft) { return drafts_.discard(std::move(draft)); }
  QCoro::Task<std::optional<QString>> replaceDraft(DiaryServerDraft old, Json argsToEdit, Json record) {
    return drafts_.replace(std::move(old), std::move(argsToEdit), std::move(record));
  }
  QCoro::Task<void> showDraftDetails(DiaryServerDraft draft) { return drafts_.showDetails(std::move(draft)); }

  // Record write actions: the editors, delete, restore and capture.
  [[nodiscard]] QString newId(const QString& unit) const { return recordIds.make(unit); }
  QCoro::Task<void> showEntryEditor(std::optional<DiaryRecord> existing = std::nullopt, bool initialGoal = false);
  QCoro::Task<void> showEventEditor(std::optional<DiaryRecord> existing = std::nullopt,
                                    Json initialLinks = Json::array());
  QCoro::Task<void> showScheduleEditor(std::optional<DiaryRecord> existing = std::nullopt,
                                       Json initialLinks = Json::array());
  QCoro::Task<void> editRecord(DiaryRecord record);
  QCoro::Task<void> deleteRecord(DiaryRecord record);
  QCoro::Task<void> restoreVersion(DiaryVersion version);
  QCoro::Task<void> captureFromRecord(DiaryRecord record, bool schedule);

  // The view's dialogs; none leaves the write actions without effect.
  DiaryWorkspaceDialogs* dialogs = nullptr;
  // Ids of new records; tests give it their own clock and random numbers.
  NewRecordId recordIds;

  // Tabs, history and shortcuts.
  [[nodiscard]] std::vector<DiaryTabItem> workspaceTabItems() const;
  [[nodiscard]] std::optional<QString> activeWorkspaceTabKey() const;
  void selectWorkspaceTab(const QString& key);
  void closeWorkspaceTab(const QString& key);
  void closeTab(const DiaryNavigationTarget& target);
  void reorderWorkspaceTab(const QString& key, int index);
  [[nodiscard]] std::optional<std::int64_t> historyDestination(int step) const;
  void goHistory(int step);
  // Whether the press was handled. `blocked` is the view's answer whether a
  // dialog, popup or sheet is open or focus is in editable text.
  bool handleKeyEvent(const DiaryKeyPress& press, bool blocked);
  void selectHorizon(DiaryHorizon horizon);
  void selectPeriodTab(DiaryPeriodGrain grain);

  // Screens and explorer actions.
  void openScreen(DiaryScreen screen);
  [[nodiscard]] QString contentTitle() const;
  void selectCollection(DiaryScreen collection);
  void submitSearch();
  void clearSearch();
  void clearFilters();
  void removeFacet(const DiaryFacet& facet);
  // The navigation column's backup import: after the last navigation save.
  // A start while one started here runs, or while the shell's backup runs,
  // is ignored.
  QCoro::Task<void> importBundle();
  // The shell's backup export or import runs outside its file dialog: the
  // controls that start an import show progress and take no taps.
  [[nodiscard]] bool backupBusy() const { return backupBusy_; }
  void setBackupBusy(bool busy);
  // The banner's "새로고침".
  void reloadShown();
  void setNavigationWidth(double width);

  // Screen services.
  void animateContentChange();
  void finishContentChange();
  void showError(const QString& message);
  void showNotice(const QString& message);

 signals:
  // One state update.
  void changed();
  // A transient message for the snack bar.
  void snackBarRequested(const QString& message);
  // The content area runs its fade and slide (or jumps when motion is reduced).
  void contentTransitionRequested();
  // The narrow layout's drawer closes when it is open.
  void drawerCloseRequested();
  // The reading pane takes the keyboard focus when nothing lies over the page.
  void readerFocusRequested();
  // The content area takes it, for the screen that replaced the one it was on.
  void contentFocusRequested();
  // The content transition jumps to its end without running.
  void contentTransitionSettled();
  // The view opens a sheet or picker; each result it hands back is checked
  // against the guard the state gives it.
  void facetSheetRequested(const DiaryFacet& facet);
  void targetPickerRequested(DiaryAxis axis, const Json& query);
  void facetMetricRequested(const DiaryFacet& facet, const Json& query);

 private:
  friend class DiaryDraftQueue;
  friend class DiaryIndexLoad;
  friend class DiaryPeriodTabs;
  friend class DiaryReaderLoad;

  QCoro::Task<void> showRecordEditor(QString unit, std::optional<DiaryRecord> existing, bool initialGoal,
                                     Json initialLinks);
  void resetForScope(const DiaryNavigationState& state, std::vector<DiaryServerDraft> drafts);
  void startTask(QCoro::Task<void> task);
  // The query map laid over a collection to show the dashboard's or a facet's
  // records; `unit` is "diary" or "entry".
  [[nodiscard]] Json recordsOverride(const QString& unit) const;
  void showRecordsCollection(const QString& unit, const QString& title);

  DiaryWorkspaceParameters parameters_;
  DiaryIndexLoad indexLoad_{*this};
  DiaryPeriodTabs periods_{*this};
  DiaryReaderLoad reader_{*this};
  DiaryDraftQueue drafts_{*this};
  bool attached_ = false;
  bool backupBusy_ = false;
  bool importRunning_ = false;
};

namespace diary_workspace {

// The Korean text for an imported link that cannot be opened.
[[nodiscard]] QString unavailableNavigationMessage(const QString& reason);

// A draft's title: its record's "title", else "name" (text, even empty), else
// the operation name.
[[nodiscard]] QString draftTitle(const DiaryServerDraft& draft);
// The widget key of a draft's row: "diary-draft-" and a 64-bit FNV-1a hash of
// the identity key's UTF-8 bytes in decimal, the same in every run.
[[nodiscard]] QString draftRowKey(const DiaryServerDraft& draft);

}  // namespace diary_workspace
