#pragma once

#include <QString>

namespace platform {

// File names of the programs in the runtime folder beside korvid.
[[nodiscard]] QString nodeExecutableName();
[[nodiscard]] QString fileMoveHelperName();

}  // namespace platform
