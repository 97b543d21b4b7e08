/*
 * Maps errno values to Windows error codes with one switch, in which several values may share a
 * code. Only 0 is listed as success, and a value not listed becomes kGeneric.
 */
#include "platform/windows_errors.h"

#include <cerrno>

namespace platform {

int windowsErrorForErrno(int error) {
  namespace codes = windows_errors;
  switch (error) {
    case 0:
      return codes::kSuccess;
    // Linux also reports ENOENT for a missing folder earlier in a path, so that gives the same
    // code.
    case ENOENT:
      return codes::kFileNotFound;
    case ENOTDIR:
      return codes::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return codes::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
      return codes::kAccessDenied;
    case EBADF:
      return codes::kInvalidHandle;
    case ENOMEM:
      return codes::kNotEnoughMemory;
    case EXDEV:
      return codes::kNotSameDevice;
    case EROFS:
      return codes::kWriteProtect;
    // Someone else holds the file or folder: what a sharing violation means.
    case EBUSY:
    case ETXTBSY:
      return codes::kSharingViolation;
    // A lock taken without waiting was held elsewhere.
    case EWOULDBLOCK:
      // On Linux EAGAIN is the same number, so it is covered here and a case of its own would not
      // compile.
      return codes::kLockViolation;
    case EINVAL:
      return codes::kInvalidParameter;
    case ENOSPC:
    case EDQUOT:
      return codes::kDiskFull;
    case ENOTEMPTY:
      return codes::kDirNotEmpty;
    case EEXIST:
      return codes::kAlreadyExists;
    case ENAMETOOLONG:
      return codes::kFilenameTooLong;
    default:
      // ELOOP would end here, but openFileAt turns it into an unsafe result first.
      return codes::kGeneric;
  }
}

}  // namespace platform
