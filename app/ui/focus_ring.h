#pragma once

class QWidget;

// Desktop users expect the focus highlight to follow the keyboard: a control
// that took the focus from a click or because a screen opened shows no ring;
// one reached with Tab does, and so does one the app sends the keyboard on to
// from a control that showed it (the field a pressed button points to). The
// tracker marks the focused widget with the property the theme's style sheet
// selects ("focusRing"), and custom-painted widgets ask showsFocusRing(). A
// control with neither gets a ring drawn inside its edge. A control that Tab
// or Shift+Tab reaches is scrolled into view in every scroll area that holds
// it, also when the keyboard comes into the area from outside it.
namespace focus_ring {

// Starts tracking for the whole application; once is enough, more does nothing.
void install();

// Gives `widget` the focus as the keyboard's own move: it shows the ring when
// the user's last input came from the keyboard (the focus going back to the
// control that opened a dialog).
void giveFocus(QWidget* widget);

// The first control inside `holder` that Tab reaches now (shown, enabled,
// taking the focus by Tab, and a control to assistive technology: never a
// scroll area or a plain panel that only holds controls), or null.
[[nodiscard]] QWidget* firstControl(QWidget* holder);

// Scrolls every scroll area that holds `widget` until it stands wholly in
// view (a text field too, not only its caret's line), with room for its
// ring; one already wholly in view stays where the user has it.
void bringIntoViewWhenCut(QWidget* widget);

// The widget has the focus and got it from the keyboard.
[[nodiscard]] bool showsFocusRing(const QWidget* widget);

inline constexpr char kProperty[] = "focusRing";
// Set on a control that its own press may disable for good ("+" at the
// largest size), naming the key (objectName) of the control beside it that
// takes the focus in its place when the screen is made anew.
inline constexpr char kFallback[] = "focusFallback";
// Set on a widget that paints its own focus look (asking showsFocusRing()),
// so that no ring is drawn over it.
inline constexpr char kPaintsOwn[] = "focusRingPaintsOwn";

}  // namespace focus_ring
