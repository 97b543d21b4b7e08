#include <memory>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/ui/app_design.h"
#include "app/ui/snack_bar.h"
#include "qt_printers.h"
#include "test_support.h"

namespace {

using test_support::waitUntil;

TEST(SnackBar, AnActionStaysUntilPressedOrClosed) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    auto host = std::make_unique<QWidget>();
    host->resize(720, 480);
    AppDesign::install(host.get(), AppDesign::theme(brightness));
    host->setAutoFillBackground(true);
    auto* bar = new SnackBar(host.get());
    host->show();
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
      QTest::mouseClick(bar->findChild<QPushButton*>(QStringLiteral("snack-bar-close")), Qt::LeftButton);
      EXPECT_FALSE(bar->isVisible());
      EXPECT_EQ(pressed, 0);
      continue;
    }
    // No time-out: still there well after a plain message would have gone.
    EXPECT_FALSE(waitUntil([&] { return !bar->isVisible(); }, std::chrono::milliseconds(SnackBar::kShowMs + 500)));
    QTest::mouseClick(action, Qt::LeftButton);
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(bar->isVisible());

    // A plain message afterwards has no action and hides by itself.
    bar->showMessage(QStringLiteral("알림"));
    EXPECT_FALSE(action->isVisible());
    EXPECT_TRUE(waitUntil([&] { return !bar->isVisible(); }, std::chrono::milliseconds(SnackBar::kShowMs + 2000)));
  }
  AppDesign::install(nullptr, AppDesign::theme());
}

}  // namespace
