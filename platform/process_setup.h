#pragma once

namespace platform {

// Console and apartment set-up of a GUI program. Where the system gives every
// process its parent's standard streams (Linux), attaching succeeds and the rest
// has nothing to do.
[[nodiscard]] bool attachParentConsole();
[[nodiscard]] bool isDebuggerPresent();
void createAndAttachConsole();

void enterSingleThreadedApartment();
void leaveApartment();

}  // namespace platform
