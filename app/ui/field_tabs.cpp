#include "app/ui/field_tabs.h"
#include "app/ui/app_filter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace field_tabs {

namespace {

constexpr char kIndents[] = "tabIndents";

// Moves the focus on from `field` as Tab moves it from any control: through
// its parents, so that a scrolling form brings the next control into view.
template <class Field>
void leaveField(Field* field, bool forward) {
  field->setTabChangesFocus(true);
  QKeyEvent tab(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                forward ? Qt::NoModifier : Qt::ShiftModifier);
  QCoreApplication::sendEvent(field, &tab);
  field->setTabChangesFocus(false);
}

// Handles a Tab key that reaches `field`; false when the field keeps it.
template <class Field>
bool handled(Field* field, const QKeyEvent* key) {
  if (field->isReadOnly() || field->tabChangesFocus()) {
    // Qt moves the focus on by itself.
    return false;
  }
  const bool control = key->modifiers().testFlag(Qt::ControlModifier);
  if (field->property(kIndents).toBool() && !control) {
    return false;
  }
  leaveField(field, key->key() == Qt::Key_Tab && !key->modifiers().testFlag(Qt::ShiftModifier));
  return true;
}

class Filter final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) {
      return QObject::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) || key->modifiers().testFlag(Qt::AltModifier)) {
      return QObject::eventFilter(watched, event);
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(watched)) {
      return handled(plain, key);
    }
    if (auto* rich = qobject_cast<QTextEdit*>(watched)) {
      return handled(rich, key);
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void install() { app_filter::installOnce<Filter>(); }

void keepTabForIndenting(QWidget* field) { field->setProperty(kIndents, true); }

void leave(QWidget* field, bool forward) {
  if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) {
    leaveField(plain, forward);
  } else if (auto* rich = qobject_cast<QTextEdit*>(field)) {
    leaveField(rich, forward);
  }
}

}  // namespace field_tabs
