#include "app/ui/focus_return.h"

#include <QApplication>
#include <QEvent>

#include "app/ui/focus_keep.h"
#include "app/ui/focus_ring.h"

namespace focus_return {

namespace {

bool canTake(const QWidget* widget) {
  return widget->isVisible() && widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus;
}

QWidget* resolve(const Opener& opener) {
  if (opener.widget) {
    return opener.widget;
  }
  if (!opener.window || opener.key.isEmpty()) {
    return nullptr;
  }
  const QList<QWidget*> named = opener.window->findChildren<QWidget*>(opener.key);
  for (QWidget* widget : named) {
    if (widget->isVisible()) {
      return widget;
    }
  }
  return nullptr;
}

// Waits on a control that cannot take the focus yet, or may lose it to the
// work it started; goes with it, or when the user's own key or click comes
// first.
class Waiter final : public QObject {
 public:
  explicit Waiter(QWidget* target) : QObject(target), target_(target) {
    target->installEventFilter(this);
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        // A give-back already asked for stays undone too.
        done_ = true;
        deleteLater();
        break;
      case QEvent::EnabledChange:
      case QEvent::Show:
        if (watched == target_ && !done_) {
          // Once the change is in force: the enabled flag is set after the event.
          QMetaObject::invokeMethod(this, &Waiter::tryNow, Qt::QueuedConnection);
        }
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void tryNow() {
    if (done_ || !canTake(target_) || target_->hasFocus()) {
      return;
    }
    done_ = true;
    focus_keep::giveBack(target_, true);
    deleteLater();
  }

  QWidget* target_;
  bool done_ = false;
};

}  // namespace

Opener remember() {
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr) {
    return {};
  }
  return {focus, focus->objectName(), focus->window()};
}

void giveBack(const Opener& opener) {
  QWidget* target = resolve(opener);
  if (target == nullptr) {
    return;
  }
  if (canTake(target)) {
    // Where the user left it: in view again if what went on under the dialog
    // pushed it out.
    focus_keep::giveBack(target, true);
  }
  // The control may lose the focus again at once (disabled while the work
  // the dialog started runs): it takes it back when it is enabled again.
  new Waiter(target);
}

}  // namespace focus_return
