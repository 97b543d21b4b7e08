#pragma once

class QAbstractButton;
class QMessageBox;
class QPushButton;

// Desktop users press a focused button with Enter as well as Space. Qt's push
// buttons take Enter only inside a dialog, and tool buttons and the kit's own
// buttons never: the filter installed here hands Enter to every focused
// button (check boxes keep Space alone) as the Space key it stands for.
//
// In a group of choices (radio buttons, buttons that exclude each other) the
// arrow keys move the focus from choice to choice and choose nothing: Qt's
// own arrows click the choice they reach, and a click may send a request or
// close its dialog. Space or Enter chooses.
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
