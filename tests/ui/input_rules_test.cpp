/*
 * Sends wheel notches and key presses to real Qt widgets and checks which widget acts on them,
 * where the focus goes and what value or choice results. A test builds its widgets with a helper
 * such as tallForm(), Choices or fields(), shows them, and waits for the window to be active where
 * the outcome hangs on real focus. It then sends input, lets events run through settle() where
 * effects may come late, and reads the state back. The tests that need the kit's rules install
 * them with AppDesign::install() before showing anything and take them off with a null widget at
 * the end, so one case does not pass them to the next.
 */
#include <functional>

#include <QApplication>
#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/ui/app_design.h"
#include "app/ui/field_tabs.h"
#include "app/ui/focus_ring.h"
#include "qt_printers.h"
#include "test_support.h"
#include "user_input.h"

namespace {

using test_support::rollWheel;

// A window with the kit's rules in force, shown and active.
class Window {
 public:
  Window() {
    AppDesign::install(&root_, AppDesign::theme(Brightness::Light));
    // 480 pixels is far less than the 200 and 1200 pixel blocks of tallForm(), so a form built
    // there has somewhere to scroll.
    root_.resize(420, 480);
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  // The destructor body runs before root_ is destroyed, so the rules are taken off while their
  // widget still exists.
  ~Window() { AppDesign::install(nullptr, AppDesign::theme()); }

  QWidget& root() { return root_; }
  // Waits for activation because a widget reports hasFocus() only in the active window.
  // ASSERT_TRUE needs a void function, which keeps this out of the constructor; on a timeout it
  // returns from show() alone and the calling test goes on.
  void show() {
    root_.show();
    root_.activateWindow();
    ASSERT_TRUE(test_support::waitUntil([this] { return root_.isActiveWindow(); }));
  }

 private:
  QWidget root_;
};

// Runs the event loop for a few milliseconds so that posted events, layout passes and scrolling
// have taken effect before a test reads the result.
void settle() { test_support::processEventsFor(std::chrono::milliseconds(5)); }

// A form taller than the window with one control between two tall blocks;
// the form's scroll area is returned.
QScrollArea* tallForm(QWidget& root, QWidget* control) {
  // The root owns what is built here: the layout and the scroll area by parent, the form through
  // setWidget(), and the control through setParent(). A caller can therefore pass a control
  // without a parent and never delete it.
  auto* layout = new QVBoxLayout(&root);
  auto* scroll = new QScrollArea(&root);
  // The form follows the viewport's width but does not shrink below its minimum height, which the
  // two fixed blocks keep above 1400 pixels, so the vertical bar has a range.
  scroll->setWidgetResizable(true);
  auto* form = new QWidget();
  auto* column = new QVBoxLayout(form);
  auto* above = new QWidget(form);
  above->setFixedHeight(200);
  column->addWidget(above);
  // Something before the control to hold the focus instead.
  column->addWidget(new QLineEdit(form));
  control->setParent(form);
  column->addWidget(control);
  auto* below = new QWidget(form);
  // Leaves room below the control, so the bar can still move down after the control has been
  // brought into view.
  below->setFixedHeight(1200);
  column->addWidget(below);
  scroll->setWidget(form);
  layout->addWidget(scroll);
  return scroll;
}

// One kind of control for the wheel tests. The value function casts to the concrete type that make
// creates, so the two must be changed together. Each call of make gives a new widget without a
// parent, which tallForm() then takes over.
struct ValueCase {
  const char* name;
  std::function<QWidget*()> make;
  // What the user reads as its value.
  std::function<QString(QWidget*)> value;
};

const std::vector<ValueCase>& valueCases() {
  // Built once, on the first call. The table holds only functions, so the widgets come into being
  // when a test calls make and not with the table.
  static const std::vector<ValueCase> all = {
      {"drop-down",
       [] {
         auto* box = new QComboBox();
         box->addItems({QStringLiteral("사람"), QStringLiteral("조직"), QStringLiteral("주제")});
         // In the middle, where a notch either way changes the choice.
         box->setCurrentIndex(1);
         return box;
       },
       [](QWidget* w) { return static_cast<QComboBox*>(w)->currentText(); }},
      {"spin box",
       [] {
         auto* spin = new QSpinBox();
         // Starting at 5 in 0 to 10 leaves room both ways; at an end of the range a notch outwards
         // would change nothing and look like a wheel that was ignored.
         spin->setRange(0, 10);
         spin->setValue(5);
         return spin;
       },
       [](QWidget* w) { return QString::number(static_cast<QSpinBox*>(w)->value()); }},
      {"date box", [] { return new QDateEdit(QDate(2024, 3, 9)); },
       [](QWidget* w) { return static_cast<QDateEdit*>(w)->date().toString(Qt::ISODate); }},
      {"slider",
       [] {
         auto* slider = new QSlider(Qt::Horizontal);
         slider->setRange(0, 10);
         slider->setValue(5);
         return slider;
       },
       [](QWidget* w) { return QString::number(static_cast<QSlider*>(w)->value()); }},
      {"calendar",
       [] {
         auto* calendar = new QCalendarWidget();
         // A week from the month's edge: a notch shows the month beside it.
         calendar->setSelectedDate(QDate(2024, 3, 2));
         return calendar;
       },
       [](QWidget* w) {
         const auto* calendar = static_cast<QCalendarWidget*>(w);
         // The page shown is part of the value because the calendar can turn to another month
         // while the selected date stays. A week back from 2 March 2024 is 24 February, so the
         // text goes from "2024-03-02 2024-3" to one ending in "2024-2".
         return calendar->selectedDate().toString(Qt::ISODate) + u' ' + QString::number(calendar->yearShown()) + u'-' +
                QString::number(calendar->monthShown());
       }},
  };
  return all;
}

TEST(WheelFocus, AValueControlWithoutTheFocusLeavesTheWheelToTheFormUnderIt) {
  for (const ValueCase& c : valueCases()) {
    // A new window and control for each case, so no focus, value or scroll place carries over from
    // the one before.
    Window window;
    QWidget* control = c.make();
    QScrollArea* form = tallForm(window.root(), control);
    window.show();
    form->ensureWidgetVisible(control);
    settle();
    // Both readings are taken after the form has settled, so the scrolling done by
    // ensureWidgetVisible() is not counted as the wheel's work.
    const QString before = c.value(control);
    const int scrolled = form->verticalScrollBar()->value();
    // Towards the user: the next item, the smaller number, the later week.
    rollWheel(control, -1);
    settle();
    EXPECT_EQ(c.value(control), before) << c.name;
    // A control with Qt's WheelFocus policy takes the focus from a notch, and the next notch would
    // then change its value, so an unchanged value alone is not enough.
    EXPECT_FALSE(control->hasFocus()) << c.name << ": the wheel gave it the focus";
    EXPECT_GT(form->verticalScrollBar()->value(), scrolled) << c.name << ": the form did not scroll";
  }
}

TEST(WheelFocus, AValueControlTheUserFocusedTakesTheWheel) {
  for (const ValueCase& c : valueCases()) {
    Window window;
    QWidget* control = c.make();
    QScrollArea* form = tallForm(window.root(), control);
    window.show();
    form->ensureWidgetVisible(control);
    // The focus is set once the window is active and the control is in view, so the notch meets a
    // control that really holds it.
    control->setFocus(Qt::TabFocusReason);
    settle();
    const QString before = c.value(control);
    rollWheel(control, 1);
    settle();
    EXPECT_NE(c.value(control), before) << c.name;
  }
}

// Three choices whose click sends the choice and closes their dialog, the
// second chosen.
struct Choices {
  QDialog dialog;
  QList<QRadioButton*> rows;
  QStringList sent;

  explicit Choices(bool inGroup) {
    auto* layout = new QVBoxLayout(&dialog);
    // Without a button group, radio buttons under one parent are still exclusive through
    // autoExclusive. Qt finds the neighbours of a button differently in the two cases, so the
    // arrow keys are tried with both.
    auto* group = inGroup ? new QButtonGroup(&dialog) : nullptr;
    for (const QString& value : {QStringLiteral("none"), QStringLiteral("read"), QStringLiteral("write")}) {
      auto* row = new QRadioButton(value, &dialog);
      row->setObjectName(value);
      if (group != nullptr) {
        group->addButton(row);
      }
      layout->addWidget(row);
      rows.append(row);
      // The lambda keeps a pointer to this struct, which therefore has to stay where it was built;
      // the QDialog member already rules out copying. Listening to clicked means that a row that
      // is only checked by code sends nothing.
      QObject::connect(row, &QRadioButton::clicked, &dialog, [this, value] {
        sent.append(value);
        dialog.accept();
      });
    }
    // Emits toggled but not clicked, so sent is still empty and the dialog stays open when a test
    // begins.
    rows[1]->setChecked(true);
    auto* cancel = new QPushButton(QStringLiteral("취소"), &dialog);
    // Push buttons in a dialog are auto-default, which would let Enter press this one in place of
    // the focused choice.
    cancel->setAutoDefault(false);
    layout->addWidget(cancel);
  }
};

TEST(ChoiceKeys, ArrowsMoveTheFocusThroughAGroupAndChooseNothing) {
  for (const bool inGroup : {true, false}) {
    QWidget root;
    // The dialog has no parent, so the rules have to reach a window other than the one they were
    // installed on.
    AppDesign::install(&root, AppDesign::theme(Brightness::Light));
    Choices choices(inGroup);
    choices.dialog.show();
    ASSERT_TRUE(test_support::waitUntil([&] { return choices.dialog.isActiveWindow(); }));
    choices.rows[1]->setFocus(Qt::TabFocusReason);
    // Each step starts where the last one ended. From row 1, Down goes to 2 and a second Down
    // stays there, since the focus does not wrap; Up gives 1, Left 0, another Up stays at 0, and
    // Right returns to 1.
    const struct {
      Qt::Key key;
      int focused;
    } steps[] = {{Qt::Key_Down, 2}, {Qt::Key_Down, 2}, {Qt::Key_Up, 1},
                 {Qt::Key_Left, 0}, {Qt::Key_Up, 0},   {Qt::Key_Right, 1}};
    for (const auto& step : steps) {
      // Read again for each step, because the key must go to the row that holds the focus now, as
      // it would from a real keyboard.
      QWidget* focused = QApplication::focusWidget();
      QTest::keyClick(focused != nullptr ? focused : &choices.dialog, step.key);
      settle();
      EXPECT_TRUE(choices.rows[step.focused]->hasFocus()) << inGroup << " " << step.key;
      EXPECT_TRUE(focus_ring::showsFocusRing(choices.rows[step.focused])) << inGroup << " " << step.key;
    }
    EXPECT_TRUE(choices.sent.isEmpty()) << choices.sent.join(u' ').toStdString();
    // Qt's own arrow handling checks the button it moves to. Here the check mark stays on the row
    // first chosen while the focus walks away from it.
    EXPECT_TRUE(choices.rows[1]->isChecked()) << inGroup;
    EXPECT_TRUE(choices.dialog.isVisible()) << inGroup;
    AppDesign::install(nullptr, AppDesign::theme());
  }
}

TEST(ChoiceKeys, SpaceOrEnterChoosesTheFocusedChoice) {
  for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
    QWidget root;
    AppDesign::install(&root, AppDesign::theme(Brightness::Light));
    Choices choices(true);
    choices.dialog.show();
    ASSERT_TRUE(test_support::waitUntil([&] { return choices.dialog.isActiveWindow(); }));
    choices.rows[1]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(choices.rows[1], Qt::Key_Down);
    // Down has moved the focus from "read" to "write", so the key under test goes to a row that is
    // focused but not yet checked.
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused != nullptr ? focused : &choices.dialog, key);
    settle();
    // Comparing the whole list also catches a key that clicks twice, or a Down that had already
    // sent a choice.
    EXPECT_EQ(choices.sent, QStringList{QStringLiteral("write")}) << key;
    EXPECT_FALSE(choices.dialog.isVisible()) << key;
    AppDesign::install(nullptr, AppDesign::theme());
  }
}

// A dialog whose default button saves and closes it, over a drop-down of
// three items (the second chosen) and a check box.
struct DefaultButtonDialog {
  // Must stay the first member: the initialisers of box and check below use it as their parent.
  QDialog dialog;
  QComboBox* box = new QComboBox(&dialog);
  QCheckBox* check = new QCheckBox(QStringLiteral("고정"), &dialog);
  int saved = 0;

  DefaultButtonDialog() {
    auto* layout = new QVBoxLayout(&dialog);
    box->addItems({QStringLiteral("원문"), QStringLiteral("맥락"), QStringLiteral("실현")});
    box->setCurrentIndex(1);
    layout->addWidget(box);
    layout->addWidget(check);
    auto* save = new QPushButton(QStringLiteral("저장"), &dialog);
    // QDialog clicks its default button when Enter comes up unhandled from the focused widget, so
    // saved counts the presses that box or check let through.
    save->setDefault(true);
    layout->addWidget(save);
    QObject::connect(save, &QPushButton::clicked, &dialog, [this] {
      ++saved;
      dialog.accept();
    });
  }

  void show() {
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(test_support::waitUntil([this] { return dialog.isActiveWindow(); }));
  }
};

// Enter on a focused drop-down opens its list and on a check box toggles it,
// as Space does; the dialog's default button never takes it.
TEST(ChoiceKeys, EnterOpensADropDownOrTogglesACheckBoxAndNeverPressesTheDefaultButton) {
  for (const bool keypad : {false, true}) {
    QWidget root;
    AppDesign::install(&root, AppDesign::theme(Brightness::Light));
    DefaultButtonDialog form;
    form.show();
    // Qt has separate codes for the two Enter keys, and the one on the keypad also carries
    // KeypadModifier, so both are sent in the form a keyboard gives them.
    const auto enter = [keypad](QWidget* widget) {
      QTest::keyClick(widget, keypad ? Qt::Key_Enter : Qt::Key_Return, keypad ? Qt::KeypadModifier : Qt::NoModifier);
    };
    form.check->setFocus(Qt::TabFocusReason);
    enter(form.check);
    settle();
    EXPECT_TRUE(form.check->isChecked()) << keypad;
    // The second press must clear the box again, which tells toggling from merely checking.
    enter(form.check);
    settle();
    EXPECT_FALSE(form.check->isChecked()) << keypad;

    // activated reports a choice made by the user, so the count of 1 below means that opening the
    // list was not itself taken for a choice.
    QSignalSpy activated(form.box, &QComboBox::activated);
    form.box->setFocus(Qt::TabFocusReason);
    enter(form.box);
    ASSERT_TRUE(test_support::waitUntil([&] { return form.box->view()->isVisible(); })) << keypad;
    // In the open list Enter chooses the item it stands on.
    QTest::keyClick(form.box->view(), Qt::Key_Down);
    // Sent to the list's view, because the open list is a popup of its own. Down has moved it from
    // item 1 to item 2, the index expected below.
    enter(form.box->view());
    settle();
    EXPECT_FALSE(form.box->view()->isVisible()) << keypad;
    EXPECT_EQ(form.box->currentIndex(), 2) << keypad;
    EXPECT_EQ(activated.count(), 1) << keypad;
    EXPECT_EQ(form.saved, 0) << keypad;
    EXPECT_TRUE(form.dialog.isVisible()) << keypad;
    AppDesign::install(nullptr, AppDesign::theme());
  }
}

// The keys that step through a list open a closed drop-down's list on the
// item chosen and choose nothing; Escape closes the list as it was.
TEST(ChoiceKeys, StepKeysOnAClosedDropDownOpenItsListAndChooseNothing) {
  QWidget root;
  AppDesign::install(&root, AppDesign::theme(Brightness::Light));
  DefaultButtonDialog form;
  form.show();
  QSignalSpy activated(form.box, &QComboBox::activated);
  // Watches for a change that is undone again, which the comparison of currentIndex() at the end
  // of each turn would miss.
  QSignalSpy changed(form.box, &QComboBox::currentIndexChanged);
  for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_End, Qt::Key_Home}) {
    form.box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form.box, key);
    settle();
    EXPECT_TRUE(form.box->view()->isVisible()) << key;
    // Row 1 is the middle of three, so a key that also stepped would show: Down or End would stand
    // on 2, Up or Home on 0.
    EXPECT_EQ(form.box->view()->currentIndex().row(), 1) << key << ": the list opens on the item chosen";
    QTest::keyClick(form.box->view(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(form.box->view()->isVisible()) << key;
    EXPECT_EQ(form.box->currentIndex(), 1) << key;
    EXPECT_TRUE(form.box->hasFocus()) << key;
  }
  EXPECT_EQ(activated.count(), 0);
  EXPECT_EQ(changed.count(), 0);
  // Escape also rejects a QDialog, so this shows that the six presses closed the list and went no
  // further.
  EXPECT_TRUE(form.dialog.isVisible());
  EXPECT_EQ(form.saved, 0);
  AppDesign::install(nullptr, AppDesign::theme());
}

// A column of a line field, a multi-line field and a button.
struct Fields {
  QWidget* before;
  QPlainTextEdit* field;
  QPushButton* after;
};

Fields fields(QWidget& root) {
  auto* layout = new QVBoxLayout(&root);
  // Braced initialisers run from left to right, so the widgets are created in column order, which
  // is also Qt's default Tab order.
  Fields made{new QLineEdit(&root), new QPlainTextEdit(&root), new QPushButton(QStringLiteral("저장"), &root)};
  layout->addWidget(made.before);
  layout->addWidget(made.field);
  layout->addWidget(made.after);
  return made;
}

TEST(FieldTabs, TabAndShiftTabLeaveAPlainMultiLineFieldAndTypeNothing) {
  Window window;
  const Fields form = fields(window.root());
  // QPlainTextEdit types a tab character by default. The text is set first and compared at the
  // end, so a tab typed by any of the three presses would show.
  form.field->setPlainText(QStringLiteral("요약"));
  window.show();
  form.field->setFocus(Qt::TabFocusReason);
  QTest::keyClick(form.field, Qt::Key_Tab);
  EXPECT_TRUE(form.after->hasFocus());
  EXPECT_TRUE(focus_ring::showsFocusRing(form.after));
  // The press before moved the focus away, so the field gets it back before each new key.
  form.field->setFocus(Qt::TabFocusReason);
  QTest::keyClick(form.field, Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_TRUE(form.before->hasFocus());
  form.field->setFocus(Qt::TabFocusReason);
  QTest::keyClick(form.field, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_TRUE(form.after->hasFocus());
  EXPECT_EQ(form.field->toPlainText(), QStringLiteral("요약"));
}

TEST(FieldTabs, AFieldThatIndentsTypesTabAndIsLeftWithControlTab) {
  Window window;
  const Fields form = fields(window.root());
  // Opts this one field out of the rule the test above checks: Tab types again, and Control with
  // Tab becomes the way out.
  field_tabs::keepTabForIndenting(form.field);
  window.show();
  form.field->setFocus(Qt::TabFocusReason);
  QTest::keyClick(form.field, Qt::Key_Tab);
  EXPECT_TRUE(form.field->hasFocus());
  EXPECT_EQ(form.field->toPlainText(), QStringLiteral("\t"));
  QTest::keyClick(form.field, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_TRUE(form.after->hasFocus());
  EXPECT_TRUE(focus_ring::showsFocusRing(form.after));
  form.field->setFocus(Qt::TabFocusReason);
  // Shift+Tab can arrive as Key_Backtab or as Key_Tab with Shift; the test above sends the second
  // form and this one the first.
  QTest::keyClick(form.field, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(form.before->hasFocus());
  // Still the single tab from the first press, so neither way out typed another.
  EXPECT_EQ(form.field->toPlainText(), QStringLiteral("\t"));
}

TEST(FocusRing, AControlTheKeyboardReachesFromOutsideItsScrollAreaIsScrolledIntoView) {
  Window window;
  auto* layout = new QVBoxLayout(&window.root());
  auto* scroll = new QScrollArea(&window.root());
  scroll->setWidgetResizable(true);
  // Takes the area itself out of the Tab chain, so the only stops in the window are the three
  // buttons.
  scroll->setFocusPolicy(Qt::NoFocus);
  auto* form = new QWidget();
  auto* column = new QVBoxLayout(form);
  auto* top = new QPushButton(QStringLiteral("처음"), form);
  column->addWidget(top);
  auto* gap = new QWidget(form);
  // Taller than the window, so the last button starts below the visible part of the form.
  gap->setFixedHeight(1500);
  column->addWidget(gap);
  auto* last = new QPushButton(QStringLiteral("버전 이력"), form);
  column->addWidget(last);
  scroll->setWidget(form);
  layout->addWidget(scroll);
  auto* after = new QPushButton(QStringLiteral("다음"), &window.root());
  layout->addWidget(after);
  window.show();
  after->setFocus(Qt::TabFocusReason);
  settle();
  // Makes sure the form still stands at its top with the last button out of view, so any scrolling
  // found later comes from the key press.
  ASSERT_EQ(scroll->verticalScrollBar()->value(), 0);
  // Backwards into the area from the control after it.
  QTest::keyClick(after, Qt::Key_Tab, Qt::ShiftModifier);
  settle();
  ASSERT_TRUE(last->hasFocus());
  // Comparing with the full size asks for the whole button, not just an edge of it.
  EXPECT_EQ(test_support::shownRect(last).size(), last->size());
}

// The control a screen opened from the keyboard starts on is a control: never
// the scroll area that carries the page, nor a panel that only takes the focus
// to keep its shortcuts.
TEST(FirstControl, IsTheFirstControlAndNeverWhatHoldsControls) {
  const struct {
    const char* name;
    // Fills the holder; answers the control expected first, or null.
    std::function<QWidget*(QWidget& holder, QVBoxLayout& layout)> fill;
  } cases[] = {
      {"a page in a scroll area",
       [](QWidget& holder, QVBoxLayout& layout) -> QWidget* {
         auto* scroll = new QScrollArea(&holder);
         auto* page = new QWidget();
         auto* back = new QPushButton(QStringLiteral("보관함으로 돌아가기"), page);
         (new QVBoxLayout(page))->addWidget(back);
         // The page has its layout and button before it is handed over, because QScrollArea takes
         // the size of a widget that it does not resize from the layout present at this call. The
         // area owns the page from here on.
         scroll->setWidget(page);
         layout.addWidget(scroll);
         return back;
       }},
      {"a panel that takes the focus for its shortcuts",
       [](QWidget& holder, QVBoxLayout& layout) -> QWidget* {
         auto* panel = new QWidget(&holder);
         // A plain QWidget refuses the focus by default. With this policy a search for the first
         // focusable widget would stop at the panel and not reach the field.
         panel->setFocusPolicy(Qt::StrongFocus);
         auto* field = new QLineEdit(panel);
         (new QVBoxLayout(panel))->addWidget(field);
         layout.addWidget(panel);
         return field;
       }},
      {"a text that scrolls is a control",
       [](QWidget& holder, QVBoxLayout& layout) -> QWidget* {
         // QPlainTextEdit derives from the same scroll area base class as QScrollArea, so that
         // base alone cannot mark a widget as a holder. The button after it would be the answer if
         // the text were skipped.
         auto* text = new QPlainTextEdit(&holder);
         layout.addWidget(text);
         layout.addWidget(new QPushButton(QStringLiteral("저장"), &holder));
         return text;
       }},
      {"an empty scroll area: none",
       [](QWidget& holder, QVBoxLayout& layout) -> QWidget* {
         // An area takes the focus by default, so a null answer means it does not count even when
         // nothing else is there.
         layout.addWidget(new QScrollArea(&holder));
         return nullptr;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget holder;
    auto* layout = new QVBoxLayout(&holder);
    // The expected control is known only once the widgets exist, so fill builds them and returns
    // it, and the check compares pointers.
    QWidget* expected = c.fill(holder, *layout);
    holder.show();
    EXPECT_EQ(focus_ring::firstControl(&holder), expected);
  }
}

}  // namespace
