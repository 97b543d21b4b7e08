#pragma once

#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QWidget>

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

// Whether a label's picture draws the kit's `expected` picture at its size.
[[nodiscard]] inline bool showsIcon(const QPixmap& shown, AppIcon expected) {
  if (shown.isNull()) {
    return false;
  }
  const QPixmap drawn = appIcon(expected, Qt::black, shown.width()).pixmap(shown.size());
  return shown.toImage().convertToFormat(QImage::Format_Alpha8) ==
         drawn.toImage().convertToFormat(QImage::Format_Alpha8);
}

// The picture in front of a row: the first of its labels that shows one.
[[nodiscard]] inline QPixmap leadingPicture(const QWidget* row) {
  for (const QLabel* label : row->findChildren<QLabel*>()) {
    if (!label->pixmap().isNull()) {
      return label->pixmap();
    }
  }
  return {};
}

}  // namespace test_support
