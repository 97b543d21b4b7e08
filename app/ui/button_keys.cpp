#include "app/ui/button_keys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

namespace button_keys {

namespace {

bool isEnter(const QKeyEvent* key) {
  return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
         (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// The button that Enter presses like Space: a focused, enabled button that
// Qt leaves Enter alone for.
QAbstractButton* pressedByEnter(QObject* watched) {
  auto* button = qobject_cast<QAbstractButton*>(watched);
  if (button == nullptr || !button->hasFocus() || !button->isEnabled() || qobject_cast<QCheckBox*>(button) != nullptr ||
      qobject_cast<QRadioButton*>(button) != nullptr) {
    return nullptr;
  }
  // A dialog's push button presses itself on Enter while it has the focus.
  if (auto* push = qobject_cast<QPushButton*>(button); push != nullptr && (push->autoDefault() || push->isDefault())) {
    return nullptr;
  }
  return button;
}

class Filter final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) {
      return QObject::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!isEnter(key)) {
      return QObject::eventFilter(watched, event);
    }
    QAbstractButton* button = pressedByEnter(watched);
    if (button == nullptr) {
      return QObject::eventFilter(watched, event);
    }
    if (type == QEvent::ShortcutOverride) {
      // The button takes the key before any shortcut of its screen.
      event->accept();
      return true;
    }
    if (key->isAutoRepeat()) {
      return true;
    }
    QKeyEvent space(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(button, &space);
    return true;
  }
};

}  // namespace

void install() {
  static Filter* filter = nullptr;
  if (filter != nullptr || qApp == nullptr) {
    return;
  }
  filter = new Filter(qApp);
  qApp->installEventFilter(filter);
}

void guardDestructive(QMessageBox* box, QPushButton* safe) {
  box->setDefaultButton(safe);
  box->setEscapeButton(safe);
  safe->setFocus(Qt::OtherFocusReason);
}

}  // namespace button_keys
