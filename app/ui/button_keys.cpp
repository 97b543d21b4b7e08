#include "app/ui/button_keys.h"
#include "app/ui/app_filter.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace button_keys {

namespace {

bool isEnter(const QKeyEvent* key) {
  return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
         (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// A focused, enabled drop-down the user does not type into, its list closed.
QComboBox* closedDropDown(QObject* watched) {
  auto* box = qobject_cast<QComboBox*>(watched);
  if (box == nullptr || !box->hasFocus() || !box->isEnabled() || box->isEditable() || box->view()->isVisible()) {
    return nullptr;
  }
  return box;
}

// Whether the key steps through a list: Qt's closed drop-down chooses the
// item it steps to.
bool stepsThroughList(const QKeyEvent* key) {
  if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
    return false;
  }
  switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      return true;
    default:
      return false;
  }
}

// The control that Enter presses like Space: a focused, enabled button, check
// box or drop-down that Qt leaves Enter alone for (and gives to the dialog's
// default button instead).
QWidget* pressedByEnter(QObject* watched) {
  if (QComboBox* box = closedDropDown(watched)) {
    return box;
  }
  auto* button = qobject_cast<QAbstractButton*>(watched);
  if (button == nullptr || !button->hasFocus() || !button->isEnabled()) {
    return nullptr;
  }
  // A dialog's push button presses itself on Enter while it has the focus.
  if (auto* push = qobject_cast<QPushButton*>(button); push != nullptr && (push->autoDefault() || push->isDefault())) {
    return nullptr;
  }
  return button;
}

bool isArrow(const QKeyEvent* key) {
  switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
      return true;
    default:
      return false;
  }
}

// The arrow key's step through a group of choices: -1 back, +1 on, 0 none.
int arrowStep(const QKeyEvent* key) {
  if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
    return 0;
  }
  switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
      return -1;
    case Qt::Key_Down:
    case Qt::Key_Right:
      return 1;
    default:
      return 0;
  }
}

// The choices of the group `choice` belongs to that the keyboard can reach,
// in reading order.
QList<QAbstractButton*> reachableChoices(QAbstractButton* choice) {
  QList<QAbstractButton*> all;
  if (choice->group() != nullptr) {
    all = choice->group()->buttons();
  } else if (QWidget* parent = choice->parentWidget()) {
    for (QAbstractButton* sibling : parent->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
      if (sibling->group() == nullptr && sibling->autoExclusive() && sibling->isCheckable()) {
        all.append(sibling);
      }
    }
  }
  // Qt keeps one choice of a group a Tab stop and takes the others out of the
  // Tab order: any that can take the focus at all is reached.
  all.erase(std::remove_if(all.begin(), all.end(),
                           [](const QAbstractButton* button) {
                             return !button->isVisible() || !button->isEnabled() ||
                                    button->focusPolicy() == Qt::NoFocus;
                           }),
            all.end());
  QWidget* window = choice->window();
  std::stable_sort(all.begin(), all.end(), [window](const QAbstractButton* a, const QAbstractButton* b) {
    const QPoint at = a->mapTo(window, QPoint(0, 0));
    const QPoint bt = b->mapTo(window, QPoint(0, 0));
    return at.y() != bt.y() ? at.y() < bt.y() : at.x() < bt.x();
  });
  return all;
}

// Moves the focus from `choice` to the next or previous choice of its group,
// choosing nothing; at either end it stays.
void stepThroughChoices(QAbstractButton* choice, int step) {
  const QList<QAbstractButton*> choices = reachableChoices(choice);
  const qsizetype at = choices.indexOf(choice);
  const qsizetype to = at + step;
  if (at < 0 || to < 0 || to >= choices.size()) {
    return;
  }
  choices[to]->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
}

class Filter final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
      if (QComboBox* box = closedDropDown(watched);
          box != nullptr && stepsThroughList(static_cast<QKeyEvent*>(event))) {
        // The list opens on the item chosen; its own keys move through it
        // and Enter or a click chooses.
        if (type == QEvent::KeyPress) {
          box->showPopup();
        }
        return true;
      }
      // Qt's own arrows click the choice they reach whatever modifier is
      // held with them: held with one, an arrow does nothing here.
      auto* choice = qobject_cast<QAbstractButton*>(watched);
      if (const auto* key = static_cast<QKeyEvent*>(event);
          choice != nullptr && choice->hasFocus() && isChoice(choice) && isArrow(key)) {
        if (const int step = arrowStep(key); step != 0 && type == QEvent::KeyPress) {
          stepThroughChoices(choice, step);
        }
        return true;
      }
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) {
      return QObject::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!isEnter(key)) {
      return QObject::eventFilter(watched, event);
    }
    QWidget* button = pressedByEnter(watched);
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

void install() { app_filter::installOnce<Filter>(); }

bool isChoice(const QAbstractButton* button) {
  return button->isCheckable() && (button->autoExclusive() || button->group() != nullptr);
}

void guardDestructive(QMessageBox* box, QPushButton* safe) {
  box->setDefaultButton(safe);
  box->setEscapeButton(safe);
  safe->setFocus(Qt::OtherFocusReason);
}

}  // namespace button_keys
