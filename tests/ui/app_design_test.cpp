#include <memory>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/ui/app_design.h"
#include "app/ui/app_motion.h"
#include "app/ui/app_panel.h"
#include "app/ui/elided_text.h"
#include "app/ui/social_provider_icon.h"
#include "app/ui/theme_controls.h"
#include "screen_audit.h"
#include "test_support.h"
#include "theme_shots.h"

namespace {

TEST(AppDesign, TheTwoSchemesSwapPrimaryAndInversePrimary) {
  const AppTheme light = AppDesign::theme();
  const AppTheme dark = AppDesign::theme(Brightness::Dark);
  EXPECT_FALSE(light.isDark());
  EXPECT_TRUE(dark.isDark());
  EXPECT_EQ(light.colors.primary, QColor::fromRgba(0xFFC62828));
  EXPECT_EQ(dark.colors.primary, QColor::fromRgba(0xFFFF7777));
  EXPECT_EQ(dark.colors.inversePrimary, light.colors.primary);
  EXPECT_EQ(light.colors.inversePrimary, dark.colors.primary);
  EXPECT_EQ(light.colors.surface, QColor::fromRgba(0xFFF7F7F7));
  EXPECT_EQ(dark.colors.surfaceContainerHighest, QColor::fromRgba(0xFF343434));
  EXPECT_EQ(light.colors.shadow.alpha(), 0);
  EXPECT_EQ(light.hoverColor(), QColor::fromRgbF(light.colors.primary.redF(), light.colors.primary.greenF(),
                                                 light.colors.primary.blueF(), 0.06));
}

TEST(AppDesign, TextStylesAndAKoreanTypeface) {
  const AppTheme theme = AppDesign::theme();
  EXPECT_EQ(theme.text.headlineSmall.size, 24);
  EXPECT_EQ(theme.text.headlineSmall.weight, 700);
  EXPECT_EQ(theme.text.headlineSmall.letterSpacing, -0.3);
  EXPECT_EQ(theme.text.bodySmall.size, 12.5);
  EXPECT_EQ(theme.text.bodySmall.color, theme.colors.onSurfaceVariant);
  EXPECT_EQ(theme.text.labelLarge.color, theme.colors.onSurface);
  const QFont font = theme.text.titleSmall.font();
  EXPECT_EQ(font.weight(), QFont::DemiBold);
  EXPECT_EQ(font.family(), theme.fontFamily);
  // The family must draw Hangul itself, not through a fallback.
  EXPECT_TRUE(QFontDatabase::writingSystems(theme.fontFamily).contains(QFontDatabase::Korean))
      << theme.fontFamily.toStdString();
}

TEST(AppDesign, ThemeModesAndTheToggle) {
  EXPECT_EQ(AppDesign::brightnessFor(ThemeMode::Light), Brightness::Light);
  EXPECT_EQ(AppDesign::brightnessFor(ThemeMode::Dark), Brightness::Dark);
  EXPECT_EQ(AppDesign::brightnessFor(ThemeMode::System), AppDesign::systemBrightness());
  EXPECT_EQ(toggledThemeMode(ThemeMode::System), ThemeMode::Dark);
  EXPECT_EQ(toggledThemeMode(ThemeMode::Light), ThemeMode::Dark);
  EXPECT_EQ(toggledThemeMode(ThemeMode::Dark), ThemeMode::Light);

  const struct {
    Brightness inEffect;
    ThemeMode mode;
    const char* tooltip;
  } cases[] = {
      {Brightness::Light, ThemeMode::System, "어두운 테마로 전환 (현재: 시스템 설정)"},
      {Brightness::Light, ThemeMode::Light, "어두운 테마로 전환 (현재: 밝게)"},
      {Brightness::Dark, ThemeMode::Dark, "밝은 테마로 전환 (현재: 어둡게)"},
  };
  for (const auto& c : cases) {
    QWidget root;
    AppDesign::install(&root, AppDesign::theme(c.inEffect));
    int presses = 0;
    ThemeToggle toggle(
        c.mode, [&] { ++presses; }, &root);
    EXPECT_EQ(toggle.objectName(), QStringLiteral("theme-toggle"));
    EXPECT_EQ(toggle.iconSize(), QSize(20, 20));
    EXPECT_EQ(toggle.toolTip(), QString::fromUtf8(c.tooltip));
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_EQ(presses, 1);
  }
  AppDesign::install(nullptr, AppDesign::theme());
}

TEST(AppDesign, SystemModeFollowsTheDesktopsPaletteAndTheThemeReachesEveryWidget) {
  const QPalette original = QApplication::palette();
  const auto desktop = [](const char* window, const char* text) {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(QLatin1String(window)));
    palette.setColor(QPalette::WindowText, QColor(QLatin1String(text)));
    return palette;
  };
  QApplication::setPalette(desktop("#202020", "#f0f0f0"));
  EXPECT_EQ(AppDesign::systemBrightness(), Brightness::Dark);
  EXPECT_EQ(AppDesign::brightnessFor(ThemeMode::System), Brightness::Dark);

  // A widget under the root's style sheet does not take the root's palette:
  // the theme's palette reaches it through the application, in both themes.
  QWidget root;
  auto* scroll = new QScrollArea(&root);
  auto* inner = new QWidget();
  scroll->setWidget(inner);
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark, Brightness::Light}) {
    const AppTheme theme = AppDesign::theme(brightness);
    AppDesign::install(&root, theme);
    root.show();
    EXPECT_EQ(root.palette().color(QPalette::Window), theme.colors.surface);
    EXPECT_EQ(scroll->viewport()->palette().color(QPalette::Window), theme.colors.surface);
    EXPECT_EQ(inner->palette().color(QPalette::WindowText), theme.colors.onSurface);
    // The theme's palette on the application is not the desktop's choice.
    EXPECT_EQ(AppDesign::systemBrightness(), Brightness::Dark);
  }

  // The desktop switches: its palette replaces the theme's.
  QApplication::setPalette(desktop("#fafafa", "#101010"));
  EXPECT_EQ(AppDesign::brightnessFor(ThemeMode::System), Brightness::Light);
  QApplication::setPalette(original);
  AppDesign::install(nullptr, AppDesign::theme());
}

// Every window the app opens draws its words in the theme's type, not Qt's
// default: a dialog and its buttons (also once the keyboard's focus polishes
// a button anew), a menu, a message box, a tooltip, a drop-down's list and a
// window with no parent; in both themes and after the theme changes.
TEST(AppDesign, EveryWindowTheAppOpensTakesTheThemesType) {
  QWidget root;
  root.resize(400, 300);
  auto* combo = new QComboBox(&root);
  combo->addItems({QStringLiteral("다이어리"), QStringLiteral("위키")});
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    SCOPED_TRACE(brightness == Brightness::Light ? "light" : "dark");
    const AppTheme theme = AppDesign::theme(brightness);
    AppDesign::install(&root, theme);
    root.show();
    // The windows of the last round are gone before this one's take the focus.
    test_support::processEventsFor(std::chrono::milliseconds(20));

    auto* dialog = new QDialog(&root);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(QStringLiteral("이 기록을 삭제할까요?"), dialog));
    auto* cancel = new QPushButton(QStringLiteral("취소"), dialog);
    auto* remove = new QPushButton(QStringLiteral("삭제"), dialog);
    layout->addWidget(cancel);
    layout->addWidget(remove);
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(test_support::waitUntil([&] { return QApplication::activeWindow() == dialog; }));
    cancel->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test_support::waitUntil([&] { return QApplication::focusWidget() == cancel; }));
    QTest::keyClick(cancel, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), remove);
    QTest::keyClick(remove, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), cancel);

    auto* menu = new QMenu(&root);
    menu->addAction(QStringLiteral("다이어리 만들기"));
    menu->popup(root.mapToGlobal(QPoint(10, 10)));

    auto* box = new QMessageBox(&root);
    box->setText(QStringLiteral("현재 보관함 AI 접근"));
    box->addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    box->show();

    auto orphan = std::make_unique<QWidget>();
    (new QPushButton(QStringLiteral("연결 정보"), orphan.get()))->resize(160, 44);
    orphan->resize(200, 60);
    orphan->show();

    combo->showPopup();
    test_support::processEventsFor(std::chrono::milliseconds(20));
    // A tooltip goes as soon as another window takes the focus: it comes last.
    QToolTip::showText(root.mapToGlobal(QPoint(20, 20)), QStringLiteral("도움말"), &root);
    QWidget* tip = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->inherits("QTipLabel") && window->isVisible()) {
        tip = window;
      }
    }
    ASSERT_NE(tip, nullptr);

    const struct {
      const char* name;
      QWidget* window;
    } windows[] = {{"dialog", dialog},
                   {"menu", menu},
                   {"message box", box},
                   {"tooltip", tip},
                   {"drop-down", combo->view()->window()},
                   {"window without a parent", orphan.get()}};
    for (const auto& w : windows) {
      QStringList found;
      for (const test_support::ScreenFinding& finding :
           test_support::auditWidgets(w.window, {.focus = false, .styleSheets = false})) {
        if (finding.kind == 'f') {
          found << finding.widgetClass + u' ' + finding.detail;
        }
      }
      EXPECT_EQ(found.join(u'\n').toStdString(), std::string()) << w.name;
      EXPECT_EQ(w.window->font().family().toStdString(), theme.fontFamily.toStdString()) << w.name;
    }
    combo->hidePopup();
    QToolTip::hideText();
    delete box;
    delete menu;
    delete dialog;
  }
  AppDesign::install(nullptr, AppDesign::theme());
}

// A push button keeps a type and a least height of its own, given before it
// first shows or after, through every polish (a focus ring coming or going, a
// theme switch); one without them speaks in the label type and is at least
// the button height tall, whatever padding its own rule gives it.
TEST(AppDesign, APushButtonKeepsItsOwnTypeAndLeastHeight) {
  QWidget root;
  root.resize(400, 600);
  auto* column = new QVBoxLayout(&root);
  const AppTheme light = AppDesign::theme(Brightness::Light);
  const TextStyle& label = light.text.labelLarge;
  const TextStyle& title = light.text.titleMedium;
  const auto add = [&](const QString& text) {
    auto* button = new QPushButton(text, &root);
    column->addWidget(button);
    return button;
  };
  QPushButton* plain = add(QStringLiteral("더 보기"));
  QPushButton* own = add(QStringLiteral("연결된 대상"));
  own->setFont(title.font());
  own->setMinimumHeight(48);
  own->setStyleSheet(QStringLiteral("text-align: left; text-decoration: underline;"));
  QPushButton* pill = add(QStringLiteral("위키 4개"));
  pill->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 8px 16px; }"));
  QPushButton* late = add(QStringLiteral("주제 (5)"));
  const struct {
    const char* name;
    QPushButton* button;
    qreal pointSize;
    int weight;
    int leastHeight;
  } cases[] = {
      {"plain", plain, label.size * 0.75, label.weight, AppMetrics::kButtonMinHeight},
      {"own type and height", own, title.size * 0.75, title.weight, 48},
      {"own padding", pill, label.size * 0.75, label.weight, AppMetrics::kButtonMinHeight},
      {"own bold and height given once shown", late, label.size * 0.75, QFont::Bold, 56},
  };
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark, Brightness::Light}) {
    SCOPED_TRACE(brightness == Brightness::Light ? "light" : "dark");
    AppDesign::install(&root, AppDesign::theme(brightness));
    root.show();
    test_support::processEventsFor(std::chrono::milliseconds(10));
    if (late->minimumHeight() < 56) {
      QFont bold = late->font();
      bold.setWeight(QFont::Bold);
      late->setFont(bold);
      late->setMinimumHeight(56);
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      for (const bool ring : {false, true}) {
        // What a focus ring's coming or going does to the button.
        c.button->setProperty("focusRing", ring);
        c.button->style()->unpolish(c.button);
        c.button->style()->polish(c.button);
        test_support::processEventsFor(std::chrono::milliseconds(5));
        EXPECT_DOUBLE_EQ(c.button->font().pointSizeF(), c.pointSize);
        EXPECT_EQ(c.button->font().weight(), c.weight);
        EXPECT_GE(c.button->minimumHeight(), c.leastHeight);
        EXPECT_GE(c.button->height(), c.leastHeight);
      }
    }
    EXPECT_TRUE(own->font().underline());
  }
  AppDesign::install(nullptr, AppDesign::theme());
}

// The largest colour distance between the button's indicator box (its
// leading square) and the surface it stands on.
int indicatorContrast(QAbstractButton* button, const QColor& surface) {
  const QImage image = button->grab().toImage();
  const int side = std::min(image.height(), 22);
  int best = 0;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const QColor pixel(image.pixel(x, (image.height() - side) / 2 + y));
      best = std::max(best, std::abs(pixel.red() - surface.red()) + std::abs(pixel.green() - surface.green()) +
                                std::abs(pixel.blue() - surface.blue()));
    }
  }
  return best;
}

TEST(AppDesign, RadioButtonsShowTheirCircleAndTheirChoiceInBothThemes) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    SCOPED_TRACE(brightness == Brightness::Light ? "light" : "dark");
    QWidget root;
    const AppTheme theme = AppDesign::theme(brightness);
    AppDesign::install(&root, theme);
    root.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&root);
    auto* off = new QRadioButton(QStringLiteral("읽기"), &root);
    auto* on = new QRadioButton(QStringLiteral("읽기와 쓰기"), &root);
    layout->addWidget(off);
    layout->addWidget(on);
    on->setChecked(true);
    root.show();
    test_support::processEventsFor(std::chrono::milliseconds(20));
    const QColor surface = root.palette().color(QPalette::Window);
    EXPECT_GT(indicatorContrast(off, surface), 120) << "the empty circle";
    // The chosen one differs from the empty one by its dot.
    EXPECT_NE(off->grab().toImage().copy(0, 0, 20, off->height()), on->grab().toImage().copy(0, 0, 20, on->height()));
    EXPECT_GT(indicatorContrast(on, surface), 120) << "the chosen circle";
  }
}

// A calendar, wherever the app shows one, draws its day grid on the theme's
// surface with the theme's text, and its month bar in the theme's colours:
// the lists' see-through ground must not leave the grid to the window system.
TEST(AppDesign, EveryCalendarDrawsItsDaysInTheThemesColours) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    SCOPED_TRACE(brightness == Brightness::Light ? "light" : "dark");
    QWidget root;
    const AppTheme theme = AppDesign::theme(brightness);
    AppDesign::install(&root, theme);
    auto* layout = new QVBoxLayout(&root);
    auto* calendar = new QCalendarWidget(&root);
    calendar->setSelectedDate(QDate(2024, 5, 2));
    layout->addWidget(calendar);
    root.show();
    test_support::processEventsFor(std::chrono::milliseconds(20));
    auto* grid = calendar->findChild<QTableView*>();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->palette().color(QPalette::Base), theme.colors.surface);
    EXPECT_EQ(grid->palette().color(QPalette::Text), theme.colors.onSurface);
    // The days of the months before and after the shown one, muted.
    const QColor muted = grid->palette().color(QPalette::Disabled, QPalette::Text);
    EXPECT_NE(muted, theme.colors.onSurface);
    EXPECT_EQ(muted.rgb(), theme.colors.onSurface.rgb());
    // The header row and the week numbers, on a surface of the theme too.
    EXPECT_EQ(grid->palette().color(QPalette::AlternateBase).alpha(), 255);
    auto* bar = calendar->findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"));
    auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    ASSERT_TRUE(bar && month);
    const QImage barPicture = bar->grab().toImage();
    const QColor barGround = barPicture.pixelColor(2, 2);
    EXPECT_GE(test_support::contrastRatio(month->palette().color(QPalette::ButtonText), barGround), 4.5)
        << "the month's name on its bar";
  }
}

// Every dialog's actions stand in one order, as the dialogs that lay out
// their own rows have them: the dismissing action first, the confirming one
// at the end, whichever was added first and on every platform.
TEST(AppDesign, DialogActionsPutTheDismissingOneFirst) {
  QWidget root;
  AppDesign::install(&root, AppDesign::theme(Brightness::Light));
  root.show();
  for (const bool confirmFirst : {false, true}) {
    SCOPED_TRACE(confirmFirst ? "confirming action added first" : "dismissing action added first");
    QDialog dialog(&root);
    auto* layout = new QVBoxLayout(&dialog);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* create = nullptr;
    QPushButton* cancel = nullptr;
    if (confirmFirst) {
      create = buttons->addButton(QStringLiteral("만들기"), QDialogButtonBox::AcceptRole);
      cancel = buttons->addButton(QStringLiteral("취소"), QDialogButtonBox::RejectRole);
    } else {
      cancel = buttons->addButton(QStringLiteral("취소"), QDialogButtonBox::RejectRole);
      create = buttons->addButton(QStringLiteral("만들기"), QDialogButtonBox::AcceptRole);
    }
    layout->addWidget(buttons);
    dialog.show();
    test_support::processEventsFor(std::chrono::milliseconds(20));
    EXPECT_LT(cancel->geometry().right(), create->geometry().left());
    // Tab follows the order the buttons were added in, which the app's
    // dialogs keep to: it then goes the way they stand.
    if (!confirmFirst) {
      EXPECT_EQ(cancel->nextInFocusChain(), create);
    }
  }
}

TEST(ThemeToggle, IsFoundByItsOwnTypeOnly) {
  // A lookup by the toggle's type must not take any other tool button.
  QWidget root;
  auto* other = new QToolButton(&root);
  EXPECT_EQ(root.findChild<ThemeToggle*>(), nullptr);
  auto* toggle = new ThemeToggle(
      ThemeMode::Light, [] {}, &root);
  EXPECT_EQ(root.findChild<ThemeToggle*>(), toggle);
  EXPECT_EQ(qobject_cast<ThemeToggle*>(other), nullptr);
}

TEST(ThemeModeSelector, OnlyAnotherModeIsReported) {
  std::vector<ThemeMode> changes;
  ThemeModeSelector selector(ThemeMode::Light, [&](ThemeMode m) { changes.push_back(m); });
  EXPECT_EQ(selector.chip(ThemeMode::System)->text(), QStringLiteral("시스템"));
  EXPECT_EQ(selector.chip(ThemeMode::Light)->text(), QStringLiteral("밝게"));
  EXPECT_EQ(selector.chip(ThemeMode::Dark)->text(), QStringLiteral("어둡게"));
  EXPECT_TRUE(selector.chip(ThemeMode::Light)->isChecked());
  QTest::mouseClick(selector.chip(ThemeMode::Light), Qt::LeftButton);
  EXPECT_TRUE(changes.empty());
  EXPECT_TRUE(selector.chip(ThemeMode::Light)->isChecked());
  QTest::mouseClick(selector.chip(ThemeMode::Dark), Qt::LeftButton);
  EXPECT_EQ(changes, std::vector<ThemeMode>{ThemeMode::Dark});
  // The owner has not changed the mode yet: the chips still show light.
  EXPECT_FALSE(selector.chip(ThemeMode::Dark)->isChecked());
  EXPECT_GE(selector.chip(ThemeMode::Dark)->minimumHeight(), 44);

  // The chips wrap onto a new line, 8 below, when the row is too narrow.
  selector.resize(1000, 200);
  selector.show();
  const QRect system = selector.chip(ThemeMode::System)->geometry();
  const QRect light = selector.chip(ThemeMode::Light)->geometry();
  EXPECT_EQ(light.top(), system.top());
  EXPECT_EQ(light.left(), system.right() + 1 + 8);
  selector.resize(system.width() + 4, 200);
  EXPECT_EQ(selector.chip(ThemeMode::Light)->geometry().top(), system.bottom() + 1 + 8);
}

TEST(SocialProviderIcon, KnowsProvidersByTheirExactId) {
  using Look = SocialProviderIcon::Look;
  const std::pair<const char*, Look> cases[] = {
      {"google", Look::Google},  {"kakao", Look::Kakao},    {"naver", Look::Naver}, {"apple", Look::Apple},
      {"Google", Look::Generic}, {"github", Look::Generic}, {"", Look::Generic}};
  for (const auto& [id, look] : cases) {
    EXPECT_EQ(SocialProviderIcon::lookFor(QString::fromUtf8(id)), look) << id;
  }
  SocialProviderIcon icon(QStringLiteral("kakao"), 20);
  EXPECT_EQ(icon.size(), QSize(20, 20));
}

TEST(AppSection, FramedOrBare) {
  AppSection bare(QStringLiteral("보관함"), new QLabel(QStringLiteral("본문")), false);
  EXPECT_EQ(bare.panel(), nullptr);
  EXPECT_EQ(bare.titleLabel()->textFormat(), Qt::PlainText);

  AppSection framed(QStringLiteral("보관함"), new QLabel(QStringLiteral("본문")), true);
  ASSERT_NE(framed.panel(), nullptr);
  EXPECT_EQ(framed.panel()->padding(), QMargins(16, 16, 16, 16));
  framed.resize(400, 200);
  framed.show();
  // Without an icon the heading starts at the panel's padding.
  EXPECT_EQ(framed.titleLabel()->mapTo(&framed, QPoint(0, 0)).x(), 16);
}

using test_support::colourDistance;

// A document's row is framed: a rounded rectangle filled with the surface
// container colour and outlined; selected, it turns to the primary container
// colour with a primary outline over 200 ms, or at once with animations off.
TEST(AppPanelListTile, AFramedRowIsFilledOutlinedAndFadesWhenSelected) {
  QWidget root;
  root.resize(500, 120);
  auto* column = new QVBoxLayout(&root);
  AppPanelListTile::Options options;
  options.framed = true;
  options.onTap = [] {};
  auto* tile = new AppPanelListTile(new QLabel(QStringLiteral("연결된 기록 & 100%")), false, false, true, options);
  column->addWidget(tile);
  const auto look = [&] {
    const QImage shot = tile->grab().toImage();
    return std::pair{shot.pixelColor(shot.width() - 20, shot.height() / 2), shot.pixelColor(shot.width() / 2, 0)};
  };
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    SCOPED_TRACE(brightness == Brightness::Light ? "light" : "dark");
    AppDesign::install(&root, AppDesign::theme(brightness));
    root.show();
    test_support::processEventsFor(std::chrono::milliseconds(10));
    const ColorScheme& c = AppDesign::current().colors;
    auto [fill, edge] = look();
    EXPECT_LE(colourDistance(fill, c.surfaceContainer), 3) << fill.name().toStdString();
    EXPECT_GT(colourDistance(edge, fill), 12) << "no outline: " << edge.name().toStdString();

    app_motion::setAnimationsEnabled(true);
    tile->setSelected(true);
    // Fading: not there yet at once, there when the fade ends.
    EXPECT_GT(colourDistance(look().first, c.primaryContainer), 3);
    EXPECT_TRUE(test_support::waitUntil([&] { return colourDistance(look().first, c.primaryContainer) <= 3; }));
    EXPECT_LE(colourDistance(look().second, c.primary), 60) << look().second.name().toStdString();

    app_motion::setAnimationsEnabled(false);
    tile->setSelected(false);
    EXPECT_LE(colourDistance(look().first, c.surfaceContainer), 3);
    app_motion::setAnimationsEnabled(true);
  }
  AppDesign::install(nullptr, AppDesign::theme());
}

TEST(AppPanelListTile, MovesTheTrailingElementUnderNarrowOrLargeText) {
  const struct {
    int width;
    qreal scale;
    bool stacked;
  } cases[] = {{600, 1.0, false}, {599, 1.0, true}, {600, 1.3, true}, {900, 18.0 / 14.0, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(AppPanelListTile::stacksTrailing(c.width, c.scale), c.stacked) << c.width << " " << c.scale;
  }
  AppPanelListTile::Options options;
  options.trailing = new QPushButton(QStringLiteral("연결"));
  AppPanelListTile tile(new QLabel(QStringLiteral("Google")), true, false, true, options);
  tile.setTextScale(1.0);
  tile.resize(600, 60);
  tile.show();
  EXPECT_FALSE(tile.trailingStacked());
  tile.resize(599, 60);
  EXPECT_TRUE(tile.trailingStacked());
  tile.resize(600, 60);
  EXPECT_FALSE(tile.trailingStacked());
  tile.setTextScale(1.3);
  EXPECT_TRUE(tile.trailingStacked());

  AppPanelListTile::Options fixed;
  fixed.trailing = new QPushButton(QStringLiteral("연결"));
  AppPanelListTile inline_(new QLabel(QStringLiteral("Kakao")), false, false, true, fixed);
  inline_.resize(300, 60);
  inline_.show();
  EXPECT_FALSE(inline_.trailingStacked());
}

// A trailing control moved under the text of a narrowing row, and back, keeps
// the keyboard rather than passing it on to the next control.
TEST(AppPanelListTile, TheTrailingControlKeepsTheFocusAsItMoves) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  column->setContentsMargins(0, 0, 0, 0);
  auto* before = new QPushButton(QStringLiteral("앞"), &window);
  column->addWidget(before);
  auto* scroll = new QScrollArea(&window);
  scroll->setWidgetResizable(true);
  auto* rows = new QWidget();
  auto* rowsLayout = new QVBoxLayout(rows);
  rowsLayout->addSpacing(600);
  AppPanelListTile::Options options;
  auto* trailing = new QPushButton(QStringLiteral("취소"));
  options.trailing = trailing;
  auto* tile = new AppPanelListTile(new QLabel(QStringLiteral("new@example.com")), true, false, true, options, rows);
  tile->setTextScale(1.0);
  rowsLayout->addWidget(tile);
  scroll->setWidget(rows);
  column->addWidget(scroll);
  window.resize(700, 300);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(test_support::waitUntil([&] { return QApplication::activeWindow() == &window; }));
  scroll->ensureWidgetVisible(trailing);
  trailing->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), trailing);
  for (const int width : {560, 700, 560}) {
    window.resize(width, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(tile->trailingStacked(), width < 600) << width;
    EXPECT_EQ(QApplication::focusWidget(), trailing) << width;
  }
}

TEST(AppPanelListTile, TapsOnlyWhenEnabled) {
  for (const bool enabled : {true, false}) {
    int taps = 0;
    AppPanelListTile::Options options;
    options.onTap = [&] { ++taps; };
    options.key = QStringLiteral("row");
    AppPanelListTile tile(new QLabel(QStringLiteral("행")), false, false, enabled, options);
    EXPECT_EQ(tile.objectName(), QStringLiteral("row"));
    tile.resize(300, 48);
    tile.show();
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(taps, enabled ? 1 : 0);
  }
}

QString accessibleName(QWidget* widget) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
  return accessible == nullptr ? QString() : accessible->text(QAccessible::Name);
}

// A row a keyboard reaches says what it is: its title and subtitle, as they
// read now, whichever widget shows them.
TEST(AppPanelListTile, IsNamedByTheTextsItShowsNow) {
  AppPanelListTile::Options options;
  options.onTap = [] {};
  auto* subtitle = new ElidedText(QStringLiteral("2026-01-02 · 일기"), 1);
  options.subtitle = subtitle;
  auto* title = new QLabel(QStringLiteral("제주 & 여행"));
  AppPanelListTile tile(title, false, false, true, options);
  EXPECT_EQ(accessibleName(&tile), QStringLiteral("제주 & 여행, 2026-01-02 · 일기"));
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&tile);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::Button);
  title->setText(QStringLiteral("새 제목"));
  subtitle->setText(QString());
  EXPECT_EQ(accessibleName(&tile), QStringLiteral("새 제목"));
  tile.setAccessibleName(QStringLiteral("주어진 이름"));
  EXPECT_EQ(accessibleName(&tile), QStringLiteral("주어진 이름"));

  // A row that does not act on a click is a plain list item.
  AppPanelListTile shown(new QLabel(QStringLiteral("보기만")), false, false, true, {});
  EXPECT_EQ(accessibleName(&shown), QStringLiteral("보기만"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&shown)->role(), QAccessible::ListItem);
}

}  // namespace
