/*
 * Covers a widget with a snapshot of itself and fades that out while the new theme shows through
 * from below. beforeSwitch takes the snapshot and hands it to a Fade, a child of the host that
 * starts its own animation and deletes itself when it finishes.
 */
#include "app/ui/theme_fade.h"

#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include "app/ui/app_motion.h"

namespace theme_fade {
namespace {

class Fade final : public QWidget {
 public:
  Fade(QWidget* host, QPixmap picture) : QWidget(host), picture_(std::move(picture)) {
    setObjectName(QString::fromLatin1(kKey));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(host->rect());
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    animation->setDuration(kDurationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      // The easing is symmetric, so halfway through, at 100 of 200 ms, the opacity is 0.5.
      opacity_ = value.toReal();
      update();
    });
    connect(animation, &QVariantAnimation::finished, this, &QObject::deleteLater);
    animation->start();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setOpacity(opacity_);
    painter.drawPixmap(rect(), picture_);
  }

 private:
  QPixmap picture_;
  qreal opacity_ = 1.0;
};

}  // namespace

void beforeSwitch(QWidget* host) {
  if (host == nullptr || app_motion::reduced() || !host->isVisible()) {
    return;
  }
  // A fade still running shows a picture of the theme before this one: the
  // window itself is the picture to fade from.
  if (auto* running = host->findChild<Fade*>(QString::fromLatin1(kKey), Qt::FindDirectChildrenOnly)) {
    // deleteLater waits for the event loop, so without hiding it first the old fade would still be
    // in the picture grabbed below.
    running->hide();
    running->deleteLater();
  }
  auto* fade = new Fade(host, host->grab());
  // A child created under a visible parent stays hidden until shown; raising it puts it above its
  // siblings.
  fade->show();
  fade->raise();
}

}  // namespace theme_fade
