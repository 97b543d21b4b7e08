#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>
#include <Qt>

class QWidget;

namespace test_support {

// Turns the mouse wheel `notches` steps over `widget` (at `at` inside it, its
// middle by default) as the window system delivers a user's wheel: to the
// widget under the pointer, which Qt gives the focus when its policy takes
// the focus from the wheel, and from which Qt passes a notch that no widget
// takes on to the widgets under it. Positive notches roll away from the user
// (up), negative ones towards the user (down).
void rollWheel(QWidget* widget, int notches, QPoint at = QPoint(-1, -1));

// Presses and releases a key as the keyboard does: at the focused widget, or
// at the active window when nothing has the focus. False when no window is
// active, so the key went nowhere.
bool pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Chooses an item of the next popup menu that opens as the keyboard does:
// Down until the item whose object name or text is `item` is active, then
// Enter. A menu runs its own event loop from the key that opens it, so call
// this first: it waits in the event loop for the menu to show.
void chooseInNextMenu(const QString& item);

// The part of `widget` its window shows, in the widget's own coordinates:
// its rectangle cut by every parent's, and empty when it is hidden. What is
// drawn over it is not counted (QWidget::visibleRegion would take away its
// own opaque children too: a scroll area's whole content).
[[nodiscard]] QRect shownRect(const QWidget* widget);

// Scrolls every scroll area holding `widget` until it shows whole, as a user
// scrolls to a control before clicking it.
void scrollToSee(QWidget* widget);

// Drops `text` on `target` at `at`, as text dragged there from another
// program: the drag enters, then drops.
void dropText(QWidget* target, const QString& text, QPointF at);

// Types `text` into `widget` one character at a time, each as a key event
// that carries it (any script: QTest's own typing takes only ASCII).
void typeText(QWidget* widget, const QString& text);

}  // namespace test_support
