#pragma once

// Moving one file onto another name with write-through, for the filemove helper.
// Free of Qt on purpose: the helper links nothing but the C and C++ run time.

namespace platform {

enum class FileMoveMode {
  // The source takes the destination's name, replacing an existing file.
  replace,
  // The source takes the destination's name only where nothing has it yet.
  publish,
};

// Windows error codes that a failed move reports, so that the helper exits with
// the same codes on every platform.
namespace file_move_codes {
inline constexpr int kSuccess = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kAccessDenied = 5;
inline constexpr int kNotSameDevice = 17;
inline constexpr int kWriteProtect = 19;
inline constexpr int kInvalidParameter = 87;
inline constexpr int kDiskFull = 112;
inline constexpr int kAlreadyExists = 183;
inline constexpr int kFilenameTooLong = 206;
// Any failure without a closer code.
inline constexpr int kGeneric = 1;
}  // namespace file_move_codes

// Moves `source` to `destination` and returns only once the move is on disk.
// Never copies: another file system fails the move. Returns 0 on success, else
// the Windows error code of the failure (never 0, always below 256).
[[nodiscard]] int moveFileWriteThrough(const char* source, const char* destination,
                                       FileMoveMode mode);

// The Windows error code that stands for an errno value of a failed move.
[[nodiscard]] int fileMoveCodeForErrno(int error);

}  // namespace platform
