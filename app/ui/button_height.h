#pragma once

class QAbstractButton;

// Push buttons are at least the theme's button height (44 px); one given a
// greater least height of its own keeps it. The theme's style sheet gives
// push buttons no least height and no type of its own: a style sheet's would
// replace the button's own whenever the button is polished, as it takes or
// loses the keyboard's ring or the theme changes.
namespace button_height {

// Starts the rule for the whole application; once is enough, more does
// nothing. Push buttons made before it follow it too.
void install();

// A layout lets a button shrink to its least height even when its text or its
// face (a layout of labels inside it) needs more. A button kept here takes the
// height of what it holds as its least height after every polish, style, font
// or content change, so a short window squeezes the rest around it, never its
// lines.
//
// Keeps the button's least height at what its text and its face need. A button
// with a face may also grow taller than its own size hint when its face wraps.
void fitContent(QAbstractButton* button);

}  // namespace button_height
