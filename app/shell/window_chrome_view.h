#pragma once

#include <functional>

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include "app/ui/app_icons.h"
#include "app/shell/window_chrome_state.h"

// One of the three window controls: an icon button with a hover background.
class WindowControl final : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kWidth = 46;
  static constexpr int kHeight = 40;
  static constexpr int kIconSize = 18;

  WindowControl(const QString& key, AppIcon icon, const QString& tooltip, bool isClose, QWidget* parent = nullptr);

  void setLook(AppIcon icon, const QString& tooltip);
  [[nodiscard]] AppIcon icon() const { return icon_; }
  [[nodiscard]] QSize sizeHint() const override { return {kWidth, kHeight}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AppIcon icon_;
  bool isClose_;
};

// The app's own window frame: a title bar 40 high (title, actions, window
// controls) over the page. It drives the native window over korvid/window and
// answers the runner's close requests while it exists.
class WindowChrome final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTitleBarHeight = 40;
  static constexpr int kTitlePadding = 16;

  // A null messenger means no runner serves the window: the controls then do
  // nothing.
  WindowChrome(QWidget* title, QWidget* actions, QWidget* child, engine::BinaryMessenger* messenger,
               QWidget* parent = nullptr);

  [[nodiscard]] WindowChromeState& state() { return *state_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void watchWindow();
  void showMaximized(bool maximized);

  WindowChromeState* state_;
  WindowControl* maximize_ = nullptr;
  QPointer<QWidget> watchedWindow_;
};
