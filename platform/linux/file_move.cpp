#include "platform/file_move.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// Retries a call that a signal interrupted.
template <typename Call>
int retried(Call call) {
  int result = 0;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

int fsyncPath(const char* path, int flags) {
  const int fd = retried([&] { return ::open(path, flags | O_CLOEXEC); });
  if (fd < 0) {
    return errno;
  }
  const int synced = retried([&] { return ::fsync(fd); });
  const int error = synced < 0 ? errno : 0;
  ::close(fd);
  return error;
}

// The folder that holds `path`, as a path that open() accepts.
std::string folderOf(const char* path) {
  const std::string text(path);
  const auto slash = text.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  if (slash == 0) {
    return "/";
  }
  return text.substr(0, slash);
}

// Links the source under the new name, which fails when the name is taken, then
// drops the old name: the fallback where the file system cannot rename without
// replacing.
int publishByLink(const char* source, const char* destination) {
  if (retried([&] { return ::link(source, destination); }) < 0) {
    return errno;
  }
  if (retried([&] { return ::unlink(source); }) < 0) {
    const int error = errno;
    ::unlink(destination);
    return error;
  }
  return 0;
}

int rename(const char* source, const char* destination, FileMoveMode mode) {
  if (mode == FileMoveMode::replace) {
    return retried([&] { return ::rename(source, destination); }) < 0 ? errno : 0;
  }
  if (retried([&] { return ::renameat2(AT_FDCWD, source, AT_FDCWD, destination, RENAME_NOREPLACE); }) == 0) {
    return 0;
  }
  const int error = errno;
  if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
    return publishByLink(source, destination);
  }
  return error;
}

}  // namespace

int moveFileWriteThrough(const char* source, const char* destination, FileMoveMode mode) {
  // The content first, so that the new name never points at unwritten data.
  if (const int error = fsyncPath(source, O_RDONLY)) {
    return windowsErrorForErrno(error);
  }
  if (const int error = rename(source, destination, mode)) {
    return windowsErrorForErrno(error);
  }
  // Then the folders, so that the move itself survives a power cut.
  const std::string destinationFolder = folderOf(destination);
  if (const int error = fsyncPath(destinationFolder.c_str(), O_RDONLY | O_DIRECTORY)) {
    return windowsErrorForErrno(error);
  }
  const std::string sourceFolder = folderOf(source);
  if (sourceFolder != destinationFolder) {
    if (const int error = fsyncPath(sourceFolder.c_str(), O_RDONLY | O_DIRECTORY)) {
      return windowsErrorForErrno(error);
    }
  }
  return file_move_codes::kSuccess;
}

}  // namespace platform
