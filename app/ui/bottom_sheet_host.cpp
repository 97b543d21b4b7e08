#include "app/ui/bottom_sheet_host.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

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
  QPainter painter(this);
  painter.fillRect(rect(), withOpacity(AppDesign::current().colors.scrim, 0.32));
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
