// filemove COMMAND SOURCE DESTINATION
//
// Moves SOURCE onto DESTINATION with write-through. COMMAND "replace" replaces
// an existing destination file; "publish" moves only where nothing has the name
// yet. Prints nothing. Exit code 0 on success, 87 on wrong arguments (nothing is
// moved), otherwise the Windows error code of the failed move, which callers
// read the same way on every platform.
#include <cstring>

#include "platform/file_move.h"

int main(int argc, char** argv) {
  namespace codes = platform::file_move_codes;
  if (argc != 4) {
    return codes::kInvalidParameter;
  }
  platform::FileMoveMode mode;
  if (std::strcmp(argv[1], "replace") == 0) {
    mode = platform::FileMoveMode::replace;
  } else if (std::strcmp(argv[1], "publish") == 0) {
    mode = platform::FileMoveMode::publish;
  } else {
    return codes::kInvalidParameter;
  }
  const int code = platform::moveFileWriteThrough(argv[2], argv[3], mode);
  // A failure must never read as success, whatever the platform reported.
  if (code != codes::kSuccess && (code <= 0 || code > 255)) {
    return codes::kGeneric;
  }
  return code;
}
