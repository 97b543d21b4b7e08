#include "platform/window_frame.h"

#include <QGuiApplication>
#include <QPalette>
#include <QWindow>

namespace platform {

namespace {
// Sizing frame (4) plus padded border (4) at 96 DPI, the usual desktop value.
constexpr int kResizeBorderLogical = 8;
}  // namespace

// Window managers here draw no frame around a frameless window: corners, border
// colour and title bar colour have no attribute to set.
bool setRoundCorners(QWindow*) { return false; }
bool setNoBorderColor(QWindow*) { return false; }
bool setDarkTitleBar(QWindow*, bool) { return false; }

std::optional<bool> readAppsUseLightTheme() {
  if (QGuiApplication::instance() == nullptr) {
    return std::nullopt;
  }
  // The platform theme's palette carries the desktop's light or dark choice.
  const QColor window = QGuiApplication::palette().color(QPalette::Window);
  const QColor text = QGuiApplication::palette().color(QPalette::WindowText);
  return window.lightness() >= text.lightness();
}

int resizeBorderWidth(const QWindow*) { return kResizeBorderLogical; }

}  // namespace platform
