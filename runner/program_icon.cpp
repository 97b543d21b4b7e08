#include "runner/program_icon.h"

#include <QColor>
#include <QPainter>
#include <QPixmap>
#include <QRectF>

namespace runner {

namespace {

QPixmap drawn(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // A plate, so that the tiles show on a dark panel and on a light one.
  p.setBrush(QColor(0xFFF4F5FB));
  p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.2, size * 0.2);
  const qreal gap = size * 0.12;
  const qreal tile = (size - gap * 3) / 2;
  for (int i = 0; i < 4; ++i) {
    p.setBrush(i == 3 ? QColor(0xFFE0782B) : QColor(0xFF3346A8));
    p.drawRoundedRect(QRectF(gap + (i % 2) * (tile + gap), gap + (i / 2) * (tile + gap), tile, tile), size * 0.06,
                      size * 0.06);
  }
  p.end();
  return pixmap;
}

}  // namespace

QIcon programIcon() {
  QIcon icon;
  for (const int size : {16, 20, 24, 32, 48, 64, 256}) {
    icon.addPixmap(drawn(size));
  }
  return icon;
}

}  // namespace runner
