// The workspace's screens in the audit: the dashboard, the collections, the
// period panel, the navigation column, the reader in its displays, the sheets,
// the record picker and the editors, each over a scripted vault whose answers
// the audit holds back and lets through after the user set a place.
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/detached.h"
#include "app/ui/app_design.h"
#include "app/ui/app_motion.h"
#include "app/ui/bottom_sheet_host.h"
#include "app/workspace/state/editor_target_picker_state.h"
#include "app/workspace/state/facet_sheets_state.h"
#include "app/workspace/views/diary_collection_view.h"
#include "app/workspace/views/diary_reader_view.h"
#include "app/workspace/views/diary_workspace_view.h"
#include "app/workspace/views/editor_target_picker_dialog.h"
#include "app/workspace/views/facet_sheets_view.h"
#include "audit.h"
#include "test_support.h"
#include "vault_script.h"

namespace rebuild_audit {
namespace {

using test_support::waitUntil;

// One fixed size for every scene, so that their layouts are comparable.
const QSize kWindow(1280, 860);

// Finishes at once and drops the navigation it is given, so nothing carries over from one scene to
// the next.
QCoro::Task<void> keepNavigation(Json) { co_return; }

DiaryNavigationTarget target(const char* unit, const char* id) {
  return DiaryNavigationTarget(QString::fromLatin1(unit), QString::fromLatin1(id));
}

// The workspace of one vault, opened and settled.
class WorkspaceScene : public Scene {
 public:
  // The vault is scripted before open() creates the workspace, whose first calls already need
  // answers. The animation switch is a global setting, not one of this scene.
  WorkspaceScene() {
    app_motion::setAnimationsEnabled(false);
    serveWorkspaceVault(vault);
  }
  ~WorkspaceScene() override {
    // The window owns the workspace, so this destroys every screen while the vault still exists.
    // The settling afterwards lets work left behind by the screens run out before the members go.
    window.reset();
    settle();
  }

  // Shows the workspace and waits until its first screen has loaded.
  void open() {
    // Has to run before state(), quiet() or find(), which all dereference the workspace made here.
    DiaryWorkspaceParameters parameters;
    parameters.api = vault.api();
    parameters.initialNavigation = std::make_shared<const Json>(Json::object());
    parameters.onNavigationChanged = keepNavigation;
    // The window takes the theme before the workspace is made in it, as the
    // app's root does.
    window = std::make_unique<QWidget>();
    AppDesign::install(window.get(), AppDesign::theme(Brightness::Light));
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The window becomes the parent and deletes the workspace with itself; the QPointer member
    // only observes it.
    workspace = new DiaryWorkspace(std::move(parameters), window.get());
    layout->addWidget(workspace);
    window->resize(kWindow);
    window->show();
    // Idle flags alone are not enough, since they say nothing about whether a vault has been
    // opened; the diary state must exist as well.
    require(waitUntil([this] { return !state().opening && state().diaryState && quiet(); }), "the vault opens");
  }

  [[nodiscard]] DiaryWorkspaceState& state() const { return workspace->state(); }
  // Falls back to the whole workspace when no part was chosen, when find() returned null for it,
  // or when the chosen widget has since been destroyed and the QPointer cleared itself.
  [[nodiscard]] QWidget* root() const override { return shown ? shown.data() : workspace.data(); }

  // Whether nothing the screens asked for is on its way.
  [[nodiscard]] bool quiet() const {
    // Index parts that are queued but not started count as pending too, since they have no job in
    // flight yet. Reader loads are left to readerQuiet(), and the loads of a period tab are in
    // neither.
    const DiaryWorkspaceState& s = state();
    return !s.contentLoading && !s.collectionLoadingMore && !s.navigationLoading && !s.navigationLoadingMore &&
           s.indexLoad().jobsInFlight() == 0 && s.indexLoad().queued().empty();
  }
  [[nodiscard]] bool readerQuiet() const {
    const DiaryWorkspaceState& s = state();
    return !s.readerLoading && !s.relatedLoading && !s.versionsLoading;
  }

  // Throws so that a scene is never handed to the audit half built; the text names the step that
  // did not complete.
  static void require(bool done, const char* what) {
    if (!done) {
      throw std::runtime_error(std::string("the scene could not be set up: ") + what);
    }
  }

  template <typename T = QWidget>
  [[nodiscard]] T* find(const QString& key) const {
    // Searches all descendants by object name and gives null when none has both the name and the
    // type T.
    return workspace->findChild<T*>(key);
  }

  // The rebuild every state change makes, with nothing changed.
  Event rebuild() {
    // The event keeps a raw pointer to the scene. That holds because the scene owns its events,
    // and the same goes for the lambdas below that capture s.
    return {QStringLiteral("rebuild"), [this] { state().notifyChanged(); }};
  }

  VaultScript vault;
  std::unique_ptr<QWidget> window;
  QPointer<DiaryWorkspace> workspace;
  QPointer<QWidget> shown;
};

// ---- the dashboard and the collections

std::unique_ptr<Scene> dashboard(DiaryScreen screen) {
  auto scene = std::make_unique<WorkspaceScene>();
  scene->open();
  WorkspaceScene* s = scene.get();
  // The index view is what open() has already loaded, so only another screen has to be opened and
  // waited for.
  if (screen != DiaryScreen::indexView) {
    s->state().openScreen(screen);
    WorkspaceScene::require(waitUntil([s] { return s->quiet(); }), "the screen loads");
  }
  settle();
  const bool needs = screen == DiaryScreen::needs;
  s->shown = s->find(needs ? QStringLiteral("diary-needs") : QStringLiteral("diary-index"));
  const IndexList list = needs ? IndexList::needsEvents : IndexList::updates;
  s->events.push_back({QStringLiteral("next page"), [s, list] {
                         // The wait's result is dropped here and in the other events: a load that
                         // does not settle in time fails no set-up, unlike the waits wrapped in
                         // require().
                         s->state().loadMoreIndex(list);
                         (void)waitUntil([s] { return s->quiet(); });
                       }});
  // The index view gets a second paging event, for its project part. index() gives that axis three
  // targets and the cursor "c3", so there is more to fetch.
  if (!needs) {
    s->events.push_back({QStringLiteral("next page"), [s] {
                           s->state().queueIndexPart(IndexPart::project, true);
                           (void)waitUntil([s] { return s->quiet(); });
                         }});
  }
  s->events.push_back(s->rebuild());
  return scene;
}

std::unique_ptr<Scene> collection(DiaryScreen screen) {
  auto scene = std::make_unique<WorkspaceScene>();
  scene->open();
  WorkspaceScene* s = scene.get();
  DiaryWorkspaceState& state = s->state();
  // Favorites and history are built up in the state, not served by a list of the vault, so they
  // have to be filled before the screen opens.
  if (screen == DiaryScreen::favorites) {
    for (int n = 0; n < 40; ++n) {
      // Steps of 3 give r0, r3, r6 up to r117, the numbers that record() makes entries, to agree
      // with the unit given here.
      state.toggleFavorite(
          DiaryNavigationTarget(QStringLiteral("entry"), QString::fromStdString(test_support::numbered("r", n * 3))));
    }
  } else if (screen == DiaryScreen::history) {
    for (int n = 0; n < 40; ++n) {
      state.visit(
          DiaryNavigationTarget(QStringLiteral("entry"), QString::fromStdString(test_support::numbered("r", n * 3))));
    }
  }
  state.openScreen(screen);
  // quiet() only says that nothing is loading; the page itself must also be there before the view
  // is looked up.
  WorkspaceScene::require(waitUntil([s] { return s->quiet() && s->state().collectionPage; }), "the list loads");
  settle();
  s->shown = s->find(QStringLiteral("diary-collection-") + diary_screen::name(screen));
  // Only the diary and the wiki get a paging event; favorites and history are audited with the
  // rebuild alone.
  if (screen == DiaryScreen::diary || screen == DiaryScreen::wiki) {
    s->events.push_back({QStringLiteral("next page"), [s] {
                           detached::start(s->state().loadMoreCollection());
                           (void)waitUntil([s] { return s->quiet(); });
                         }});
  }
  s->events.push_back(s->rebuild());
  return scene;
}

std::unique_ptr<Scene> period() {
  auto scene = std::make_unique<WorkspaceScene>();
  scene->open();
  WorkspaceScene* s = scene.get();
  s->state().openPeriodTab(DiaryPeriodGrain::year);
  // Kept by value, so the waits and the event below go on using this tab without looking it up
  // again.
  const auto tab = *s->state().periodTabs().find(DiaryPeriodGrain::year);
  // The years come first because the selection below names 2024, one of the two years the vault
  // lists for the time axis.
  WorkspaceScene::require(waitUntil([tab] { return tab->years && !tab->loadingYears; }), "the period's years load");
  s->state().selectPeriod(tab, 2024, std::nullopt, std::nullopt);
  // Years are checked again along with the records, so that no load of the tab is left running
  // when the panel is captured.
  WorkspaceScene::require(waitUntil([tab] { return tab->records && !tab->loadingRecords && !tab->loadingYears; }),
                          "the period's records load");
  settle();
  s->shown = s->find(QStringLiteral("diary-period-workspace"));
  s->events.push_back({QStringLiteral("next page"), [s, tab] {
                         // Waits on the tab's own flag, because quiet() does not cover period
                         // records.
                         detached::start(s->state().loadPeriodRecords(tab, true));
                         (void)waitUntil([tab] { return !tab->loadingRecords; });
                       }});
  s->events.push_back(s->rebuild());
  return scene;
}

std::unique_ptr<Scene> navigation() {
  auto scene = std::make_unique<WorkspaceScene>();
  scene->open();
  WorkspaceScene* s = scene.get();
  // Needs no load of its own: open() has already waited for the navigation flags through quiet().
  s->shown = s->find(QStringLiteral("diary-navigation-column"));
  s->events.push_back({QStringLiteral("next page"), [s] {
                         detached::start(s->state().loadMoreNavigation());
                         (void)waitUntil([s] { return s->quiet(); });
                       }});
  s->events.push_back(s->rebuild());
  return scene;
}

// ---- the reader

// A record opened in the reader with its linked records, related records and
// versions held back until the audit lets them through.
std::unique_ptr<WorkspaceScene> reader(const char* unit, const char* id) {
  auto scene = std::make_unique<WorkspaceScene>();
  scene->open();
  WorkspaceScene* s = scene.get();
  // The string_view comparisons compare text; comparing the bare pointers would compare addresses.
  // Any unit other than event and schedule is read as an entry.
  const QString read = unit == std::string_view("event")      ? QStringLiteral("getEvent")
                       : unit == std::string_view("schedule") ? QStringLiteral("getSchedule")
                                                              : QStringLiteral("getEntry");
  // Held after open(), so the workspace starts normally, and before openTarget(), so that not one
  // of the record's calls slips through.
  for (const QString& method : {read, QStringLiteral("listRelated"), QStringLiteral("listVersions")}) {
    s->vault.hold(method);
  }
  s->state().openTarget(target(unit, id));
  // Lets through just the oldest call, which is the record itself. Linked records of an entry are
  // read with getEntry too, and release() would answer those as well.
  WorkspaceScene::require(s->vault.api()->waitForHeld(read) && s->vault.releaseOne(read), "the record is read");
  WorkspaceScene::require(waitUntil([s] { return !s->state().readerLoading; }), "the record shows");
  settle();
  s->shown = s->find(QStringLiteral("diary-reader"));
  // Builds an event that answers what waits, including the calls those answers start, and then
  // unholds the method so that later pages and refreshes are answered at once. The method name is
  // copied into the event, which runs long after this function has returned.
  const auto release = [s](QString method) {
    return [s, method] {
      s->vault.release(method);
      s->vault.unhold(method);
      (void)waitUntil([s] { return s->readerQuiet(); });
    };
  };
  // Only an entry shares its read method with its linked records, so only there can calls of it
  // still be waiting.
  if (read == u"getEntry") {
    s->events.push_back({QStringLiteral("linked records"), release(read)});
  }
  s->events.push_back({QStringLiteral("related page"), release(QStringLiteral("listRelated"))});
  s->events.push_back({QStringLiteral("versions"), release(QStringLiteral("listVersions"))});
  // The paging events follow the releases because they continue from the first page. With 70
  // related records and 40 versions, a first page of 30 leaves more of both.
  s->events.push_back({QStringLiteral("next page"), [s] {
                         detached::start(s->state().loadMoreRelated());
                         (void)waitUntil([s] { return s->readerQuiet(); });
                       }});
  s->events.push_back({QStringLiteral("next page"), [s] {
                         detached::start(s->state().loadMoreVersions());
                         (void)waitUntil([s] { return s->readerQuiet(); });
                       }});
  // Events and schedules have no "linked records" event to lift the hold on their read method, so
  // it is lifted here.
  if (read != u"getEntry") {
    s->vault.unhold(read);
  }
  s->events.push_back({QStringLiteral("refresh"), [s, read] {
                         // Lifted again so that the reload is answered even if the "linked
                         // records" event has not run.
                         s->vault.unhold(read);
                         s->state().reloadShown();
                         (void)waitUntil([s] { return s->readerQuiet(); });
                       }});
  s->events.push_back(s->rebuild());
  return scene;
}

void addFontSize(WorkspaceScene* s) {
  // Generation and size are read when the event runs, not when it is added, so each run adds 2 to
  // the size then in force: 16 would become 18, then 20.
  s->events.push_back(
      {QStringLiteral("font size"),
       [s] { s->state().setDocumentFontSize(s->state().scopeGeneration, s->state().readerPreferences.fontSize() + 2); },
       true});
}

std::unique_ptr<Scene> readerDocument() {
  std::unique_ptr<WorkspaceScene> scene = reader("entry", "doc");
  WorkspaceScene* s = scene.get();
  s->steps.open = [s] {
    // The settling after the request gives the find field time to appear; without the field the
    // step types nothing.
    s->state().readerCommands->requestFind();
    settle();
    if (auto* field = s->find<QLineEdit>(QStringLiteral("diary-reader-find-input"))) {
      // In the scripted body this word stands only in the second-level headings, so it matches
      // five lines: 41, 121, 201, 281 and 361.
      typeInto(field, QStringLiteral("절"));
    }
  };
  s->steps.focusKey = QStringLiteral("line-jump");
  addFontSize(s);
  return scene;
}

// Finds the button by its tooltip within the audited part and clicks the first visible one. It
// returns straight after the click, which may rebuild the reader and leave the other pointers in
// the list dangling. With no match nothing is clicked.
void openSourceInfo(WorkspaceScene* s) {
  for (QToolButton* button : s->root()->findChildren<QToolButton*>()) {
    if (button->toolTip() == u"연결 정보" && button->isVisible()) {
      QTest::mouseClick(button, Qt::LeftButton);
      return;
    }
  }
}

std::unique_ptr<Scene> readerReference() {
  std::unique_ptr<WorkspaceScene> scene = reader("entry", "ref");
  WorkspaceScene* s = scene.get();
  // Stored as a step and not clicked here, so the scene is handed over with the source information
  // still closed.
  s->steps.openDialog = [s] { openSourceInfo(s); };
  addFontSize(s);
  return scene;
}

std::unique_ptr<Scene> readerRecord(const char* unit) {
  // The ids are free to choose, since the vault answers any event or schedule id with the same
  // content under that id.
  std::unique_ptr<WorkspaceScene> scene = reader(unit, unit == std::string_view("event") ? "ev1" : "pl1");
  WorkspaceScene* s = scene.get();
  s->steps.openDialog = [s] { openSourceInfo(s); };
  return scene;
}

std::unique_ptr<Scene> readerMissing() {
  // The vault answers "gone" with null, so the set-up's wait for the record ends on a finished
  // read without a record. The events are the same as for an existing entry.
  std::unique_ptr<WorkspaceScene> scene = reader("entry", "gone");
  return scene;
}

std::unique_ptr<Scene> readerSettings() {
  std::unique_ptr<WorkspaceScene> scene = reader("entry", "doc");
  WorkspaceScene* s = scene.get();
  // The same document as the reader-document scene, but the step opens the settings instead of the
  // find field.
  s->steps.openDialog = [s] {
    if (auto* button = s->find<QToolButton>(QStringLiteral("diary-reader-settings"))) {
      QTest::mouseClick(button, Qt::LeftButton);
    }
  };
  return scene;
}

// ---- sheets, pickers and editors

std::unique_ptr<Scene> targetSheet() {
  auto scene = std::make_unique<WorkspaceScene>();
  scene->open();
  WorkspaceScene* s = scene.get();
  s->state().showTargetPicker(DiaryAxis::project);
  FacetTargetSheet* sheet = nullptr;
  // The sheet may not exist yet when the wait begins, so each check looks it up anew and stores it
  // in the outer variable, which is used after the wait.
  WorkspaceScene::require(waitUntil([&] {
                            sheet = s->workspace->findChild<FacetTargetSheet*>();
                            return sheet != nullptr && !sheet->state()->loading;
                          }),
                          "the target sheet loads");
  settle();
  s->shown = sheet;
  // The audit may close the sheet before or during this event. The QPointer turns null then, which
  // skips the load or ends the wait instead of touching a deleted sheet.
  s->events.push_back({QStringLiteral("next page"), [sheet = QPointer<FacetTargetSheet>(sheet)] {
                         if (sheet) {
                           sheet->state()->loadMore();
                           (void)waitUntil([sheet] { return !sheet || !sheet->state()->loading; });
                         }
                       }});
  s->events.push_back(s->rebuild());
  return scene;
}

std::unique_ptr<Scene> metricSheet() {
  auto scene = std::make_unique<WorkspaceScene>();
  scene->open();
  WorkspaceScene* s = scene.get();
  DiaryFacet facet;
  // Keeps the last project that has a target. Of the three the vault's index lists, only number 1
  // has one, so the sheet opens for the project whose record is w1.
  for (const DiaryFacet& shown : *s->state().dashboardIndex->axes.find(DiaryAxis::project)) {
    if (shown.target) {
      facet = shown;
    }
  }
  s->state().showFacetMetric(facet);
  FacetMetricSheet* sheet = nullptr;
  WorkspaceScene::require(waitUntil([&] {
                            sheet = s->workspace->findChild<FacetMetricSheet*>();
                            return sheet != nullptr && !sheet->state()->loading;
                          }),
                          "the metric sheet loads");
  settle();
  s->shown = sheet;
  // Guarded like the target sheet's event, as this sheet can also vanish while its page is
  // loading.
  s->events.push_back({QStringLiteral("next page"), [sheet = QPointer<FacetMetricSheet>(sheet)] {
                         if (sheet) {
                           sheet->state()->loadMore();
                           (void)waitUntil([sheet] { return !sheet || !sheet->state()->loading; });
                         }
                       }});
  s->events.push_back(s->rebuild());
  return scene;
}

// Without a kind this opens the picker for records, with one such as "person" the picker for
// targets of that kind; both are the same dialog class.
std::unique_ptr<Scene> picker(std::optional<QString> targetKind) {
  auto scene = std::make_unique<WorkspaceScene>();
  scene->open();
  WorkspaceScene* s = scene.get();
  const QStringList units{QStringLiteral("all"), QStringLiteral("entry"), QStringLiteral("event"),
                          QStringLiteral("schedule")};
  // Everything is passed as a parameter because the lambda is a coroutine: parameters are copied
  // into its frame, while captures would live in the closure, which is gone once this statement
  // ends. It runs detached since pick() is awaited for a choice that this scene does not make.
  detached::start([](QWidget* parent, std::shared_ptr<DiaryApi> api, QStringList units,
                     std::optional<QString> kind) -> QCoro::Task<void> {
    (void)co_await EditorTargetPickerDialog::pick(parent, std::move(api), std::move(units), std::move(kind),
                                                  std::nullopt);
  }(s->workspace.data(), s->vault.api(), units, targetKind));
  EditorTargetPickerDialog* dialog = nullptr;
  WorkspaceScene::require(waitUntil([&] {
                            dialog = s->workspace->findChild<EditorTargetPickerDialog*>();
                            // Visibility is checked too, because the dialog can be found as a
                            // child before it is shown.
                            return dialog != nullptr && dialog->isVisible() && !dialog->state().loading();
                          }),
                          "the picker loads");
  settle();
  s->shown = dialog;
  s->events.push_back({QStringLiteral("next page"), [dialog = QPointer<EditorTargetPickerDialog>(dialog)] {
                         if (dialog) {
                           dialog->state().loadMore();
                           (void)waitUntil([dialog] { return !dialog || !dialog->state().loading(); });
                         }
                       }});
  s->events.push_back(s->rebuild());
  return scene;
}

std::unique_ptr<Scene> editor(const char* unit, const char* id) {
  auto scene = std::make_unique<WorkspaceScene>();
  scene->open();
  WorkspaceScene* s = scene.get();
  s->state().openTarget(target(unit, id));
  // The record must be there first, since the editing call below dereferences openRecord.
  WorkspaceScene::require(waitUntil([s] { return s->readerQuiet(); }), "the record loads");
  settle();
  const QWidgetList tops = QApplication::topLevelWidgets();
  // The top-level windows from before the editor opens, so that its dialog can be told from those
  // already there.
  const QSet<QWidget*> before(tops.begin(), tops.end());
  // Started detached so that this function can go on to look for the dialog while the editing is
  // still under way.
  detached::start(s->state().editRecord(*s->state().openRecord));
  QWidget* dialog = nullptr;
  WorkspaceScene::require(waitUntil([&] {
                            for (QWidget* top : QApplication::topLevelWidgets()) {
                              // The three editors are recognised without naming their classes: a
                              // new, visible top-level window that derives from QDialog. If
                              // several match, the last one is taken.
                              if (!before.contains(top) && top->isVisible() && top->inherits("QDialog")) {
                                dialog = top;
                              }
                            }
                            return dialog != nullptr;
                          }),
                          "the editor opens");
  settle();
  s->shown = dialog;
  s->events.push_back(s->rebuild());
  // Reloads the record in the reader behind the open editor, so the audit sees whether the dialog
  // keeps its place meanwhile.
  s->events.push_back({QStringLiteral("refresh"), [s] {
                         s->state().reloadShown();
                         (void)waitUntil([s] { return s->readerQuiet(); });
                       }});
  return scene;
}

// Pairs each scene name with the function that builds it. The functions are handed over uncalled,
// because this array is initialized before main() and widgets need a running QApplication.
// Builders that take arguments are wrapped in lambdas to fit the same signature.
const Enlist kWorkspaceViews[] = {
    Enlist({QStringLiteral("dashboard"), [] { return dashboard(DiaryScreen::indexView); }}),
    Enlist({QStringLiteral("needs"), [] { return dashboard(DiaryScreen::needs); }}),
    Enlist({QStringLiteral("collection-diary"), [] { return collection(DiaryScreen::diary); }}),
    Enlist({QStringLiteral("collection-wiki"), [] { return collection(DiaryScreen::wiki); }}),
    Enlist({QStringLiteral("collection-favorites"), [] { return collection(DiaryScreen::favorites); }}),
    Enlist({QStringLiteral("collection-history"), [] { return collection(DiaryScreen::history); }}),
    Enlist({QStringLiteral("period"), period}),
    Enlist({QStringLiteral("navigation-column"), navigation}),
    Enlist({QStringLiteral("reader-document"), readerDocument}),
    Enlist({QStringLiteral("reader-reference"), readerReference}),
    Enlist({QStringLiteral("reader-event"), [] { return readerRecord("event"); }}),
    Enlist({QStringLiteral("reader-schedule"), [] { return readerRecord("schedule"); }}),
    Enlist({QStringLiteral("reader-missing-record"), readerMissing}),
    Enlist({QStringLiteral("reader-settings-sheet"), readerSettings}),
    Enlist({QStringLiteral("facet-target-sheet"), targetSheet}),
    Enlist({QStringLiteral("facet-metric-sheet"), metricSheet}),
    Enlist({QStringLiteral("record-picker"), [] { return picker(std::nullopt); }}),
    Enlist({QStringLiteral("target-picker"), [] { return picker(QStringLiteral("person")); }}),
    Enlist({QStringLiteral("entry-editor"), [] { return editor("entry", "doc"); }}),
    Enlist({QStringLiteral("event-editor"), [] { return editor("event", "ev1"); }}),
    Enlist({QStringLiteral("schedule-editor"), [] { return editor("schedule", "pl1"); }}),
};

}  // namespace
}  // namespace rebuild_audit
