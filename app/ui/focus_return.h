#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

// Gives the focus back to the control that opened a dialog or a sheet once
// that is over, so that a keyboard user goes on from where they were. A
// control that cannot take the focus yet (disabled while the work it started
// runs) takes it as soon as it can, unless the user moved on first (a key or
// a click). A control rebuilt meanwhile is found again by its key (its
// objectName) in its window.
namespace focus_return {

struct Opener {
  QPointer<QWidget> widget;
  QString key;
  QPointer<QWidget> window;
};

// The widget that has the focus now.
[[nodiscard]] Opener remember();

// Gives the focus to the opener now, or once it can take it.
void giveBack(const Opener& opener);

}  // namespace focus_return
