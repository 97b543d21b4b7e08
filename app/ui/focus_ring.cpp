#include "app/ui/focus_ring.h"

#include <QApplication>
#include <QFocusEvent>
#include <QStyle>
#include <QWidget>

namespace focus_ring {

namespace {

class Tracker final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
      if (auto* widget = qobject_cast<QWidget*>(watched)) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        const bool ring = event->type() == QEvent::FocusIn &&
                          (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                           reason == Qt::ShortcutFocusReason);
        mark(widget, ring);
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  static void mark(QWidget* widget, bool ring) {
    if (widget->property(kProperty).toBool() == ring) {
      return;
    }
    widget->setProperty(kProperty, ring);
    // The style sheet selects on the property: polish again to apply it.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
  }
};

}  // namespace

void install() {
  static Tracker* tracker = nullptr;
  if (tracker != nullptr || qApp == nullptr) {
    return;
  }
  tracker = new Tracker(qApp);
  qApp->installEventFilter(tracker);
}

bool showsFocusRing(const QWidget* widget) { return widget->hasFocus() && widget->property(kProperty).toBool(); }

}  // namespace focus_ring
