#include "app/ui/wheel_focus.h"
#include "app/ui/app_filter.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QWidget>

namespace wheel_focus {

namespace {

bool isValueBox(const QWidget* widget) {
  return qobject_cast<const QCalendarWidget*>(widget) != nullptr || qobject_cast<const QComboBox*>(widget) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

// The control whose value a wheel over `widget` would change: the widget
// itself, or the drop-down, spin box or calendar it is a part of (a spin box's
// text, a calendar's day grid or its own year box), or none.
const QWidget* valueControl(const QWidget* widget) {
  const QWidget* found = nullptr;
  for (const QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
    if (isValueBox(at)) {
      found = at;
    }
    if (at->isWindow()) {
      break;
    }
  }
  if (found != nullptr) {
    return found;
  }
  // A scroll bar is how the wheel scrolls; it never has the focus.
  if (qobject_cast<const QAbstractSlider*>(widget) != nullptr && qobject_cast<const QScrollBar*>(widget) == nullptr) {
    return widget;
  }
  return nullptr;
}

bool takesFocusFromWheel(const QWidget* widget) {
  return (widget->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus && valueControl(widget) != nullptr;
}

class Filter final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWidgetType()) {
      return QObject::eventFilter(watched, event);
    }
    auto* widget = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::Polish) {
      // Qt's drop-downs and spin boxes take the focus from the wheel, before
      // any filter sees the notch: with it they would always take it.
      if (takesFocusFromWheel(widget)) {
        widget->setFocusPolicy(Qt::StrongFocus);
      }
    } else if (event->type() == QEvent::Wheel) {
      const QWidget* control = valueControl(widget);
      if (control != nullptr && !control->hasFocus()) {
        // Left unaccepted, the notch goes on to the widgets under the control
        // (the form's scroll area) as any notch nobody wants does.
        event->ignore();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void install() {
  if (!app_filter::installOnce<Filter>()) {
    return;
  }
  // Controls made before the rule came keep Qt's policy: they follow it too.
  for (QWidget* widget : QApplication::allWidgets()) {
    if (takesFocusFromWheel(widget)) {
      widget->setFocusPolicy(Qt::StrongFocus);
    }
  }
}

bool changesValue(const QWidget* widget) { return valueControl(widget) != nullptr; }

}  // namespace wheel_focus
