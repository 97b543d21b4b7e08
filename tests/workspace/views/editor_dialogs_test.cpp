/*
 * Drives the entry, event and schedule editors, the target picker, the reader preferences sheet
 * and the font size control as live Qt widgets, and checks what they show, take and send. A
 * typical test builds a form over a stored record or none, wraps it in a dialog under a host
 * widget, finds the controls by object name and works them with QTest. SaveGate, SaveLog and
 * FakeDiaryApi stand at the far end of saves and fetches, so a test can look at a dialog while its
 * answer is held. Layout, focus and deletion finish on later turns of the event loop, so tests
 * settle or wait before they measure. Tests that install a theme end by installing the default one
 * with no host.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/common/detached.h"
#include "app/ui/app_design.h"
#include "app/ui/bottom_sheet_host.h"
#include "app/ui/eliding_button.h"
#include "app/ui/eliding_combo_box.h"
#include "app/ui/exact_text.h"
#include "app/ui/plain_tooltip.h"
#include "app/workspace/state/editor_target_picker_state.h"
#include "app/workspace/state/entry_editor_state.h"
#include "app/workspace/state/event_editor_state.h"
#include "app/workspace/state/schedule_editor_state.h"
#include "app/workspace/views/editor_target_picker_dialog.h"
#include "app/workspace/views/entry_editor_dialog.h"
#include "app/workspace/views/event_editor_dialog.h"
#include "app/workspace/views/link_editor_view.h"
#include "app/workspace/views/membership_editor_view.h"
#include "app/workspace/views/reader_preferences_sheet.h"
#include "app/workspace/views/schedule_editor_dialog.h"
#include "tests/support/fake_diary_api.h"
#include "tests/support/keyboard_place.h"
#include "tests/support/x_server.h"
#include "hostile_texts.h"
#include "icon_shapes.h"
#include "tests/workspace/form_test_support.h"
#include "tests/workspace/runtime_vault.h"
#include "screen_audit.h"
#include "test_support.h"
#include "theme_shots.h"
#include "user_input.h"

namespace {

using form_test::record;
using form_test::SaveGate;

// Finds a descendant by object name and type, so a widget with the right name but another type
// counts as not found. A miss is a non-fatal failure that names the key, and null still comes
// back: a caller that goes on without its own assertion would dereference it.
template <typename T = QWidget>
T* byKey(QWidget* root, const char* key) {
  T* widget = root->findChild<T*>(QString::fromUtf8(key));
  EXPECT_NE(widget, nullptr) << key;
  return widget;
}

// The visible labels' texts, for finding what the dialog shows.
QStringList shownTexts(QWidget* root) {
  QStringList texts;
  for (QLabel* label : root->findChildren<QLabel*>()) {
    // isVisible() also needs the ancestors shown, so a dialog that was not opened yields an empty
    // list, and a label in a folded section is left out.
    if (label->isVisible()) {
      texts.append(label->text());
    }
  }
  return texts;
}

// Lays the dialog out as a shown window would be before it is grabbed.
void settle() {
  // One pass can post more work, such as a layout request that resizes children, whose own layouts
  // then run in the next pass. Time does not pass here: what hangs on a timer or on an answer
  // needs waitUntil, and deferred deletions are flushed apart where a test needs them.
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
  }
}

// Whether a row button is as high as the lines on its face need at its width.
bool holdsItsLines(const QPushButton* row) {
  const QLayout* face = row->layout();
  // The need is taken at the row's present width, since wrapped lines take more height in a
  // narrower row. The figure includes the layout's margins, and a button without a layout counts
  // as failing.
  return face != nullptr && row->height() >= face->totalMinimumHeightForWidth(row->width());
}

// Follows one dialog through two saves. The gate logs the record when the save callback runs and
// keeps the answer back until release(), so the checks before each release see a save in progress.
// A text released is a failure to show, std::nullopt a success.
TEST(EditorDialogs, SavingHoldsTheDialogUntilTheAnswer) {
  QWidget host;
  SaveGate gate;
  // No stored record means a new entry. The dialog is a child of the host, which deletes it at the
  // end of the test.
  auto* dialog =
      new EntryEditorDialog(nullptr, new EntryEditorForm(std::nullopt, false, 16, gate.callback(), {}), &host);
  dialog->open();
  QTest::keyClicks(byKey<QLineEdit>(dialog, "diary-entry-title"), QStringLiteral("New page"));
  QTest::keyClicks(byKey<QPlainTextEdit>(dialog, "diary-entry-body"), QStringLiteral("typed"));
  auto* save = byKey<QPushButton>(dialog, "diary-entry-save");
  QTest::mouseClick(save, Qt::LeftButton);
  // The click merely starts the save. Once the record is in the gate the callback has run, but its
  // answer has not come, which is the state the next checks need.
  ASSERT_TRUE(test_support::waitUntil([&] { return gate.records.size() == 1; }));
  EXPECT_EQ(save->text(), QStringLiteral("저장 중…"));
  EXPECT_FALSE(save->isEnabled());
  // The cancel button is found by its words, not by an object name, so this loop has to follow a
  // change of its text.
  for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
    if (button->text() == u"취소") {
      EXPECT_FALSE(button->isEnabled());
    }
  }
  // Escape would reject an ordinary QDialog and close() would hide it. Both have to be refused
  // while the answer is out, or the typed text would go with the dialog before a failure could be
  // told.
  QTest::keyClick(dialog, Qt::Key_Escape);
  dialog->close();
  EXPECT_TRUE(dialog->isVisible());

  const QString conflict = QStringLiteral("다른 곳에서 먼저 바뀐 기록입니다. 최신 버전을 확인해 주세요.");
  // The answer is a message, so the save failed: the button gets its words back, the message shows
  // unchanged in a label, and the typed body is still in its field for another try.
  gate.release(conflict);
  ASSERT_TRUE(test_support::waitUntil([&] { return save->isEnabled(); }));
  EXPECT_EQ(save->text(), QStringLiteral("저장"));
  EXPECT_TRUE(shownTexts(dialog).contains(conflict));
  EXPECT_EQ(byKey<QPlainTextEdit>(dialog, "diary-entry-body")->toPlainText(), QStringLiteral("typed"));
  EXPECT_EQ(gate.records[0]["body"], Json("typed"));
  EXPECT_TRUE(dialog->isVisible());

  // The second press sends a second record without any new typing, which shows that the failed
  // save left the form ready to be sent again.
  QTest::mouseClick(save, Qt::LeftButton);
  ASSERT_TRUE(test_support::waitUntil([&] { return gate.records.size() == 2; }));
  gate.release(std::nullopt);
  ASSERT_TRUE(test_support::waitUntil([&] { return !dialog->isVisible(); }));
  // The dialog closes as accepted, not merely hidden, so code that opened it can tell a save from
  // a cancel.
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

// What reaches a field besides its keys: an input method's committed text,
// and text dropped on it from another program.
void commitText(QWidget* field, const QString& text) {
  QInputMethodEvent committed;
  committed.setCommitString(text);
  // The event goes straight to the widget, bypassing the platform's input method, and is handled
  // before sendEvent returns. It carries committed text and no preedit, as when a composed
  // syllable is finished.
  QApplication::sendEvent(field, &committed);
}

// Drops near the left edge at half height, a point inside any target wider than 4 px. For a
// QPlainTextEdit the caller passes the viewport, because a scroll area receives its drops there.
void dropText(QWidget* target, const QString& text) {
  test_support::dropText(target, text, QPointF(4, target->height() / 2.0));
}

// While a save runs the form takes no edit, in every editor: keys, a paste,
// an input method's text, a drop, a click, Space and the wheel change no
// field, drop-down, check box or link row, so the record the save sends is
// the one the form holds when the answer comes, and nothing typed meanwhile
// is lost when the dialog closes. Tab still walks the form (out of the entry
// body too, which keeps Tab for indenting), and the wheel over a drop-down
// scrolls the form. After a failure the form takes edits again.
TEST(EditorDialogs, WhileASaveRunsTheFormTakesNoEditAndAfterAFailureItDoesAgain) {
  // One link in each of the three records gives each form a link row with a remove button to try,
  // and a linked entry whose title is asked for through getEntry.
  const char* links = R"("links":[{"relation":"context","unit":"entry","id":"a"}])";
  // One row per editor, with null for a control the editor is not tested on. The dialog and the
  // form come back together because the test presses the dialog's widgets but reads the record
  // from the form.
  const struct {
    const char* name;
    // Builds the dialog and its form without showing them; the loop below calls QDialog::open
    // itself.
    std::function<std::pair<QDialog*, RecordEditorForm*>(std::shared_ptr<DiaryApi>, SaveGate&, QWidget*)> open;
    const char* title;
    const char* text;   // a multi-line field, or none
    const char* check;  // a check box, or none
    const char* save;
  } editors[] = {
      {"entry",
       [&](std::shared_ptr<DiaryApi> api, SaveGate& gate, QWidget* host) -> std::pair<QDialog*, RecordEditorForm*> {
         // The title's & and %1 are special to mnemonics and to QString::arg. The body mixes
         // U+2028 with CR LF line ends, which QPlainTextEdit::toPlainText would give back as plain
         // line feeds. Comparing recordMap() with the sent record then covers texts that are easy
         // to alter by accident.
         auto* form = new EntryEditorForm(
             record("entry",
                    (std::string(R"({"id":"w","revision":3,"kind":"wiki","title":"회의록 & %1","body":"본문)") +
                     R"(\u2028둘째 줄\r\n셋째 줄",)" + links + "}")
                        .c_str()),
             false, 16, gate.callback(), {});
         return {new EntryEditorDialog(api, form, host), form};
       },
       "diary-entry-title", "diary-entry-body", "diary-entry-goal", "diary-entry-save"},
      {"event",
       [&](std::shared_ptr<DiaryApi> api, SaveGate& gate, QWidget* host) -> std::pair<QDialog*, RecordEditorForm*> {
         // The summary holds a no-break space, which QPlainTextEdit::toPlainText turns into an
         // ordinary one, so the form has to keep it by other means.
         auto* form = new EventEditorForm(
             record("event", (std::string(R"({"id":"v","revision":2,"title":"회의 & %1","summary":"a\u00A0b",)") +
                              R"("time":{"kind":"unknown"},)" + links + "}")
                                 .c_str()),
             Json::array(), gate.callback());
         return {new EventEditorDialog(api, form, host), form};
       },
       "diary-event-title", "diary-event-summary", nullptr, "diary-event-save"},
      {"schedule",
       [&](std::shared_ptr<DiaryApi> api, SaveGate& gate, QWidget* host) -> std::pair<QDialog*, RecordEditorForm*> {
         auto* form = new ScheduleEditorForm(
             record("schedule", (std::string(R"({"id":"s","revision":2,"title":"치과 & %1",)") + links + "}").c_str()),
             Json::array(), gate.callback());
         return {new ScheduleEditorDialog(api, form, host), form};
       },
       "diary-schedule-title", nullptr, nullptr, "diary-schedule-save"},
  };
  for (const auto& editor : editors) {
    SCOPED_TRACE(editor.name);
    QWidget host;
    AppDesign::install(&host, AppDesign::theme(Brightness::Light));
    host.resize(1000, 800);
    host.show();
    auto api = std::make_shared<test_support::FakeDiaryApi>();
    // The linked entry's title is answered at once for as many fetches as come, so the rows settle
    // early and a late name does not rebuild them in the middle of the checks.
    api->answerAlways(QStringLiteral("getEntry"), Json{{"id", "a"}, {"revision", 1}, {"title", "가"}});
    SaveGate gate;
    const auto [dialog, form] = editor.open(api, gate, &host);
    const QPointer<QDialog> shown(dialog);
    dialog->open();
    // Focus and Tab work on the active window, so the keyboard steps below would mean nothing
    // before this.
    ASSERT_TRUE(test_support::waitUntil([&] { return dialog->isActiveWindow(); }));
    // Looked up with findChild instead of byKey, because an editor without this button is no
    // failure here. Where it exists, it unfolds the section with further fields before anything is
    // measured.
    if (auto* details = dialog->findChild<QToolButton*>(QStringLiteral("diary-entry-details"))) {
      QTest::mouseClick(details, Qt::LeftButton);
    }
    settle();
    auto* title = byKey<QLineEdit>(dialog, editor.title);
    auto* text = editor.text != nullptr ? byKey<QPlainTextEdit>(dialog, editor.text) : nullptr;
    auto* check = editor.check != nullptr ? byKey<QCheckBox>(dialog, editor.check) : nullptr;
    auto* relation = byKey<QComboBox>(dialog, "diary-link-relation");
    auto* save = byKey<QPushButton>(dialog, editor.save);
    // Looks the button up on each call. The link rows are rebuilt when a name arrives or a link
    // goes, so a stored pointer could outlive its button.
    const auto remove = [&] { return dialog->findChild<QToolButton*>(QStringLiteral("diary-link-row-0-remove")); };
    ASSERT_NE(remove(), nullptr);
    QScrollBar* formBar = dialog->findChild<QScrollArea*>()->verticalScrollBar();

    // Tries every way of editing the form, and walks it by Tab.
    const auto tryEverything = [&] {
      // With the mouse as the reason, a QLineEdit keeps its cursor and selects nothing. Focus
      // given by Tab would select the whole title, and the first key typed into an editable field
      // would then replace it.
      title->setFocus(Qt::MouseFocusReason);
      QTest::keyClick(title, Qt::Key_End);
      QTest::keyClicks(title, QStringLiteral(" late words"));
      QTest::keyClick(title, Qt::Key_Backspace);
      // The clipboard is filled first so that Ctrl+V has something to paste; an empty one would
      // make the paste change nothing in any case.
      QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
      QTest::keyClick(title, Qt::Key_V, Qt::ControlModifier);
      commitText(title, QStringLiteral("한"));
      dropText(title, QStringLiteral("dropped"));
      test_support::pressKey(Qt::Key_Tab);
      EXPECT_NE(QApplication::focusWidget(), title) << "Tab stayed in the title";
      if (text != nullptr) {
        text->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(text, QStringLiteral("typed"));
        QTest::keyClick(text, Qt::Key_Return);
        commitText(text, QStringLiteral("한"));
        dropText(text->viewport(), QStringLiteral("dropped"));
        // Where the platform has a selection clipboard, as X11 does, the middle button pastes it
        // into a text field, which is one more way in.
        QTest::mouseClick(text->viewport(), Qt::MiddleButton);
        test_support::pressKey(Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), text) << "Tab stayed in the multi-line field";
      }
      if (check != nullptr) {
        test_support::scrollToSee(check);
        QTest::mouseClick(check, Qt::LeftButton);
        check->setFocus(Qt::TabFocusReason);
        QTest::keyClick(check, Qt::Key_Space);
      }
      test_support::scrollToSee(relation);
      relation->setFocus(Qt::TabFocusReason);
      // Down moves an ordinary focused drop-down to its next choice without opening it.
      QTest::keyClick(relation, Qt::Key_Down);
      const int scrolled = formBar->value();
      // The wheel is about to be rolled up, which can move the form only if it has been scrolled
      // down first. A fatal assertion inside this lambda ends the lambda alone; the test body goes
      // on after the call.
      ASSERT_GT(scrolled, 0) << "the form shows whole: no wheel to try";
      // One step up has to lower the scroll bar's value and leave the drop-down's choice as it
      // was. The caller compares the choice after the lambda returns.
      test_support::rollWheel(relation, 1);
      EXPECT_LT(formBar->value(), scrolled) << "the wheel over the drop-down did not scroll the form";
      // Two passes: the first presses Space on the remove button, the second clicks it. Within
      // this loop the variable hides the byKey function template, so the button comes from
      // remove().
      for (const bool byKey : {true, false}) {
        QToolButton* row = remove();
        ASSERT_NE(row, nullptr) << "the link went";
        test_support::scrollToSee(row);
        if (byKey) {
          row->setFocus(Qt::TabFocusReason);
          QTest::keyClick(row, Qt::Key_Space);
        } else {
          QTest::mouseClick(row, Qt::LeftButton);
        }
        // A removal would rebuild the rows on a later turn of the event loop, so the loop has to
        // run before the next look can tell whether the link is still there.
        settle();
      }
      EXPECT_NE(remove(), nullptr) << "the link went";
    };

    // Both values are taken before the save starts, as the state that the attempts below must
    // leave alone.
    const QString storedTitle = title->text();
    const int relationIndex = relation->currentIndex();
    // Saved by keys: the keyboard stays on a control of the form meanwhile.
    save->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test_support::pressKey(Qt::Key_Space));
    ASSERT_TRUE(test_support::waitUntil([&] { return gate.records.size() == 1; }));
    settle();
    // The helper describes what is wrong with the keyboard's place and returns an empty string
    // when nothing is. The save button loses the focus when it is disabled, so this is the moment
    // the keyboard could be lost.
    EXPECT_EQ(test_support::keyboardPlaceFault(dialog), QString());
    tryEverything();
    EXPECT_EQ(title->text(), storedTitle);
    EXPECT_EQ(relation->currentIndex(), relationIndex);
    EXPECT_TRUE(check == nullptr || !check->isChecked());
    // recordMap() reads the form as it is now, after all the attempts, so equality shows that
    // nothing slipped into a field, not even one that this test does not compare by itself.
    EXPECT_EQ(form->recordMap(), gate.records[0]);

    // A failure: the form takes edits again, and the next save sends them.
    gate.release(QStringLiteral("저장하지 못했습니다."));
    ASSERT_TRUE(test_support::waitUntil([&] { return save->isEnabled(); }));
    // Checked again after the answer: input refused during the save must not have been queued and
    // applied once the form takes edits again.
    EXPECT_EQ(form->recordMap(), gate.records[0]);
    title->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(title, Qt::Key_End);
    QTest::keyClicks(title, QStringLiteral(" again"));
    EXPECT_EQ(title->text(), storedTitle + QStringLiteral(" again"));
    if (text != nullptr) {
      QTest::keyClicks(text, QStringLiteral("x"));
      // None of the stored texts and none of the earlier attempts contains an x, so finding one
      // proves that this key arrived.
      EXPECT_TRUE(exact_text::text(text).contains(u'x'));
    }
    // The drop-down with the keyboard takes the wheel again.
    relation->setFocus(Qt::TabFocusReason);
    // Up selects the previous choice and down the next. From index 0 there is nothing above, so
    // the wheel goes down with -1; from a later index it goes up with 1. Either way there is a
    // neighbour to move to.
    test_support::rollWheel(relation, relationIndex > 0 ? 1 : -1);
    EXPECT_NE(relation->currentIndex(), relationIndex);

    // A success: the dialog closes with what the form held, all of it sent.
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] { return gate.records.size() == 2; }));
    EXPECT_EQ(gate.records[1]["title"], Json((storedTitle + QStringLiteral(" again")).toStdString()));
    // The same attempts run once more during a save that will succeed. An edit let through here
    // would be lost for good, since the dialog closes on the answer.
    tryEverything();
    EXPECT_EQ(form->recordMap(), gate.records[1]);
    gate.release(std::nullopt);
    ASSERT_TRUE(test_support::waitUntil([&] { return !shown->isVisible(); }));
    // The form outlives the closing of its dialog and still holds exactly what was sent, so
    // nothing was typed between the sending and the hiding.
    EXPECT_EQ(form->recordMap(), gate.records[1]);
    EXPECT_EQ(Json(title->text().toStdString()), gate.records[1]["title"]);
    // Deleted here while the gate and the api exist. Left to the host it would go after them,
    // because locals are destroyed in reverse order and the host was declared first.
    delete dialog;
  }
  AppDesign::install(nullptr, AppDesign::theme());
}

// The three editors, each over a stored record, saving into a log.
struct EditorCase {
  const char* name;
  // Builds the dialog without showing it. The host passed in becomes its parent, and the log must
  // live as long as the form, whose save callback comes from it.
  std::function<QDialog*(form_test::SaveLog&, QWidget*)> make;
  const char* saveKey;
};

// Tests press save on these without editing first, so each record has to satisfy its form's own
// checks as it stands, a title among them. Otherwise the form would refuse and the log would never
// be asked.
const EditorCase kEditors[] = {
    {"entry",
     [](form_test::SaveLog& log, QWidget* host) -> QDialog* {
       return new EntryEditorDialog(
           nullptr,
           new EntryEditorForm(record("entry", R"({"id":"w","revision":3,"kind":"wiki","title":"회의록"})"), false, 16,
                               log.callback(), {}),
           host);
     },
     "diary-entry-save"},
    {"event",
     [](form_test::SaveLog& log, QWidget* host) -> QDialog* {
       return new EventEditorDialog(nullptr,
                                    new EventEditorForm(record("event", R"({"id":"v","revision":2,"title":"출장",
               "time":{"kind":"date","date":"2024-05-01"}})"),
                                                        Json::array(), log.callback()),
                                    host);
     },
     "diary-event-save"},
    {"schedule",
     [](form_test::SaveLog& log, QWidget* host) -> QDialog* {
       return new ScheduleEditorDialog(
           nullptr,
           new ScheduleEditorForm(record("schedule", R"({"id":"s","revision":2,"title":"치과 예약",
               "status":"confirmed","precision":"minute","localDate":"2024-05-01",
               "localTime":"14:30","utcOffsetMinutes":540})"),
                                  Json::array(), log.callback()),
           host);
     },
     "diary-schedule-save"},
};

// A save's failure of several lines, or one long word, stands wholly between
// the form and the buttons, in every editor.
TEST(EditorDialogs, AFailureOfManyLinesStandsBetweenTheFormAndTheButtons) {
  const QString answers[] = {
      QStringLiteral("보관함이 이 기록을 저장하지 못했습니다. 연결된 기록 가운데 하나가 삭제되었거나 이동되어 더 이상 "
                     "찾을 수 없습니다. 연결을 확인한 뒤 다시 시도하세요."),
      hostile_texts::screenText(),
  };
  for (const auto& editor : kEditors) {
    for (const QString& answer : answers) {
      QWidget host;
      AppDesign::install(&host, AppDesign::theme(Brightness::Light));
      host.resize(1000, 800);
      host.show();
      form_test::SaveLog log;
      // The log answers a save with this text, which the form takes for a failure and shows.
      log.otherwise = answer;
      QDialog* dialog = editor.make(log, &host);
      dialog->open();
      settle();
      auto* save = byKey<QPushButton>(dialog, editor.saveKey);
      QTest::mouseClick(save, Qt::LeftButton);
      ASSERT_TRUE(test_support::waitUntil([&] { return shownTexts(dialog).contains(answer); })) << editor.name;
      settle();
      QLabel* failure = nullptr;
      for (QLabel* label : dialog->findChildren<QLabel*>()) {
        // Matched on the full text and on visibility, so a hidden label or one that shows a
        // shortened message does not pass for the failure line.
        if (label->isVisible() && label->text() == answer) {
          failure = label;
        }
      }
      ASSERT_NE(failure, nullptr);
      const QRect form = dialog->findChild<QScrollArea*>()->geometry();
      // geometry() is relative to the parent widget, while the save button's place is mapped to
      // the dialog. The comparisons mean something as long as the scroll area and the failure
      // label lie directly in the dialog.
      const QRect shown = failure->geometry();
      // QRect::bottom() is the last row inside the rectangle. A form at top 0 and 500 px high has
      // bottom 499, so a label starting right under it at 500 passes.
      EXPECT_GE(shown.top(), form.bottom()) << editor.name << " " << answer.size();
      // A wrapped label needs more height the narrower it is, so the need is asked for at the
      // width it got. Anything less would cut off lines.
      EXPECT_GE(shown.height(), failure->heightForWidth(shown.width())) << editor.name << " " << answer.size();
      EXPECT_LE(shown.bottom(), save->mapTo(dialog, QPoint(0, 0)).y()) << editor.name << " " << answer.size();
      delete dialog;
    }
  }
  AppDesign::install(nullptr, AppDesign::theme());
}

// Each editor fits the screen's height on a short screen: the form scrolls,
// and "저장" shows on the screen whatever the form holds. On a screen of the
// usual height the form keeps the height it shows at first. Run on X servers
// of both heights, where the dialogs take the screens' real geometry.
TEST(EditorDialogs, EachEditorFitsAShortScreenAndKeepsItsSizeOnAUsualOne) {
  // Off an X server, the test does no checking itself: it has itself run again on a server of 560
  // px height and on one of 1000 px, then returns. In those runs onXServer() holds and the part
  // below is carried out.
  if (!test_support::onXServer()) {
    for (const QSize screen : {QSize(1280, 560), QSize(1600, 1000)}) {
      if (!test_support::rerunOnXServer(screen)) {
        GTEST_SKIP() << "no xvfb-run to run on (tools/setup installs it)";
      }
    }
    return;
  }
  for (const auto& editor : kEditors) {
    SCOPED_TRACE(editor.name);
    QWidget host;
    AppDesign::install(&host, AppDesign::theme());
    // The available geometry leaves out panels and the like, so it is the area a dialog may really
    // take.
    const QRect screen = host.screen()->availableGeometry();
    SCOPED_TRACE(testing::Message() << "a screen of " << screen.height() << " px");
    host.setGeometry(screen);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    form_test::SaveLog log;
    QDialog* dialog = editor.make(log, &host);
    dialog->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    settle();
    // frameGeometry() includes the window's title bar and borders, which geometry() leaves out. A
    // dialog that fits without its frame could still hang over the edge.
    EXPECT_TRUE(screen.contains(dialog->frameGeometry())) << "the dialog stands at " << dialog->frameGeometry().y()
                                                          << ", " << dialog->frameGeometry().height() << " px high";
    auto* save = byKey<QPushButton>(dialog, editor.saveKey);
    // The button is checked in global coordinates by itself, since the layout could push it out of
    // a dialog that fits the screen.
    EXPECT_TRUE(screen.contains(QRect(save->mapToGlobal(QPoint(0, 0)), save->size()))) << "저장 lies off the screen";
    auto* form = dialog->findChild<QScrollArea*>();
    // All three forms have to be taller than their scroll area on both screens. A form that showed
    // whole would prove nothing about scrolling.
    EXPECT_GT(form->verticalScrollBar()->maximum(), 0) << "the form shows whole: nothing to scroll";
    // Holds on the 1000 px server when nothing reserves part of the screen, and not on the 560 px
    // one, where a form this high would leave too little room for the rest of the dialog.
    if (screen.height() >= 1000) {
      EXPECT_GE(form->height(), 520);
    }
    delete dialog;
  }
  AppDesign::install(nullptr, AppDesign::theme());
}

// A stored choice too long for its drop-down ends in "…" on its face and
// shows whole as its tooltip, in every editor's drop-downs.
TEST(EditorDialogs, ALongStoredChoiceEndsInAnEllipsis) {
  // 300 letters without a space: too wide for the 1000 px host, with no place to wrap. The length
  // also serves below to pick out the drop-downs that show this word.
  const std::string word = QString(300, u'k').toStdString();
  QWidget host;
  AppDesign::install(&host, AppDesign::theme(Brightness::Light));
  host.resize(1000, 800);
  host.show();
  form_test::SaveLog log;
  Json entryJson = form_test::parse(R"({"id":"e","revision":2,"kind":"wiki","title":"t"})");
  // The word is put into fields whose usual values are short fixed choices. The editor has to keep
  // such a stored value as a choice of its own instead of dropping it.
  entryJson["facetTargetKind"] = word;
  entryJson["knowledgeMetadata"] = Json{{"goal", Json{{"status", word}}}};
  auto* entry = new EntryEditorDialog(
      nullptr,
      new EntryEditorForm(DiaryRecord::fromJson(QStringLiteral("entry"), entryJson), false, 16, log.callback(), {}),
      &host);
  entry->open();
  QTest::mouseClick(byKey<QToolButton>(entry, "diary-entry-details"), Qt::LeftButton);
  Json eventJson = form_test::parse(R"({"id":"v","revision":2,"title":"t"})");
  eventJson["time"] = Json{{"kind", word}};
  eventJson["summaryKind"] = word;
  auto* event = new EventEditorDialog(
      nullptr,
      new EventEditorForm(DiaryRecord::fromJson(QStringLiteral("event"), eventJson), Json::array(), log.callback()),
      &host);
  event->open();
  settle();
  int checked = 0;
  for (QDialog* dialog : {static_cast<QDialog*>(entry), static_cast<QDialog*>(event)}) {
    for (QComboBox* box : dialog->findChildren<QComboBox*>()) {
      // Skips drop-downs that the dialog hides and those showing an ordinary short choice.
      // isVisibleTo(dialog) judges visibility inside the dialog, whether or not the window itself
      // is on the screen.
      if (!box->isVisibleTo(dialog) || box->currentText().size() < 300) {
        continue;
      }
      ++checked;
      auto* eliding = qobject_cast<ElidingComboBox*>(box);
      ASSERT_NE(eliding, nullptr) << box->objectName().toStdString();
      // currentText() remains the full word; the shortening happens in what is painted, which
      // shownText() reports. Saving can therefore still send the whole value.
      EXPECT_TRUE(eliding->shownText().endsWith(QChar(0x2026))) << box->objectName().toStdString();
      EXPECT_EQ(box->toolTip(), plainToolTipText(box->currentText())) << box->objectName().toStdString();
      EXPECT_LE(box->mapTo(dialog, QPoint(box->width(), 0)).x(), dialog->width()) << box->objectName().toStdString();
    }
  }
  // Two words were stored in the entry, the facet target and the goal's status, and two in the
  // event, the time's kind and the summary's kind. The count keeps the loop from passing by
  // skipping a drop-down it was meant to check.
  EXPECT_EQ(checked, 4);
  delete entry;
  delete event;
  AppDesign::install(nullptr, AppDesign::theme());
}

// The stored aliases are a string where the form writes a list, and the summary is an object. As
// long as nobody types, both must come back exactly as stored. Typing a into the aliases turns
// that one value into ["a"] and leaves the summary alone; the old string is not in the list
// because the field did not show it as a line.
TEST(EditorDialogs, FillingIsNoEdit) {
  QWidget host;
  SaveGate gate;
  auto* form = new EntryEditorForm(record("entry", R"({"id":"w","revision":2,"kind":"wiki","title":"t",
          "knowledgeMetadata":{"aliases":"kept","summary":{"s":1}}})"),
                                   false, 16, gate.callback(), {});
  auto* dialog = new EntryEditorDialog(nullptr, form, &host);
  EXPECT_EQ(form->metadataMap(), form_test::parse(R"({"aliases":"kept","summary":{"s":1}})"));
  QTest::keyClicks(byKey<QPlainTextEdit>(dialog, "diary-entry-aliases"), QStringLiteral("a"));
  EXPECT_EQ(form->metadataMap(), form_test::parse(R"({"aliases":["a"],"summary":{"s":1}})"));
}

// Sizes are kept in pixels while the font takes points at 0.75 of that: 14.5 gives 10.875 pt and
// 15 gives 11.25 pt. Both the label on the picker and the body's font are checked, so the control
// and the text cannot drift apart.
TEST(EditorDialogs, TheEntryEditorSharesTheHalfPointFontSizeControl) {
  QWidget host;
  SaveGate gate;
  auto* form = new EntryEditorForm(std::nullopt, false, 14.5, gate.callback(), {});
  auto* dialog = new EntryEditorDialog(nullptr, form, &host);
  dialog->open();
  // The control and the body are looked up on each use, because a pointer to the control goes
  // stale with the first change of size.
  const auto control = [&] { return byKey<DocumentFontSizeControl>(dialog, "diary-editor-font-size-control"); };
  const auto body = [&] { return byKey<QPlainTextEdit>(dialog, "diary-entry-body"); };
  ASSERT_NE(control(), nullptr);
  EXPECT_EQ(control()->picker()->text(), QStringLiteral("14.5"));
  EXPECT_DOUBLE_EQ(body()->font().pointSizeF(), 14.5 * 0.75);
  // The size moves in half points; each change rebuilds the control.
  QTest::mouseClick(control()->increase(), Qt::LeftButton);
  EXPECT_DOUBLE_EQ(form->fontSize(), 15);
  // The replaced control is removed by a deferred delete, which processEvents() does not deliver
  // here. Until it is flushed, a lookup by name could return the old control with its old text.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(control()->picker()->text(), QStringLiteral("15"));
  EXPECT_DOUBLE_EQ(body()->font().pointSizeF(), 15 * 0.75);
  for (int i = 0; i < 2; ++i) {
    QTest::mouseClick(control()->decrease(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  EXPECT_DOUBLE_EQ(form->fontSize(), 14);
  // Two steps down from 15 pass 14.5 and end at 14, the lowest size, where the button has to stop
  // offering another step.
  EXPECT_FALSE(control()->decrease()->isEnabled());
  // A control left over from one of the three rebuilds would show up as a second one.
  EXPECT_EQ(dialog->findChildren<DocumentFontSizeControl*>().size(), 1);
}

TEST(EditorDialogs, TheFontSizeControlsButtonsKeepTheirHeightInTheEntryEditor) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    QWidget host;
    AppDesign::install(&host, AppDesign::theme(brightness));
    SaveGate gate;
    auto* dialog =
        new EntryEditorDialog(nullptr, new EntryEditorForm(std::nullopt, false, 16, gate.callback(), {}), &host);
    dialog->open();
    for (const int width : {700, 746}) {
      dialog->resize(width, dialog->height());
      settle();
      auto* control = byKey<DocumentFontSizeControl>(dialog, "diary-editor-font-size-control");
      ASSERT_NE(control, nullptr);
      for (const QToolButton* button : {control->decrease(), control->picker(), control->increase()}) {
        // The size hint follows the theme's font and padding. A button squeezed below it by its
        // row would have its text or its border cut.
        EXPECT_GE(button->height(), button->sizeHint().height())
            << width << " " << button->accessibleName().toStdString();
      }
    }
  }
  AppDesign::install(nullptr, AppDesign::theme());
}

// The size menu is one column in ascending order, each row 48 px high, even
// where the screen is too short for all 17 rows: the menu scrolls then,
// where a second column would put 22 pt beside 14 pt.
TEST(EditorDialogs, TheFontSizeMenuIsOneAscendingColumnThatScrollsOnAShortScreen) {
  QWidget host;
  AppDesign::install(&host, AppDesign::theme());
  // The control stands alone with a callback that does nothing, since the menu is measured here
  // and no size is chosen.
  auto* control = new DocumentFontSizeControl(
      16, [](double) {}, &host);
  host.show();
  QMenu* menu = control->picker()->menu();
  ASSERT_NE(menu, nullptr);
  const QRect screen = host.screen()->availableGeometry();
  const QList<QAction*> items = menu->actions();
  ASSERT_EQ(items.size(), 17);
  // 17 rows of 48 px take 816 px. A screen of 816 px or more would hold the whole list and show
  // nothing about scrolling, so the test stops here instead of passing without a proof.
  ASSERT_GT(int(items.size()) * 48, screen.height()) << "the screen holds the whole list: nothing to show";
  // popup() returns at once, whereas exec() would hold the test until the menu closed.
  menu->popup(screen.topLeft());
  ASSERT_TRUE(menu->isVisible());
  EXPECT_LE(menu->height(), screen.height());
  for (qsizetype i = 0; i < items.size(); ++i) {
    // Rows that are scrolled out still have a geometry. Equal x for all and a strictly growing y
    // mean one column; a second column would start at another x and go back to the top.
    const QRect row = menu->actionGeometry(items.at(i));
    EXPECT_EQ(row.height(), 48) << items.at(i)->text().toStdString();
    EXPECT_EQ(row.x(), menu->actionGeometry(items.constFirst()).x()) << items.at(i)->text().toStdString();
    if (i > 0) {
      EXPECT_GT(row.y(), menu->actionGeometry(items.at(i - 1)).y()) << items.at(i)->text().toStdString();
    }
  }
  menu->close();
  AppDesign::install(nullptr, AppDesign::theme());
}

// Opened by the mouse, the size button takes the keyboard: it holds it while
// the menu is open and after a size is chosen, so Tab goes on from there.
TEST(EditorDialogs, TheFontSizePickerHoldsTheKeyboardOnceItsMenuOpens) {
  QWidget host;
  auto* row = new QHBoxLayout(&host);
  auto* before = new QLineEdit(&host);
  row->addWidget(before);
  double chosen = 0;
  auto* control = new DocumentFontSizeControl(
      16, [&](double size) { chosen = size; }, &host);
  row->addWidget(control);
  host.show();
  host.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  // The keyboard starts in another field, so the picker can hold it later only by having taken it
  // when its menu opened.
  before->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), before);
  QMenu* menu = control->picker()->menu();
  QWidget* focusedWhileOpen = nullptr;
  // A click on a tool button with a menu returns only after the menu has closed, so the look at
  // the open menu has to run from inside. aboutToShow comes just before the menu shows, and the
  // zero timer puts the look off until it is up.
  QObject::connect(menu, &QMenu::aboutToShow, menu, [&] {
    QTimer::singleShot(0, menu, [&] {
      focusedWhileOpen = QApplication::focusWidget();
      // The rows start at 14 and rise by half a step: 14, 14.5, 15, 15.5, 16. Index 4 is therefore
      // 16, the size already set, and the callback is still expected to get it.
      menu->actions().at(4)->trigger();
      // Triggering an action from code does not close the menu. Without this call the click below
      // would not return.
      menu->close();
    });
  });
  QTest::mouseClick(control->picker(), Qt::LeftButton);
  EXPECT_EQ(chosen, 16);
  EXPECT_EQ(focusedWhileOpen, control->picker());
  // The window's own focus: a closed popup leaves no window active here.
  EXPECT_EQ(host.focusWidget(), control->picker());
}

// A sheet taller than its window scrolls as a whole: its rows keep their
// heights, and Tab brings each control, "적용" last, into view.
TEST(EditorDialogs, TheReaderPreferencesSheetScrollsToEachControlInAShortWindow) {
  for (const int height : {240, 300}) {
    SCOPED_TRACE(height);
    QWidget window;
    AppDesign::install(&window, AppDesign::theme());
    window.resize(700, height);
    auto* host = new BottomSheetHost(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* sheet = new ReaderPreferencesSheet(ReaderPreferences());
    // The lambda captures nothing and takes its pointers as parameters. A coroutine copies its
    // parameters into its own frame, while captures would die with this temporary lambda as soon
    // as the statement ends. open() is awaited there, so the test goes on while the sheet is up.
    detached::start(
        [](BottomSheetHost* into, QWidget* shown) -> QCoro::Task<void> { co_await into->open(shown); }(host, sheet));
    settle();
    ASSERT_TRUE(host->isOpen());
    ASSERT_GT(sheet->minimumSizeHint().height(), height) << "the window holds the whole sheet: nothing to show";
    // The sheet keeps at least its smallest sensible height even in a lower window. It has to
    // scroll then, instead of pressing its rows together.
    EXPECT_GE(sheet->height(), sheet->minimumSizeHint().height());
    const QRect width = byKey<QSlider>(sheet, "diary-reader-prose-width")->geometry();
    const QRect focus = byKey<QWidget>(sheet, "diary-reader-focus-mode")->geometry();
    EXPECT_LE(width.bottom(), focus.top()) << "the focus mode row lies over the prose width slider";
    auto* apply = byKey<QPushButton>(sheet, "diary-reader-settings-apply");
    QStringList passed;
    // Walks on by Tab from wherever the sheet put the focus. Twelve steps bound the walk, so a
    // focus circle that leaves out the apply button ends in the failure below, with the controls
    // passed listed.
    for (int i = 0; i < 12 && QApplication::focusWidget() != apply; ++i) {
      QWidget* at = QApplication::focusWidget();
      ASSERT_NE(at, nullptr);
      passed << at->objectName();
      // The control's rectangle is mapped to the window because its place inside the scrolled
      // sheet says nothing about whether it can be seen.
      const QRect shown(at->mapTo(&window, QPoint()), at->size());
      EXPECT_TRUE(window.rect().contains(shown)) << at->objectName().toStdString();
      QTest::keyClick(at, Qt::Key_Tab);
      settle();
    }
    ASSERT_EQ(QApplication::focusWidget(), apply) << passed.join(u' ').toStdString();
    const QRect shown(apply->mapTo(&window, QPoint()), apply->size());
    EXPECT_TRUE(window.rect().contains(shown)) << "적용 lies outside the window";
    // Ends the sheet with an empty answer while its window still exists, before the next height is
    // tried.
    host->finish(QVariant());
  }
  AppDesign::install(nullptr, AppDesign::theme());
}

// The multi-line fields show as many lines as their text holds within their
// ranges, at their own font and the theme's border and padding, grow as text
// is typed in, and follow a font size change: measured by the screen audit's
// own rule on the real dialogs.
TEST(EditorDialogs, TheMultiLineFieldsShowTheirLinesAndGrowWithTheirText) {
  QWidget host;
  AppDesign::install(&host, AppDesign::theme());
  SaveGate gate;
  auto* entry =
      new EntryEditorDialog(nullptr,
                            new EntryEditorForm(record("entry", R"({"id":"w","revision":3,"kind":"wiki","title":"t"})"),
                                                false, 16, gate.callback(), {}),
                            &host);
  entry->open();
  QTest::mouseClick(byKey<QToolButton>(entry, "diary-entry-details"), Qt::LeftButton);
  auto* event =
      new EventEditorDialog(nullptr, new EventEditorForm(std::nullopt, Json::array(), gate.callback()), &host);
  event->open();
  // Runs the audit with its focus and style sheet rules turned off and keeps the findings of kind
  // g. One line per finding comes back, so an empty string means that no field broke the rule.
  const auto lineFindings = [](QWidget* dialog) {
    settle();
    // settle() turns the event loop without waiting. These few milliseconds let work finish that
    // is started by a short timer.
    test_support::processEventsFor(std::chrono::milliseconds(10));
    QStringList found;
    for (const test_support::ScreenFinding& finding :
         test_support::auditWidgets(dialog, {.focus = false, .styleSheets = false})) {
      if (finding.kind == 'g') {
        found << finding.objectName + u' ' + finding.detail;
      }
    }
    return found.join(u'\n').toStdString();
  };
  // Lines of hostile text: an emoji's taller line, a no-break space, a word
  // wider than the field that wraps.
  const auto lines = [](int count) {
    QStringList all;
    for (int i = 0; i < count; ++i) {
      // The three kinds take turns. For a count of 6: an emoji line, a no-break space line, 120
      // letters without a break, an emoji line, a no-break space line, three letters. The very
      // long word comes once, at index 2, so counts of 3 or more contain it. A count of 0 gives an
      // empty text.
      all << (i % 3 == 0 ? QStringLiteral("\U0001F600 줄 %1").arg(i)
                         : (i % 3 == 1 ? QStringLiteral("두\u00A0칸") : QString(i == 2 ? 120 : 3, u'가')));
    }
    return all.join(u'\n');
  };
  const struct {
    QWidget* dialog;
    const char* key;
    // The number of lines pasted. When it is not 0, one more is typed after them, so 14 means 15
    // lines before wrapping. Counts from empty to 40 reach below, into and beyond the range of
    // lines a field may show.
    int text;
  } cases[] = {
      {entry, "diary-entry-body", 0},    {entry, "diary-entry-body", 14},    {entry, "diary-entry-body", 40},
      {entry, "diary-entry-aliases", 0}, {entry, "diary-entry-aliases", 3},  {entry, "diary-entry-keywords", 9},
      {entry, "diary-entry-summary", 5}, {entry, "diary-entry-summary", 8},  {event, "diary-event-summary", 0},
      {event, "diary-event-summary", 6}, {event, "diary-event-summary", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " with " << c.text << " lines");
    auto* field = byKey<QPlainTextEdit>(c.dialog, c.key);
    field->setFocus();
    // The same fields serve several cases, so the text of the case before is cleared first. It
    // goes by key, as a user would do it, which also makes the field shrink.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    // The text comes pasted, its last line typed.
    field->insertPlainText(lines(c.text));
    if (c.text > 0) {
      QTest::keyClick(field, Qt::Key_Return);
      QTest::keyClicks(field, QStringLiteral("end"));
    }
    EXPECT_EQ(lineFindings(c.dialog), std::string());
  }
  // The body follows its font size, larger and smaller, with its text.
  auto* control = byKey<DocumentFontSizeControl>(entry, "diary-editor-font-size-control");
  // Twelve half steps lead from 16 to 22, the largest size. The body still holds the text of its
  // last case, 40 pasted lines and one typed.
  for (int i = 0; i < 12; ++i) {
    QTest::mouseClick(control->increase(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    control = byKey<DocumentFontSizeControl>(entry, "diary-editor-font-size-control");
  }
  EXPECT_EQ(lineFindings(entry), std::string()) << "at 22";
  auto* body = byKey<QPlainTextEdit>(entry, "diary-entry-body");
  // Emptied at the largest font, the field has to come down to its smallest number of lines,
  // measured at that font and not at the one it started with.
  body->clear();
  EXPECT_EQ(lineFindings(entry), std::string()) << "at 22, emptied";
  // Sixteen half steps lead from 22 down to 14, the smallest size.
  for (int i = 0; i < 16; ++i) {
    QTest::mouseClick(control->decrease(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    control = byKey<DocumentFontSizeControl>(entry, "diary-editor-font-size-control");
  }
  EXPECT_EQ(lineFindings(entry), std::string()) << "at 14";
  AppDesign::install(nullptr, AppDesign::theme());
}

// The link rows are made anew whenever a name arrives or a link goes: a row's
// remove button in the keyboard's hands keeps the focus, and after a removal
// the focus stands on the remove button that took its place.
TEST(EditorDialogs, TheLinkRowsKeepTheKeyboardFocusThroughTheirRebuilds) {
  QWidget host;
  SaveGate gate;
  auto api = std::make_shared<test_support::FakeDiaryApi>();
  // Requests for entry titles are held from here on, so the test decides when a name arrives and
  // can set the focus before the rows are rebuilt.
  api->holdAgain(QStringLiteral("getEntry"));
  auto* form = new EventEditorForm(record("event", R"({"id":"v","revision":1,"title":"t","links":[
          {"relation":"context","unit":"entry","id":"a"},{"relation":"context","unit":"entry","id":"b"}]})"),
                                   Json::array(), gate.callback());
  auto* dialog = new EventEditorDialog(api, form, &host);
  dialog->open();
  // Collects the buttons that are visible now, in the order the search finds them. A rebuild
  // replaces them, so the list is made afresh for each check and none of its pointers is kept
  // across one.
  const auto removeButtons = [&] {
    QList<QToolButton*> shown;
    for (QToolButton* button : dialog->findChildren<QToolButton*>()) {
      if (button->isVisible() && button->toolTip() == u"연결 제거") {
        shown.append(button);
      }
    }
    return shown;
  };
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("getEntry")));
  ASSERT_EQ(removeButtons().size(), 2);
  // The second button is chosen on purpose: a focus that fell back to the first row after the
  // rebuild would be noticed.
  removeButtons()[1]->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(test_support::waitUntil([&] { return QApplication::focusWidget() == removeButtons()[1]; }));

  // The first name arrives: the rows are made anew.
  ASSERT_TRUE(api->answer(QStringLiteral("getEntry"), Json{{"id", "a"}, {"revision", 1}, {"title", "가"}}));
  ASSERT_TRUE(test_support::waitUntil([&] { return api->waitForHeld(QStringLiteral("getEntry")); }));
  settle();
  ASSERT_EQ(removeButtons().size(), 2);
  EXPECT_EQ(QApplication::focusWidget(), removeButtons()[1]);

  // Removing the first link by key leaves the focus on the remove button now first.
  removeButtons()[0]->setFocus(Qt::TabFocusReason);
  // The link of a goes and the row of b moves up. Its button is a different widget from the one
  // pressed, so the form has to hand the focus over itself.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  settle();
  ASSERT_EQ(removeButtons().size(), 1);
  EXPECT_EQ(QApplication::focusWidget(), removeButtons()[0]);
  // The row that vanished and the link that left the record must be the same one: b is what
  // remains.
  EXPECT_EQ(form->links(), form_test::parse(R"([{"relation":"context","unit":"entry","id":"b"}])"));
}

// The link and membership editors' add (or change) and cancel, pressed by
// keys on a chosen row, are disabled or hidden by their own press: the
// keyboard stays in that editor, ringed, selecting no field's text.
TEST(EditorDialogs, TheEditorsAddAndCancelByKeysKeepTheKeyboardInTheirEditor) {
  const struct {
    const char* name;
    const char* row;
    // The pressed button: by its key, else by its words.
    const char* key;
    // Used when key is null, as for the cancel buttons, which are told apart by their text.
    const char* words;
    // Chooses the editor the button is sought in and the keyboard must stay in: the link editor
    // when true, the membership editor when false.
    bool link;
  } cases[] = {
      {"연결 변경", "diary-link-row-0", "diary-link-add", nullptr, true},
      {"연결 편집 취소", "diary-link-row-0", nullptr, "연결 편집 취소", true},
      {"관계 변경", "diary-membership-row-0", "diary-membership-add", nullptr, false},
      {"관계 편집 취소", "diary-membership-row-0", nullptr, "관계 편집 취소", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // By Qt's defaults a push button acts on Space when the key is released, but on Return when it
    // is pressed and only if it is an auto-default button. The focus changes at different moments,
    // so both keys are tried, each on a new dialog.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
      QWidget host;
      AppDesign::install(&host, AppDesign::theme());
      SaveGate gate;
      auto api = std::make_shared<test_support::FakeDiaryApi>();
      api->answerAlways(QStringLiteral("getEntry"), Json{{"id", "a"}, {"revision", 1}, {"title", "가"}});
      // The membership editor's targets are answered with an empty list, so no request stays open
      // while the focus is being judged.
      api->answerAlways(QStringLiteral("listTargets"), form_test::parse(R"({"items":[],"nextCursor":null})"));
      auto* dialog =
          new EntryEditorDialog(api,
                                new EntryEditorForm(record("entry", R"({"id":"w","revision":1,"kind":"wiki","title":"t",
              "links":[{"relation":"context","unit":"entry","id":"a"}],
              "memberships":[{"kind":"topic","targetId":"x"}]})"),
                                                    false, 16, gate.callback(), {}),
                                &host);
      dialog->resize(760, 900);
      dialog->show();
      dialog->activateWindow();
      ASSERT_TRUE(test_support::waitUntil([&] { return dialog->isActiveWindow(); }));
      QTest::mouseClick(byKey<QToolButton>(dialog, "diary-entry-details"), Qt::LeftButton);
      QWidget* editor = c.link ? static_cast<QWidget*>(dialog->findChild<LinkEditorView*>())
                               : static_cast<QWidget*>(dialog->findChild<MembershipEditorView*>());
      ASSERT_NE(editor, nullptr);
      // Choosing a row starts the change of that link or membership, which is what brings up the
      // change and cancel buttons to be pressed.
      QTest::mouseClick(byKey<QPushButton>(dialog, c.row), Qt::LeftButton);
      QAbstractButton* pressed = nullptr;
      // Searched inside the one editor, so a button with the same words elsewhere in the dialog is
      // not taken.
      for (QPushButton* button : editor->findChildren<QPushButton*>()) {
        if (c.key != nullptr ? button->objectName() == QLatin1String(c.key)
                             : button->text() == QString::fromUtf8(c.words)) {
          pressed = button;
        }
      }
      ASSERT_NE(pressed, nullptr);
      ASSERT_TRUE(test_support::waitUntil([&] { return pressed->isVisible() && pressed->isEnabled(); }));
      pressed->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(test_support::waitUntil([&] { return pressed->hasFocus(); }));
      ASSERT_TRUE(test_support::pressKey(key));
      // The press has taken effect once the button is gone or disabled. From then on it cannot
      // hold the focus, and Qt left to itself could pass the keyboard to any next widget in the
      // Tab order.
      ASSERT_TRUE(test_support::waitUntil([&] { return !pressed->isVisible() || !pressed->isEnabled(); }))
          << "key " << key;
      // Waited for, since the focus may be set on a later turn. isAncestorOf() is false for the
      // editor itself, so the keyboard has to be on a control inside it.
      EXPECT_TRUE(test_support::waitUntil([&] {
        QWidget* focus = QApplication::focusWidget();
        return focus != nullptr && editor->isAncestorOf(focus) && test_support::keyboardPlaceFault(dialog).isEmpty();
      })) << "key "
          << key << ": " << test_support::keyboardHolder() << " "
          << test_support::keyboardPlaceFault(dialog).toStdString();
      delete dialog;
    }
  }
  AppDesign::install(nullptr, AppDesign::theme());
}

// The linked asset's id is the hostile text, which gives the row a long face. The row's height is
// compared with what its own layout needs at two dialog widths, since a change of width changes
// where the lines wrap.
TEST(EditorDialogs, ALinkRowShowsEveryLineOfItsFace) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    QWidget host;
    AppDesign::install(&host, AppDesign::theme(brightness));
    SaveGate gate;
    Json links = Json::array();
    links.push_back(Json{{"relation", "origin"}, {"unit", "asset"}, {"id", hostile_texts::screenText().toStdString()}});
    auto* event = new EventEditorDialog(nullptr, new EventEditorForm(std::nullopt, links, gate.callback()), &host);
    event->open();
    for (const int width : {700, 746}) {
      event->resize(width, event->height());
      settle();
      auto* row = byKey<QPushButton>(event, "diary-link-row-0");
      ASSERT_NE(row, nullptr);
      EXPECT_TRUE(holdsItsLines(row)) << width << ": " << row->height() << " px for "
                                      << row->layout()->totalMinimumHeightForWidth(row->width());
    }
  }
  AppDesign::install(nullptr, AppDesign::theme());
}

// A link being changed whose record has a long title: the pick button keeps
// to the form, shows its search icon, the type and the title's start, and ends
// in "…" instead of losing both ends of its text.
TEST(EditorDialogs, ThePickButtonOfALongTitleEndsInAnEllipsis) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    QWidget host;
    AppDesign::install(&host, AppDesign::theme(brightness));
    SaveGate gate;
    Json links = Json::array();
    links.push_back(Json{{"relation", "context"}, {"unit", "entry"}, {"id", "a"}});
    auto api = std::make_shared<test_support::FakeDiaryApi>();
    // Just the first line of the text: a title that is long but has no line break of its own, so
    // that it must be shortened and cannot run on below.
    const QString title = hostile_texts::screenText().section(u'\n', 0, 0);
    api->answerAlways(QStringLiteral("getEntry"), Json{{"id", "a"}, {"revision", 1}, {"title", title.toStdString()}});
    auto* event = new EventEditorDialog(api, new EventEditorForm(std::nullopt, links, gate.callback()), &host);
    event->open();
    // The link's row names the record once its title has come.
    ASSERT_TRUE(
        test_support::waitUntil([&] { return shownTexts(event).join(u'\n').contains(QStringLiteral("aaaaaaaa")); }));
    // The row is named for assistive technology by what it shows.
    auto* row = byKey<QPushButton>(event, "diary-link-row-0");
    ASSERT_NE(row, nullptr);
    // The name is put together from the relation, the type and the full title, so assistive
    // technology gets the whole title even where the face is cut.
    EXPECT_EQ(row->accessibleName(), QStringLiteral("맥락 · 문서 · ") + title);
    EXPECT_EQ(row->accessibleDescription(), QStringLiteral("현재 대상"));
    // Choosing the row opens its link for change, and the pick button then shows the record linked
    // at present.
    QTest::mouseClick(row, Qt::LeftButton);
    settle();
    auto* pick = byKey<QPushButton>(event, "diary-link-pick");
    ASSERT_NE(pick, nullptr);
    ASSERT_TRUE(pick->text().contains(QStringLiteral("aaaa")));
    EXPECT_TRUE(test_support::showsIcon(pick->icon(), AppIcon::Search));
    for (const int width : {700, 746}) {
      event->resize(width, event->height());
      settle();
      // The button's right edge in its parent's coordinates. Beyond the parent's width it would
      // stick out of the form and be cut there.
      EXPECT_LE(pick->mapTo(pick->parentWidget(), QPoint(pick->width(), 0)).x(), pick->parentWidget()->width())
          << width;
      auto* eliding = qobject_cast<ElidingButton*>(pick);
      ASSERT_NE(eliding, nullptr) << "the title's start shows, its end gives way to an ellipsis";
      // text() holds the whole title, so the shortening has to be asked of the button itself. Both
      // widths are too narrow for the title.
      EXPECT_TRUE(eliding->elided()) << width;
    }
    test_support::saveScreenshot(
        event, QStringLiteral("event-editor-long-pick") +
                   (brightness == Brightness::Light ? QStringLiteral("-light") : QStringLiteral("-dark")));
  }
  AppDesign::install(nullptr, AppDesign::theme());
}

// The membership pick button of a long target title keeps to the form, as
// the link editor's does: the title's start, then "…", the whole of it the
// tooltip; the form's layout never asks for more than the form's width.
TEST(EditorDialogs, TheMembershipPickButtonOfALongTitleEndsInAnEllipsisInsideTheForm) {
  const QString title = hostile_texts::screenText().section(u'\n', 0, 0);
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    QWidget host;
    AppDesign::install(&host, AppDesign::theme(brightness));
    SaveGate gate;
    auto* form =
        new EntryEditorForm(record("entry", R"({"id":"w","revision":3,"kind":"wiki","title":"회의록","body":"x"})"),
                            false, 16, gate.callback(), {});
    auto* dialog = new EntryEditorDialog(nullptr, form, &host);
    dialog->open();
    QTest::mouseClick(byKey<QToolButton>(dialog, "diary-entry-details"), Qt::LeftButton);
    // The choice is given to the editor's state directly, as if the picker had answered with it.
    // No picker is opened, which is why the dialog does without an api here.
    dialog->findChild<MembershipEditorView*>()->state().choose(EditorChoice{
        QStringLiteral("kim"), QStringLiteral("entry"), QStringLiteral("person"), title, std::nullopt, {}});
    settle();
    auto* pick = byKey<QPushButton>(dialog, "diary-membership-pick");
    ASSERT_NE(pick, nullptr);
    EXPECT_TRUE(pick->text().contains(QStringLiteral("aaaa")));
    auto* editorForm = byKey(dialog, "editorForm");
    ASSERT_NE(editorForm, nullptr);
    for (const int width : {700, 746}) {
      dialog->resize(width, dialog->height());
      settle();
      // A layout whose smallest width exceeds the form's would be cut or would widen the form. One
      // unshortened title is enough to cause that for all the rows.
      EXPECT_LE(editorForm->layout()->minimumSize().width(), editorForm->width()) << width;
      EXPECT_LE(pick->mapTo(editorForm, QPoint(pick->width(), 0)).x(), editorForm->width()) << width;
      auto* eliding = qobject_cast<ElidingButton*>(pick);
      ASSERT_NE(eliding, nullptr) << "the title's start shows, its end gives way to an ellipsis";
      EXPECT_TRUE(eliding->elided()) << width;
    }
    auto* area = dialog->findChild<QScrollArea*>();
    // Scrolls the button into view for the picture; the checks above do not depend on the scroll
    // position.
    area->ensureWidgetVisible(pick);
    settle();
    test_support::saveScreenshot(
        dialog, QStringLiteral("wiki-editor-long-membership-pick") +
                    (brightness == Brightness::Light ? QStringLiteral("-light") : QStringLiteral("-dark")));
    delete dialog;
  }
  AppDesign::install(nullptr, AppDesign::theme());
}

// The buttons of the link and membership editors and of the picker read their
// own words, with their pictures as icons: no sign in the text for a screen
// reader to read out.
TEST(EditorDialogs, TheEditorsButtonsReadTheirWordsBesideIcons) {
  QWidget host;
  SaveGate gate;
  auto api = std::make_shared<test_support::FakeDiaryApi>();
  api->answerAlways(QStringLiteral("getEntry"), Json{{"id", "a"}, {"revision", 1}, {"title", "가"}});
  api->answerAlways(QStringLiteral("listTargets"), form_test::parse(R"({"items":[],"nextCursor":null})"));
  auto* entry =
      new EntryEditorDialog(api,
                            new EntryEditorForm(record("entry", R"({"id":"w","revision":1,"kind":"wiki","title":"t",
          "links":[{"relation":"context","unit":"entry","id":"a"}],"memberships":[{"kind":"topic","targetId":"x"}]})"),
                                                false, 16, gate.callback(), {}),
                            &host);
  // The text has to match exactly, so an extra sign in front of the words fails, and the picture
  // has to be there as an icon. The fatal assertion returns from this lambda alone, so the other
  // buttons are still checked.
  const auto reads = [](QAbstractButton* button, const char* text) {
    ASSERT_NE(button, nullptr) << text;
    EXPECT_EQ(button->text(), QString::fromUtf8(text));
    EXPECT_FALSE(button->icon().isNull()) << text;
  };
  reads(byKey<QPushButton>(entry, "diary-link-add"), "연결 추가");
  reads(byKey<QPushButton>(entry, "diary-membership-add"), "관계 추가");
  // With a row chosen in both editors, the same two buttons turn from adding to changing, and
  // their words have to follow.
  QTest::mouseClick(byKey<QPushButton>(entry, "diary-link-row-0"), Qt::LeftButton);
  QTest::mouseClick(byKey<QPushButton>(entry, "diary-membership-row-0"), Qt::LeftButton);
  reads(byKey<QPushButton>(entry, "diary-link-add"), "연결 변경");
  reads(byKey<QPushButton>(entry, "diary-membership-add"), "관계 변경");
  entry->show();
  test_support::saveInBothThemes(entry, entry, QStringLiteral("entry-editor-links-chosen"));
  entry->hide();

  auto* event = new EventEditorDialog(api, new EventEditorForm(std::nullopt, Json::array(), gate.callback()), &host);
  reads(byKey<QPushButton>(event, "diary-link-wiki-pick"), "위키 연결");

  // The page is empty but names a next cursor. That is enough for the picker to offer its button
  // for more.
  api->answerAlways(QStringLiteral("queryItems"), form_test::parse(R"({"items":[],"nextCursor":"n"})"));
  auto* picker = new EditorTargetPickerDialog(api, {QStringLiteral("entry")}, std::nullopt, std::nullopt, &host);
  ASSERT_TRUE(test_support::waitUntil([&] { return !picker->state().loading(); }));
  reads(byKey<QPushButton>(picker, "diary-editor-more"), "더 보기");
  // From here on the query fails. The new search then ends in an error, which brings up the retry
  // button.
  api->failAlways(QStringLiteral("queryItems"), QStringLiteral("network"), QStringLiteral("끊김"));
  picker->state().startSearch();
  ASSERT_TRUE(test_support::waitUntil([&] { return picker->state().error().has_value(); }));
  reads(byKey<QPushButton>(picker, "diary-editor-retry"), "다시 시도");
}

// "더 보기" pressed by key at the end of the list: the next 50 rows go under
// the shown ones, the list keeps its place, the rows shown stay, and the
// keyboard is back on the button once the page is in.
TEST(EditorDialogs, ThePickersNextPageKeepsTheListsPlaceAndTheKeyboard) {
  QWidget host;
  // The app's kit, keyboard rules and all.
  AppDesign::install(&host, AppDesign::theme());
  host.resize(900, 760);
  host.show();
  auto api = std::make_shared<test_support::FakeDiaryApi>();
  // Serves pages by the cursor in the call's second argument. Without one it gives w0 to w49 and
  // the cursor c50; with one it gives w50 to w99 and the cursor c100. There is still a next cursor
  // after the second page, so the button stays to take the keyboard back.
  api->answerWith(QStringLiteral("queryItems"), [](const Json& args) {
    const int offset = args.at(1).at("cursor").is_string() ? 50 : 0;
    Json items = Json::array();
    for (int n = offset; n < offset + 50; ++n) {
      items.push_back(
          Json{{"unit", "entry"}, {"kind", "wiki"}, {"id", test_support::numbered("w", n)}, {"title", "문서"}});
    }
    return Json{{"items", items}, {"nextCursor", offset == 0 ? Json("c50") : Json("c100")}};
  });
  auto* picker = new EditorTargetPickerDialog(api, {QStringLiteral("entry")}, std::nullopt, std::nullopt, &host);
  picker->open();
  ASSERT_TRUE(test_support::waitUntil([&] { return !picker->state().loading() && picker->isVisible(); }));
  // The window the user types into.
  picker->activateWindow();
  ASSERT_TRUE(test_support::waitUntil([&] { return picker->isActiveWindow(); }));
  settle();
  auto* rows = byKey<QWidget>(picker, "diary-editor-choice-entry-wiki-w0")->parentWidget();
  QScrollBar* bar = picker->findChild<QScrollArea*>()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  // At the very end of the list, where the button is, a jump of the scroll position would be
  // largest.
  bar->setValue(bar->maximum());
  const int place = bar->value();
  // A QPointer turns null when its widget is deleted. The later comparison therefore notices a
  // rebuilt row even if the new one were placed at the same address.
  QPointer<QWidget> first = byKey<QWidget>(picker, "diary-editor-choice-entry-wiki-w0");
  QPushButton* more = byKey<QPushButton>(picker, "diary-editor-more");
  more->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(more->hasFocus());
  QTest::keyClick(more, Qt::Key_Space);
  ASSERT_TRUE(
      test_support::waitUntil([&] { return !picker->state().loading() && picker->state().items().size() == 100; }));
  settle();
  // The new rows lengthen the list below, so its maximum grows while an unchanged value keeps the
  // same rows in view.
  EXPECT_EQ(bar->value(), place) << "the list was thrown back";
  EXPECT_EQ(byKey<QWidget>(picker, "diary-editor-choice-entry-wiki-w0"), first.data()) << "the rows were made anew";
  // 100 rows and the button for more, which lies among them. A rebuild that left old rows behind
  // would give a higher number.
  EXPECT_EQ(rows->findChildren<QPushButton*>().size(), 101);
  QWidget* focused = QApplication::focusWidget();
  // Compared by name, not by pointer, so it makes no difference whether the button was kept or
  // replaced while the page loaded.
  EXPECT_EQ(focused ? focused->objectName() : QString(), QStringLiteral("diary-editor-more"));
  AppDesign::install(nullptr, AppDesign::theme());
}

// Takes pictures of the three editors in both themes, with a few checks that the state to be
// pictured was reached.
TEST(EditorDialogs, Screens) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    const QString suffix = brightness == Brightness::Light ? QStringLiteral("-light") : QStringLiteral("-dark");
    QWidget host;
    AppDesign::install(&host, AppDesign::theme(brightness));
    SaveGate gate;
    auto* entry = new EntryEditorDialog(nullptr,
                                        new EntryEditorForm(record("entry", R"({"id":"w","revision":3,"kind":"wiki",
            "title":"프로젝트 회의록","body":"## 안건\n\n- 일정 확인\n- 예산 [검토]",
            "knowledgeMetadata":{"aliases":["회의"],"goal":{"status":"paused"}}})"),
                                                            false, 16, gate.callback(), {}),
                                        &host);
    entry->open();
    QTest::mouseClick(byKey<QToolButton>(entry, "diary-entry-details"), Qt::LeftButton);
    QLineEdit* title = byKey<QLineEdit>(entry, "diary-entry-title");
    // An empty title is refused by the form's own check. The message is there right after the
    // click, so nothing is waited for and the gate need not answer.
    title->clear();
    QTest::mouseClick(byKey<QPushButton>(entry, "diary-entry-save"), Qt::LeftButton);
    EXPECT_TRUE(shownTexts(entry).contains(QStringLiteral("제목을 입력하세요.")));
    settle();
    test_support::saveScreenshot(entry, QStringLiteral("entry-editor-failure") + suffix);

    // A new event that starts with one link already given, so the picture includes a link row.
    auto* event = new EventEditorDialog(
        nullptr,
        new EventEditorForm(std::nullopt, form_test::parse(R"([{"relation":"origin","unit":"asset","id":"f"}])"),
                            gate.callback()),
        &host);
    event->open();
    settle();
    test_support::saveScreenshot(event, QStringLiteral("event-editor-new") + suffix);

    auto* schedule =
        new ScheduleEditorDialog(nullptr,
                                 new ScheduleEditorForm(record("schedule", R"({"id":"s","title":"치과 예약",
            "status":"confirmed","precision":"minute","localDate":"2024-05-01",
            "localTime":"14:30","utcOffsetMinutes":540})"),
                                                        Json::array(), gate.callback()),
                                 &host);
    schedule->open();
    EXPECT_EQ(byKey<QLineEdit>(schedule, "diary-schedule-title")->text(), QStringLiteral("치과 예약"));
    settle();
    test_support::saveScreenshot(schedule, QStringLiteral("schedule-editor-edit") + suffix);
  }
  AppDesign::install(nullptr, AppDesign::theme());
}

}  // namespace

namespace {

// Runs the picker on the api_ of RuntimeVault, over records stored with create(), in place of a
// FakeDiaryApi with prepared answers.
class PickerOnTheRuntime : public form_test::RuntimeVault {};

// Two stored events differ in what their rows have to show: one has a summary and a date, the
// other a bracketed title and no known time. The picker is opened once per theme, and a click on
// the first row must come back as the answer of pick().
TEST_F(PickerOnTheRuntime, ShowsUnitsRowsAndAnswersTheTappedRow) {
  create("saveEvent", QStringLiteral("event-a"),
         form_test::parse(R"({"kind":"event","title":"창립 기념식","summary":"본관 강당",
                              "time":{"kind":"date","date":"2024-05-01"}})"));
  create("saveEvent", QStringLiteral("event-b"),
         form_test::parse(R"({"kind":"event","title":"[분기] 결산","time":{"kind":"unknown"}})"));
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    QWidget host;
    AppDesign::install(&host, AppDesign::theme(brightness));
    // The outer optional is empty until pick() has answered. The inner one would be empty if it
    // answered without a choice, so the two cases are asserted one after the other below.
    std::optional<std::optional<EditorChoice>> answer;
    // A coroutine that captures by reference uses the lambda object after each wait. The lambda is
    // therefore a named local that lives until the answer is in, not a temporary passed to
    // start().
    const auto wait = [&]() -> QCoro::Task<void> {
      const QStringList units = {QStringLiteral("event"), QStringLiteral("schedule")};
      answer = co_await EditorTargetPickerDialog::pick(&host, api_, units, std::nullopt, std::nullopt);
    };
    detached::start(wait());
    // The coroutine runs at once up to its first wait, so the dialog already exists as a child of
    // the host when start() returns. Its rows are not there yet.
    auto* dialog = host.findChild<EditorTargetPickerDialog*>();
    ASSERT_NE(dialog, nullptr);
    // New rows are shown by the layout a turn of the event loop later.
    ASSERT_TRUE(test_support::waitUntil([&] {
      auto* row = dialog->findChild<QPushButton*>(QStringLiteral("diary-editor-choice-event-event-event-a"));
      return row != nullptr && row->isVisible();
    }));
    auto* menu = byKey<QComboBox>(dialog, "diary-editor-search-unit");
    // The drop-down offers the units passed to pick(), in the order they were given, and nothing
    // else.
    ASSERT_EQ(menu->count(), 2);
    EXPECT_EQ(menu->itemText(0), QStringLiteral("이벤트"));
    EXPECT_EQ(menu->itemText(1), QStringLiteral("계획"));
    // The second line of a row is joined from the unit, the id, the revision as v1 and the
    // summary.
    EXPECT_TRUE(shownTexts(dialog).contains(QStringLiteral("이벤트 · event-a · v1 · 본관 강당")));
    settle();
    test_support::saveScreenshot(dialog, brightness == Brightness::Light ? QStringLiteral("editor-picker-events-light")
                                                                         : QStringLiteral("editor-picker-events-dark"));
    // The rows are checked with and without a summary, since the number of lines on the face
    // differs.
    for (const char* key : {"diary-editor-choice-event-event-event-a", "diary-editor-choice-event-event-event-b"}) {
      EXPECT_TRUE(holdsItsLines(byKey<QPushButton>(dialog, key))) << key;
    }
    QTest::mouseClick(byKey<QPushButton>(dialog, "diary-editor-choice-event-event-event-a"), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ((*answer)->id, QStringLiteral("event-a"));
    // The event was saved once, so the choice carries revision 1, the same number that the row
    // shows.
    EXPECT_EQ((*answer)->revision, 1);
  }
  AppDesign::install(nullptr, AppDesign::theme());
}

}  // namespace
