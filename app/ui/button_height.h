#pragma once

class QAbstractButton;

// The theme's style sheet gives every button its least height whenever it is
// polished, over any least height set before, and a layout lets a button
// shrink to that height even when its text or its face (a layout of labels
// inside it) needs more. A button kept here takes the height of what it holds
// as its least height after every polish, style, font or content change, so a
// short window squeezes the rest around it, never its lines.
namespace button_height {

// Keeps the button's least height at what its text and its face need. A button
// with a face may also grow taller than its own size hint when its face wraps.
void fitContent(QAbstractButton* button);

}  // namespace button_height
