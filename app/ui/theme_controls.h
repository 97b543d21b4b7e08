#pragma once

#include <array>
#include <functional>

#include <QToolButton>
#include <QWidget>

#include "app/ui/app_design.h"

class QPushButton;

// The label of a theme mode on the selector's chips ("시스템", "밝게", "어둡게").
[[nodiscard]] QString themeModeChipLabel(ThemeMode mode);
// The label of a theme mode in the toggle's tooltip ("시스템 설정", "밝게", "어둡게").
[[nodiscard]] QString themeModeLabel(ThemeMode mode);
// The toggle's tooltip for the brightness in effect and the chosen mode.
[[nodiscard]] QString themeToggleTooltip(Brightness inEffect, ThemeMode mode);

// Three chips: system, light, dark. Choosing another mode reports it.
class ThemeModeSelector final : public QWidget {
  Q_OBJECT

 public:
  ThemeModeSelector(ThemeMode mode, std::function<void(ThemeMode)> onChanged, QWidget* parent = nullptr);

  void setMode(ThemeMode mode);
  [[nodiscard]] QPushButton* chip(ThemeMode mode) const;

 private:
  ThemeMode mode_;
  std::function<void(ThemeMode)> onChanged_;
  std::array<QPushButton*, 3> chips_{};
};

// The icon button that switches between the light and the dark theme; what a
// press changes is the caller's.
class ThemeToggle final : public QToolButton {
  Q_OBJECT

 public:
  static constexpr int kIconSize = 20;

  ThemeToggle(ThemeMode mode, std::function<void()> onPressed, QWidget* parent = nullptr);

  // Re-reads the theme in effect; call after the mode or the theme changed.
  void setMode(ThemeMode mode);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void refresh();

  ThemeMode mode_;
};
