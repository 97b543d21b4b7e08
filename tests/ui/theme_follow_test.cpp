#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/app_panel.h"
#include "app/ui/bottom_sheet_host.h"
#include "app/ui/focus_ring.h"
#include "app/ui/theme_follow.h"
#include "test_support.h"
#include "theme_audit.h"

namespace {

using test_support::contrastRatio;

// A root that the tests switch between the themes, as the app's toggle does.
class ThemeFollow : public ::testing::Test {
 protected:
  void SetUp() override {
    install(Brightness::Light);
    root.resize(400, 300);
  }
  void TearDown() override { AppDesign::install(nullptr, AppDesign::theme()); }
  void install(Brightness brightness) {
    AppDesign::install(&root, AppDesign::theme(brightness));
    QCoreApplication::processEvents();
  }

  QWidget root;
};

TEST_F(ThemeFollow, TextAndSurfaceRolesTakeTheColoursOfEachSwitch) {
  auto* label = new QLabel(QStringLiteral("저장하지 못했습니다."), &root);
  auto* panel = new QWidget(&root);
  setTextRole(label, ColorRole::Error);
  setSurfaceRole(panel, ColorRole::SurfaceContainerHigh);
  root.show();
  for (const Brightness brightness : {Brightness::Dark, Brightness::Light, Brightness::Dark}) {
    install(brightness);
    const ColorScheme colors = AppDesign::theme(brightness).colors;
    EXPECT_EQ(label->palette().color(QPalette::WindowText), colors.error);
    EXPECT_EQ(panel->palette().color(QPalette::Window), colors.surfaceContainerHigh);
    // Only the background is the panel's own: its text still follows the root.
    EXPECT_EQ(panel->palette().color(QPalette::WindowText), colors.onSurface);
  }
}

TEST_F(ThemeFollow, AThemedStyleSheetIsWrittenAgainAfterEverySwitch) {
  auto* button = new QPushButton(QStringLiteral("위키"), &root);
  int written = 0;
  setThemedStyleSheet(button, [&written](const AppTheme& theme) {
    ++written;
    return QStringLiteral("QPushButton { color: %1; }").arg(theme.colors.primary.name());
  });
  root.show();
  install(Brightness::Dark);
  EXPECT_EQ(button->palette().color(QPalette::ButtonText), AppDesign::theme(Brightness::Dark).colors.primary);
  install(Brightness::Light);
  EXPECT_EQ(button->palette().color(QPalette::ButtonText), AppDesign::theme(Brightness::Light).colors.primary);
  // Once per switch and once at the start, not once per event that reached it.
  EXPECT_LE(written, 12);
}

TEST_F(ThemeFollow, AThemedIconIsPaintedInTheThemeInEffect) {
  const QIcon icon = appIcon(AppIcon::Remove, ColorRole::OnSurface);
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    install(brightness);
    // The minus sign runs through the middle of the box: dark on the light
    // theme, light on the dark one.
    const QImage image = icon.pixmap(QSize(24, 24), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    const int grey = qGray(image.pixel(12, 12));
    EXPECT_EQ(grey < 128, brightness == Brightness::Light) << grey;
    const QImage disabled = icon.pixmap(QSize(24, 24), 1.0, QIcon::Disabled).toImage();
    EXPECT_LT(qAlpha(disabled.pixel(12, 12)), 255);
  }
}

TEST_F(ThemeFollow, TheFocusRingFollowsTheKeyboardOnly) {
  auto* layout = new QVBoxLayout(&root);
  auto* first = new QPushButton(QStringLiteral("취소"));
  auto* second = new QPushButton(QStringLiteral("저장"));
  layout->addWidget(first);
  layout->addWidget(second);
  root.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
  root.activateWindow();
  first->setFocus(Qt::OtherFocusReason);
  QCoreApplication::processEvents();
  EXPECT_TRUE(first->hasFocus());
  EXPECT_FALSE(focus_ring::showsFocusRing(first));
  QTest::keyClick(first, Qt::Key_Tab);
  EXPECT_TRUE(second->hasFocus());
  EXPECT_TRUE(focus_ring::showsFocusRing(second));
  // The ring goes with the focus; a click brings none back.
  QTest::mouseClick(first, Qt::LeftButton);
  first->setFocus(Qt::MouseFocusReason);
  EXPECT_FALSE(focus_ring::showsFocusRing(second));
  EXPECT_FALSE(focus_ring::showsFocusRing(first));
}

// Keys go where a user's keys go: to the focused widget.
void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  QTest::keyClick(focus, static_cast<Qt::Key>(key), modifiers);
}

TEST_F(ThemeFollow, ListRowsTakeTheKeyboardAndEveryStopShowsItsFocus) {
  auto* layout = new QVBoxLayout(&root);
  auto* field = new QLineEdit(&root);
  layout->addWidget(field);
  int first = 0;
  int second = 0;
  const auto row = [&](const QString& title, int* count, bool enabled) {
    AppPanelListTile::Options options;
    options.onTap = [count] { ++*count; };
    auto* tile = new AppPanelListTile(new QLabel(title), false, false, enabled, options, &root);
    layout->addWidget(tile);
    return tile;
  };
  auto* a = row(QStringLiteral("제주 & 100%"), &first, true);
  auto* off = row(QStringLiteral("꺼진 줄"), &first, false);
  auto* b = row(QStringLiteral("둘째 줄"), &second, true);
  // A text longer than it shows: the keys scroll it, so Tab stops on it.
  auto* scroll = new QScrollArea(&root);
  auto* text = new QLabel(QStringLiteral("긴 글"));
  text->setFixedSize(200, 2000);
  scroll->setWidget(text);
  layout->addWidget(scroll);
  root.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
  root.activateWindow();
  field->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(test_support::waitUntil([&] { return field->hasFocus(); }));

  // Tab reaches the row; Enter and Space act; the arrows pass the disabled row.
  press(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), a);
  EXPECT_TRUE(focus_ring::showsFocusRing(a));
  press(Qt::Key_Return);
  press(Qt::Key_Space);
  EXPECT_EQ(first, 2);
  press(Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), b);
  EXPECT_TRUE(focus_ring::showsFocusRing(b));
  press(Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(second, 1);
  press(Qt::Key_Up);
  EXPECT_EQ(QApplication::focusWidget(), a);
  EXPECT_FALSE(off->hasFocus());

  // A stop with no focus look of its own shows the drawn ring: its pixels
  // change with the focus.
  scroll->setFocus(Qt::MouseFocusReason);
  const QImage clicked = scroll->grab().toImage();
  a->setFocus(Qt::OtherFocusReason);
  press(Qt::Key_Tab);
  press(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), scroll);
  EXPECT_NE(scroll->grab().toImage(), clicked);

  // A control that a click hides hands the focus on as Tab would; after a
  // click that lights nothing.
  auto* close = new QPushButton(QStringLiteral("닫기"), &root);
  layout->insertWidget(0, close);
  close->show();
  ASSERT_TRUE(test_support::waitUntil([&] { return close->isVisible(); }));
  QObject::connect(close, &QPushButton::clicked, close, &QWidget::hide);
  // The press gives the button the focus, as a click on a desktop does.
  QObject::connect(close, &QPushButton::pressed, close, [close] { close->setFocus(Qt::MouseFocusReason); });
  QTest::mouseClick(close, Qt::LeftButton);
  ASSERT_FALSE(close->isVisible());
  QWidget* next = QApplication::focusWidget();
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(focus_ring::showsFocusRing(next)) << next->metaObject()->className();
  auto* drawn = root.findChild<QWidget*>(QStringLiteral("focus-ring"));
  EXPECT_TRUE(drawn == nullptr || !drawn->isVisible());
}

// A button drawn by a style sheet of its own (a pill, a provider's colours)
// loses the theme's focus look to it: it still shows the keyboard's focus.
TEST_F(ThemeFollow, AButtonWithItsOwnStyleSheetStillShowsTheKeyboardsFocus) {
  auto* layout = new QVBoxLayout(&root);
  auto* field = new QLineEdit(&root);
  layout->addWidget(field);
  const auto button = [&](const QString& sheet) {
    auto* made = new QPushButton(QStringLiteral("다이어리 3개"), &root);
    setThemedStyleSheet(made, [sheet](const AppTheme& theme) {
      return QString(sheet)
          .replace(QStringLiteral("%1"), theme.colors.surfaceContainerHighest.name())
          .replace(QStringLiteral("%2"), theme.colors.primary.name());
    });
    layout->addWidget(made);
    return made;
  };
  auto* pill = button(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 8px; }"));
  auto* own =
      button(QStringLiteral("QPushButton { background: %1; border: 2px solid transparent; } "
                            "QPushButton[focusRing=\"true\"]:focus { border: 2px solid %2; }"));
  root.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
  root.activateWindow();
  field->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(test_support::waitUntil([&] { return field->hasFocus(); }));
  for (QPushButton* control : {pill, own}) {
    const QImage plain = control->grab().toImage();
    control->setFocus(Qt::OtherFocusReason);
    press(Qt::Key_Backtab);
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), control);
    EXPECT_NE(control->grab().toImage(), plain) << control->styleSheet().toStdString();
  }
  // The one whose sheet draws the focus gets no second ring over it.
  auto* drawn = root.findChild<QWidget*>(QStringLiteral("focus-ring"));
  EXPECT_TRUE(drawn == nullptr || drawn->parentWidget() != own || !drawn->isVisible());
}

TEST_F(ThemeFollow, ABottomSheetStandsOnTheThemesSurfaceInBothThemes) {
  root.show();
  auto* host = new BottomSheetHost(&root);
  // A sheet that paints nothing itself, 120 high.
  auto* sheet = new QWidget();
  auto* column = new QVBoxLayout(sheet);
  column->addSpacerItem(new QSpacerItem(10, 120, QSizePolicy::Minimum, QSizePolicy::Fixed));
  auto task = host->open(sheet);
  QCoreApplication::processEvents();
  ASSERT_GT(sheet->height(), 100);
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    install(brightness);
    const QImage image = root.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint inside = sheet->mapTo(&root, QPoint(40, 60));
    EXPECT_EQ(QColor(image.pixel(inside)), AppDesign::theme(brightness).colors.surfaceContainerLow);
  }
  host->finish(QVariant());
  QCoreApplication::processEvents();
}

// The pairs of roles that hold text on a surface read at WCAG AA in both themes.
TEST(ThemeColours, TextRolesReadOnTheirSurfaces) {
  struct Pair {
    const char* name;
    ColorRole text;
    ColorRole surface;
  };
  const Pair pairs[] = {
      {"on surface", ColorRole::OnSurface, ColorRole::Surface},
      {"muted on surface", ColorRole::OnSurfaceVariant, ColorRole::Surface},
      {"muted on a card", ColorRole::OnSurfaceVariant, ColorRole::SurfaceContainerLow},
      {"muted on a pill", ColorRole::OnSurfaceVariant, ColorRole::SurfaceContainerHighest},
      {"primary on surface", ColorRole::Primary, ColorRole::Surface},
      {"error on surface", ColorRole::Error, ColorRole::Surface},
      {"error on a card", ColorRole::Error, ColorRole::SurfaceContainerLow},
      {"on primary", ColorRole::OnPrimary, ColorRole::Primary},
      {"on primary container", ColorRole::OnPrimaryContainer, ColorRole::PrimaryContainer},
      {"on error container", ColorRole::OnErrorContainer, ColorRole::ErrorContainer},
      {"snack bar text", ColorRole::OnInverseSurface, ColorRole::InverseSurface},
      {"snack bar action", ColorRole::InversePrimary, ColorRole::InverseSurface},
  };
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    const ColorScheme colors = AppDesign::theme(brightness).colors;
    for (const Pair& pair : pairs) {
      EXPECT_GE(contrastRatio(colors.role(pair.text), colors.role(pair.surface)), 4.5)
          << pair.name << (brightness == Brightness::Dark ? " (dark)" : " (light)");
    }
  }
}

}  // namespace
