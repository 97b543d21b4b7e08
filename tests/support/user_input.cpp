/*
 * Sends widgets the events that a user's drag, wheel or keys would cause, and works out or changes
 * which part of a widget is in view. The helpers deliver their events directly, so the handlers
 * have run by the time they return. The exception is chooseInNextMenu, which only starts a timer
 * and does its work later from the event loop.
 */
#include "user_input.h"

#include <memory>

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QTest>
#include <QWheelEvent>
#include <QScrollArea>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>

namespace test_support {

namespace {

// One notch of a mouse wheel, in eighths of a degree.
constexpr int kNotch = 120;

}  // namespace

void dropText(QWidget* target, const QString& text, QPointF at) {
  QMimeData data;
  data.setText(text);
  // The events keep a pointer to the data on this stack frame, so they must be sent at once and
  // not posted.
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
}

void scrollToSee(QWidget* widget) {
  // Goes from the innermost scroll area outwards, so each outer one works with the place the inner
  // one has already scrolled the widget to.
  for (QWidget* up = widget->parentWidget(); up != nullptr && !up->isWindow(); up = up->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(up)) {
      area->ensureWidgetVisible(widget, 0, 0);
    }
  }
}

void rollWheel(QWidget* widget, int notches, QPoint at) {
  QWidget* window = widget->window();
  const QPoint local = at == QPoint(-1, -1) ? widget->rect().center() : at;
  const QPoint inWindow = widget->mapTo(window, local);
  // The window system hands the notch to the topmost widget under the pointer.
  QWidget* under = window->childAt(inWindow);
  if (under == nullptr) {
    under = window;
  }
  // The position must be in the receiver's coordinates, not those of the widget passed in. Two
  // notches towards the user give an angle delta of -240.
  QWheelEvent wheel(under->mapFrom(window, inWindow), window->mapToGlobal(inWindow), QPoint(),
                    QPoint(0, notches * kNotch), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  // Sent as the window system's own: QCoreApplication::sendEvent would mark
  // it as the app's, which Qt neither gives the focus for nor passes on.
  QSpontaneKeyEvent::setSpontaneous(&wheel);
  QApplication::instance()->notify(under, &wheel);
}

bool pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : QApplication::activeWindow();
  if (target == nullptr) {
    return false;
  }
  QTest::keyClick(target, key, modifiers);
  return true;
}

void chooseInNextMenu(const QString& item) {
  constexpr int kPollMs = 10;
  constexpr int kMostPolls = 500;
  auto* poll = new QTimer(QApplication::instance());
  auto polls = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, polls, item] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr || !menu->isVisible()) {
      // Gives up after 500 polls of 10 ms, about five seconds, without choosing anything or
      // reporting it.
      if (++*polls >= kMostPolls) {
        poll->deleteLater();
      }
      return;
    }
    // Stopped before any key is sent: the chosen action may run an event loop of its own, in which
    // the timer would fire again before deleteLater takes effect.
    poll->stop();
    poll->deleteLater();
    const auto chosen = [menu, item] {
      const QAction* active = menu->activeAction();
      return active != nullptr && (active->objectName() == item || active->text() == item);
    };
    // Allows one press more than there are actions, enough to go round the whole menu. The test
    // comes before each press, so an item that is already active is not stepped past.
    for (int i = 0; i <= menu->actions().size() && !chosen(); ++i) {
      QTest::keyClick(menu, Qt::Key_Down);
    }
    // Escape closes a menu without the item, so the event loop it runs can end.
    QTest::keyClick(menu, chosen() ? Qt::Key_Return : Qt::Key_Escape);
  });
  poll->start(kPollMs);
}

QRect shownRect(const QWidget* widget) {
  if (!widget->isVisible()) {
    return {};
  }
  QRect shown = widget->rect();
  for (const QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
    // The ancestor's top left corner as seen from the widget: for a widget 300 wide at x 50 in a
    // parent 200 wide, the parent spans -50 to 149 and 150 columns remain.
    shown &= QRect(widget->mapFrom(up, QPoint(0, 0)), up->size());
    if (up->isWindow()) {
      break;
    }
  }
  return shown;
}

void typeText(QWidget* widget, const QString& text) {
  for (const QChar c : text) {
    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

}  // namespace test_support
