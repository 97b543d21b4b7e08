/*
 * Offers the theme choice in two forms, a row of mode chips and a single toggle button. Neither
 * switches the theme itself: a click at most calls the function handed in, and the owner answers
 * through setMode. The toggle also refreshes on palette and style changes, because its icon and
 * tooltip depend on the brightness in effect, which can change while the mode stays at System.
 */
#include "app/ui/theme_controls.h"

#include <QEvent>
#include <QPushButton>

#include "app/ui/app_icons.h"
#include "app/ui/exact_text.h"
#include "app/ui/flow_layout.h"
#include "app/ui/plain_tooltip.h"

namespace {

constexpr int kChipGap = 8;
constexpr ThemeMode kModes[] = {ThemeMode::System, ThemeMode::Light, ThemeMode::Dark};

// The enum value doubles as the slot in chips_, so the three modes must keep the values 0 to 2.
int indexOf(ThemeMode mode) { return static_cast<int>(mode); }

}  // namespace

QString themeModeChipLabel(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::System:
      return QStringLiteral("시스템");
    case ThemeMode::Light:
      return QStringLiteral("밝게");
    case ThemeMode::Dark:
      return QStringLiteral("어둡게");
  }
  return {};
}

QString themeModeLabel(ThemeMode mode) {
  return mode == ThemeMode::System ? QStringLiteral("시스템 설정") : themeModeChipLabel(mode);
}

QString themeToggleTooltip(Brightness inEffect, ThemeMode mode) {
  const QString action =
      inEffect == Brightness::Dark ? QStringLiteral("밝은 테마로 전환") : QStringLiteral("어두운 테마로 전환");
  return action + QStringLiteral(" (현재: ") + themeModeLabel(mode) + QStringLiteral(")");
}

ThemeModeSelector::ThemeModeSelector(ThemeMode mode, std::function<void(ThemeMode)> onChanged, QWidget* parent)
    : QWidget(parent), mode_(mode), onChanged_(std::move(onChanged)) {
  auto* row = new FlowLayout(kChipGap, kChipGap, this);
  for (const ThemeMode each : kModes) {
    auto* chip = new QPushButton(exact_text::buttonText(themeModeChipLabel(each)), this);
    chip->setProperty("appChip", true);
    chip->setCheckable(true);
    // An exclusive group would refuse to uncheck its checked chip, and the click handler could not
    // take a mark back.
    chip->setAutoExclusive(false);
    chip->setMinimumHeight(AppMetrics::kButtonMinHeight);
    // The chip shows the mode; the owner decides whether it changes.
    QObject::connect(chip, &QPushButton::clicked, this, [this, each] {
      // Qt has already flipped the chip by now. With Light chosen, a click on Dark checks Dark,
      // this unchecks it, and onChanged_ gets Dark; a click on Light only restores its mark.
      chips_[indexOf(each)]->setChecked(mode_ == each);
      if (mode_ != each && onChanged_) {
        onChanged_(each);
      }
    });
    chips_[indexOf(each)] = chip;
    row->addWidget(chip);
  }
  // Runs after the loop because it reaches through every slot of chips_, which start out null.
  setMode(mode);
}

void ThemeModeSelector::setMode(ThemeMode mode) {
  mode_ = mode;
  for (const ThemeMode each : kModes) {
    chips_[indexOf(each)]->setChecked(each == mode);
  }
}

QPushButton* ThemeModeSelector::chip(ThemeMode mode) const { return chips_[indexOf(mode)]; }

ThemeToggle::ThemeToggle(ThemeMode mode, std::function<void()> onPressed, QWidget* parent)
    : QToolButton(parent), mode_(mode) {
  setObjectName(QStringLiteral("theme-toggle"));
  setIconSize(QSize(kIconSize, kIconSize));
  setAutoRaise(true);
  QObject::connect(this, &QToolButton::clicked, this, [onPressed = std::move(onPressed)] {
    if (onPressed) {
      onPressed();
    }
  });
  refresh();
}

void ThemeToggle::setMode(ThemeMode mode) {
  mode_ = mode;
  refresh();
}

void ThemeToggle::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
    refresh();
  }
  QToolButton::changeEvent(event);
}

void ThemeToggle::refresh() {
  const AppTheme& theme = AppDesign::current();
  const Brightness inEffect = theme.colors.brightness;
  // The icon shows where a press leads, not the present state: under a dark theme it is LightMode,
  // matching the tooltip's "밝은 테마로 전환".
  setIcon(appIcon(inEffect == Brightness::Dark ? AppIcon::LightMode : AppIcon::DarkMode, ColorRole::OnSurfaceVariant));
  setPlainToolTip(this, themeToggleTooltip(inEffect, mode_));
}
