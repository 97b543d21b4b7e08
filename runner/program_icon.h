#pragma once

#include <QIcon>

namespace runner {

// The program's icon, drawn in code at the sizes window systems ask for: four
// tiles of a tessellation on a light plate, one of them in the accent colour,
// as the app's own mark draws them.
[[nodiscard]] QIcon programIcon();

}  // namespace runner
