/*
 * Shows a snack bar with an action over a one-button screen, once in each theme, and leaves it by
 * keyboard. The dark pass presses the close button and the light pass the action; both then wait
 * for focus to reach the screen's button. The light pass goes on to show a plain message on the
 * same bar.
 */
#include <memory>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/ui/app_design.h"
#include "app/ui/snack_bar.h"
#include "keyboard_place.h"
#include "qt_printers.h"
#include "test_support.h"
#include "user_input.h"

namespace {

using test_support::waitUntil;

// The bar stands over a screen of controls; one pressed by keys goes with the
// bar and the keyboard goes on to the screen's control, with its ring.
TEST(SnackBar, AnActionStaysUntilPressedOrClosed) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    auto host = std::make_unique<QWidget>();
    host->resize(720, 480);
    AppDesign::install(host.get(), AppDesign::theme(brightness));
    host->setAutoFillBackground(true);
    auto* under = new QPushButton(QStringLiteral("화면의 버튼"), host.get());
    under->setObjectName(QStringLiteral("screen-button"));
    under->move(24, 24);
    auto* bar = new SnackBar(host.get());
    host->show();
    host->activateWindow();
    // Focus and key presses need an active window, so the test ends here if the host never becomes
    // one.
    ASSERT_TRUE(waitUntil([&] { return host->isActiveWindow(); }));
    int pressed = 0;
    bar->showAction(QStringLiteral("Korvid 1.0.15+1 업데이트가 있습니다."),
                    {QStringLiteral("다운로드"), [&] { ++pressed; }});
    auto* action = bar->findChild<QPushButton*>(QStringLiteral("snack-bar-action"));
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->isVisible());
    EXPECT_EQ(action->text(), QStringLiteral("다운로드"));
    test_support::saveScreenshot(host.get(), brightness == Brightness::Light ? QStringLiteral("update-snack-bar-light")
                                                                             : QStringLiteral("update-snack-bar-dark"));
    if (brightness == Brightness::Dark) {
      // The Tab reason makes Qt count this as focus moved by keyboard, not by mouse or code.
      bar->findChild<QPushButton*>(QStringLiteral("snack-bar-close"))->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(test_support::pressKey(Qt::Key_Space));
      EXPECT_FALSE(bar->isVisible());
      EXPECT_EQ(pressed, 0);
      // Polled, since focus may arrive after the bar has hidden; an empty fault text counts as a
      // pass.
      EXPECT_TRUE(waitUntil([&] {
        return under->hasFocus() && test_support::keyboardPlaceFault(host.get()).isEmpty();
      })) << test_support::keyboardHolder()
          << " " << test_support::keyboardPlaceFault(host.get()).toStdString();
      continue;
    }
    // No time-out: still there well after a plain message would have gone.
    EXPECT_FALSE(waitUntil([&] { return !bar->isVisible(); }, std::chrono::milliseconds(SnackBar::kShowMs + 500)));
    action->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test_support::pressKey(Qt::Key_Space));
    // Exactly one call: a repeated callback would give 2.
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(waitUntil([&] { return under->hasFocus() && test_support::keyboardPlaceFault(host.get()).isEmpty(); }))
        << test_support::keyboardHolder() << " " << test_support::keyboardPlaceFault(host.get()).toStdString();

    // A plain message afterwards has no action and hides by itself.
    bar->showMessage(QStringLiteral("알림"));
    // The earlier pointer is read again, so the bar must hide its action button, not delete it.
    EXPECT_FALSE(action->isVisible());
    // The extra 2000 ms is slack; the wait ends once the bar hides.
    EXPECT_TRUE(waitUntil([&] { return !bar->isVisible(); }, std::chrono::milliseconds(SnackBar::kShowMs + 2000)));
  }
  // The last pass installed the dark theme; the default replaces it for later tests in this
  // process.
  AppDesign::install(nullptr, AppDesign::theme());
}

}  // namespace
