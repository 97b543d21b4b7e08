#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace runner {

// Logical pixels are defined at this many dots per inch.
inline constexpr double kLogicalDpi = 96.0;

// Scales a window's origin and size given in logical pixels to a monitor of the
// given DPI: each value times DPI / 96, truncated toward zero.
[[nodiscard]] QRect scaleToDpi(QPoint origin, QSize size, double dpi);

// Where a point of a frameless window lies, as the window system's hit codes.
enum class HitCode : int {
  Client = 1,
  Caption = 2,
  Left = 10,
  Right = 11,
  Top = 12,
  TopLeft = 13,
  TopRight = 14,
  Bottom = 15,
  BottomLeft = 16,
  BottomRight = 17,
};

// The resize band a point falls in. `window` is the window's rectangle and
// `point` is in the same coordinates; `border` is the band's width. A maximised
// window has no bands, and no point is ever a caption: moving goes through an
// explicit drag request.
[[nodiscard]] HitCode hitTest(QPoint point, const QRect& window, int border, bool maximized);

// The window edges that a resize from the band moves; none for the client area.
[[nodiscard]] Qt::Edges edgesFor(HitCode code);

}  // namespace runner
