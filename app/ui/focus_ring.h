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
// With Where::inView, the first of them that shows where the screen is
// scrolled to (a screen that keeps its place starts the keyboard there).
enum class Where { anywhere, inView };
[[nodiscard]] QWidget* firstControl(QWidget* holder, Where where = Where::anywhere);

// Scrolls every scroll area that holds `widget` until it stands wholly in
// view (a text field too, not only its caret's line), with room for its
// ring; one already wholly in view stays where the user has it.
void bringIntoViewWhenCut(QWidget* widget);

// Nothing of `widget` shows in one of the scroll areas that hold it.
[[nodiscard]] bool outOfView(const QWidget* widget);

// The user's last input came from the keyboard: a focus the app gives now
// shows its ring.
[[nodiscard]] bool keyboardInUse();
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
// Set on a scroll area that is itself what the user reads (a record's page):
// a Tab stop whose keys page through the text, with its ring, where a press
// that opens another page may leave the keyboard.
inline constexpr char kReadingPane[] = "readingPane";
// Set on a part of the window that takes every key and click while it shows
// (a drawer over its scrim): only its own controls are within the user's reach.
inline constexpr char kHoldsInput[] = "holdsInput";

}  // namespace focus_ring
