/*
 * Builds a sample window from the shared widgets in the light and the dark theme, checks the title
 * bar's colour and saves a screenshot of each. buildScreen() installs the theme and returns a root
 * that owns the whole widget tree; the test shows it, lets events run, and grabs it. Theme and
 * animation settings are shared by the process, so the test puts them back at its end.
 */
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/ui/app_design.h"
#include "app/ui/app_motion.h"
#include "app/ui/app_panel.h"
#include "app/ui/document_tabs.h"
#include "app/ui/social_provider_icon.h"
#include "app/ui/theme_controls.h"
#include "app/shell/window_chrome_view.h"
#include "test_support.h"

namespace {

// The frame with a few tabs and some shared widgets, as a person would see them.
std::unique_ptr<QWidget> buildScreen(ThemeMode mode) {
  auto root = std::make_unique<QWidget>();
  // Has to come before the widgets are made: the title below takes its font from
  // AppDesign::current() once, as it is built.
  AppDesign::install(root.get(), AppDesign::theme(AppDesign::brightnessFor(mode)));
  root->setAutoFillBackground(true);

  auto* title = new QLabel(QStringLiteral("Quillon Tessel · 내 보관함"));
  title->setFont(AppDesign::current().text.titleSmall.font());
  // The callbacks here and in the selector below do nothing, so the theme changes only through
  // buildScreen().
  auto* toggle = new ThemeToggle(mode, [] {});

  auto* page = new QWidget();
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* tabs = new DocumentTabs({});
  tabs->setItems({{QStringLiteral("entry-1"), QStringLiteral("오늘의 일기"), QIcon()},
                  {QStringLiteral("entry-2"), QStringLiteral("프로젝트 회의록 2026년 12월 둘째 주"), QIcon()},
                  {QStringLiteral("period-1"), QStringLiteral("2026년 12월"), QIcon()}},
                 QStringLiteral("entry-2"));
  column->addWidget(tabs);

  auto* body = new QWidget();
  auto* bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(24, 24, 24, 24);
  bodyColumn->setSpacing(16);
  auto* text = new QLabel(QStringLiteral("한글 본문은 한국어 글꼴로 그립니다. The quick brown fox."));
  AppPanelListTile::Options row;
  row.leading = new SocialProviderIcon(QStringLiteral("kakao"));
  row.subtitle = new QLabel(QStringLiteral("연결됨"));
  row.trailing = new QPushButton(QStringLiteral("연결 해제"));
  row.trailing->setProperty("appButton", "outlined");
  auto* tile = new AppPanelListTile(new QLabel(QStringLiteral("카카오")), true, true, true, row);
  auto* sectionBody = new QWidget();
  auto* sectionColumn = new QVBoxLayout(sectionBody);
  sectionColumn->setContentsMargins(0, 0, 0, 0);
  sectionColumn->addWidget(text);
  sectionColumn->addWidget(new ThemeModeSelector(mode, [](ThemeMode) {}));
  sectionColumn->addWidget(tile);
  bodyColumn->addWidget(new AppSection(QStringLiteral("로그인 방법"), sectionBody, true));
  // Takes up the spare height, so the section keeps its natural size at the top of the body.
  bodyColumn->addStretch(1);
  column->addWidget(body, 1);

  auto* layout = new QVBoxLayout(root.get());
  layout->setContentsMargins(0, 0, 0, 0);
  // Without a messenger the chrome has no runner to call, and the screen needs none.
  layout->addWidget(new WindowChrome(title, toggle, page, nullptr));
  root->resize(1000, 560);
  return root;
}

TEST(ShellScreens, ChromeAndTabsInBothThemes) {
  // Keeps a half-finished animation out of the grabbed image.
  app_motion::setAnimationsEnabled(false);
  for (const auto& [mode, name] :
       {std::pair{ThemeMode::Light, "shell-chrome-light"}, std::pair{ThemeMode::Dark, "shell-chrome-dark"}}) {
    auto root = buildScreen(mode);
    root->show();
    test_support::processEventsFor(std::chrono::milliseconds(20));
    auto* bar = root->findChild<QWidget*>(QStringLiteral("window-title-bar"));
    ASSERT_NE(bar, nullptr);
    // The bar is drawn in the theme's surface colour.
    const QImage image = root->grab().toImage();
    // The point lies five pixels below the top edge, in a part of the bar that neither the title
    // nor the controls cover. It counts in image pixels, so at a device pixel ratio of 2 it would
    // be x 200 in the widget.
    EXPECT_EQ(image.pixelColor(400, 5), AppDesign::current().colors.surface) << name;
    test_support::saveScreenshot(root.get(), QString::fromUtf8(name));
  }
  AppDesign::install(nullptr, AppDesign::theme());
  app_motion::setAnimationsEnabled(true);
}

}  // namespace
