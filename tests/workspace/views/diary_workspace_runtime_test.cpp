// The workspace over a real local vault: the runtime child over loopback HTTP
// and the navigation saved through the real state store.
#include <memory>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QScrollArea>
#include <QTest>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include "app/common/detached.h"
#include "app/access/local/diary_api_io.h"
#include "app/access/local/diary_runtime_bundle.h"
#include "app/access/state/diary_state_files.h"
#include "app/access/state/diary_state_store.h"
#include "app/ui/app_motion.h"
#include "app/ui/bottom_sheet_host.h"
#include "app/ui/document_tabs.h"
#include "app/ui/elided_text.h"
#include "app/workspace/state/diary_workspace_state.h"
#include "app/workspace/state/facet_sheets_state.h"
#include "app/workspace/views/diary_workspace_view.h"
#include "app/workspace/views/entry_editor_dialog.h"
#include "app/workspace/views/event_editor_dialog.h"
#include "app/workspace/views/facet_sheets_view.h"
#include "app/workspace/views/record_list.h"
#include "tests/access/local/child_processes.h"
#include "generated_vault.h"
#include "test_support.h"
#include "tests/support/qt_printers.h"

namespace {

using test_support::runTask;
using test_support::waitUntil;
using namespace std::chrono_literals;

// The runtime is started with this id, the generator receives it too, and an opened workspace must
// report it back as its workspaceId.
const QString kWorkspaceVaultId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
// The key under which navigation is loaded and saved. Stores that use it contend for one saved
// map, which is what the conflict test builds on.
const QString kScope = QStringLiteral("[\"local-workspaces\",\"0f8fad5b\"]");

// A private LOCALAPPDATA for the runtime and the state store.
class RealVault : public ::testing::Test {
 protected:
  // The redirect of LOCALAPPDATA has to come before the runtime starts, since a child process
  // takes its environment from the parent at launch. When an assertion here fails, gtest skips the
  // test body but still runs TearDown.
  void SetUp() override {
    // Kept apart from the value because qgetenv returns an empty array both for an unset variable
    // and for one set to nothing.
    hadLocal_ = qEnvironmentVariableIsSet("LOCALAPPDATA");
    oldLocal_ = qgetenv("LOCALAPPDATA");
    qputenv("LOCALAPPDATA", data_.path().toUtf8());
    const auto bundle = DiaryRuntimeBundle::resolveIn(QStringLiteral(KORVID_BUILD_DIR));
    ASSERT_TRUE(bundle);
    api_ = runTask(
        diary_api_io::detail::startLocalDiary(*bundle, kWorkspaceVaultId, QStringLiteral("시험 보관함"), true), 20s);
    // The arguments of a call form one JSON array in positional order, here with a single object.
    // A null expectedRevision goes with an id that has not been saved yet; a later write to the
    // same record names the revision it started from.
    const Json save =
        Json::array({Json{{"id", "wiki-1"},
                          {"expectedRevision", nullptr},
                          {"record", Json{{"kind", "wiki"}, {"title", "첫 위키 문서"}, {"body", "# 제목\n본문"}}}}});
    runTask(api_->call(QStringLiteral("saveEntry"), save), 20s);
  }

  // Takes things down in reverse: first the workspace that calls the api, then the runtime, and
  // the environment last.
  void TearDown() override {
    state_.reset();
    // Null when SetUp stopped before the runtime was started.
    if (api_) {
      runTask(api_->close(), 20s);
    }
    if (hadLocal_) {
      qputenv("LOCALAPPDATA", oldLocal_);
    } else {
      // Putting back the empty oldLocal_ would leave a variable that is set but empty, so a
      // variable that was unset before is removed instead.
      qunsetenv("LOCALAPPDATA");
    }
  }

  // Each call makes a separate store object over the same program folder. Two of them therefore
  // act like two windows, and a fresh one has to read what an earlier one wrote instead of sharing
  // its memory.
  std::shared_ptr<DiaryStateStore> newStore() const {
    return std::make_shared<DiaryStateStore>(DiaryStateTools::inProgramFolder(QStringLiteral(KORVID_OUTPUT_DIR)));
  }

  // The parameters of a workspace whose navigation goes to `store`, opened
  // from what it holds.
  DiaryWorkspaceParameters parametersFrom(const std::shared_ptr<DiaryStateStore>& store) {
    // Nothing saved under the scope yet gives an empty object, so a first run and a restart go
    // through the same path.
    const std::optional<Json> saved = runTask(store->load(kScope), 20s);
    DiaryWorkspaceParameters parameters;
    parameters.api = api_;
    parameters.initialNavigation = std::make_shared<const Json>(saved.value_or(Json::object()));
    // The lambda holds its own shared_ptr, so the store lives as long as the callback does.
    // Returning the save's task lets the workspace follow its outcome, which the tests read
    // through pendingNavigationSave.
    parameters.onNavigationChanged = [store](Json navigation) { return store->save(kScope, std::move(navigation)); };
    return parameters;
  }

  // Opens a bare state without widgets. It returns void because the ASSERT macros need that; a
  // failed one leaves this helper, not the test that called it.
  void openWorkspace(const std::shared_ptr<DiaryStateStore>& store) {
    state_ = std::make_unique<DiaryWorkspaceState>(parametersFrom(store));
    // Connected before attach() so that a message raised during opening is caught as well. The
    // texts go into the fixture, so they outlast the state: a test that restarts the workspace
    // sees the messages of both runs.
    QObject::connect(state_.get(), &DiaryWorkspaceState::snackBarRequested, state_.get(),
                     [this](const QString& text) { snacks_ << text; });
    state_->attach();
    // `opening` also ends when opening fails, so the check for diaryState after it tells success
    // from failure and prints the error.
    ASSERT_TRUE(waitUntil([&] { return !state_->opening; }, 20s));
    ASSERT_TRUE(state_->diaryState) << state_->errorMessage.value_or(QString()).toStdString();
  }

  // The record, its versions and its related records have separate loading flags, so a test that
  // looks at all three must wait for all three. False means that the time ran out.
  bool readerSettled() {
    return waitUntil([&] { return !state_->readerLoading && !state_->versionsLoading && !state_->relatedLoading; },
                     20s);
  }

  // Waits for the save to end, which is not yet success; a test that needs the map on disk checks
  // failed() as well.
  bool saveSettled() {
    return waitUntil([&] { return state_->pendingNavigationSave->isDone(); }, 20s);
  }

  // Declared before api_ and state_, so it is destroyed after them: members go in reverse order of
  // declaration.
  test_support::TempFolder data_;
  bool hadLocal_ = false;
  QByteArray oldLocal_;
  std::shared_ptr<DiaryApi> api_;
  std::unique_ptr<DiaryWorkspaceState> state_;
  QStringList snacks_;
};

// Walks the path side list, target, reader, saved navigation, then builds a second state from the
// saved map and expects the same tabs, selection and history.
TEST_F(RealVault, OpensARecordFromTheSideListAndARestartRestoresIt) {
  const auto store = newStore();
  openWorkspace(store);
  EXPECT_EQ(state_->diaryState->workspaceId, kWorkspaceVaultId);
  state_->selectCollection(DiaryScreen::wiki);
  // The flag alone is not enough, since it is also false when no load has begun; the page must be
  // there too.
  ASSERT_TRUE(waitUntil([&] { return !state_->navigationLoading && state_->navigationPage; }, 20s));
  ASSERT_EQ(state_->navigationPage->items.size(), 1u) << state_->navigationError.value_or(QString()).toStdString();
  // A copy, because the state that owns the page is destroyed below while item.target is still
  // needed for the comparison. The same holds for tabsBefore.
  const DiaryPreview item = state_->navigationPage->items.front();
  ASSERT_TRUE(item.target);
  state_->openTarget(*item.target);
  ASSERT_TRUE(readerSettled());
  ASSERT_TRUE(state_->openRecord) << state_->errorMessage.value_or(QString()).toStdString();
  EXPECT_EQ(state_->openRecord->title(), QStringLiteral("첫 위키 문서"));
  ASSERT_TRUE(state_->versionPage);
  // SetUp saved wiki-1 once, so there is exactly one version.
  EXPECT_EQ(state_->versionPage->items.size(), 1u);
  EXPECT_TRUE(state_->relatedPage);
  EXPECT_FALSE(state_->versionsError);
  EXPECT_FALSE(state_->relatedError);
  // The second workspace starts from what the store holds. Without this wait it could load a map
  // from before the record was opened.
  ASSERT_TRUE(saveSettled());
  EXPECT_FALSE(state_->pendingNavigationSave->failed());
  const QStringList tabsBefore = state_->tabOrder;

  // A new workspace from the saved map reopens the record with its tabs and history.
  state_.reset();
  openWorkspace(store);
  ASSERT_TRUE(readerSettled());
  EXPECT_EQ(state_->tabOrder, tabsBefore);
  EXPECT_EQ(state_->selectedTab, item.target);
  // One opened target makes one history entry at index 0. Choosing the collection added none, and
  // neither does reopening the record on restore.
  EXPECT_EQ(state_->history.size(), 1u);
  EXPECT_EQ(state_->historyIndex, 0);
  EXPECT_EQ(state_->collection, DiaryScreen::wiki);
  ASSERT_TRUE(state_->openRecord);
  EXPECT_EQ(state_->openRecord->id(), QStringLiteral("wiki-1"));
  // Covers the first run and the restart together, as both write to the same list.
  EXPECT_TRUE(snacks_.isEmpty());
}

TEST_F(RealVault, AStoreConflictIsReportedAsAFailedNavigationSave) {
  const auto store = newStore();
  openWorkspace(store);
  // Lets this window's own first save end, so that the other store loads and replaces a settled
  // map.
  ASSERT_TRUE(saveSettled());
  // Another window saves the same scope behind this one's back.
  const auto other = newStore();
  (void)runTask(other->load(kScope), 20s);
  // The other store has just loaded the scope, so its save builds on the current map and succeeds.
  // From here on `store` stands on a map that is no longer the saved one.
  runTask(other->save(kScope, Json{{"schema", 1}}), 20s);
  // Changing the screen changes the navigation and so triggers a save through `store`, which is
  // now refused. The failure has to surface both as a snack bar and as the error message.
  state_->openScreen(DiaryScreen::history);
  ASSERT_TRUE(waitUntil([&] { return !snacks_.isEmpty(); }, 20s));
  EXPECT_EQ(snacks_.front(), QStringLiteral("탐색 상태를 저장하지 못했습니다."));
  EXPECT_EQ(state_->errorMessage.value_or(QString()), QStringLiteral("탐색 상태를 저장하지 못했습니다."));
}

// The same round trip as the first test, but through the widgets: the frame must appear, and the
// tab strip must follow the state.
TEST_F(RealVault, TheScreenShowsTheFrameOpensARecordIntoATabAndARestartRestoresIt) {
  // A setting outside the view, so it is turned back on at the end of the test.
  app_motion::setAnimationsEnabled(false);
  const auto store = newStore();
  auto view = std::make_unique<DiaryWorkspace>(parametersFrom(store));
  view->resize(1200, 700);
  view->show();
  // Tells which of the stacked faces is showing by its object name. It looks the stack up on each
  // call, so it can be polled while the view is still opening.
  const auto face = [&] {
    return view->findChild<QStackedWidget*>(QStringLiteral("diary-workspace-faces"))->currentWidget()->objectName();
  };
  ASSERT_TRUE(waitUntil([&] { return face() == QStringLiteral("diary-workspace-frame"); }, 20s));
  DiaryWorkspaceState& state = view->state();
  state.selectCollection(DiaryScreen::wiki);
  ASSERT_TRUE(waitUntil([&] { return !state.navigationLoading && state.navigationPage; }, 20s));
  ASSERT_FALSE(state.navigationPage->items.empty());
  // Copied out of the page, since it is compared with the history of a second view after the first
  // is gone.
  const DiaryNavigationTarget target = *state.navigationPage->items.front().target;
  state.openTarget(target);
  // The tab strip knows tabs by this key and not by the target. It is derived from the target
  // alone, so it also finds the tab after the restart.
  const QString key = DiaryWorkspaceState::targetTabKey(target);
  auto* tabs = view->findChild<DocumentTabs*>(QStringLiteral("diary-tabs"));
  ASSERT_TRUE(waitUntil([&] { return state.openRecord.has_value(); }, 20s));
  ASSERT_NE(tabs->tab(key), nullptr);
  EXPECT_EQ(tabs->model().activeKey(), key);
  EXPECT_EQ(tabs->tab(key)->item().title, QStringLiteral("첫 위키 문서"));
  ASSERT_TRUE(waitUntil([&] { return state.pendingNavigationSave->isDone(); }, 20s));

  // The old view goes first, and the arguments of the new one are built next, so the map is loaded
  // from the store when no other view is using it.
  view.reset();
  view = std::make_unique<DiaryWorkspace>(parametersFrom(store));
  view->resize(1200, 700);
  view->show();
  // The earlier pointer died with the first view and must be looked up again.
  tabs = view->findChild<DocumentTabs*>(QStringLiteral("diary-tabs"));
  ASSERT_TRUE(waitUntil([&] { return view->state().openRecord.has_value(); }, 20s));
  ASSERT_NE(tabs->tab(key), nullptr);
  EXPECT_EQ(tabs->model().activeKey(), key);
  // Comparing the whole vector also rules out a duplicate entry made by the restore.
  EXPECT_EQ(view->state().history, std::vector<DiaryNavigationTarget>{target});
  view.reset();
  app_motion::setAnimationsEnabled(true);
}

// Writes through the editors' keys, then a restart in a new runtime process.
class WritingVault : public RealVault {
 protected:
  // Replaces RealVault's bare state with the full view; state_ stays null in these tests and the
  // view owns the state.
  void showView(const std::shared_ptr<DiaryStateStore>& store) {
    view_ = std::make_unique<DiaryWorkspace>(parametersFrom(store));
    view_->resize(1200, 700);
    view_->show();
    ASSERT_TRUE(waitUntil([&] { return !view_->state().opening; }, 20s));
    ASSERT_TRUE(view_->state().diaryState);
  }

  template <typename Dialog>
  Dialog* waitForDialog() {
    // Polled because the editors are opened by tasks that run on their own. Visibility is part of
    // the condition, as a dialog that has been closed may still exist as a child for a while.
    Dialog* found = nullptr;
    waitUntil(
        [&] {
          found = view_->findChild<Dialog*>();
          return found != nullptr && found->isVisible();
        },
        20s);
    return found;
  }

  // Replaces the field's text as typing would (QTest cannot send Hangul keys).
  static void type(QWidget* dialog, const char* key, const QString& text) {
    // Fields are found by object name, so renaming a field in a dialog breaks the tests here and
    // nowhere earlier.
    QWidget* field = dialog->findChild<QWidget*>(QString::fromLatin1(key));
    ASSERT_NE(field, nullptr) << key;
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
      // Inserting over a full selection replaces the text as an edit would, while setText would
      // also drop the undo history.
      line->selectAll();
      line->insert(text);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) {
      plain->selectAll();
      plain->insertPlainText(text);
    }
  }

  // Saves and waits for the dialog to close and the written record to open.
  void saveAndWait(QWidget* dialog, const char* key, const QString& id, std::int64_t revision) {
    // The dialog may be deleted as it closes. QPointer turns null then, so the wait below accepts
    // both a deleted and a merely hidden dialog.
    QPointer<QWidget> held(dialog);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QString::fromLatin1(key)), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return held.isNull() || !held->isVisible(); }, 20s));
    DiaryWorkspaceState& state = view_->state();
    // The revision is needed as well as the id: while an edit is being saved, the old revision of
    // the same record is still open. With revision 2 expected, the open revision 1 does not end
    // the wait.
    ASSERT_TRUE(waitUntil(
        [&] {
          return state.openRecord && state.openRecord->id() == id && state.openRecord->revision() == revision &&
                 !state.readerLoading;
        },
        20s))
        << id.toStdString();
  }

  // Asks the runtime directly, past the workspace, for the first page of at most 30 versions. They
  // come newest first.
  Json versionsOf(const QString& id) {
    const Json args = Json::array({"entry", id.toStdString(), Json{{"cursor", nullptr}, {"limit", 30}}});
    return runTask(api_->call(QStringLiteral("listVersions"), args), 20s);
  }

  std::unique_ptr<DiaryWorkspace> view_;
};

// One long story: create, edit, add an event, restart with a new process, then run into a
// conflict. The later parts depend on the ids and revisions the earlier ones made.
TEST_F(WritingVault, WritesEditsAndFindsThemAfterARestart) {
  app_motion::setAnimationsEnabled(false);
  const auto store = newStore();
  showView(store);
  DiaryWorkspaceState& state = view_->state();

  // The editor's task lasts beyond this call, as the test itself has to fill in and save the
  // dialog. Running it to its end here would wait for input that never comes.
  detached::start(state.showEntryEditor());
  auto* entryDialog = waitForDialog<EntryEditorDialog>();
  ASSERT_NE(entryDialog, nullptr);
  // The view must be the parent, since waitForDialog searches among the view's children.
  EXPECT_EQ(entryDialog->parentWidget(), view_.get());
  type(entryDialog, "diary-entry-title", QStringLiteral("새 위키 문서"));
  type(entryDialog, "diary-entry-body", QStringLiteral("첫 본문"));
  QPointer<QWidget> first(entryDialog);
  QTest::mouseClick(entryDialog->findChild<QPushButton*>(QStringLiteral("diary-entry-save")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return first.isNull() || !first->isVisible(); }, 20s));
  // saveAndWait cannot serve here: the new id is not known until the record opens. Nothing was
  // open before, so any open record is the new one.
  ASSERT_TRUE(waitUntil([&] { return state.openRecord && !state.readerLoading; }, 20s))
      << state.errorMessage.value_or(QString()).toStdString();
  const QString entryId = state.openRecord->id();
  EXPECT_TRUE(entryId.startsWith(QStringLiteral("entry-")));
  EXPECT_EQ(state.openRecord->body(), QStringLiteral("첫 본문"));

  detached::start(state.editRecord(*state.openRecord));
  entryDialog = waitForDialog<EntryEditorDialog>();
  ASSERT_NE(entryDialog, nullptr);
  type(entryDialog, "diary-entry-body", QStringLiteral("고친 본문"));
  // The first save made revision 1, so the edit must open as revision 2.
  saveAndWait(entryDialog, "diary-entry-save", entryId, 2);

  detached::start(state.showEventEditor());
  auto* eventDialog = waitForDialog<EventEditorDialog>();
  ASSERT_NE(eventDialog, nullptr);
  type(eventDialog, "diary-event-title", QStringLiteral("봄 모임"));
  type(eventDialog, "diary-event-date", QStringLiteral("2024-05-01"));
  QPointer<QWidget> eventHeld(eventDialog);
  QTest::mouseClick(eventDialog->findChild<QPushButton*>(QStringLiteral("diary-event-save")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return eventHeld.isNull() || !eventHeld->isVisible(); }, 20s));
  // The entry is still open when the dialog closes, so the unit is what shows that the reader has
  // moved on to the event.
  ASSERT_TRUE(
      waitUntil([&] { return state.openRecord && state.openRecord->unit() == u"event" && !state.readerLoading; }, 20s));
  const QString eventId = state.openRecord->id();
  // Kept as the whole JSON value so that the comparison after the restart covers each part of the
  // time and not just the date.
  const Json savedTime = state.openRecord->map("time");
  ASSERT_TRUE(waitUntil([&] { return state.pendingNavigationSave->isDone(); }, 20s));

  // Close the vault: no child stays behind; then a new runtime and a new screen.
  view_.reset();
  runTask(api_->close(), 20s);
  // Makes sure the first process has ended, so what is read below comes from disk through a new
  // one.
  ASSERT_TRUE(waitUntil([] { return access_test::childProcessIds().isEmpty(); }, 20s));
  const auto bundle = DiaryRuntimeBundle::resolveIn(QStringLiteral(KORVID_BUILD_DIR));
  api_ = runTask(
      diary_api_io::detail::startLocalDiary(*bundle, kWorkspaceVaultId, QStringLiteral("시험 보관함"), false), 20s);
  // A new store as well, so the navigation has to come from the saved file and not from an object
  // that stayed alive.
  showView(newStore());
  DiaryWorkspaceState& reopened = view_->state();
  ASSERT_TRUE(waitUntil([&] { return reopened.openRecord && !reopened.readerLoading; }, 20s));
  // The event was opened last, so it is the record that comes back, not the entry.
  EXPECT_EQ(reopened.openRecord->id(), eventId);
  EXPECT_EQ(reopened.selectedTab, DiaryNavigationTarget(QStringLiteral("event"), eventId));
  reopened.selectCollection(DiaryScreen::wiki);
  ASSERT_TRUE(waitUntil([&] { return !reopened.navigationLoading && reopened.navigationPage; }, 20s));
  QStringList listed;
  for (const DiaryPreview& item : reopened.navigationPage->items) {
    listed << item.id;
  }
  EXPECT_TRUE(listed.contains(entryId)) << listed.join(u',').toStdString();

  const Json versions = versionsOf(entryId);
  ASSERT_EQ(versions.at("items").size(), 2u);
  EXPECT_EQ(versions.at("items").at(0).at("revision"), 2);
  EXPECT_EQ(versions.at("items").at(1).at("revision"), 1);
  // The edit added a version and must not have touched the first: revision 1 still carries the
  // first body.
  const Json v1 =
      runTask(api_->call(QStringLiteral("getEntry"), Json::array({entryId.toStdString(), Json{{"revision", 1}}})), 20s);
  EXPECT_EQ(v1.at("body"), "첫 본문");
  const Json event = runTask(api_->call(QStringLiteral("getEvent"), Json::array({eventId.toStdString()})), 20s);
  EXPECT_EQ(event.at("time"), savedTime);
  EXPECT_EQ(event.at("time").at("date"), "2024-05-01");

  // An editor opened at v2 meets a v3 written meanwhile: the runtime's text
  // shows under the form, the input stays, and nothing is written.
  const DiaryRecord atV2 =
      DiaryRecord::fromJson(QStringLiteral("entry"),
                            runTask(api_->call(QStringLiteral("getEntry"), Json::array({entryId.toStdString()})), 20s));
  // A getEntry without a revision returns the latest one. The conflict below needs the editor to
  // start from exactly 2.
  ASSERT_EQ(atV2.revision(), 2);
  // The editor is given this record although the reader shows the event; its save will therefore
  // expect revision 2.
  detached::start(reopened.editRecord(atV2));
  entryDialog = waitForDialog<EntryEditorDialog>();
  ASSERT_NE(entryDialog, nullptr);
  Json other = Json::object();
  other["id"] = entryId.toStdString();
  // This direct write also starts from 2, is accepted and becomes revision 3. The editor's
  // expectation is stale from then on.
  other["expectedRevision"] = 2;
  other["record"] = Json{{"kind", "wiki"}, {"title", "다른 곳"}, {"body", "다른 본문"}};
  runTask(api_->call(QStringLiteral("saveEntry"), Json::array({other})), 20s);
  type(entryDialog, "diary-entry-body", QStringLiteral("늦은 본문"));
  QTest::mouseClick(entryDialog->findChild<QPushButton*>(QStringLiteral("diary-entry-save")), Qt::LeftButton);
  const QString conflict = QStringLiteral("다른 곳에서 먼저 바뀐 기록입니다. 최신 버전을 확인해 주세요.");
  // Searches the labels anew on each poll, as the one with the message may be created or filled
  // only after the refusal. A hidden label with the same text does not count.
  const auto failureShown = [&] {
    for (QLabel* label : entryDialog->findChildren<QLabel*>()) {
      if (label->isVisible() && label->text() == conflict) {
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(waitUntil(failureShown, 20s));
  EXPECT_TRUE(entryDialog->isVisible());
  EXPECT_EQ(entryDialog->findChild<QPlainTextEdit*>(QStringLiteral("diary-entry-body"))->toPlainText(),
            QStringLiteral("늦은 본문"));
  EXPECT_EQ(reopened.errorMessage.value_or(QString()), conflict);
  // Revisions 1 and 2 from the editors and 3 from the direct write; a fourth would mean that the
  // refused save had been stored.
  EXPECT_EQ(versionsOf(entryId).at("items").size(), 3u);
  // The refused save left the dialog open, so it is dismissed before the view is destroyed.
  entryDialog->reject();
  view_.reset();
  app_motion::setAnimationsEnabled(true);
}

// A title the vault refuses is told as the editor's field with its limit, in
// the words of the record's kind; the banner goes once a later save succeeds.
TEST_F(WritingVault, AnEditSavedFromTheReaderKeepsTheReadersPlace) {
  // Edits only the title of a long record and expects the scroll position to survive the save and
  // the reload that follows it.
  app_motion::setAnimationsEnabled(false);
  // 120 lines, of which each seventh has 300 letters and wraps: 7, 14 up to 119, so 17 long ones.
  // The no-break space, the ampersand, the %1, the emoji and the CRLF ends are characters that a
  // text conversion could alter on the way through the editor.
  std::string body = "# 긴 문서\n";
  for (int line = 1; line <= 120; ++line) {
    body +=
        "줄 " + std::to_string(line) + " \u00A0&%1 \U0001F600 " + std::string(line % 7 == 0 ? 300 : 20, 'w') + "\r\n";
  }
  const Json save = Json::array({Json{{"id", "wiki-long"},
                                      {"expectedRevision", nullptr},
                                      {"record", Json{{"kind", "wiki"}, {"title", "긴 위키 문서"}, {"body", body}}}}});
  runTask(api_->call(QStringLiteral("saveEntry"), save), 20s);
  const auto store = newStore();
  showView(store);
  DiaryWorkspaceState& state = view_->state();
  state.openTarget(DiaryNavigationTarget(QStringLiteral("entry"), QStringLiteral("wiki-long")));
  ASSERT_TRUE(waitUntil([&] { return state.openRecord && !state.readerLoading; }, 20s));
  auto* scroll = view_->findChild<QScrollArea*>(QStringLiteral("diary-reader-scroll"));
  ASSERT_NE(scroll, nullptr);
  QScrollBar* bar = scroll->verticalScrollBar();
  // The range grows as the text is laid out, so halfway down means something only once the page is
  // long.
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 1000; }, 20s));
  bar->setValue(bar->maximum() / 2);
  // Lets handlers of the scroll run before the position is read, so that `place` is where the view
  // has come to rest.
  test_support::processEventsFor(50ms);
  const int place = bar->value();
  // Far from the top, so a reader that jumped back to 0 could not pass within the tolerance of 8
  // below.
  ASSERT_GT(place, 500);

  detached::start(state.editRecord(*state.openRecord));
  auto* dialog = waitForDialog<EntryEditorDialog>();
  ASSERT_NE(dialog, nullptr);
  type(dialog, "diary-entry-title", QStringLiteral("고친 위키 문서"));
  saveAndWait(dialog, "diary-entry-save", QStringLiteral("wiki-long"), 2);
  // Versions and related records load after the record itself and can still change the page, so
  // the position is compared once they are in too.
  ASSERT_TRUE(waitUntil([&] { return !state.readerLoading && !state.versionsLoading && !state.relatedLoading; }, 20s));
  test_support::processEventsFor(50ms);
  EXPECT_EQ(state.openRecord->title(), QStringLiteral("고친 위키 문서"));
  // The title above is one line as before, so the text stands where it stood.
  EXPECT_NEAR(bar->value(), place, 8);
}

TEST_F(WritingVault, AnOverlongTitleIsToldByFieldAndLimitAndTheBannerGoesAfterASave) {
  app_motion::setAnimationsEnabled(false);
  const auto store = newStore();
  showView(store);
  DiaryWorkspaceState& state = view_->state();
  detached::start(state.showEntryEditor());
  auto* dialog = waitForDialog<EntryEditorDialog>();
  ASSERT_NE(dialog, nullptr);
  // Emoji beyond the limit: counted as one character each.
  type(dialog, "diary-entry-title", QString(QStringLiteral("😀")).repeated(1001));
  QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("diary-entry-save")), Qt::LeftButton);
  // The expected sentence names the kind, the field and the limit, so it fails if the refusal is
  // shown in general words.
  const QString refused = QStringLiteral("위키 문서의 제목이 너무 깁니다. 1,000자까지 쓸 수 있습니다.");
  auto* banner = view_->findChild<QWidget*>(QStringLiteral("diary-banner"));
  auto* bannerText = view_->findChild<ElidedText*>(QStringLiteral("diary-banner-message"));
  ASSERT_NE(banner, nullptr);
  // First the state, then the widget: the banner shows what errorMessage holds and may follow it a
  // moment later.
  ASSERT_TRUE(waitUntil([&] { return state.errorMessage.has_value(); }, 20s));
  EXPECT_EQ(*state.errorMessage, refused);
  ASSERT_TRUE(waitUntil([&] { return banner->isVisible(); }, 20s));
  EXPECT_EQ(bannerText->text(), refused);
  EXPECT_TRUE(dialog->isVisible());

  // Exactly at the limit. Each emoji takes two UTF-16 units, so this QString has size 2000 and the
  // refused one had 2002; a limit of 1,000 counted in QString units would turn this title away as
  // well.
  type(dialog, "diary-entry-title", QString(QStringLiteral("😀")).repeated(1000));
  QPointer<QWidget> held(dialog);
  QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("diary-entry-save")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return held.isNull() || !held->isVisible(); }, 20s));
  ASSERT_TRUE(waitUntil([&] { return state.openRecord && !state.readerLoading; }, 20s));
  EXPECT_EQ(state.openRecord->title(), QString(QStringLiteral("😀")).repeated(1000));
  // The successful save has to clear the error itself; nothing in the test dismisses the banner.
  EXPECT_FALSE(state.errorMessage.has_value()) << state.errorMessage.value_or(QString()).toStdString();
  EXPECT_FALSE(banner->isVisible());
  view_.reset();
  app_motion::setAnimationsEnabled(true);
}

}  // namespace

// A vault of 2,000 generated records, through the workspace's own screens.
class GeneratedVault : public RealVault {
 protected:
  static constexpr int kRecords = 2000;

  static Json parse(const char* text) { return json::parse(std::string_view(text)); }

  // The vault is generated on disk before the base SetUp starts a runtime over it. The base then
  // adds its own wiki-1, so the tests compare with what the runtime counts and not with kRecords.
  void SetUp() override {
    const QString failure =
        test_support::generateVault(QStringLiteral(KORVID_BUILD_DIR), QStringLiteral(KORVID_SOURCE_DIR), data_.path(),
                                    kWorkspaceVaultId, kRecords, 120'000);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    RealVault::SetUp();
    app_motion::setAnimationsEnabled(false);
    view_ = std::make_unique<DiaryWorkspace>(parametersFrom(newStore()));
    view_->resize(1280, 900);
    view_->show();
    ASSERT_TRUE(waitUntil([&] { return !view_->state().opening; }, 20s));
    ASSERT_TRUE(view_->state().diaryState);
    // Connected after opening, so snacks_ holds only messages that the test's own steps cause. The
    // view is the context object, which ends the connection with it.
    QObject::connect(&view_->state(), &DiaryWorkspaceState::snackBarRequested, view_.get(),
                     [this](const QString& text) { snacks_ << text; });
  }

  // The view uses the api that the base closes, so it has to go first.
  void TearDown() override {
    view_.reset();
    app_motion::setAnimationsEnabled(true);
    RealVault::TearDown();
  }

  // The index loads in several jobs. An empty queue can still leave the last one running, and no
  // running job can leave some queued, so both are checked along with the events page.
  bool indexSettled() {
    DiaryWorkspaceState& state = view_->state();
    return waitUntil(
        [&] { return state.indexLoad().jobsInFlight() == 0 && state.indexLoad().queued().empty() && state.eventsPage; },
        20s);
  }

  Json call(const char* method, Json args) {
    return runTask(api_->call(QString::fromLatin1(method), std::move(args)), 20s);
  }

  // Searches the whole view by object name and gives null when there is no such widget of type T.
  template <typename T = QWidget>
  T* find(const QString& key) const {
    return view_->findChild<T*>(key);
  }

  std::unique_ptr<DiaryWorkspace> view_;
};

TEST_F(GeneratedVault, TheDashboardCountsPagesAndFacetSheetsMatchTheVault) {
  DiaryWorkspaceState& state = view_->state();
  // The generated records lie in past years: the past horizon holds most.
  state.selectHorizon(DiaryHorizon::past);
  ASSERT_TRUE(indexSettled());
  ASSERT_TRUE(state.indexPartErrors().empty());
  // Sends the query the dashboard itself uses straight to the runtime, so the numbers on the
  // screen are checked against a second, independent answer.
  const Json counts = call("queryIndex", Json::array({state.indexLoad().baseQuery(), parse(R"(
      {"sections":["counts","axisCounts"],"axes":["time","relationships","projects","resources","topics"],
       "categories":["diary","wiki"]})")}));
  const DiaryIndex& shown = *state.dashboardIndex;
  EXPECT_EQ(shown.counts.diary, counts.at("counts").at("diary").get<std::int64_t>());
  EXPECT_EQ(shown.counts.wiki, counts.at("counts").at("wiki").get<std::int64_t>());
  // Guards against two equal but empty results and leaves enough records for the paging below.
  EXPECT_GT(*shown.counts.diary, 100);
  EXPECT_EQ(find<QPushButton>(QStringLiteral("diary-index-count-diary"))->text(),
            QStringLiteral("과거 다이어리 %1개").arg(*shown.counts.diary));
  EXPECT_EQ(find<QPushButton>(QStringLiteral("diary-index-contents-project"))->text(),
            QStringLiteral("프로젝트 (%1)").arg(counts.at("axisCounts").at("projects").get<std::int64_t>()));
  // One row is enough, because totalCount covers all matches and not just the page returned.
  const Json events =
      call("queryItems",
           Json::array({state.indexLoad().partQueries().at(IndexPart::events), parse(R"({"cursor":null,"limit":1})")}));
  EXPECT_EQ(state.eventsPage->totalCount, events.at("totalCount").get<std::int64_t>());

  // "더 보기" of the horizon's records appends 30 rows to the 30 shown.
  auto* section = find<RecordSection>(QStringLiteral("diary-dashboard-events"));
  ASSERT_EQ(section->list()->rowCount(), 30);
  // If loading more rebuilt the list, this row would be deleted and the pointer would turn null.
  // The comparison below thus shows that rows are appended and the old ones kept.
  QPointer<QWidget> firstRow = section->list()->row(0);
  QTest::mouseClick(section->list()->findChild<QPushButton*>(QStringLiteral("diary-page-more-events")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return section->list()->rowCount() == 60; }, 20s));
  EXPECT_EQ(section->list()->row(0), firstRow.data());

  // The metric sheet of a project pages 50 at a time through its linked records.
  const DiaryFacet project = shown.axes.find(DiaryAxis::project)->front();
  ASSERT_TRUE(project.linkedRecordCount && project.target);
  // Without more than 50 linked records there would be no second page to ask for.
  ASSERT_GT(*project.linkedRecordCount, 50);
  QTest::mouseClick(find<QPushButton>(QStringLiteral("diary-facet-metric-project-") + project.id), Qt::LeftButton);
  // The cast gives null both when no sheet is open and when a different one is.
  auto* metric = dynamic_cast<FacetMetricSheet*>(view_->sheets().sheet());
  ASSERT_TRUE(metric);
  ASSERT_TRUE(waitUntil([&] { return metric->state()->page && !metric->state()->loading; }, 20s));
  EXPECT_EQ(metric->state()->page->items.size(), 50u);
  EXPECT_EQ(metric->state()->page->totalCount, *project.linkedRecordCount);
  EXPECT_FALSE(find(QStringLiteral("diary-metric-changed"))->isVisible());
  auto* list = find<RecordList>(QStringLiteral("diary-metric-list"));
  QTest::mouseClick(list->findChild<QPushButton*>(QStringLiteral("diary-page-more-metric")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return list->rowCount() > 50 && !metric->state()->loading; }, 20s));
  // Two full pages, or all there are if fewer: 130 linked records give 100 rows, 70 give 70.
  EXPECT_EQ(list->rowCount(), std::min<std::int64_t>(100, *project.linkedRecordCount));
  // Closes this sheet with an empty result, so that sheet() below returns the target sheet.
  view_->sheets().finish(QVariant());

  // The target sheet lists every relationship target of the query.
  QTest::mouseClick(find<QPushButton>(QStringLiteral("diary-facet-more-relationship")), Qt::LeftButton);
  auto* targets = dynamic_cast<FacetTargetSheet*>(view_->sheets().sheet());
  ASSERT_TRUE(targets);
  ASSERT_TRUE(waitUntil([&] { return targets->state()->page && !targets->state()->loading; }, 20s));
  EXPECT_FALSE(targets->state()->error);
  // The target sheet has no paging in this check: its one page must hold as many items as the
  // total says.
  EXPECT_EQ(static_cast<std::int64_t>(targets->state()->page->items.size()), targets->state()->page->totalCount);
  view_->sheets().finish(QVariant());
}

TEST_F(GeneratedVault, AWriteElsewhereMakesTheNextPageReloadTheCollection) {
  DiaryWorkspaceState& state = view_->state();
  state.openScreen(DiaryScreen::diary);
  ASSERT_TRUE(waitUntil([&] { return !state.contentLoading && state.collectionPage; }, 20s));
  // The state has its page before the list need have its rows, so pending events are given time to
  // run.
  test_support::processEventsFor(std::chrono::milliseconds(20));
  auto* section = find<RecordSection>(QStringLiteral("diary-collection-primary"));
  ASSERT_EQ(section->list()->rowCount(), 30);
  const Json direct =
      call("queryItems",
           Json::array({*state.collectionSectionQuery(DiaryScreen::diary), parse(R"({"cursor":null,"limit":1})")}));
  EXPECT_EQ(state.collectionPage->totalCount, direct.at("totalCount").get<std::int64_t>());
  // Kept for the second click below, which relies on the button surviving the append of a page.
  auto* more = section->list()->findChild<QPushButton*>(QStringLiteral("diary-page-more-collection"));
  QTest::mouseClick(more, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return section->list()->rowCount() == 60; }, 20s));

  // Another writer raises the vault's data revision.
  call("saveEntry", Json::array({Json{{"id", "wiki-2"},
                                      {"expectedRevision", nullptr},
                                      {"record", Json{{"kind", "wiki"}, {"title", "다른 창"}, {"body", ""}}}}}));
  // Taken before the click, since a page is already present and only a higher generation proves a
  // reload. The record just written is a wiki while the list shows diaries: the revision belongs
  // to the vault, so a write outside the list also outdates its next page.
  const std::int64_t generation = state.contentGeneration;
  QTest::mouseClick(more, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return snacks_.contains(diary_labels::kListChanged); }, 20s));
  ASSERT_TRUE(waitUntil(
      [&] { return state.contentGeneration > generation && !state.contentLoading && state.collectionPage; }, 20s));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  // Back to the first page of 30 and not on to 90, as the rows of the old revision are dropped.
  EXPECT_EQ(section->list()->rowCount(), 30);
  // A changed list is told by the snack bar alone and does not count as an error.
  EXPECT_FALSE(state.errorMessage);
}
