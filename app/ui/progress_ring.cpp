/*
 * Draws a three-quarter arc that turns by a fixed step per timer tick, either as a widget of its
 * own or as a button's icon. Both forms paint through paintRing and keep their own angle and
 * timer. With reduced motion the timer is not started and the arc stands still.
 */
#include "app/ui/progress_ring.h"

#include <QAbstractButton>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include "app/ui/app_design.h"
#include "app/ui/app_motion.h"

namespace {

constexpr int kFrameMs = 16;
// A full turn takes 360 / 6 = 60 ticks, about 960 ms at 16 ms each.
constexpr int kDegreesPerFrame = 6;
constexpr qreal kStrokeRatio = 0.12;
// The arc leaves a quarter of the circle open.
constexpr int kArcDegrees = 270;
constexpr char kButtonRingName[] = "progress-ring-on-button";

void paintRing(QPainter& painter, const QRectF& area, qreal stroke, int angle, const QColor& color) {
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(color, stroke);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  // The pen straddles the box's edge, so the inset keeps the arc inside the area: with size 20 and
  // stroke 2 the box runs from 2 to 18 and the ink from 1 to 19.
  const QRectF box = area.adjusted(stroke, stroke, -stroke, -stroke);
  // Qt counts arc angles in sixteenths of a degree, counterclockwise, so the minus sign makes a
  // growing angle turn clockwise.
  painter.drawArc(box, -angle * 16, kArcDegrees * 16);
}

// Turns the ring on a button's face for as long as it lives.
class ButtonRing final : public QObject {
 public:
  ButtonRing(QAbstractButton* button, int size, qreal stroke)
      : QObject(button), button_(button), size_(size), stroke_(stroke), timer_(new QTimer(this)) {
    setObjectName(kButtonRingName);
    timer_->setInterval(kFrameMs);
    connect(timer_, &QTimer::timeout, this, [this] {
      angle_ = (angle_ + kDegreesPerFrame) % 360;
      showFrame();
    });
    if (!app_motion::reduced()) {
      timer_->start();
    }
    showFrame();
  }

 private:
  void showFrame() {
    const qreal ratio = button_->devicePixelRatioF();
    // Drawn in device pixels, then marked with the ratio so it keeps its logical size: size 20 at
    // ratio 1.5 gives a 30 pixel image with a stroke of 3.
    QImage image =
        progress_ring::frame(qRound(size_ * ratio), stroke_ * ratio, angle_, AppDesign::current().colors.primary);
    image.setDevicePixelRatio(ratio);
    button_->setIcon(QIcon(QPixmap::fromImage(image)));
  }

  QAbstractButton* button_;
  int size_;
  qreal stroke_;
  QTimer* timer_;
  int angle_ = 0;
};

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

// The angle is kept, so a ring shown again goes on from where it stopped.
void ProgressRing::hideEvent(QHideEvent*) { timer_->stop(); }

void ProgressRing::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintRing(painter, QRectF(rect()), width() * kStrokeRatio, angle_, AppDesign::current().colors.primary);
}

namespace progress_ring {

QImage frame(int size, qreal stroke, int angle, const QColor& color) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialized pixels, which would show around the arc.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paintRing(painter, QRectF(0, 0, size, size), stroke, angle, color);
  return image;
}

void showOnButton(QAbstractButton* button, bool busy, const QIcon& icon, int size, qreal stroke) {
  // ButtonRing has no Q_OBJECT, so its type alone would match any child QObject; the name picks
  // out the ring.
  auto* ring = button->findChild<ButtonRing*>(QString::fromLatin1(kButtonRingName), Qt::FindDirectChildrenOnly);
  if (!busy) {
    // The ring goes first, and its timer with it, so no later frame can replace the icon set next.
    delete ring;
    button->setIcon(icon);
    return;
  }
  // A ring already turning is left as it is, with its angle and its first size and stroke.
  if (ring == nullptr) {
    new ButtonRing(button, size, stroke);
  }
}

}  // namespace progress_ring
