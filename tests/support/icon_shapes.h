#pragma once

#include <QIcon>
#include <QImage>
#include <QPainter>

#include "app/ui/app_icons.h"

namespace test_support {

// The shape an icon draws at `size`: its coverage alone, whatever its colour,
// so that a button's icon can be told apart from another whatever role it
// is painted in.
inline QImage iconShape(const QIcon& icon, int size = 24) {
  return icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_Alpha8);
}

inline QImage iconShape(AppIcon icon, int size = 24) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paintAppIcon(painter, icon, QRectF(0, 0, size, size), Qt::black);
  painter.end();
  return image.convertToFormat(QImage::Format_Alpha8);
}

// Whether `icon` draws the kit's `expected` picture.
[[nodiscard]] inline bool showsIcon(const QIcon& icon, AppIcon expected) {
  return !icon.isNull() && iconShape(icon) == iconShape(expected);
}

}  // namespace test_support
