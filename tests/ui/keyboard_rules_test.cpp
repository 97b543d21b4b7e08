#include <functional>
#include <string>

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/ui/app_design.h"
#include "app/ui/focus_ring.h"
#include "qt_printers.h"
#include "test_support.h"
#include "user_input.h"

namespace {

// A window with the kit's rules in force, shown and active.
class KeyboardWindow {
 public:
  KeyboardWindow() {
    AppDesign::install(&root_, AppDesign::theme(Brightness::Light));
    root_.resize(420, 360);
  }
  KeyboardWindow(const KeyboardWindow&) = delete;
  KeyboardWindow& operator=(const KeyboardWindow&) = delete;
  ~KeyboardWindow() { AppDesign::install(nullptr, AppDesign::theme()); }

  QWidget& root() { return root_; }
  void show() {
    root_.show();
    root_.activateWindow();
    ASSERT_TRUE(test_support::waitUntil([this] { return root_.isActiveWindow(); }));
    settle();
  }
  static void settle() { test_support::processEventsFor(std::chrono::milliseconds(5)); }

 private:
  QWidget root_;
};

QString nameOf(const QWidget* widget) {
  return widget == nullptr ? QStringLiteral("(none)")
                           : (widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                             : widget->objectName());
}

// An editor's form taller than its window: a titled field at the top, a long
// body, and "취소" and "저장" at its end; "저장" is the window's last control.
struct Editor {
  QScrollArea* scroll = nullptr;
  QLineEdit* title = nullptr;
  QHBoxLayout* buttons = nullptr;
  QPushButton* cancel = nullptr;
  QPushButton* save = nullptr;

  explicit Editor(QWidget& root) {
    auto* layout = new QVBoxLayout(&root);
    scroll = new QScrollArea(&root);
    scroll->setWidgetResizable(true);
    auto* form = new QWidget();
    auto* column = new QVBoxLayout(form);
    title = new QLineEdit(QStringLiteral("A&B %1 제목"), form);
    title->setObjectName(QStringLiteral("editor-title"));
    column->addWidget(title);
    auto* body = new QWidget(form);
    body->setFixedHeight(900);
    column->addWidget(body);
    auto* row = new QWidget(form);
    buttons = new QHBoxLayout(row);
    cancel = new QPushButton(QStringLiteral("취소"), row);
    cancel->setObjectName(QStringLiteral("editor-cancel"));
    save = addSave(row);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addWidget(row);
    scroll->setWidget(form);
    layout->addWidget(scroll);
  }

  static QPushButton* addSave(QWidget* row) {
    auto* button = new QPushButton(QStringLiteral("저장"), row);
    button->setObjectName(QStringLiteral("editor-save"));
    return button;
  }
};

// What a press of "저장" does to the button while the save runs.
struct PressCase {
  const char* name;
  std::function<void(Editor&)> press;
  // The key of the control that should hold the keyboard afterwards.
  const char* holder;
};

TEST(FocusKeep, AControlThatGoesAwayUnderItsOwnPressLeavesTheKeyboardBesideItInPlace) {
  const PressCase cases[] = {
      {"disabled", [](Editor& editor) { editor.save->setEnabled(false); }, "editor-cancel"},
      {"hidden", [](Editor& editor) { editor.save->hide(); }, "editor-cancel"},
      {"deleted", [](Editor& editor) { editor.save->deleteLater(); }, "editor-cancel"},
      {"made anew",
       [](Editor& editor) {
         QWidget* row = editor.save->parentWidget();
         editor.save->hide();
         editor.save->deleteLater();
         auto* fresh = Editor::addSave(row);
         editor.buttons->addWidget(fresh);
         editor.save = fresh;
       },
       "editor-save"},
  };
  for (const PressCase& one : cases) {
    SCOPED_TRACE(one.name);
    KeyboardWindow window;
    Editor editor(window.root());
    QObject::connect(editor.save, &QPushButton::clicked, editor.save, [&editor, &one] { one.press(editor); });
    window.show();
    QScrollBar* bar = editor.scroll->verticalScrollBar();
    // The keyboard reaches "저장" at the end of the form.
    test_support::pressKey(Qt::Key_Shift);
    editor.save->setFocus(Qt::TabFocusReason);
    window.settle();
    const int place = bar->value();
    ASSERT_GT(place, 0);
    test_support::pressKey(Qt::Key_Space);
    window.settle();
    QWidget* focused = QApplication::focusWidget();
    EXPECT_EQ(nameOf(focused).toStdString(), std::string(one.holder));
    EXPECT_TRUE(focused != nullptr && focus_ring::showsFocusRing(focused));
    EXPECT_EQ(editor.title->selectedText().toStdString(), "");
    EXPECT_EQ(bar->value(), place) << "the form was thrown from where the user had it";
  }
}

TEST(FocusRing, AControlMadeAnewUnderTheKeysOfTheOneThatWentShowsItsRing) {
  KeyboardWindow window;
  Editor editor(window.root());
  QScrollBar* bar = editor.scroll->verticalScrollBar();
  // The screen holds the keyboard on its form while it makes the row anew,
  // then gives it to the new "저장", where the user had scrolled.
  std::function<void()> remake;
  remake = [&editor, &remake] {
    editor.scroll->setFocus(Qt::OtherFocusReason);
    QWidget* row = editor.save->parentWidget();
    editor.save->hide();
    editor.save->deleteLater();
    auto* fresh = Editor::addSave(row);
    editor.buttons->addWidget(fresh);
    editor.save = fresh;
    fresh->show();
    fresh->setFocus(Qt::OtherFocusReason);
    QObject::connect(fresh, &QPushButton::clicked, fresh, remake);
  };
  QObject::connect(editor.save, &QPushButton::clicked, editor.save, remake);
  window.show();
  test_support::pressKey(Qt::Key_Shift);
  editor.save->setFocus(Qt::TabFocusReason);
  window.settle();
  ASSERT_TRUE(focus_ring::showsFocusRing(editor.save));
  const int place = bar->value();
  test_support::pressKey(Qt::Key_Space);
  window.settle();
  QWidget* focused = QApplication::focusWidget();
  ASSERT_EQ(nameOf(focused).toStdString(), "editor-save");
  EXPECT_TRUE(focus_ring::showsFocusRing(focused));
  EXPECT_EQ(bar->value(), place) << "the form was thrown from where the user had it";

  // From a click the new control shows no ring.
  test_support::pressKey(Qt::Key_Shift);
  editor.save->setFocus(Qt::TabFocusReason);
  window.settle();
  QPushButton* clicked = editor.save;
  QTest::mouseClick(clicked, Qt::LeftButton);
  window.settle();
  ASSERT_NE(editor.save, clicked) << "the click made no new row";
  focused = QApplication::focusWidget();
  ASSERT_EQ(nameOf(focused).toStdString(), "editor-save");
  EXPECT_FALSE(focus_ring::showsFocusRing(focused));
}

// A button pressed by Space or by a click: the ring follows only the keys.
struct Press {
  const char* name;
  bool byKeys;
};
constexpr Press kPresses[] = {{"Space", true}, {"click", false}};

// A save that finds a fault in the form sends the keyboard to the field to
// mend, as a find button sends it to its field: the ring goes along when the
// user pressed the button from the keyboard, and the field shows.
TEST(FocusRing, TheKeyboardSentOnByAPressedButtonShowsItsRingWhereItGoes) {
  for (const Press& one : kPresses) {
    SCOPED_TRACE(one.name);
    KeyboardWindow window;
    Editor editor(window.root());
    QObject::connect(editor.save, &QPushButton::clicked, editor.title,
                     [&editor] { editor.title->setFocus(Qt::OtherFocusReason); });
    window.show();
    QScrollBar* bar = editor.scroll->verticalScrollBar();
    test_support::pressKey(Qt::Key_Shift);
    editor.save->setFocus(Qt::TabFocusReason);
    window.settle();
    ASSERT_GT(bar->value(), 0);
    ASSERT_TRUE(focus_ring::showsFocusRing(editor.save));
    if (one.byKeys) {
      test_support::pressKey(Qt::Key_Space);
    } else {
      QTest::mouseClick(editor.save, Qt::LeftButton);
    }
    window.settle();
    ASSERT_TRUE(editor.title->hasFocus());
    EXPECT_EQ(focus_ring::showsFocusRing(editor.title), one.byKeys);
    if (one.byKeys) {
      const QRect at(editor.title->mapTo(editor.scroll->viewport(), QPoint(0, 0)), editor.title->size());
      EXPECT_TRUE(editor.scroll->viewport()->rect().contains(at)) << "the field the keyboard went to is out of view";
    }
  }
  // A screen that gives its field the keyboard on its own shows no ring.
  KeyboardWindow window;
  Editor editor(window.root());
  window.show();
  test_support::pressKey(Qt::Key_Shift);
  editor.title->setFocus(Qt::OtherFocusReason);
  window.settle();
  ASSERT_TRUE(editor.title->hasFocus());
  EXPECT_FALSE(focus_ring::showsFocusRing(editor.title));
}

// The keyboard coming into a form from the window's buttons below it lands
// on a field scrolled out of view above: the whole field shows, not only the
// line its caret stands on.
TEST(FocusRing, ATextFieldTheKeyboardReachesFromOutsideItsFormShowsWhole) {
  KeyboardWindow window;
  Editor editor(window.root());
  editor.title->setText(QStringLiteral("\u00A0A&B %1 🙂 ") + QString(300, u'가'));
  // The form's scroll area is no stop of its own, as a dialog's body.
  editor.scroll->setFocusPolicy(Qt::NoFocus);
  auto* outside = new QPushButton(QStringLiteral("닫기"), &window.root());
  window.root().layout()->addWidget(outside);
  window.show();
  QScrollBar* bar = editor.scroll->verticalScrollBar();
  bar->setValue(bar->maximum());
  test_support::pressKey(Qt::Key_Shift);
  outside->setFocus(Qt::TabFocusReason);
  window.settle();
  test_support::pressKey(Qt::Key_Tab);
  window.settle();
  ASSERT_TRUE(editor.title->hasFocus());
  EXPECT_TRUE(focus_ring::showsFocusRing(editor.title));
  const QRect at(editor.title->mapTo(editor.scroll->viewport(), QPoint(0, 0)), editor.title->size());
  EXPECT_TRUE(editor.scroll->viewport()->rect().contains(at))
      << "only " << editor.scroll->viewport()->rect().intersected(at).height() << " of " << at.height() << " show";
}

TEST(FocusKeep, AButtonDisabledWhileItsSaveRunsTakesTheKeyboardBackForARetry) {
  KeyboardWindow window;
  Editor editor(window.root());
  QSignalSpy pressed(editor.save, &QPushButton::clicked);
  QObject::connect(editor.save, &QPushButton::clicked, editor.save, [&editor] { editor.save->setEnabled(false); });
  window.show();
  test_support::pressKey(Qt::Key_Shift);
  editor.save->setFocus(Qt::TabFocusReason);
  window.settle();
  test_support::pressKey(Qt::Key_Space);
  window.settle();
  // The save failed: the button is there again, and the next Space retries.
  editor.save->setEnabled(true);
  window.settle();
  EXPECT_TRUE(editor.save->hasFocus());
  test_support::pressKey(Qt::Key_Space);
  window.settle();
  EXPECT_EQ(pressed.count(), 2);
  EXPECT_EQ(editor.title->text().toStdString(), "A&B %1 제목");
}

TEST(FocusKeep, AnEmptyListsButtonReplacedByTheListsFirstRowHandsTheKeyboardToTheRow) {
  KeyboardWindow window;
  auto* layout = new QVBoxLayout(&window.root());
  auto* search = new QLineEdit(QStringLiteral("검색어"), &window.root());
  layout->addWidget(search);
  auto* list = new QWidget(&window.root());
  auto* rows = new QVBoxLayout(list);
  layout->addWidget(list);
  auto* bottom = new QPushButton(QStringLiteral("설정"), &window.root());
  layout->addWidget(bottom);
  auto* write = new QPushButton(QStringLiteral("다이어리 작성"), list);
  rows->addWidget(write);
  QObject::connect(write, &QPushButton::clicked, list, [write, list, rows] {
    write->hide();
    write->deleteLater();
    auto* row = new QPushButton(QStringLiteral("첫 기록"), list);
    row->setObjectName(QStringLiteral("record-row"));
    rows->addWidget(row);
  });
  window.show();
  test_support::pressKey(Qt::Key_Shift);
  write->setFocus(Qt::TabFocusReason);
  window.settle();
  test_support::pressKey(Qt::Key_Return);
  window.settle();
  EXPECT_EQ(nameOf(QApplication::focusWidget()).toStdString(), "record-row");
  EXPECT_EQ(search->selectedText().toStdString(), "");
}

// The button opened a dialog, and while the dialog had the keyboard the list
// got its first row in the button's place. When the dialog closes, Qt gives
// the window's first control the focus (a field that selects its text); the
// keyboard goes to the row instead, ringed.
TEST(FocusKeep, AButtonReplacedUnderADialogHandsTheKeyboardToTheRowWhenTheDialogCloses) {
  KeyboardWindow window;
  auto* layout = new QVBoxLayout(&window.root());
  auto* search = new QLineEdit(QStringLiteral("검색어"), &window.root());
  layout->addWidget(search);
  auto* list = new QWidget(&window.root());
  auto* rows = new QVBoxLayout(list);
  layout->addWidget(list);
  auto* write = new QPushButton(QStringLiteral("다이어리 작성"), list);
  rows->addWidget(write);
  QPointer<QDialog> dialog;
  QObject::connect(write, &QPushButton::clicked, list, [&dialog, &window] {
    dialog = new QDialog(&window.root());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* save = new QPushButton(QStringLiteral("저장"), dialog);
    save->setObjectName(QStringLiteral("save"));
    (new QVBoxLayout(dialog))->addWidget(save);
    dialog->open();
  });
  window.show();
  test_support::pressKey(Qt::Key_Shift);
  write->setFocus(Qt::TabFocusReason);
  window.settle();
  test_support::pressKey(Qt::Key_Return);
  ASSERT_TRUE(test_support::waitUntil([&dialog] { return dialog != nullptr && dialog->isActiveWindow(); }));
  write->hide();
  write->deleteLater();
  auto* row = new QPushButton(QStringLiteral("첫 기록"), list);
  row->setObjectName(QStringLiteral("record-row"));
  rows->addWidget(row);
  window.settle();
  dialog->reject();
  ASSERT_TRUE(test_support::waitUntil([&dialog] { return dialog == nullptr || !dialog->isVisible(); }));
  // The window system gives the window the activation back.
  window.root().activateWindow();
  ASSERT_TRUE(test_support::waitUntil([&window] { return window.root().isActiveWindow(); }));
  window.settle();
  EXPECT_EQ(nameOf(QApplication::focusWidget()).toStdString(), "record-row");
  EXPECT_TRUE(focus_ring::showsFocusRing(row));
  EXPECT_EQ(search->selectedText().toStdString(), "");
}

// A failure page's "다시 열기" shows the loading page in its place: the stack
// gives the keyboard to that page's first control, which shows the ring
// when the user pressed by a key, and none after a click.
TEST(FocusKeep, APageShownInThePlaceOfTheOneThatWentTakesTheKeyboardWithItsRing) {
  for (const Press& one : kPresses) {
    SCOPED_TRACE(one.name);
    KeyboardWindow window;
    auto* layout = new QVBoxLayout(&window.root());
    auto* top = new QPushButton(QStringLiteral("테마"), &window.root());
    top->setObjectName(QStringLiteral("top"));
    layout->addWidget(top);
    auto* pages = new QStackedWidget(&window.root());
    layout->addWidget(pages);
    auto* failure = new QWidget(pages);
    auto* reopen = new QPushButton(QStringLiteral("다시 열기"), failure);
    (new QVBoxLayout(failure))->addWidget(reopen);
    auto* loading = new QWidget(pages);
    auto* settings = new QPushButton(QStringLiteral("화면 설정"), loading);
    settings->setObjectName(QStringLiteral("loading-settings"));
    (new QVBoxLayout(loading))->addWidget(settings);
    pages->addWidget(failure);
    pages->addWidget(loading);
    QObject::connect(reopen, &QPushButton::clicked, pages, [pages, loading] { pages->setCurrentWidget(loading); });
    window.show();
    if (one.byKeys) {
      test_support::pressKey(Qt::Key_Shift);
      reopen->setFocus(Qt::TabFocusReason);
      window.settle();
      ASSERT_TRUE(focus_ring::showsFocusRing(reopen));
      test_support::pressKey(Qt::Key_Space);
    } else {
      QTest::mouseClick(reopen, Qt::LeftButton);
    }
    window.settle();
    QWidget* focused = QApplication::focusWidget();
    EXPECT_EQ(nameOf(focused).toStdString(), "loading-settings");
    EXPECT_EQ(focused != nullptr && focus_ring::showsFocusRing(focused), one.byKeys);
  }
}

// A screen that makes its list anew hands the keyboard to the new row's
// button itself, before the row shows; the user goes on at once to another
// control, which keeps the keyboard: nothing was handed on from the row.
TEST(FocusKeep, AControlTheScreenChoseBeforeItShowsIsNotTakenForOneThatWent) {
  KeyboardWindow window;
  auto* layout = new QVBoxLayout(&window.root());
  auto* list = new QWidget(&window.root());
  auto* rows = new QVBoxLayout(list);
  layout->addWidget(list);
  auto* other = new QPushButton(QStringLiteral("다시 연결"), &window.root());
  other->setObjectName(QStringLiteral("reconnect"));
  layout->addWidget(other);
  auto* discard = new QPushButton(QStringLiteral("초안 버리기 A&B %1"), list);
  discard->setObjectName(QStringLiteral("discard-old"));
  rows->addWidget(discard);
  QPointer<QPushButton> fresh;
  QObject::connect(discard, &QPushButton::clicked, list, [&fresh, discard, list, rows] {
    discard->clearFocus();
    discard->hide();
    discard->deleteLater();
    auto* holder = new QWidget();
    auto* line = new QHBoxLayout(holder);
    fresh = new QPushButton(QStringLiteral("초안 버리기"), holder);
    fresh->setObjectName(QStringLiteral("discard-new"));
    line->addWidget(fresh);
    rows->addWidget(holder);
    focus_ring::giveFocus(fresh);
  });
  window.show();
  test_support::pressKey(Qt::Key_Shift);
  discard->setFocus(Qt::TabFocusReason);
  window.settle();
  test_support::pressKey(Qt::Key_Space);
  ASSERT_NE(fresh, nullptr);
  ASSERT_FALSE(fresh->isVisible());
  EXPECT_EQ(nameOf(QApplication::focusWidget()).toStdString(), "discard-new");
  other->setFocus(Qt::TabFocusReason);
  window.settle();
  EXPECT_EQ(nameOf(QApplication::focusWidget()).toStdString(), "reconnect");
}

// Tab from the window's start, stop by stop, until it comes round.
QStringList tabWalk(QWidget& root) {
  QStringList walk;
  if (QWidget* focused = QApplication::focusWidget()) {
    focused->clearFocus();
  }
  for (int i = 0; i < 40; ++i) {
    QWidget* from = QApplication::focusWidget();
    QTest::keyClick(from != nullptr ? from : &root, Qt::Key_Tab);
    KeyboardWindow::settle();
    const QString name = nameOf(QApplication::focusWidget());
    if (walk.contains(name)) {
      break;
    }
    walk.append(name);
  }
  return walk;
}

QPushButton* button(const QString& key, QWidget* parent) {
  auto* made = new QPushButton(key, parent);
  made->setObjectName(key);
  return made;
}

// On a screen with one control, which the screen gave the keyboard without
// a ring, Tab finds no other stop: the control shows the ring all the same.
TEST(FocusRing, TabOnTheOnlyControlShowsItsRing) {
  for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
    SCOPED_TRACE(key == Qt::Key_Tab ? "Tab" : "Shift+Tab");
    KeyboardWindow window;
    auto* layout = new QVBoxLayout(&window.root());
    auto* retry = new QPushButton(QStringLiteral("다시 시도"), &window.root());
    layout->addWidget(retry);
    window.show();
    retry->setFocus(Qt::OtherFocusReason);
    window.settle();
    ASSERT_TRUE(retry->hasFocus());
    ASSERT_FALSE(focus_ring::showsFocusRing(retry));
    test_support::pressKey(key);
    window.settle();
    EXPECT_TRUE(retry->hasFocus());
    EXPECT_TRUE(focus_ring::showsFocusRing(retry));
  }
}

// Qt makes every scroll area a Tab stop that shows nothing of its own; the
// kit's rule leaves it one only while it scrolls, and keeps a screen's own
// choice: a reading pane stays a stop, an area made no stop stays none.
TEST(ReadingOrder, AScrollAreaIsATabStopOnlyWhileItScrolls) {
  KeyboardWindow window;
  auto* layout = new QVBoxLayout(&window.root());
  auto* above = new QPushButton(QStringLiteral("위"), &window.root());
  above->setObjectName(QStringLiteral("above"));
  layout->addWidget(above);
  const auto area = [&](const char* key) {
    auto* scroll = new QScrollArea(&window.root());
    scroll->setObjectName(QString::fromLatin1(key));
    scroll->setWidgetResizable(true);
    auto* column = new QWidget();
    auto* inner = new QVBoxLayout(column);
    auto* button = new QPushButton(QStringLiteral("A&B %1"), column);
    button->setObjectName(QString::fromLatin1(key) + QStringLiteral("-button"));
    inner->addWidget(button);
    scroll->setWidget(column);
    layout->addWidget(scroll);
    return scroll;
  };
  QScrollArea* plain = area("plain");
  QScrollArea* pane = area("pane");
  pane->setProperty(focus_ring::kReadingPane, true);
  QScrollArea* none = area("none");
  none->setFocusPolicy(Qt::NoFocus);
  window.show();
  const auto walk = [&] {
    QStringList stops;
    above->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 6; ++i) {
      test_support::pressKey(Qt::Key_Tab);
      window.settle();
      stops << nameOf(QApplication::focusWidget());
    }
    return stops.join(u' ').toStdString();
  };
  EXPECT_EQ(walk(), "plain-button pane pane-button none-button above plain-button");
  // The plain area's column grows past what it shows: the keys scroll it.
  plain->widget()->setMinimumHeight(2000);
  window.settle();
  ASSERT_GT(plain->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(walk(), "plain plain-button pane pane-button none-button above");
  plain->widget()->setMinimumHeight(0);
  window.settle();
  EXPECT_EQ(walk(), "plain-button pane pane-button none-button above plain-button");
}

TEST(ReadingOrder, TabVisitsControlsMadeLaterWhereTheyStandColumnByColumn) {
  KeyboardWindow window;
  auto* layout = new QVBoxLayout(&window.root());
  auto* head = new QHBoxLayout();
  head->addWidget(new QLabel(QStringLiteral("안내"), &window.root()), 1);
  layout->addLayout(head);
  auto* columns = new QHBoxLayout();
  layout->addLayout(columns);
  auto* left = new QWidget(&window.root());
  auto* leftColumn = new QVBoxLayout(left);
  leftColumn->addWidget(button(QStringLiteral("left-1"), left));
  leftColumn->addWidget(button(QStringLiteral("left-2"), left));
  leftColumn->addStretch();
  columns->addWidget(left);
  auto* right = new QWidget(&window.root());
  auto* rightColumn = new QVBoxLayout(right);
  auto* field = new QLineEdit(right);
  field->setObjectName(QStringLiteral("right-field"));
  rightColumn->addWidget(field);
  auto* scroll = new QScrollArea(right);
  scroll->setWidgetResizable(true);
  scroll->setFocusPolicy(Qt::NoFocus);
  auto* content = new QWidget();
  auto* contentColumn = new QVBoxLayout(content);
  contentColumn->addWidget(button(QStringLiteral("row-2"), content));
  auto* gap = new QWidget(content);
  gap->setFixedHeight(600);
  contentColumn->addWidget(gap);
  contentColumn->addWidget(button(QStringLiteral("row-3"), content));
  scroll->setWidget(content);
  rightColumn->addWidget(scroll);
  columns->addWidget(right, 1);
  window.show();
  // Made after the rest: the head's close button, a chip above the field, the
  // list's first row, and a control in the left column's end.
  head->addWidget(button(QStringLiteral("close"), &window.root()));
  rightColumn->insertWidget(0, button(QStringLiteral("chip"), right));
  contentColumn->insertWidget(0, button(QStringLiteral("row-1"), content));
  leftColumn->insertWidget(2, button(QStringLiteral("left-3"), left));
  window.settle();
  // Read at any scroll place: the content's order, not the viewport's.
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
  window.settle();
  EXPECT_EQ(tabWalk(window.root()).join(u' ').toStdString(),
            (QStringList{QStringLiteral("close"), QStringLiteral("left-1"), QStringLiteral("left-2"),
                         QStringLiteral("left-3"), QStringLiteral("chip"), QStringLiteral("right-field"),
                         QStringLiteral("row-1"), QStringLiteral("row-2"), QStringLiteral("row-3")})
                .join(u' ')
                .toStdString());
}

}  // namespace
