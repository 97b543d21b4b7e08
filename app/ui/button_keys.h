#pragma once

class QAbstractButton;
class QMessageBox;
class QPushButton;

// Desktop users press a focused button with Enter as well as Space. Qt's push
// buttons take Enter only inside a dialog, and tool buttons, check boxes,
// drop-downs and the kit's own buttons never: a dialog's default button takes
// it instead, which would save or close the dialog under a control the user
// meant to press. The filter installed here hands Enter to every focused
// button, check box and drop-down as the Space key it stands for: a check box
// toggles, a drop-down opens its list.
//
// The arrow keys (and Page Up, Page Down, Home, End) on a closed drop-down
// open its list and choose nothing: Qt's own choose the item they step to,
// and a choice may drop what the user picked beside it. In the open list they
// move through the items; Enter or a click chooses, Escape leaves it as it
// was.
//
// In a group of choices (radio buttons, buttons that exclude each other) the
// arrow keys move the focus from choice to choice and choose nothing: Qt's
// own arrows click the choice they reach, also with Shift, Ctrl or Alt held,
// and a click may send a request or close its dialog. Held with a modifier
// they do nothing. Space or Enter chooses.
namespace button_keys {

// Starts the filter for the whole application; once is enough, more does nothing.
void install();

// Whether `button` is one choice of a group: checkable, and excluding the
// others of its button group or of its parent.
[[nodiscard]] bool isChoice(const QAbstractButton* button);

// A question about a destructive or irreversible step: Enter presses `safe`
// (its cancel) unless the user moved the focus to another button, which Enter
// then presses. `safe` takes the focus when the dialog opens.
void guardDestructive(QMessageBox* box, QPushButton* safe);

}  // namespace button_keys
