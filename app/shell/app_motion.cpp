#include "app/shell/app_motion.h"

namespace app_motion {

namespace {
bool gEnabled = true;
}  // namespace

void setAnimationsEnabled(bool enabled) { gEnabled = enabled; }

// Qt offers no reduced-motion preference of the desktop to read, so the switch
// is the only source.
bool reduced() { return !gEnabled; }

}  // namespace app_motion
