#pragma once

class QWidget;

// A value changes only by the user's own act: the wheel over a drop-down,
// spin box, slider or calendar that does not have the keyboard's focus leaves
// its value alone and scrolls the form, sheet or page under it instead. Only a
// control the user clicked or tabbed into takes the wheel, and the wheel never
// gives a control the focus (Qt's own drop-downs and spin boxes take it from
// the wheel by default, and would then take the notch too).
namespace wheel_focus {

// Starts the rule for the whole application; once is enough, more does nothing.
void install();

// Whether the wheel over `widget` would change a value: a drop-down, spin box,
// slider (a scroll bar excepted) or calendar, or a part of one.
[[nodiscard]] bool changesValue(const QWidget* widget);

}  // namespace wheel_focus
