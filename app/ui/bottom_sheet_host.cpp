#include "app/ui/bottom_sheet_host.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <qcoro/qcorosignal.h>

#include "app/ui/app_design.h"

BottomSheetHost::BottomSheetHost(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("bottom-sheet-host"));
  parent->installEventFilter(this);
  hide();
}

BottomSheetHost::~BottomSheetHost() {
  // Waiters resume with a dismissal; their own guards tell them the screen is gone.
  if (sheet_) {
    emit finished(QVariant());
  }
}

QCoro::Task<QVariant> BottomSheetHost::open(QWidget* sheet) {
  if (sheet_) {
    finish(QVariant());
  }
  sheet->setParent(this);
  sheet_ = sheet;
  place();
  show();
  raise();
  sheet->show();
  const auto result = co_await qCoro(this, &BottomSheetHost::finished);
  co_return result;
}

void BottomSheetHost::finish(const QVariant& result) {
  if (!sheet_) {
    return;
  }
  QWidget* closing = sheet_;
  sheet_.clear();
  closing->hide();
  closing->deleteLater();
  hide();
  emit finished(result);
}

bool BottomSheetHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && event->type() == QEvent::Resize && isVisible()) {
    place();
  }
  return QWidget::eventFilter(watched, event);
}

void BottomSheetHost::mousePressEvent(QMouseEvent* event) {
  if (sheet_ && !sheet_->geometry().contains(event->position().toPoint())) {
    finish(QVariant());
  }
}

void BottomSheetHost::paintEvent(QPaintEvent*) {
  const ColorScheme& colors = AppDesign::current().colors;
  QPainter painter(this);
  painter.fillRect(rect(), withOpacity(colors.scrim, kScrimOpacity));
  if (!sheet_) {
    return;
  }
  // The sheet's surface: the dialogs' surface, its top corners rounded, no
  // shadow (nothing in the theme is raised). The sheet's content sits on it.
  const QRectF box = sheet_->geometry();
  const qreal r = AppMetrics::kDialogRadius;
  QPainterPath surface;
  surface.moveTo(box.left(), box.bottom() + 1);
  surface.lineTo(box.left(), box.top() + r);
  surface.arcTo(QRectF(box.left(), box.top(), 2 * r, 2 * r), 180, -90);
  surface.lineTo(box.right() + 1 - r, box.top());
  surface.arcTo(QRectF(box.right() + 1 - 2 * r, box.top(), 2 * r, 2 * r), 90, -90);
  surface.lineTo(box.right() + 1, box.bottom() + 1);
  surface.closeSubpath();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colors.surfaceContainerLow);
  painter.drawPath(surface);
}

void BottomSheetHost::place() {
  setGeometry(parentWidget()->rect());
  if (!sheet_) {
    return;
  }
  const int width = std::min(kMaxSheetWidth, this->width());
  const int height = std::min(sheet_->sizeHint().height(), this->height());
  sheet_->setGeometry((this->width() - width) / 2, this->height() - height, width, height);
}
