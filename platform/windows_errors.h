#pragma once

// Windows error codes that our Linux calls report in place of errno, so that
// callers (the filemove helper's exit status, the folder-sync failure details)
// read failures the same way on every platform. Free of Qt on purpose: the
// filemove helper links nothing but the C and C++ run time.

namespace platform {

namespace windows_errors {
inline constexpr int kSuccess = 0;
// Any failure without a closer code.
inline constexpr int kGeneric = 1;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kNotEnoughMemory = 8;
inline constexpr int kNotSameDevice = 17;
inline constexpr int kWriteProtect = 19;
inline constexpr int kSharingViolation = 32;
inline constexpr int kLockViolation = 33;
inline constexpr int kFileExists = 80;
inline constexpr int kInvalidParameter = 87;
inline constexpr int kDiskFull = 112;
inline constexpr int kProcNotFound = 127;
inline constexpr int kDirNotEmpty = 145;
inline constexpr int kAlreadyExists = 183;
inline constexpr int kFilenameTooLong = 206;
inline constexpr int kDirectory = 267;
}  // namespace windows_errors

// The Windows error code that stands for an errno value; never above 255, so
// that it also fits a process exit status.
[[nodiscard]] int windowsErrorForErrno(int error);

}  // namespace platform
