// The drafts section, the draft-only face and the workspace's dialogs.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/detached.h"
#include "app/ui/app_design.h"
#include "app/ui/elided_text.h"
#include "app/ui/app_motion.h"
#include "app/ui/content_views.h"
#include "app/workspace/state/entry_editor_state.h"
#include "app/workspace/views/diary_drafts_view.h"
#include "app/workspace/views/diary_workspace_view.h"
#include "app/workspace/views/entry_editor_dialog.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_printers.h"
#include "tests/workspace/workspace_state_fixture.h"

namespace workspace_test {
namespace {

using namespace diary_workspace;
using namespace diary_labels;

// Drives the draft list of a DiaryWorkspace through its widgets over a fake vault API, and checks
// the rows, their buttons, the dialogs they lead to and where the keyboard focus lands. The JSON
// helpers build server drafts and wrap them in a navigation object, which is handed to the
// workspace as the state it opens with. showDraftOnly makes the "state" call fail, so the
// draft-only face appears; showServer answers it, so the same drafts sit in an opened vault. API
// answers have to be set before show(), since show() waits for the opening to end. Dialogs run in
// detached coroutines while the test body answers them.
Json draft(const char* method, Json first) {
  Json value = Json{{"workspaceId", "w1"}, {"accountScope", "a1"}, {"method", method}};
  value["args"] = Json::array({std::move(first)});
  value["target"] = Json{{"unit", "entry"}, {"id", "e1"}};
  return value;
}

// Passing nullptr for expected stores a JSON null, which is a draft without an expected revision;
// the review dialog then reports "없음". The drafts built here share the entry e1, so those in one
// list are told apart by title and expected revision.
Json saveDraft(const char* title, Json expected = 2) {
  Json first = Json{{"id", "e1"}};
  first["expectedRevision"] = std::move(expected);
  first["record"] = Json{{"title", title}, {"body", "초안 본문"}};
  return draft("saveEntry", std::move(first));
}

// Deleting an asset is the case whose row is not sendable: the tests expect its retry and edit
// buttons disabled, its discard button enabled and its content withheld from the details dialog.
Json fileDraft() { return draft("deleteRecord", Json{{"unit", "asset"}, {"id", "f1"}, {"expectedRevision", 1}}); }

Json navigationWith(std::vector<Json> drafts, const QString& name = QStringLiteral("팀 보관함")) {
  Json navigation = parse(R"({"schema":1,"workspaceMetadata":{"workspaceId":"w1","name":"",
      "timeZone":"Asia/Seoul","todayDate":"2024-05-01"}})");
  // The name is assigned through Json and not pasted into the raw string above, so quotes or
  // backslashes in a hostile name are escaped and cannot break the parse.
  navigation["workspaceMetadata"]["name"] = name.toStdString();
  navigation["serverDrafts"] = Json::array();
  // The drafts keep their order here, and the tests rely on it: index 0 of state().serverDrafts()
  // is the first draft passed in.
  for (Json& d : drafts) {
    navigation["serverDrafts"].push_back(std::move(d));
  }
  return navigation;
}

class DraftsViewTest : public WorkspaceStateTest {
 protected:
  // Without animations, sizes, focus and screenshots can be checked after a short wait. The switch
  // is global, which is why TearDown turns it back on for the tests that follow.
  void SetUp() override { app_motion::setAnimationsEnabled(false); }
  void TearDown() override {
    // The widgets are destroyed before the default theme is installed without a window, so no live
    // widget of this test is restyled on the way out.
    view.reset();
    AppDesign::install(nullptr, AppDesign::theme());
    app_motion::setAnimationsEnabled(true);
  }

  void show(DiaryWorkspaceParameters parameters, Brightness brightness = Brightness::Light) {
    // On a second call the new workspace is constructed before the old one is deleted, because the
    // assignment replaces the pointer last. Tests that want the old view gone first reset it
    // themselves.
    view = std::make_unique<DiaryWorkspace>(std::move(parameters));
    AppDesign::install(view.get(), AppDesign::theme(brightness));
    view->resize(1000, 700);
    view->show();
    // Opening is asynchronous, and its end is awaited whether it succeeded or failed. A failing
    // ASSERT leaves this helper but not the calling test, so several tests check the face's name
    // right after it.
    ASSERT_TRUE(waitUntil([&] { return !view->state().opening; }));
  }

  void showServer(std::vector<Json> drafts, Brightness brightness = Brightness::Light) {
    answerRecordsAlways();
    // The answer is for workspace "w1" and the account passed below is "a1", the same pair that
    // draft() writes into each draft.
    api->answerAlways(QStringLiteral("state"), stateAnswer("w1"));
    api->answerAlways(QStringLiteral("queryItems"), pageAnswer({}));
    show(parameters(navigationWith(std::move(drafts)), true, QStringLiteral("a1")), brightness);
  }

  void showDraftOnly(std::vector<Json> drafts, Brightness brightness = Brightness::Light,
                     const QString& name = QStringLiteral("팀 보관함")) {
    // The drafts come from the navigation and not from the API, so they are there to show even
    // though the vault cannot be reached. The failure stands until it is replaced, so a reconnect
    // fails as well.
    api->failAlways(QStringLiteral("state"), QStringLiteral("network"), QStringLiteral("오프라인"));
    show(parameters(navigationWith(std::move(drafts), name), true, QStringLiteral("a1")), brightness);
  }

  [[nodiscard]] QWidget* face() const {
    // Lookups start from the page the stack currently shows. A widget on another face therefore
    // cannot satisfy a test by having the name it asks for.
    return view->findChild<QStackedWidget*>(QStringLiteral("diary-workspace-faces"))->currentWidget();
  }

  template <typename T = QWidget>
  T* inFace(const QString& key) const {
    return face()->findChild<T*>(key);
  }

  // The modal dialog of this type once it shows.
  template <typename T>
  T* waitForModal() {
    T* found = nullptr;
    // A modal dialog of another type fails the cast and the wait goes on. The result of waitUntil
    // is dropped, so a timeout comes back as null, which callers have to check before using the
    // dialog.
    waitUntil([&] {
      found = qobject_cast<T*>(QApplication::activeModalWidget());
      return found != nullptr;
    });
    return found;
  }

  // Owns the workspace and, through it, the state that the tests read. A DiaryDraftsSection built
  // on &view->state() has to be destroyed before this is reset.
  std::unique_ptr<DiaryWorkspace> view;
};

TEST_F(DraftsViewTest, TheDraftOnlyFaceShowsTheDraftsAndReconnects) {
  showDraftOnly({saveDraft("보존된 문서"), fileDraft()});
  ASSERT_EQ(face()->objectName(), QStringLiteral("diary-draft-only"));
  EXPECT_EQ(inFace<ElidedText>(QStringLiteral("diary-draft-only-title"))->text(), QStringLiteral("팀 보관함"));
  EXPECT_EQ(inFace<QLabel>(QStringLiteral("diary-draft-only-date"))->text(),
            QStringLiteral("마지막 표시 날짜 2024-05-01 · Asia/Seoul"));
  // A copy, not a reference: the file draft is discarded further down, and its key is still needed
  // afterwards to show that its row has gone.
  const std::vector<DiaryServerDraft> drafts = view->state().serverDrafts();
  ASSERT_EQ(drafts.size(), 2u);

  struct Row {
    const DiaryServerDraft& draft;
    const char* subtitle;
    bool sendable;
  };
  // A sendable draft shows its method name as the subtitle; the file draft shows the notice that
  // the file feature is paused, and its retry and edit are off.
  for (const Row& row : {Row{drafts[0], "saveEntry", true}, Row{drafts[1], "파일 기능 일시 중지 · 초안 보존", false}}) {
    QWidget* tile = inFace(draftRowKey(row.draft));
    ASSERT_NE(tile, nullptr) << row.subtitle;
    // The subtitle label is not looked up by name, so the texts of all labels in the tile are
    // gathered and searched.
    QStringList texts;
    for (QLabel* label : tile->findChildren<QLabel*>()) {
      texts << label->text();
    }
    EXPECT_TRUE(texts.contains(QString::fromUtf8(row.subtitle))) << texts.join(u'|').toStdString();
    const QString key = draftRowKey(row.draft);
    auto* retry = tile->findChild<QToolButton*>(QStringLiteral("diary-draft-retry-") + key);
    auto* edit = tile->findChild<QToolButton*>(QStringLiteral("diary-draft-edit-") + key);
    auto* discard = tile->findChild<QToolButton*>(QStringLiteral("diary-draft-discard-") + key);
    ASSERT_TRUE(retry && edit && discard) << row.subtitle;
    EXPECT_EQ(retry->isEnabled(), row.sendable);
    EXPECT_EQ(edit->isEnabled(), row.sendable);
    EXPECT_TRUE(discard->isEnabled());
  }

  // Reconnecting while the service is still away comes back to the same face.
  const int opens = api->callCount(QStringLiteral("state"));
  QTest::mouseClick(inFace<QPushButton>(QStringLiteral("diary-retry-open")), Qt::LeftButton);
  // Both conditions are needed. opening is already false before the click, so the raised call
  // count proves that a new attempt started, and the flag proves that it ended.
  ASSERT_TRUE(
      waitUntil([&] { return api->callCount(QStringLiteral("state")) == opens + 1 && !view->state().opening; }));
  EXPECT_EQ(face()->objectName(), QStringLiteral("diary-draft-only"));

  // The file draft can still be discarded.
  QTest::mouseClick(inFace(QStringLiteral("diary-draft-discard-") + draftRowKey(drafts[1])), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return inFace(draftRowKey(drafts[1])) == nullptr; }));
  EXPECT_NE(inFace(draftRowKey(drafts[0])), nullptr);
  // The last saved navigation holds one draft, so the discard reached the stored state and not
  // just the list on screen.
  EXPECT_EQ(saved->back().at("serverDrafts").size(), 1u);
}

// Every part of the draft-only face gets the height it needs, at both widths
// and in a short window, with a long vault name and a long draft title: the
// app bar keeps the height of its vault switch button, a row grows with its
// title's lines.
TEST_F(DraftsViewTest, TheDraftOnlyFaceShowsEveryPartWhole) {
  const QString hostile = hostile_texts::screenText();
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    const char* theme = brightness == Brightness::Light ? "light" : "dark";
    // Each theme starts with a fresh API, so answers and call counts of the previous round do not
    // carry over.
    api = std::make_shared<FakeDiaryApi>();
    // The temporary std::string lives until the end of this statement, and saveDraft copies the
    // characters into Json before that, so the pointer does not outlive its text.
    showDraftOnly({saveDraft(hostile.toStdString().c_str(), 1), fileDraft()}, brightness, hostile);
    ASSERT_EQ(face()->objectName(), QStringLiteral("diary-draft-only"));
    ASSERT_EQ(inFace<ElidedText>(QStringLiteral("diary-draft-only-title"))->text(), hostile);
    for (const QSize size : {QSize(1000, 700), QSize(700, 700), QSize(1000, 300), QSize(700, 300)}) {
      view->resize(size);
      // Layouts that depend on width settle through posted events, so heights are read after the
      // event loop has run for a moment.
      test_support::processEventsFor(std::chrono::milliseconds(20));
      const std::string where =
          std::string(theme) + " " + std::to_string(size.width()) + "×" + std::to_string(size.height()) + " ";
      for (QWidget* part : face()->findChildren<QWidget*>()) {
        // isVisibleTo asks whether the part would show along with the face, so parts the face has
        // hidden on purpose are left out of the measurement.
        if (!part->isVisibleTo(face())) {
          continue;
        }
        // Wrapped text needs more height the narrower it gets, so such a part is measured at the
        // width it really has; the others are held to their minimum size hint.
        const int needed =
            part->hasHeightForWidth() ? part->heightForWidth(part->width()) : part->minimumSizeHint().height();
        // Only the parts that carry text or act as buttons are held to their height. Containers
        // and scroll viewports may be shorter than their content, above all in the 300 high
        // windows.
        if (qobject_cast<QToolButton*>(part) != nullptr || qobject_cast<QPushButton*>(part) != nullptr ||
            qobject_cast<QLabel*>(part) != nullptr || qobject_cast<ElidedText*>(part) != nullptr) {
          EXPECT_GE(part->height(), needed)
              << where << part->metaObject()->className() << " " << part->objectName().toStdString();
        }
      }
    }
    view.reset();
  }
}

// A keyboard user who discards, retries or edits a draft stays in the list:
// on the same control of the row that takes the place of the one that went
// (the one before it when the last went), on "다시 연결" once no draft is
// left, and on the edited draft's row, which moves to the end.
TEST_F(DraftsViewTest, TheKeyboardKeepsItsPlaceInTheDraftList) {
  // Presses a row's button by keyboard. The row is an index into the drafts as they are now, so
  // after a discard index 0 means the draft that moved up. A missing button is reported and the
  // press skipped, and the test goes on.
  const auto press = [&](const char* control, std::size_t row) {
    const QString key = QStringLiteral("diary-draft-") + QString::fromLatin1(control) + u'-' +
                        draftRowKey(view->state().serverDrafts().at(row));
    auto* button = inFace<QToolButton>(key);
    EXPECT_NE(button, nullptr) << key.toStdString();
    if (button == nullptr) {
      return;
    }
    button->setFocus(Qt::TabFocusReason);
    // The focus arrives only once the window is active, and the key has to go to a button that
    // really has it, or the later focus checks would prove nothing.
    EXPECT_TRUE(waitUntil([&] { return button->hasFocus(); }));
    QTest::keyClick(button, Qt::Key_Space);
  };
  // With no focus widget at all this gives an empty string, so a lost focus shows up as a plain
  // mismatch and not as a null access.
  const auto focusedKey = [] {
    return QApplication::focusWidget() != nullptr ? QApplication::focusWidget()->objectName() : QString();
  };
  const auto expectFocusOn = [&](const char* control, std::size_t row) {
    const QString key = QStringLiteral("diary-draft-") + QString::fromLatin1(control) + u'-' +
                        draftRowKey(view->state().serverDrafts().at(row));
    // The outcome of the wait is ignored on purpose: the comparison below fails in its place and
    // prints which widget has the focus.
    waitUntil([&] { return focusedKey() == key; });
    EXPECT_EQ(focusedKey(), key);
  };
  const QString hostile = hostile_texts::screenText();

  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    for (const int width : {1000, 700}) {
      SCOPED_TRACE(std::to_string(width) + (brightness == Brightness::Light ? " light" : " dark"));
      api = std::make_shared<FakeDiaryApi>();
      showDraftOnly({saveDraft("첫째"), saveDraft(hostile.toStdString().c_str(), 3), saveDraft("셋째", 4)}, brightness);
      view->resize(width, 700);
      // Kept from before the first discard, so the next check can show that the draft now at index
      // 0 is the one that stood at index 1.
      const std::vector<DiaryServerDraft> drafts = view->state().serverDrafts();

      // The first goes: the second, now first, takes its place.
      press("discard", 0);
      ASSERT_TRUE(waitUntil([&] { return view->state().serverDrafts().size() == 2; }));
      ASSERT_EQ(view->state().serverDrafts().at(0), drafts.at(1));
      expectFocusOn("discard", 0);
      // A retry the vault takes while the vault still cannot be opened: the
      // last draft leaves, and the row before it takes the keyboard.
      api->answerAlways(QStringLiteral("saveEntry"), Json::object());
      const int opens = api->callCount(QStringLiteral("state"));
      press("retry", 1);
      // The retry is followed by one more "state" call. Waiting for it to end matters because the
      // list is checked after both the draft has left and the reopening has failed.
      ASSERT_TRUE(
          waitUntil([&] { return api->callCount(QStringLiteral("state")) == opens + 1 && !view->state().opening; }));
      ASSERT_EQ(view->state().serverDrafts().size(), 1u);
      ASSERT_TRUE(view->state().draftOnly());
      expectFocusOn("retry", 0);
      // With no draft left, "다시 연결".
      press("discard", 0);
      ASSERT_TRUE(waitUntil([&] { return view->state().serverDrafts().empty(); }));
      waitUntil([&] { return focusedKey() == QStringLiteral("diary-retry-open"); });
      EXPECT_EQ(focusedKey(), QStringLiteral("diary-retry-open"));
      view.reset();
    }
  }

  // An edit saved into the draft: the keyboard is on the edited row's button
  // once the editor is gone, though the draft (and so its row's key) is new.
  api = std::make_shared<FakeDiaryApi>();
  showDraftOnly({saveDraft("첫째"), saveDraft("둘째", 3)});
  press("edit", 0);
  auto* editor = waitForModal<EntryEditorDialog>();
  ASSERT_NE(editor, nullptr);
  auto* title = editor->findChild<QLineEdit*>(QStringLiteral("diary-entry-title"));
  // end(false) moves the cursor behind the text without selecting it. If the title were selected,
  // insert would replace it; this way "첫째" becomes "첫째 고침".
  title->end(false);
  title->insert(QStringLiteral(" 고침"));
  QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("diary-entry-save")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
  // The offscreen platform does not give the activation back by itself.
  view->activateWindow();
  ASSERT_EQ(view->state().serverDrafts().size(), 2u);
  // The edited draft is found at index 1 of two although it was opened from index 0: it left its
  // old place and was added at the end.
  EXPECT_EQ(draftTitle(view->state().serverDrafts().at(1)), QStringLiteral("첫째 고침"));
  expectFocusOn("edit", 1);
}

TEST_F(DraftsViewTest, TheSectionIsEmptyWithoutServerDraftsAndOpensDetails) {
  answerRecordsAlways();
  openAnswered();
  // This section reads the fixture's own state, opened without server drafts, and so is
  // independent of the view created below.
  DiaryDraftsSection local(state.get());
  EXPECT_TRUE(local.isHidden());

  showServer({saveDraft("보존된 문서", nullptr), fileDraft()});
  // A second, standalone section over the view's state. It is a local of the test body and so is
  // destroyed before TearDown resets the view that owns the state.
  DiaryDraftsSection section(&view->state());
  section.resize(700, 300);
  section.show();
  ASSERT_FALSE(section.isHidden());
  const DiaryServerDraft first = view->state().serverDrafts().at(0);
  const DiaryServerDraft file = view->state().serverDrafts().at(1);

  struct Case {
    const DiaryServerDraft& draft;
    QString text;
  };
  // The saved draft's details are its JSON indented by two spaces; for the file draft a notice
  // stands in place of the content.
  for (const Case& c :
       {Case{first, QString::fromStdString(first.toJson().dump(2))},
        Case{file, QStringLiteral("파일 기능이 일시 중지되어 초안 내용은 표시하지 않습니다. 초안은 보존됩니다.")}}) {
    QWidget* tile = section.findChild<QWidget*>(draftRowKey(c.draft));
    ASSERT_NE(tile, nullptr);
    // The click is aimed near the tile's top left corner and not at its centre, the default.
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(20, 10));
    auto* details = waitForModal<QDialog>();
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->objectName(), QStringLiteral("diary-draft-details"));
    // The dialog belongs to the workspace although the click was made in a separate section, so
    // the section asks the workspace to show it.
    EXPECT_EQ(details->parentWidget(), view.get());
    EXPECT_EQ(details->findChild<QPlainTextEdit*>()->toPlainText(), c.text);
    QTest::mouseClick(details->findChild<QPushButton*>(QStringLiteral("diary-draft-details-close")), Qt::LeftButton);
    // The closed dialog has to be gone before the next case, or waitForModal could return it
    // again.
    ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
  }
  EXPECT_EQ(diary_workspace::draftTitle(first), QStringLiteral("보존된 문서"));
}

TEST_F(DraftsViewTest, TheReviewDialogLeadsToTheEditor) {
  // The draft has no expected revision while the server holds revision 5, so the edit leads
  // through the review dialog first.
  showServer({saveDraft("보존된 문서", nullptr)});
  api->answerWith(QStringLiteral("getEntry"), [](const Json& args) {
    return Json{{"id", args.at(0)}, {"revision", 5}, {"title", "서버 문서"}, {"body", "서버 본문"}};
  });
  // editDraft finishes only after the dialogs are answered, so it is started detached and the test
  // plays the user while it is pending.
  detached::start(view->state().editDraft(view->state().serverDrafts().at(0)));
  auto* review = waitForModal<QDialog>();
  ASSERT_NE(review, nullptr);
  EXPECT_EQ(review->objectName(), QStringLiteral("diary-draft-review"));
  EXPECT_EQ(review->windowTitle(), QStringLiteral("최신 버전 검토"));
  EXPECT_EQ(review->width(), 620);
  QStringList texts;
  for (QLabel* label : review->findChildren<QLabel*>()) {
    texts << label->text();
  }
  EXPECT_TRUE(texts.contains(QStringLiteral("서버 현재 버전 v5 · 서버 문서")));
  EXPECT_TRUE(texts.contains(QStringLiteral("보존된 초안의 기대 버전 없음")));
  EXPECT_TRUE(texts.contains(QStringLiteral("서버 본문")));
  EXPECT_TRUE(texts.contains(QStringLiteral("초안 본문")));
  QTest::mouseClick(review->findChild<QPushButton*>(QStringLiteral("diary-draft-review-accept")), Qt::LeftButton);
  auto* editor = waitForModal<EntryEditorDialog>();
  ASSERT_NE(editor, nullptr);
  // Accepting joins two sources: the editor is based on the server's revision 5, while its title
  // field is filled from the draft.
  EXPECT_EQ(editor->form().existing()->revision(), 5);
  EXPECT_EQ(editor->findChild<QLineEdit*>(QStringLiteral("diary-entry-title"))->text(), QStringLiteral("보존된 문서"));
  editor->reject();
}

TEST_F(DraftsViewTest, AnEditorOpenedByTheWorkspaceHoldsUntilTheAnswer) {
  answerRecordsAlways();
  api->answerAlways(QStringLiteral("state"), stateAnswer());
  api->answerAlways(QStringLiteral("queryItems"), pageAnswer({}));
  show(parameters());
  // No answer is set for "saveEntry" in this test, so the save stays held until api->fail() below,
  // which gives time to look at the waiting editor.
  detached::start(view->state().showEntryEditor());
  auto* editor = waitForModal<EntryEditorDialog>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->parentWidget(), view.get());
  // Typed as input (QTest cannot send Hangul keys).
  editor->findChild<QLineEdit*>(QStringLiteral("diary-entry-title"))->insert(QStringLiteral("제목"));
  auto* save = editor->findChild<QPushButton*>(QStringLiteral("diary-entry-save"));
  QTest::mouseClick(save, Qt::LeftButton);
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("saveEntry")));
  EXPECT_EQ(save->text(), QStringLiteral("저장 중…"));
  EXPECT_FALSE(save->isEnabled());
  // While the save is pending, Escape has to leave the editor open, or the typed text would be
  // gone when the conflict comes back.
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_TRUE(editor->isVisible());
  const QString text = QStringLiteral("다른 곳에서 먼저 바뀐 기록입니다. 최신 버전을 확인해 주세요.");
  api->fail(QStringLiteral("saveEntry"), QStringLiteral("conflict"), text);
  ASSERT_TRUE(waitUntil([&] { return save->isEnabled(); }));
  QStringList shown;
  for (QLabel* label : editor->findChildren<QLabel*>()) {
    // Hidden labels are skipped, so the conflict text counts only when the user can see it.
    if (label->isVisible()) {
      shown << label->text();
    }
  }
  EXPECT_TRUE(shown.contains(text));
  EXPECT_EQ(editor->findChild<QLineEdit*>(QStringLiteral("diary-entry-title"))->text(), QStringLiteral("제목"));
  EXPECT_EQ(view->state().errorMessage, text);
  editor->reject();
  ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; }));

  // Deleting asks first, over the workspace; Enter alone answers no: the
  // focus starts on "취소".
  api->answerAlways(QStringLiteral("deleteRecord"), Json::object());
  detached::start(
      view->state().deleteRecord(DiaryRecord::fromJson(QStringLiteral("entry"), parse(R"({"id":"e1","revision":2})"))));
  auto* first = waitForModal<QDialog>();
  ASSERT_NE(first, nullptr);
  // The key is sent to the focus widget, so the focus must be inside the dialog first; otherwise
  // Enter could go to the workspace behind it.
  ASSERT_TRUE(waitUntil(
      [&] { return QApplication::focusWidget() != nullptr && first->isAncestorOf(QApplication::focusWidget()); }));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
  // A deletion started by mistake would make its call a little later, so the loop runs on before
  // the count is compared with 0.
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_EQ(api->callCount(QStringLiteral("deleteRecord")), 0) << "Enter pressed 삭제";
  detached::start(
      view->state().deleteRecord(DiaryRecord::fromJson(QStringLiteral("entry"), parse(R"({"id":"e1","revision":2})"))));
  auto* ask = waitForModal<QDialog>();
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->objectName(), QStringLiteral("confirmation-dialog"));
  auto* remove = ask->findChild<QPushButton*>(QStringLiteral("diary-delete-confirm"));
  ASSERT_NE(remove, nullptr);
  ASSERT_TRUE(waitUntil([&] { return remove->isVisible(); }));
  // The confirming button is the filled one: the primary colour fills it
  // beside its label.
  const QImage button = remove->grab().toImage();
  EXPECT_EQ(button.pixelColor(10, button.height() / 2).rgb(), AppDesign::current().colors.primary.rgb())
      << button.pixelColor(10, button.height() / 2).name().toStdString();
  QTest::mouseClick(remove, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return api->callCount(QStringLiteral("deleteRecord")) == 1; }));
}

// Writes pictures of the draft-only face, the section and the review dialog in both themes. It
// compares no pixels; its assertions cover the review dialog opening and closing.
TEST_F(DraftsViewTest, Screenshots) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    const QString theme = brightness == Brightness::Light ? QStringLiteral("-light") : QStringLiteral("-dark");
    api = std::make_shared<FakeDiaryApi>();
    showDraftOnly({saveDraft("프로젝트 회의록"), saveDraft("예산 검토", 3), fileDraft()}, brightness);
    test_support::processEventsFor(std::chrono::milliseconds(30));
    test_support::saveScreenshot(view.get(), QStringLiteral("drafts-draft-only") + theme);

    api = std::make_shared<FakeDiaryApi>();
    showServer({saveDraft("프로젝트 회의록", 1), fileDraft()}, brightness);
    // The section as the dashboard shows it: in a column that scrolls.
    {
      // The inner block destroys this window and the section in it while the view's state is still
      // alive, since the section holds a pointer to that state.
      QWidget window;
      AppDesign::install(&window, AppDesign::theme(brightness));
      auto* layout = new QVBoxLayout(&window);
      layout->setContentsMargins(0, 0, 0, 0);
      const content_views::ScrollingColumn column = content_views::scrollingColumn(&window);
      layout->addWidget(column.area);
      column.layout->addWidget(new DiaryDraftsSection(&view->state()));
      column.layout->addStretch(1);
      window.resize(720, 300);
      window.show();
      test_support::processEventsFor(std::chrono::milliseconds(30));
      test_support::saveScreenshot(&window, QStringLiteral("drafts-section") + theme);
    }

    // The server is at revision 4 and the draft expects 1, so editing the draft brings up the
    // review dialog to be pictured.
    api->answerWith(QStringLiteral("getEntry"), [](const Json& args) {
      return Json{{"id", args.at(0)},
                  {"revision", 4},
                  {"title", "프로젝트 회의록"},
                  {"body", "## 안건\n\n- 일정 확인\n- 예산 검토"}};
    });
    detached::start(view->state().editDraft(view->state().serverDrafts().at(0)));
    auto* review = waitForModal<QDialog>();
    ASSERT_NE(review, nullptr);
    test_support::processEventsFor(std::chrono::milliseconds(30));
    test_support::saveScreenshot(review, QStringLiteral("drafts-review") + theme);
    review->reject();
    // The next theme waits for a modal dialog again, so this one must be gone before the loop goes
    // on.
    ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
  }
}

}  // namespace
}  // namespace workspace_test
