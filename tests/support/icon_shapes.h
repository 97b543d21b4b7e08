#pragma once

#include <cstdlib>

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

// A menu row as drawn: how wide its icon's ink is, how wide the same icon's
// ink is when painted at `size`, and the gap from the icon's `size` box to
// the label's first ink (-1 each where nothing was found).
struct MenuRowInk {
  int iconInk = -1;
  int referenceInk = -1;
  int gap = -1;
};

[[nodiscard]] inline MenuRowInk menuRowInk(const QImage& drawn, const QRect& row, const QIcon& icon, int size) {
  const QRgb ground = drawn.pixel(row.right() - 2, row.center().y());
  const auto inked = [&](const QImage& image, int x, int top, int bottom) {
    for (int y = top; y <= bottom; ++y) {
      if (std::abs(qGray(image.pixel(x, y)) - qGray(ground)) > 40) {
        return true;
      }
    }
    return false;
  };
  constexpr int kOffset = 10;
  QImage reference(size + 2 * kOffset, size + 2 * kOffset, QImage::Format_ARGB32);
  reference.fill(ground);
  {
    QPainter painter(&reference);
    painter.drawPixmap(kOffset, kOffset, icon.pixmap(size));
  }
  int referenceLeft = -1;
  int referenceRight = -1;
  for (int x = 0; x < reference.width(); ++x) {
    if (inked(reference, x, 0, reference.height() - 1)) {
      referenceLeft = referenceLeft < 0 ? x : referenceLeft;
      referenceRight = x;
    }
  }
  // The icon's ink, then the label's after a gap.
  int iconLeft = -1;
  int iconRight = -1;
  int labelLeft = -1;
  for (int x = row.left(); x < row.right() && labelLeft < 0; ++x) {
    if (!inked(drawn, x, row.top() + 2, row.bottom() - 2)) {
      continue;
    }
    if (iconLeft < 0) {
      iconLeft = x;
    } else if (x - iconRight > 4) {
      labelLeft = x;
      break;
    }
    iconRight = x;
  }
  MenuRowInk ink;
  if (iconLeft < 0 || referenceLeft < 0) {
    return ink;
  }
  ink.iconInk = iconRight - iconLeft;
  ink.referenceInk = referenceRight - referenceLeft;
  if (labelLeft >= 0) {
    const int boxRight = iconRight + (kOffset + size - 1 - referenceRight);
    ink.gap = labelLeft - boxRight - 1;
  }
  return ink;
}

}  // namespace test_support
