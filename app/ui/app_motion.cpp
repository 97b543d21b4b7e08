#include "app/ui/app_motion.h"

#include <algorithm>

#include <QPropertyAnimation>
#include <QScrollBar>

namespace app_motion {

namespace {
bool gEnabled = true;
const char* const kScrollMotion = "app-motion-scroll";
}  // namespace

void setAnimationsEnabled(bool enabled) { gEnabled = enabled; }

// Qt offers no reduced-motion preference of the desktop to read, so the switch
// is the only source.
bool reduced() { return !gEnabled; }

QAbstractAnimation* scrollTo(QScrollBar* bar, int value, int durationMs) {
  // A stopped animation lingers until its deferred deletion, so all are stopped.
  for (auto* running :
       bar->findChildren<QPropertyAnimation*>(QLatin1String(kScrollMotion), Qt::FindDirectChildrenOnly)) {
    running->stop();
  }
  const int target = std::clamp(value, bar->minimum(), bar->maximum());
  if (reduced() || durationMs <= 0 || target == bar->value()) {
    bar->setValue(target);
    return nullptr;
  }
  auto* motion = new QPropertyAnimation(bar, "value", bar);
  motion->setObjectName(QLatin1String(kScrollMotion));
  motion->setDuration(durationMs);
  motion->setEasingCurve(QEasingCurve::OutCubic);
  motion->setEndValue(target);
  motion->start(QAbstractAnimation::DeleteWhenStopped);
  return motion;
}

}  // namespace app_motion
