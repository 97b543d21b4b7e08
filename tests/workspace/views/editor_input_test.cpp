// The editor dialogs take input only from the user's own acts, the way a
// user's wheel and keys reach them: a wheel notch over a drop-down without
// the focus scrolls the form and changes nothing saved, Enter in the
// membership's role field adds the membership instead of saving the entry,
// Enter on a drop-down or a switch opens or toggles it and never saves,
// arrows on a closed drop-down choose nothing, and Tab leaves every
// multi-line field (Ctrl+Tab the Markdown body); what the user types into a
// field that grows with its text stays in view.
#include <functional>

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "app/ui/app_design.h"
#include "app/ui/focus_ring.h"
#include "app/workspace/state/entry_editor_state.h"
#include "app/workspace/state/event_editor_state.h"
#include "app/workspace/state/schedule_editor_state.h"
#include "app/workspace/views/entry_editor_dialog.h"
#include "app/workspace/views/event_editor_dialog.h"
#include "app/workspace/views/link_editor_view.h"
#include "app/workspace/views/membership_editor_view.h"
#include "app/workspace/views/schedule_editor_dialog.h"
#include "tests/workspace/form_test_support.h"
#include "test_support.h"
#include "user_input.h"

namespace {

using form_test::record;
using form_test::SaveLog;

constexpr const char* kWiki = R"({"id":"w","revision":3,"kind":"wiki","title":"회의록","body":"## 안건",
    "knowledgeMetadata":{"aliases":["회의"],"goal":{"status":"paused"}}})";
constexpr const char* kEvent = R"({"id":"v","revision":3,"title":"회의","summary":"발췌",
    "time":{"kind":"date","date":"2024-05-01"},"summaryKind":"excerpt"})";
constexpr const char* kSchedule = R"({"id":"s","revision":2,"title":"치과 예약","status":"confirmed",
    "precision":"minute","localDate":"2024-05-01","localTime":"14:30","utcOffsetMinutes":540})";

void settleInput() { test_support::processEventsFor(std::chrono::milliseconds(5)); }

// The widget that follows `widget` in the layout that holds it.
QWidget* nextInLayout(QWidget* widget) {
  std::function<QWidget*(QLayout*)> search = [&](QLayout* layout) -> QWidget* {
    for (int i = 0; i < layout->count(); ++i) {
      QLayoutItem* item = layout->itemAt(i);
      if (item->widget() == widget) {
        return i + 1 < layout->count() ? layout->itemAt(i + 1)->widget() : nullptr;
      }
      if (QLayout* inner = item->layout()) {
        if (QWidget* found = search(inner)) {
          return found;
        }
      }
    }
    return nullptr;
  };
  return widget->parentWidget()->layout() != nullptr ? search(widget->parentWidget()->layout()) : nullptr;
}

// The drop-down under the label of that text.
QComboBox* dropDown(QWidget* dialog, const QString& label) {
  for (QLabel* shown : dialog->findChildren<QLabel*>()) {
    if (shown->text() == label) {
      return qobject_cast<QComboBox*>(nextInLayout(shown));
    }
  }
  return nullptr;
}

template <typename T = QWidget>
T* keyedChild(QWidget* root, const char* key) {
  return root->findChild<T*>(QString::fromUtf8(key));
}

// An editor over a record, its form saving into `log`, open with the
// details shown.
using MakeEditor = std::function<QDialog*(SaveLog& log, QWidget* host)>;

QDialog* wikiEditor(SaveLog& log, QWidget* host) {
  auto* dialog =
      new EntryEditorDialog(nullptr, new EntryEditorForm(record("entry", kWiki), false, 16, log.callback(), {}), host);
  dialog->open();
  QTest::mouseClick(keyedChild<QToolButton>(dialog, "diary-entry-details"), Qt::LeftButton);
  return dialog;
}

QDialog* eventEditor(SaveLog& log, QWidget* host) {
  auto* dialog =
      new EventEditorDialog(nullptr, new EventEditorForm(record("event", kEvent), Json::array(), log.callback()), host);
  dialog->open();
  return dialog;
}

QDialog* scheduleEditor(SaveLog& log, QWidget* host) {
  auto* dialog = new ScheduleEditorDialog(
      nullptr, new ScheduleEditorForm(record("schedule", kSchedule), Json::array(), log.callback()), host);
  dialog->open();
  return dialog;
}

// A control of an editor: the one under its key, the one laid out under the
// label of that text, or the button that reads it.
QWidget* control(QWidget* dialog, const char* name) {
  const QString text = QString::fromUtf8(name);
  if (auto* keyed = dialog->findChild<QWidget*>(text)) {
    return keyed;
  }
  if (QComboBox* box = dropDown(dialog, text)) {
    return box;
  }
  for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
    if (button->text() == text) {
      return button;
    }
  }
  return nullptr;
}

// Gives the control the keyboard's focus as a user's Tab would, in view.
void focusOn(QDialog* dialog, QWidget* widget) {
  dialog->findChild<QScrollArea*>()->ensureWidgetVisible(widget);
  dialog->activateWindow();
  widget->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(test_support::waitUntil([&] { return QApplication::focusWidget() == widget; }))
      << widget->objectName().toStdString();
}

// A record picked in the editor's link or membership section and not yet
// added; says whether it still waits to be added.
using Pick = std::function<std::function<bool()>(QDialog* dialog)>;

std::function<bool()> pickALink(QDialog* dialog) {
  auto* links = dialog->findChild<LinkEditorView*>();
  links->state().choose(
      EditorChoice{QStringLiteral("ev1"), QStringLiteral("event"), QString(), QStringLiteral("회의"), 3, {}}, false);
  return [links] { return links->state().selected().has_value(); };
}

std::function<bool()> pickAMember(QDialog* dialog) {
  auto* members = dialog->findChild<MembershipEditorView*>();
  members->state().choose(EditorChoice{QStringLiteral("kim"),
                                       QStringLiteral("entry"),
                                       QStringLiteral("person"),
                                       QStringLiteral("김하나"),
                                       std::nullopt,
                                       {}});
  return [members] { return members->state().selected().has_value(); };
}

void save(QDialog* dialog, const char* key) { QTest::mouseClick(keyedChild<QPushButton>(dialog, key), Qt::LeftButton); }

class EditorInput : public ::testing::Test {
 protected:
  void SetUp() override {
    AppDesign::install(&host_, AppDesign::theme(Brightness::Light));
    host_.resize(1000, 800);
    host_.show();
  }
  void TearDown() override { AppDesign::install(nullptr, AppDesign::theme()); }

  QWidget host_;
};

// One notch over each drop-down the user did not focus: the drop-down keeps
// its choice, the form scrolls, and the record saved is the one saved
// without the notch.
TEST_F(EditorInput, AWheelOverAnUnfocusedDropDownScrollsTheFormAndChangesNothingSaved) {
  const struct {
    const char* label;
    MakeEditor make;
    const char* saveKey;
  } cases[] = {
      {"대상 유형 (선택)", wikiEditor, "diary-entry-save"}, {"목표 상태", wikiEditor, "diary-entry-save"},
      {"발생 시점", eventEditor, "diary-event-save"},       {"요약 성격", eventEditor, "diary-event-save"},
      {"상태", scheduleEditor, "diary-schedule-save"},      {"시간 정밀도", scheduleEditor, "diary-schedule-save"},
  };
  for (const auto& c : cases) {
    SaveLog untouched;
    QDialog* plain = c.make(untouched, &host_);
    save(plain, c.saveKey);
    ASSERT_TRUE(test_support::waitUntil([&] { return untouched.records.size() == 1; })) << c.label;
    delete plain;

    SaveLog rolled;
    QDialog* dialog = c.make(rolled, &host_);
    ASSERT_TRUE(test_support::waitUntil([&] { return dialog->isActiveWindow(); })) << c.label;
    QComboBox* box = dropDown(dialog, QString::fromUtf8(c.label));
    ASSERT_NE(box, nullptr) << c.label;
    auto* form = dialog->findChild<QScrollArea*>();
    form->ensureWidgetVisible(box);
    settleInput();
    ASSERT_FALSE(box->hasFocus()) << c.label;
    const int index = box->currentIndex();
    QScrollBar* bar = form->verticalScrollBar();
    const int scrolled = bar->value();
    // Towards the user, which would take the next choice.
    test_support::rollWheel(box, index + 1 < box->count() ? -1 : 1);
    settleInput();
    EXPECT_EQ(box->currentIndex(), index) << c.label;
    EXPECT_FALSE(box->hasFocus()) << c.label;
    if (index + 1 < box->count() && scrolled < bar->maximum()) {
      EXPECT_GT(bar->value(), scrolled) << c.label << ": the form did not scroll";
    }
    save(dialog, c.saveKey);
    ASSERT_TRUE(test_support::waitUntil([&] { return rolled.records.size() == 1; })) << c.label;
    EXPECT_EQ(rolled.records[0], untouched.records[0]) << c.label;
    delete dialog;
  }
}

// Enter in "참여 역할" adds the membership with the typed role and leaves the
// entry unsaved and its dialog open; without a chosen target it does nothing
// at all, keeping what was typed.
TEST_F(EditorInput, EnterInTheRoleFieldAddsTheMembershipAndNeverSavesTheEntry) {
  for (const bool chosen : {true, false}) {
    SaveLog log;
    auto* form = new EntryEditorForm(record("entry", kWiki), false, 16, log.callback(), {});
    auto* dialog = new EntryEditorDialog(nullptr, form, &host_);
    dialog->open();
    QTest::mouseClick(keyedChild<QToolButton>(dialog, "diary-entry-details"), Qt::LeftButton);
    auto* memberships = dialog->findChild<MembershipEditorView*>();
    ASSERT_NE(memberships, nullptr);
    if (chosen) {
      memberships->state().choose(EditorChoice{QStringLiteral("kim"),
                                               QStringLiteral("entry"),
                                               QStringLiteral("person"),
                                               QStringLiteral("김하나"),
                                               std::nullopt,
                                               {}});
    }
    settleInput();
    auto* role = keyedChild<QLineEdit>(dialog, "diary-membership-role");
    ASSERT_NE(role, nullptr);
    role->setFocus(Qt::TabFocusReason);
    test_support::typeText(role, QStringLiteral("발표자 & 100%"));
    QTest::keyClick(role, Qt::Key_Return);
    settleInput();
    EXPECT_TRUE(dialog->isVisible()) << chosen;
    EXPECT_TRUE(log.records.empty()) << chosen << ": the entry was saved";
    if (chosen) {
      EXPECT_EQ(form->memberships(),
                form_test::parse(R"([{"kind":"person","targetId":"kim","role":"발표자 & 100%"}])"));
      EXPECT_EQ(role->text(), QString());
    } else {
      EXPECT_EQ(form->memberships(), Json::array());
      EXPECT_EQ(role->text(), QStringLiteral("발표자 & 100%"));
    }
    delete dialog;
  }
}

// Tab and Shift+Tab leave each plain multi-line field to the controls on
// either side of it, typing nothing into it; the Markdown body takes Tab as
// a tab and is left with Ctrl+Tab.
TEST_F(EditorInput, TabLeavesEveryMultiLineFieldAndControlTabLeavesTheBody) {
  const struct {
    const char* key;
    MakeEditor make;
  } plain[] = {
      {"diary-entry-aliases", wikiEditor},
      {"diary-entry-keywords", wikiEditor},
      {"diary-entry-summary", wikiEditor},
      {"diary-event-summary", eventEditor},
  };
  for (const auto& c : plain) {
    SaveLog log;
    QDialog* dialog = c.make(log, &host_);
    ASSERT_TRUE(test_support::waitUntil([&] { return dialog->isActiveWindow(); })) << c.key;
    auto* field = keyedChild<QPlainTextEdit>(dialog, c.key);
    ASSERT_NE(field, nullptr) << c.key;
    const QString text = field->toPlainText();
    for (const bool forward : {true, false}) {
      field->setFocus(Qt::TabFocusReason);
      QTest::keyClick(field, Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
      settleInput();
      QWidget* now = QApplication::focusWidget();
      EXPECT_NE(now, field) << c.key << (forward ? " Tab" : " Shift+Tab");
      EXPECT_TRUE(now != nullptr && focus_ring::showsFocusRing(now)) << c.key;
    }
    EXPECT_EQ(field->toPlainText(), text) << c.key;
    delete dialog;
  }

  SaveLog log;
  QDialog* dialog = wikiEditor(log, &host_);
  ASSERT_TRUE(test_support::waitUntil([&] { return dialog->isActiveWindow(); }));
  auto* body = keyedChild<QPlainTextEdit>(dialog, "diary-entry-body");
  body->setFocus(Qt::TabFocusReason);
  body->moveCursor(QTextCursor::End);
  QTest::keyClick(body, Qt::Key_Tab);
  EXPECT_TRUE(body->hasFocus());
  EXPECT_EQ(body->toPlainText(), QStringLiteral("## 안건\t"));
  QTest::keyClick(body, Qt::Key_Tab, Qt::ControlModifier);
  settleInput();
  QWidget* after = QApplication::focusWidget();
  ASSERT_NE(after, body);
  ASSERT_NE(after, nullptr);
  EXPECT_TRUE(focus_ring::showsFocusRing(after));
  // Forward to the details under the body, backward to the tools above it.
  EXPECT_EQ(after->objectName(), QStringLiteral("diary-entry-details"));
  body->setFocus(Qt::TabFocusReason);
  QTest::keyClick(body, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  settleInput();
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("diary-entry-insert-link"));
  EXPECT_EQ(body->toPlainText(), QStringLiteral("## 안건\t"));
  delete dialog;
}

// A multi-line field that grows with its text keeps the caret where the user
// sees it as they type: Ctrl+End in a body taller than the form, Enter after
// Enter until the body stops growing and scrolls inside, and the summary low
// in the details. The form scrolls for it; the user never has to.
TEST_F(EditorInput, TheCaretStaysInViewWhileAGrowingFieldTakesTyping) {
  QString longBody;
  for (int line = 1; line <= 30; ++line) {
    longBody += QStringLiteral("%1줄 & 100%\n").arg(line);
  }
  const struct {
    const char* name;
    const char* key;
    QString body;
    int lines;
  } cases[] = {
      {"a body of 30 lines, from its end", "diary-entry-body", longBody, 3},
      {"a short body typed past its tallest", "diary-entry-body", QString(), 24},
      {"the summary under the details", "diary-entry-summary", QString(), 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SaveLog log;
    QDialog* dialog = wikiEditor(log, &host_);
    ASSERT_TRUE(test_support::waitUntil([&] { return dialog->isActiveWindow(); }));
    auto* field = keyedChild<QPlainTextEdit>(dialog, c.key);
    ASSERT_NE(field, nullptr);
    if (!c.body.isEmpty()) {
      field->setPlainText(c.body);
    }
    field->setFocus(Qt::TabFocusReason);
    settleInput();
    const auto caretShown = [&] {
      const QRect caret = field->cursorRect();
      return test_support::shownRect(field->viewport()).contains(caret);
    };
    ASSERT_TRUE(test_support::pressKey(Qt::Key_End, Qt::ControlModifier));
    settleInput();
    EXPECT_TRUE(caretShown()) << "after Ctrl+End";
    for (int line = 0; line < c.lines; ++line) {
      test_support::typeText(field, QStringLiteral("새 줄 %1 🙂").arg(line));
      settleInput();
      EXPECT_TRUE(caretShown()) << "typing on line " << line;
      ASSERT_TRUE(test_support::pressKey(Qt::Key_Return));
      settleInput();
      EXPECT_TRUE(caretShown()) << "after Enter " << line;
    }
    delete dialog;
  }
}

// Enter on a focused drop-down opens its list and on a switch toggles it, as
// Space does: the dialog's "저장" never takes it, which would save the record
// without the link or membership picked beside the control.
TEST_F(EditorInput, EnterOnADropDownOrASwitchOpensOrTogglesItAndNeverSaves) {
  const struct {
    const char* control;
    MakeEditor make;
    Pick pick;
  } cases[] = {
      {"상태", scheduleEditor, pickALink},
      {"시간 정밀도", scheduleEditor, pickALink},
      {"diary-link-relation", scheduleEditor, pickALink},
      {"diary-link-pin-revision", scheduleEditor, pickALink},
      {"발생 시점", eventEditor, pickALink},
      {"요약 성격", eventEditor, pickALink},
      {"diary-membership-kind-person", wikiEditor, pickAMember},
      {"대상 유형 (선택)", wikiEditor, pickAMember},
      {"목표로 관리", wikiEditor, pickAMember},
      {"목표 상태", wikiEditor, pickAMember},
  };
  for (const auto& c : cases) {
    for (const bool keypad : {false, true}) {
      const std::string what = std::string(c.control) + (keypad ? ", keypad Enter" : ", Return");
      SaveLog log;
      QDialog* dialog = c.make(log, &host_);
      ASSERT_TRUE(test_support::waitUntil([&] { return dialog->isActiveWindow(); })) << what;
      const std::function<bool()> stillPicked = c.pick(dialog);
      settleInput();
      QWidget* pressed = control(dialog, c.control);
      ASSERT_NE(pressed, nullptr) << what;
      focusOn(dialog, pressed);
      auto* box = qobject_cast<QComboBox*>(pressed);
      auto* check = qobject_cast<QCheckBox*>(pressed);
      const int index = box != nullptr ? box->currentIndex() : -1;
      const bool checked = check != nullptr && check->isChecked();
      if (keypad) {
        QTest::keyClick(pressed, Qt::Key_Enter, Qt::KeypadModifier);
      } else {
        QTest::keyClick(pressed, Qt::Key_Return);
      }
      settleInput();
      EXPECT_TRUE(log.records.empty()) << what << ": the record was saved";
      EXPECT_TRUE(dialog->isVisible()) << what;
      EXPECT_TRUE(stillPicked()) << what << ": the picked record was dropped";
      if (check != nullptr) {
        EXPECT_NE(check->isChecked(), checked) << what << ": the switch did not toggle";
      }
      if (box != nullptr) {
        EXPECT_TRUE(box->view()->isVisible()) << what << ": the list did not open";
        QTest::keyClick(box->view(), Qt::Key_Escape);
        settleInput();
        EXPECT_FALSE(box->view()->isVisible()) << what;
        EXPECT_EQ(box->currentIndex(), index) << what;
        EXPECT_TRUE(dialog->isVisible()) << what;
      }
      delete dialog;
    }
  }
}

// The arrow keys and their kin on a closed drop-down open its list on the
// item chosen and choose nothing: the relation and the kind keep the record
// picked beside them, the status and precision stay as stored. In the list
// they move; Enter chooses.
TEST_F(EditorInput, ArrowsOnAClosedDropDownChooseNothingAndItsListChoosesByKey) {
  const auto scheduleForm = [](QDialog* dialog) -> ScheduleEditorForm& {
    return static_cast<ScheduleEditorDialog*>(dialog)->form();
  };
  const struct {
    const char* control;
    MakeEditor make;
    Pick pick;
    // What the drop-down sets, as the record or the section holds it.
    std::function<QString(QDialog*)> value;
    // The value once the item after the stored one is chosen.
    const char* next;
    // Whether the pick outlives that choice.
    bool pickSurvives;
  } cases[] = {
      {"diary-link-relation", scheduleEditor, pickALink,
       [](QDialog* d) { return d->findChild<LinkEditorView*>()->state().relation(); }, "realization", true},
      {"diary-membership-kind-person", wikiEditor, pickAMember,
       [](QDialog* d) { return d->findChild<MembershipEditorView*>()->state().kind(); }, "organization", false},
      {"상태", scheduleEditor, pickALink, [&](QDialog* d) { return scheduleForm(d).status(); }, "needs_confirmation",
       true},
      {"시간 정밀도", scheduleEditor, pickALink, [&](QDialog* d) { return scheduleForm(d).precision(); }, "approximate",
       true},
  };
  for (const auto& c : cases) {
    SaveLog log;
    QDialog* dialog = c.make(log, &host_);
    ASSERT_TRUE(test_support::waitUntil([&] { return dialog->isActiveWindow(); })) << c.control;
    const std::function<bool()> stillPicked = c.pick(dialog);
    settleInput();
    auto* box = qobject_cast<QComboBox*>(control(dialog, c.control));
    ASSERT_NE(box, nullptr) << c.control;
    const QString stored = c.value(dialog);
    const int index = box->currentIndex();
    QSignalSpy activated(box, &QComboBox::activated);
    QSignalSpy indexChanged(box, &QComboBox::currentIndexChanged);
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_End, Qt::Key_Home}) {
      const std::string what = std::string(c.control) + " " + QKeySequence(key).toString().toStdString();
      focusOn(dialog, box);
      QTest::keyClick(box, key);
      settleInput();
      EXPECT_EQ(c.value(dialog), stored) << what;
      EXPECT_EQ(box->currentIndex(), index) << what;
      EXPECT_TRUE(stillPicked()) << what << ": the picked record was dropped";
      EXPECT_TRUE(box->view()->isVisible()) << what << ": the list did not open";
      QTest::keyClick(box->view(), Qt::Key_Escape);
      settleInput();
      EXPECT_FALSE(box->view()->isVisible()) << what;
    }
    EXPECT_EQ(activated.count(), 0) << c.control;
    EXPECT_EQ(indexChanged.count(), 0) << c.control;

    // Chosen by keys: the list opens, Down moves to the next item, Enter takes it.
    focusOn(dialog, box);
    QTest::keyClick(box, Qt::Key_Space);
    ASSERT_TRUE(test_support::waitUntil([&] { return box->view()->isVisible(); })) << c.control;
    QTest::keyClick(box->view(), Qt::Key_Down);
    QTest::keyClick(box->view(), Qt::Key_Return);
    settleInput();
    EXPECT_EQ(c.value(dialog), QString::fromUtf8(c.next)) << c.control;
    EXPECT_EQ(stillPicked(), c.pickSurvives) << c.control;
    EXPECT_TRUE(log.records.empty()) << c.control;
    EXPECT_TRUE(dialog->isVisible()) << c.control;
    delete dialog;
  }
}

}  // namespace
