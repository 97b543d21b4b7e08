#pragma once

#include <optional>

class QWindow;

namespace platform {

// Attributes of a frameless top-level window that the window system draws for it.
// Each returns false where the system has no such attribute; callers ignore that.
bool setRoundCorners(QWindow* window);
bool setNoBorderColor(QWindow* window);
bool setDarkTitleBar(QWindow* window, bool dark);

// The user's "apps use light theme" setting; nothing when it cannot be read.
[[nodiscard]] std::optional<bool> readAppsUseLightTheme();

// Width of the invisible resize band along a frameless window's edges, in the
// window's logical pixels: the sizing frame plus the padded border.
[[nodiscard]] int resizeBorderWidth(const QWindow* window);

}  // namespace platform
