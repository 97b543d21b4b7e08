#pragma once

class QAbstractAnimation;
class QScrollBar;

// The one switch for the app's animations. Tests turn them off here; every
// animated widget asks before it animates and otherwise jumps to the end.
namespace app_motion {

void setAnimationsEnabled(bool enabled);
// True when movement should be skipped: animations are switched off.
[[nodiscard]] bool reduced();

// Scrolls the bar to `value`, clamped to its range, over `durationMs` on an
// ease-out curve, or at once when movement is reduced. A newer scroll of the
// same bar replaces one still running. Returns the running animation (it
// deletes itself when it stops), or none when the bar jumped.
QAbstractAnimation* scrollTo(QScrollBar* bar, int value, int durationMs);

}  // namespace app_motion
