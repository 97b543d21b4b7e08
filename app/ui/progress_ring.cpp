#include "app/ui/progress_ring.h"

#include <QPainter>
#include <QTimer>

#include "app/ui/app_design.h"
#include "app/ui/app_motion.h"

namespace {

constexpr int kFrameMs = 16;
constexpr int kDegreesPerFrame = 6;
constexpr qreal kStrokeRatio = 0.12;
// The arc leaves a quarter of the circle open.
constexpr int kArcDegrees = 270;

}  // namespace

ProgressRing::ProgressRing(int size, QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
  setFixedSize(size, size);
  setAccessibleName(QStringLiteral("진행 중"));
  timer_->setInterval(kFrameMs);
  connect(timer_, &QTimer::timeout, this, [this] {
    angle_ = (angle_ + kDegreesPerFrame) % 360;
    update();
  });
}

void ProgressRing::showEvent(QShowEvent*) {
  if (!app_motion::reduced()) {
    timer_->start();
  }
}

void ProgressRing::hideEvent(QHideEvent*) { timer_->stop(); }

void ProgressRing::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal stroke = width() * kStrokeRatio;
  QPen pen(AppDesign::current().colors.primary, stroke);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  const QRectF box = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
  painter.drawArc(box, -angle_ * 16, kArcDegrees * 16);
}
