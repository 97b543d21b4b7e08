#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/account/confirmation_dialog.h"
#include "app/account/one_shot_timer.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using test_support::runTask;
using test_support::waitUntil;

ConfirmationRequest question() {
  return {QStringLiteral("결제수단 삭제"), QStringLiteral("<b>카드</b>를 삭제합니다."), QStringLiteral("돌아가기"),
          QStringLiteral("확인 후 진행"), QStringLiteral("billing-confirm-action")};
}

TEST(ConfirmationDialog, AnswersByTheButtonOrNothingWhenDismissed) {
  QWidget parent;
  parent.show();
  struct Case {
    const char* press;  // the button's text, or none to dismiss
    std::optional<bool> answer;
  };
  for (const Case& c : {Case{"확인 후 진행", true}, Case{"돌아가기", false}, Case{nullptr, std::nullopt}}) {
    QCoro::Task<std::optional<bool>> asking = confirmation_dialog::ask(&parent, question());
    QDialog* dialog = nullptr;
    // The dialog of the previous case may still wait for its deletion.
    ASSERT_TRUE(waitUntil([&] {
      for (QDialog* open : parent.findChildren<QDialog*>(QStringLiteral("confirmation-dialog"))) {
        dialog = open->isVisible() ? open : dialog;
      }
      return dialog != nullptr;
    }));
    ASSERT_NE(dialog->findChild<QPushButton*>(QStringLiteral("billing-confirm-action")), nullptr);
    if (c.press == nullptr) {
      dialog->reject();
    } else {
      for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == QString::fromUtf8(c.press)) {
          button->click();
        }
      }
    }
    EXPECT_EQ(runTask(std::move(asking)), c.answer) << (c.press ? c.press : "dismissed");
  }
}

// What is confirmed cannot be undone: Enter alone answers no; Enter presses
// the confirming button once the user moved the focus to it.
TEST(ConfirmationDialog, EnterConfirmsOnlyFromTheConfirmingButton) {
  QWidget parent;
  parent.show();
  parent.activateWindow();
  for (const bool moveToConfirm : {false, true}) {
    QCoro::Task<std::optional<bool>> asking = confirmation_dialog::ask(&parent, question());
    QDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      for (QDialog* open : parent.findChildren<QDialog*>(QStringLiteral("confirmation-dialog"))) {
        dialog = open->isVisible() ? open : dialog;
      }
      return dialog != nullptr && QApplication::focusWidget() != nullptr &&
             dialog->isAncestorOf(QApplication::focusWidget());
    }));
    auto* confirm = dialog->findChild<QPushButton*>(QStringLiteral("billing-confirm-action"));
    if (moveToConfirm) {
      for (int i = 0; i < 6 && QApplication::focusWidget() != confirm; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      }
      ASSERT_EQ(QApplication::focusWidget(), confirm);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(runTask(std::move(asking)), std::optional<bool>(moveToConfirm)) << moveToConfirm;
  }
}

TEST(ConfirmationDialog, AParentThatGoesAwayEndsTheWait) {
  auto parent = std::make_unique<QWidget>();
  parent->show();
  QCoro::Task<std::optional<bool>> asking = confirmation_dialog::ask(parent.get(), question());
  parent.reset();
  EXPECT_EQ(runTask(std::move(asking)), std::nullopt);
}

TEST(OneShotTimer, ArmingReplacesWhatWasArmed) {
  OneShotTimer timer;
  QStringList ran;
  timer.arm(3s, [&] { ran << QStringLiteral("first"); });
  timer.arm(2s, [&] { ran << QStringLiteral("second"); });
  EXPECT_EQ(timer.delay(), 2s);
  timer.fire();
  timer.fire();
  EXPECT_EQ(ran, QStringList{QStringLiteral("second")});
  EXPECT_FALSE(timer.isArmed());

  timer.arm(1ms, [&] { ran << QStringLiteral("third"); });
  timer.cancel();
  test_support::processEventsFor(20ms);
  EXPECT_EQ(ran.size(), 1);
  // An action may arm the slot again.
  timer.arm(1ms, [&] {
    ran << QStringLiteral("again");
    timer.arm(1ms, [&] { ran << QStringLiteral("last"); });
  });
  ASSERT_TRUE(waitUntil([&] { return ran.size() == 3; }));
  EXPECT_EQ(ran.last(), QStringLiteral("last"));
}

TEST(OneShotTimer, DelaysPastTheLongestIntervalStillWait) {
  using days = std::chrono::days;
  for (const std::chrono::milliseconds delay :
       {std::chrono::milliseconds(days(25)), std::chrono::milliseconds(days(50)),
        std::chrono::milliseconds(std::numeric_limits<int>::max()) + 1ms,
        std::chrono::milliseconds(std::numeric_limits<std::uint32_t>::max()) + 1ms}) {
    OneShotTimer timer;
    bool ran = false;
    timer.arm(delay, [&] { ran = true; });
    auto* inner = timer.findChild<QTimer*>();
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(inner->isActive()) << delay.count();
    EXPECT_GT(inner->remainingTime(), 23 * 3600 * 1000) << delay.count();
    QCoreApplication::processEvents();
    // One wait of the chain ends: the slot waits again, the action has not run.
    ASSERT_TRUE(QMetaObject::invokeMethod(inner, "timeout"));
    EXPECT_FALSE(ran) << delay.count();
    EXPECT_TRUE(timer.isArmed());
    EXPECT_TRUE(inner->isActive());
    EXPECT_GT(inner->remainingTime(), 23 * 3600 * 1000) << delay.count();
    timer.fire();
    EXPECT_TRUE(ran);
  }
}

}  // namespace
