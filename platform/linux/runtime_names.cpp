/*
 * Gives the bare names, without an extension, of two executables.
 */
#include "platform/runtime_names.h"

namespace platform {

QString nodeExecutableName() { return QStringLiteral("node"); }

QString fileMoveHelperName() { return QStringLiteral("filemove"); }

}  // namespace platform
