#pragma once

#include <QList>
#include <QRect>

class QScrollArea;
class QWidget;

// Tab visits the controls of a window as the eye reads them: top to bottom,
// and left to right within a row, as they stand now. Qt puts a widget into
// its window's Tab chain where it was made, so a control made after the rest
// of its screen (a chip, an empty list's button, a step's buttons) would be
// reached last. The rule puts each window's chain in reading order once its
// layouts have run after a change; no screen calls it. Places are read level
// by level (a column before the one right of it, whatever their controls'
// heights), and inside a scroll area by the place in its content, not in
// its viewport.
namespace reading_order {

// Starts the rule for the whole application; once is enough, more does nothing.
void install();

// The Tab stops shown inside `within`, in reading order.
[[nodiscard]] QList<QWidget*> stops(QWidget* within);

// Whether `a` stands before `b` in reading order, both in one parent's
// coordinates: above it, or on its row and left of it.
[[nodiscard]] bool readsBefore(const QRect& a, const QRect& b);

// Puts the Tab chain of `window` in reading order now.
void apply(QWidget* window);

// A scroll area is a stop for Tab only while it has more than it shows, for
// the keys to scroll it; one that shows all it holds is none, its controls
// are. The rule makes every scroll area so when it is first shown, unless
// its screen chose before (no stop at all, or a reading pane that the user
// reads by keys); this makes `area` so at once.
void stopWhileScrolling(QScrollArea* area);

}  // namespace reading_order
