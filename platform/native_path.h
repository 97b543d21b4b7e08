#pragma once

#include <QString>

namespace platform {

// Whether a path is absolute in the platform's own form, needing no current
// folder to resolve (on Windows a drive letter with a separator, or a UNC path;
// elsewhere a leading "/").
[[nodiscard]] bool isAbsoluteNativePath(const QString& path);

}  // namespace platform
