#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include "app/ui/focus_ring.h"

namespace test_support {

// The keyboard on `focus` is held by no control: the window, a widget that
// no Tab reaches, or a scroll area that only holds controls. A page the user
// reads by keys (the kit's reading pane) and a text field are controls.
inline bool holdsNoControl(const QWidget* focus) {
  return focus->isWindow() || (focus->focusPolicy() & Qt::TabFocus) != Qt::TabFocus ||
         (qobject_cast<const QScrollArea*>(focus) != nullptr && !focus->property(focus_ring::kReadingPane).toBool());
}

// What is wrong with the keyboard's place in `window` once a control that had
// it went away (disabled, hidden, removed or made anew by its own press):
// empty when a shown control of the window has it with its ring, not a
// scroll area nor a window, and no line field of the window shows its text
// selected; else what is wrong, naming the widget that has the keyboard.
inline QString keyboardPlaceFault(const QWidget* window) {
  QWidget* focus = QApplication::focusWidget();
  QString fault;
  if (focus == nullptr || focus->window() != window->window()) {
    fault = QStringLiteral("nothing of the window has the keyboard");
  } else if (holdsNoControl(focus)) {
    fault = QStringLiteral("the keyboard is on a holder");
  } else if (!focus->isVisible() || !focus->isEnabled()) {
    fault = QStringLiteral("the keyboard is on a control that is gone");
  } else if (!focus_ring::showsFocusRing(focus)) {
    fault = QStringLiteral("the keyboard shows no ring");
  } else if (focus_ring::outOfView(focus)) {
    fault = QStringLiteral("the keyboard is on a control out of view");
  }
  for (const QLineEdit* field : window->window()->findChildren<QLineEdit*>()) {
    if (field->hasSelectedText()) {
      fault += QStringLiteral("; a field's text is selected: ") + field->objectName();
    }
  }
  if (fault.isEmpty()) {
    return {};
  }
  const QString holder =
      focus == nullptr ? QStringLiteral("none")
                       : focus->objectName() + QLatin1Char(' ') + QString::fromLatin1(focus->metaObject()->className());
  return fault + QStringLiteral(" (") + holder + QLatin1Char(')');
}

// Where the keyboard is, for a failure message.
inline std::string keyboardHolder() {
  QWidget* focus = QApplication::focusWidget();
  return focus == nullptr
             ? std::string("none")
             : (focus->objectName() + QLatin1Char(' ') + QString::fromLatin1(focus->metaObject()->className()))
                   .toStdString();
}

}  // namespace test_support
