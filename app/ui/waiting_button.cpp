#include "app/ui/waiting_button.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QStyle>

namespace waiting_button {

namespace {

constexpr char kGuardName[] = "waiting-button-guard";

bool isWaiting(const QAbstractButton* button) { return button->property(kProperty).toBool(); }

void setWaiting(QAbstractButton* button, bool waiting) {
  if (isWaiting(button) == waiting) {
    return;
  }
  button->setProperty(kProperty, waiting);
  // The style sheet reads the property when the button is polished.
  button->style()->unpolish(button);
  button->style()->polish(button);
  button->update();
}

bool isPressKey(const QKeyEvent* key) {
  switch (key->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
      return true;
    default:
      return false;
  }
}

// Takes the presses of a waiting button, and disables it once the keyboard
// leaves it.
class Guard final : public QObject {
 public:
  explicit Guard(QAbstractButton* button) : QObject(button), button_(button) { setObjectName(kGuardName); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != button_ || !isWaiting(button_)) {
      return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
        return true;
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        return isPressKey(static_cast<QKeyEvent*>(event));
      case QEvent::FocusOut: {
        // Another window (a menu, a dialog) taking the keyboard for a while
        // leaves it with the button.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
          setWaiting(button_, false);
          button_->setEnabled(false);
        }
        break;
      }
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QAbstractButton* button_;
};

void guard(QAbstractButton* button) {
  if (button->findChild<Guard*>(QString::fromLatin1(kGuardName), Qt::FindDirectChildrenOnly) == nullptr) {
    button->installEventFilter(new Guard(button));
  }
}

}  // namespace

void setAvailable(QAbstractButton* button, bool available) {
  if (available) {
    setWaiting(button, false);
    button->setEnabled(true);
    return;
  }
  // The window's own focus, kept while another window is active.
  if (button->isEnabled() && button->window()->focusWidget() == button) {
    guard(button);
    setWaiting(button, true);
    return;
  }
  if (!isWaiting(button)) {
    button->setEnabled(false);
  }
}

bool isAvailable(const QAbstractButton* button) { return button->isEnabled() && !isWaiting(button); }

}  // namespace waiting_button
