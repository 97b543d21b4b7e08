// Awaiting a dialog: one answer, whichever way the dialog ends, and the
// window's registry of open dialogs.
#include <functional>
#include <memory>
#include <optional>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/ui/app_design.h"
#include "app/ui/button_keys.h"
#include "app/ui/dialog_end.h"
#include "qt_printers.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using test_support::runTask;
using test_support::waitUntil;

// Awaits the dialog and counts how often the wait resumed.
QCoro::Task<int> counted(QDialog* dialog, std::shared_ptr<int> resumed) {
  // After this line the frame touches just the counter and the result, not the dialog, because
  // some rows have already deleted the dialog by the time the wait resumes.
  const int result = co_await dialog_end::openAndWait(dialog);
  // The frame holds its own share of the counter, so the test can still read the count after
  // runTask has consumed the task.
  ++*resumed;
  co_return result;
}

// Each row gets a fresh parent, registry and dialog, opens the dialog through counted(), ends it
// in its own way and only then collects the answer. An ending must therefore be remembered until
// someone reads it, even when dialog and parent are already gone.
TEST(DialogEnd, ResumesOnceWithTheResultHoweverTheDialogEnds) {
  struct Case {
    const char* name;
    // Ends the dialog; may destroy the parent.
    std::function<void(QDialog*, std::unique_ptr<QWidget>&)> end;
    // A code given to done() comes through unchanged, as the 7 shows; endings that carry no code,
    // such as deletion, read as Rejected.
    int result;
  };
  const Case cases[] = {
      {"accepted", [](QDialog* d, auto&) { d->accept(); }, QDialog::Accepted},
      {"finished with a code", [](QDialog* d, auto&) { d->done(7); }, 7},
      {"rejected", [](QDialog* d, auto&) { d->reject(); }, QDialog::Rejected},
      {"escape", [](QDialog* d, auto&) { QTest::keyClick(d, Qt::Key_Escape); }, QDialog::Rejected},
      {"window closed", [](QDialog* d, auto&) { d->close(); }, QDialog::Rejected},
      {"deleted", [](QDialog* d, auto&) { delete d; }, QDialog::Rejected},
      {"parent destroyed", [](QDialog*, auto& parent) { parent.reset(); }, QDialog::Rejected},
      {"closed twice",
       [](QDialog* d, auto&) {
         // The first ending wins: the reject() that follows must neither turn the answer into
         // Rejected nor resume the wait again, so this row expects Accepted and a count of 1.
         d->accept();
         d->reject();
       },
       QDialog::Accepted},
      {"closed by the registry", [](QDialog*, auto& parent) { OpenDialogs::of(parent.get())->closeAll(); },
       QDialog::Rejected},
  };
  for (const Case& c : cases) {
    // Held by pointer so that a row can destroy the parent in the middle of the wait.
    auto parent = std::make_unique<QWidget>();
    new OpenDialogs(parent.get());
    parent->show();
    // The QPointer turns null when the dialog is deleted, which lets the checks below ask about a
    // dialog that a row may have destroyed; a raw pointer would dangle there.
    const QPointer<QDialog> dialog = new QDialog(parent.get());
    auto resumed = std::make_shared<int>(0);
    // The task is kept and not run to its end here, since the row has to end the dialog while the
    // wait is pending.
    QCoro::Task<int> waiting = counted(dialog, resumed);
    ASSERT_TRUE(waitUntil([&] { return dialog && dialog->isVisible(); })) << c.name;
    EXPECT_EQ(OpenDialogs::of(parent.get())->open(), QList<QDialog*>{dialog.data()}) << c.name;
    // From here on parent may be empty and the dialog gone, so the rest of the round uses the
    // task, the counter and the QPointer.
    c.end(dialog, parent);
    EXPECT_EQ(runTask(std::move(waiting), 5s), c.result) << c.name;
    // Gives a wrongly repeated resumption time to show before the count is read.
    test_support::processEventsFor(20ms);
    EXPECT_EQ(*resumed, 1) << c.name;
    // A dialog awaited this way is deleted once it closed (the test's own
    // stack is no event loop that would run the deletion).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull()) << c.name;
  }
}

TEST(DialogEnd, AMessageBoxAnswersTheRoleOfItsButtonOrNothing) {
  struct Case {
    const char* name;
    std::function<void(QMessageBox*, QPushButton* yes, QPushButton* no, std::unique_ptr<QWidget>&)> end;
    // Empty when the box ended without a button's answer. Escape is not such a case: the box has a
    // single button with the reject role, which Qt takes as its escape button, so that row expects
    // RejectRole.
    std::optional<QMessageBox::ButtonRole> role;
  };
  const Case cases[] = {
      {"confirmed", [](auto*, QPushButton* yes, auto*, auto&) { yes->click(); }, QMessageBox::AcceptRole},
      {"cancelled", [](auto*, auto*, QPushButton* no, auto&) { no->click(); }, QMessageBox::RejectRole},
      {"escape", [](QMessageBox* box, auto*, auto*, auto&) { QTest::keyClick(box, Qt::Key_Escape); },
       QMessageBox::RejectRole},
      {"parent destroyed", [](auto*, auto*, auto*, auto& parent) { parent.reset(); }, std::nullopt},
      {"closed by the registry", [](auto*, auto*, auto*, auto& parent) { OpenDialogs::of(parent.get())->closeAll(); },
       std::nullopt},
  };
  for (const Case& c : cases) {
    auto parent = std::make_unique<QWidget>();
    new OpenDialogs(parent.get());
    parent->show();
    // The box and its buttons are children of the parent and die with it in the "parent destroyed"
    // row, so none of these pointers is used after c.end().
    auto* box = new QMessageBox(parent.get());
    box->setText(QStringLiteral("기록을 삭제할까요?"));
    QPushButton* no = box->addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    QPushButton* yes = box->addButton(QStringLiteral("삭제"), QMessageBox::AcceptRole);
    auto asking = dialog_end::askMessageBox(box);
    ASSERT_TRUE(waitUntil([&] { return box->isVisible(); })) << c.name;
    c.end(box, yes, no, parent);
    EXPECT_EQ(runTask(std::move(asking), 5s), c.role) << c.name;
  }
}

TEST(OpenDialogs, ClosesNestedDialogsNewestFirstAndServesOnlyItsOwnWindow) {
  auto window = std::make_unique<QWidget>();
  auto* registry = new OpenDialogs(window.get());
  // A plain widget between the window and the outer dialog: the lookup from the nested dialog has
  // to climb through outer and inner before it reaches the window that has the registry.
  auto* inner = new QWidget(window.get());
  window->show();
  auto outer = new QDialog(inner);
  auto outerWait = dialog_end::openAndWait(outer);
  auto nested = new QDialog(outer);
  auto nestedWait = dialog_end::openAndWait(nested);
  // A dialog of another window is not this registry's.
  QWidget elsewhere;
  auto foreign = new QDialog(&elsewhere);
  // This window has no registry, and awaiting a dialog in it must work all the same.
  auto foreignWait = dialog_end::openAndWait(foreign);
  EXPECT_EQ(OpenDialogs::of(nested), registry);
  EXPECT_EQ(OpenDialogs::of(&elsewhere), nullptr);
  // Three dialogs are open, but the foreign one does not count here.
  EXPECT_EQ(registry->open().size(), 2);

  const QPointer<QDialog> watchNested(nested);
  const QPointer<QDialog> watchOuter(outer);
  std::vector<QString> order;
  QObject::connect(nested, &QDialog::finished, [&] { order.push_back(QStringLiteral("nested")); });
  QObject::connect(outer, &QDialog::finished, [&] { order.push_back(QStringLiteral("outer")); });
  // The order is checked right after this call with no event loop in between, so both dialogs must
  // have finished by the time closeAll() returns.
  registry->closeAll();
  EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("nested"), QStringLiteral("outer")}));
  EXPECT_EQ(runTask(std::move(nestedWait)), QDialog::Rejected);
  EXPECT_EQ(runTask(std::move(outerWait)), QDialog::Rejected);
  EXPECT_TRUE(registry->open().isEmpty());
  // Still open after closeAll(), and its wait still pending: the accept() below is what answers
  // it.
  EXPECT_TRUE(foreign->isVisible());
  foreign->accept();
  EXPECT_EQ(runTask(std::move(foreignWait)), QDialog::Accepted);
}

// After a dialog the keyboard goes on from the control that opened it: at
// once, or, when that control was disabled meanwhile (the work it started
// runs), as soon as it is enabled again, unless the user moved on first.
TEST(DialogEnd, TheFocusGoesBackToTheOpenerOnceItCanTakeIt) {
  struct Case {
    const char* name;
    // Stands for work the opener started: a disabled control cannot hold the focus, so the
    // give-back has to wait for it.
    bool disabledWhileOpen;
    bool userMovesOn;
    // Enabled again in the same turn of the loop as the user's key, before
    // the give-back could run.
    bool enabledBeforeTheKey = false;
  };
  for (const Case& c :
       {Case{"enabled", false, false}, Case{"disabled meanwhile", true, false}, Case{"the user moved on", true, true},
        Case{"the user moved on as it was enabled", true, true, true}}) {
    QWidget window;
    new OpenDialogs(&window);
    auto* opener = new QPushButton(QStringLiteral("백업 내보내기"), &window);
    opener->setObjectName(QStringLiteral("opener"));
    auto* other = new QPushButton(QStringLiteral("다른 버튼"), &window);
    other->move(0, 60);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));
    // The opener must have the focus before the dialog opens, as that is how it becomes the
    // control to return to.
    opener->setFocus(Qt::TabFocusReason);
    auto* dialog = new QDialog(&window);
    auto waiting = dialog_end::openAndWait(dialog);
    ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); })) << c.name;
    if (c.disabledWhileOpen) {
      opener->setEnabled(false);
    }
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_EQ(runTask(std::move(waiting), 5s), QDialog::Rejected) << c.name;
    // Closing the dialog need not make the window active again on every platform, and
    // focusWidget() below depends on the active window.
    window.activateWindow();
    if (c.enabledBeforeTheKey) {
      opener->setEnabled(true);
    }
    if (c.userMovesOn) {
      other->setFocus(Qt::OtherFocusReason);
      // Shift clicks nothing, so it counts as the user's key on the other button without pressing
      // it.
      QTest::keyClick(other, Qt::Key_Shift);
    }
    // Changes nothing in the rows where the opener is enabled already; in "disabled meanwhile" it
    // triggers the return of the focus, and in "the user moved on" it must not pull the focus away
    // from the other button.
    opener->setEnabled(true);
    test_support::processEventsFor(20ms);
    EXPECT_EQ(QApplication::focusWidget(), c.userMovesOn ? other : opener) << c.name;
  }
}

// Enter presses whatever button has the focus, as Space does, once: tool
// buttons, push buttons outside a dialog, the kit's own buttons and check
// boxes.
TEST(ButtonKeys, EnterPressesTheFocusedButtonOnce) {
  QWidget window;
  AppDesign::install(&window, AppDesign::theme(Brightness::Light));
  auto* layout = new QVBoxLayout(&window);
  // A bare button class with no key handling of its own beyond QAbstractButton's. paintEvent is
  // pure virtual there, so it needs a body, even an empty one.
  struct Own final : QAbstractButton {
    using QAbstractButton::QAbstractButton;
    void paintEvent(QPaintEvent*) override {}
  };
  auto* tool = new QToolButton(&window);
  auto* push = new QPushButton(QStringLiteral("누르기"), &window);
  auto* own = new Own(&window);
  own->setFocusPolicy(Qt::TabFocus);
  auto* check = new QCheckBox(QStringLiteral("고르기"), &window);
  // Starts checked so that an odd number of presses shows: three take it from checked to off, on
  // and off again.
  check->setChecked(true);
  for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{tool, push, own, check}) {
    layout->addWidget(button);
  }
  window.show();
  window.activateWindow();
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));
  for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{tool, push, own, check}) {
    int clicks = 0;
    const auto counting = QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    button->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), button);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Return and the keypad's Enter are different key codes, so both are tried; one click each
    // makes 2, and a key handled twice would give more.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(clicks, 2) << button->metaObject()->className();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(clicks, 3) << button->metaObject()->className();
    // The lambda refers to this round's clicks, which ends with the loop body, so the connection
    // must not outlive it.
    QObject::disconnect(counting);
  }
  // Three presses of the check box: each one toggled it.
  EXPECT_FALSE(check->isChecked());

  // A dialog's own push button: Qt presses it on Enter, and only once.
  auto* dialog = new QDialog(&window);
  auto* ok = new QPushButton(QStringLiteral("확인"), dialog);
  int clicks = 0;
  QObject::connect(ok, &QPushButton::clicked, [&] { ++clicks; });
  auto waiting = dialog_end::openAndWait(dialog);
  ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
  dialog->activateWindow();
  ok->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == ok; }));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  // A count of 2 would mean that the dialog's own Enter handling and the button's had both pressed
  // it.
  EXPECT_EQ(clicks, 1);
  // Nothing ties the button to closing the dialog, so it is still open and has to be ended for the
  // wait to finish.
  dialog->reject();
  (void)runTask(std::move(waiting), 5s);
}

// A question about a step that cannot be undone: Enter alone answers with
// the safe button; Enter presses the other once the user moved there.
TEST(ButtonKeys, AGuardedQuestionTakesEnterForItsSafeButton) {
  for (const bool moveOn : {false, true}) {
    QWidget parent;
    new OpenDialogs(&parent);
    parent.show();
    parent.activateWindow();
    auto* box = new QMessageBox(&parent);
    box->setText(QStringLiteral("기록을 삭제할까요?"));
    QPushButton* no = box->addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    QPushButton* yes = box->addButton(QStringLiteral("삭제"), QMessageBox::AcceptRole);
    // Comes after both buttons are added and before the box opens, so that the safe button has the
    // focus from the start.
    button_keys::guardDestructive(box, no);
    auto asking = dialog_end::askMessageBox(box);
    // Waits for the focus as well as for the box, because the Enter below goes to whichever widget
    // holds it.
    ASSERT_TRUE(waitUntil([&] { return box->isVisible() && QApplication::focusWidget() == no; })) << moveOn;
    if (moveOn) {
      // The bound of four Tabs keeps the test from looping forever when Tab does not reach the
      // button; the assertion after the loop then reports it.
      for (int i = 0; i < 4 && QApplication::focusWidget() != yes; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      }
      ASSERT_EQ(QApplication::focusWidget(), yes);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Without moving, Enter presses the cancelling button and gives RejectRole; after the Tabs it
    // presses the deleting one and gives AcceptRole.
    EXPECT_EQ(runTask(std::move(asking), 5s), moveOn ? QMessageBox::AcceptRole : QMessageBox::RejectRole) << moveOn;
  }
}

}  // namespace
