/*
 * Pure calculations for a frameless window: scaling its rectangle to a monitor's DPI, finding the
 * resize band under a point, and turning a band into the edges to move. edgesFor takes the codes
 * hitTest returns, and its empty set means that there is nothing to resize.
 */
#include "runner/window_geometry.h"

namespace runner {

QRect scaleToDpi(QPoint origin, QSize size, double dpi) {
  const double scale = dpi / kLogicalDpi;
  // At 144 DPI the scale is 1.5: 101 becomes 151 and -7 becomes -10.
  const auto scaled = [scale](int value) { return static_cast<int>(value * scale); };
  return QRect(scaled(origin.x()), scaled(origin.y()), scaled(size.width()), scaled(size.height()));
}

HitCode hitTest(QPoint point, const QRect& window, int border, bool maximized) {
  if (maximized) {
    return HitCode::Client;
  }
  // Exclusive right and bottom edges, as window rectangles have them.
  const int left = window.left();
  const int top = window.top();
  // QRect::right() would give left + width - 1. With left 0, width 100 and border 8, x = 92 is in
  // the right band and 91 is not.
  const int right = window.left() + window.width();
  const int bottom = window.top() + window.height();
  const bool topBand = point.y() < top + border;
  const bool bottomBand = point.y() >= bottom - border;
  const bool leftBand = point.x() < left + border;
  const bool rightBand = point.x() >= right - border;
  // Corners come first, since a corner point lies in two bands and a side test would claim it.
  if (topBand && leftBand)
    return HitCode::TopLeft;
  if (topBand && rightBand)
    return HitCode::TopRight;
  if (bottomBand && leftBand)
    return HitCode::BottomLeft;
  if (bottomBand && rightBand)
    return HitCode::BottomRight;
  if (leftBand)
    return HitCode::Left;
  if (rightBand)
    return HitCode::Right;
  if (topBand)
    return HitCode::Top;
  if (bottomBand)
    return HitCode::Bottom;
  return HitCode::Client;
}

Qt::Edges edgesFor(HitCode code) {
  switch (code) {
    case HitCode::Left:
      return Qt::LeftEdge;
    case HitCode::Right:
      return Qt::RightEdge;
    case HitCode::Top:
      return Qt::TopEdge;
    case HitCode::Bottom:
      return Qt::BottomEdge;
    case HitCode::TopLeft:
      return Qt::TopEdge | Qt::LeftEdge;
    case HitCode::TopRight:
      return Qt::TopEdge | Qt::RightEdge;
    case HitCode::BottomLeft:
      return Qt::BottomEdge | Qt::LeftEdge;
    case HitCode::BottomRight:
      return Qt::BottomEdge | Qt::RightEdge;
    case HitCode::Client:
    case HitCode::Caption:
      break;
  }
  return {};
}

}  // namespace runner
