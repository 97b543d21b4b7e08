#pragma once

// Moving one file onto another name with write-through, for the filemove helper.
// Free of Qt on purpose: the helper links nothing but the C and C++ run time.

#include "platform/windows_errors.h"

namespace platform {

enum class FileMoveMode {
  // The source takes the destination's name, replacing an existing file unless
  // that file is read-only.
  replace,
  // The source takes the destination's name only where nothing has it yet.
  publish,
};

// The helper exits with these codes on every platform.
namespace file_move_codes = windows_errors;

// Moves `source` to `destination` and returns only once the move is on disk.
// A symbolic link moves as the link. A folder takes only a free name. Never
// copies: another file system fails the move. Once the name has moved, the move
// is reported done. Returns 0 on success, else
// the Windows error code of the failure (never 0, always below 256).
[[nodiscard]] int moveFileWriteThrough(const char* source, const char* destination, FileMoveMode mode);

}  // namespace platform
