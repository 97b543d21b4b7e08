#include "platform/process_setup.h"

namespace platform {

// A Linux process already holds its parent's standard streams.
bool attachParentConsole() { return true; }

bool isDebuggerPresent() { return false; }

void createAndAttachConsole() {}

// No component apartments exist here.
void enterSingleThreadedApartment() {}
void leaveApartment() {}

}  // namespace platform
