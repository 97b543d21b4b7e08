/*
 * Tests for a leading slash only, so an empty path is not absolute.
 */
#include "platform/native_path.h"

namespace platform {

bool isAbsoluteNativePath(const QString& path) { return path.startsWith(QLatin1Char('/')); }

}  // namespace platform
