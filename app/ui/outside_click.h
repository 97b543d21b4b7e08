#pragma once

class QDialog;

// A modal dialog that a click outside it dismisses, as Escape does: the click
// lands on a window the dialog blocks (the window under it, or a dialog it
// was opened over) and the dialog's reject() runs, so a dialog that refuses
// dismissal while it holds unsaved work answers the click as it answers
// Escape. Only the topmost modal dialog is dismissed, and only when it was
// let; the click itself reaches nothing under it. Qt drops a press on a
// blocked window before any event filter sees it, so the rule reads the
// window system's own press.
namespace outside_click {

// The dialog property the rule reads: true for a dialog that a click outside
// it dismisses.
inline constexpr char kProperty[] = "dismissedByOutsideClick";

// Lets a click outside `dialog` dismiss it.
void letDismiss(QDialog* dialog);

// Starts the rule for the whole application; once is enough, more does nothing.
void install();

}  // namespace outside_click
