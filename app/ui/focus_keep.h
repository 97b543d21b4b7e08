#pragma once

#include <QString>

class QWidget;

// The keyboard stays with the user. When the control that has it is disabled,
// hidden, removed or made anew (by its own press, a save, a refresh, a late
// answer), Qt hands it on down the window's chain: to a scroll area, the
// window, the title bar, or a line field that selects its whole text and
// scrolls its form to it. The rule takes the keyboard from there to the
// control that now stands in the old one's place (the same control shown
// again, or one made anew under its key, its objectName), else to the nearest
// control around that place in reading order, within the nearest part of the
// screen that is still there; in view and ringed when the user was on the
// keyboard. A holder of no control that a screen parked the keyboard on is
// no place to leave it either: the keyboard goes on from there too, also
// while its control is only disabled as its work runs or is being made anew
// under its key. While the user does not move on, the screen's answer places
// the keyboard again: a control that comes back (enabled once its work is
// over, or made anew later) takes it back where it stands, else the control
// that now stands nearest its place, of the one the rule stood in with and
// those the answer brought; neither scrolls the screen away from where the
// user has it. No screen calls it.
namespace focus_keep {

// Starts the rule for the whole application; once is enough, more does nothing.
void install();

// The key of the control the rule waits to give the keyboard back to while
// `widget` holds it in that one's stead; empty when `widget` stands in for
// none. A screen that keeps the keyboard on its own controls through a
// rebuild keeps that control, not the stand-in, as the one the user chose.
QString standsInFor(const QWidget* widget);

// Gives the keyboard back to `control`, which stands where the control that
// had it stood (that one enabled again, or made anew under its key). The
// place the user has stays, unless the control showed when it went and what
// came since pushed it wholly out of view (the next page above its "더 보기"):
// then it is scrolled to, once the layouts have placed it, as Tab would, when
// it came back ringed. The one way back for every screen that keeps the
// keyboard through a rebuild.
void giveBack(QWidget* control, bool showed);

}  // namespace focus_keep
