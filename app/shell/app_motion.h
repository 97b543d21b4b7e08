#pragma once

// The one switch for the app's animations. Tests turn them off here; every
// animated widget asks before it animates and otherwise jumps to the end.
namespace app_motion {

void setAnimationsEnabled(bool enabled);
// True when movement should be skipped: animations are switched off.
[[nodiscard]] bool reduced();

}  // namespace app_motion
