#include "platform/file_move.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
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

// The last part of `path`, as folderOf() leaves it.
std::string nameOf(const char* path) {
  const std::string text(path);
  const auto slash = text.find_last_of('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// rename() succeeds and does nothing when both names are links to one file, so
// the source name would outlive a move reported as done. The file already has
// the destination name; only the source name is left to drop, and only while
// it is still a second name of that very file, not the destination's own entry
// reached by another spelling.
// Whether two names of one file are one entry of one folder, spelled two ways.
// Returns 0 with the answer in `same`, else the errno of the failed look.
int sameEntry(const char* source, const char* destination, bool& same) {
  struct stat sourceFolder {};
  struct stat destinationFolder {};
  if (::stat(folderOf(source).c_str(), &sourceFolder) < 0 ||
      ::stat(folderOf(destination).c_str(), &destinationFolder) < 0) {
    return errno;
  }
  same = sameFile(sourceFolder, destinationFolder) && nameOf(source) == nameOf(destination);
  return 0;
}

int dropSourceLink(const char* source, const char* destination) {
  struct stat left {};
  if (::lstat(source, &left) < 0) {
    return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
  }
  struct stat right {};
  if (::lstat(destination, &right) < 0) {
    return errno;
  }
  if (!sameFile(left, right)) {
    return 0;
  }
  bool same = false;
  if (const int error = sameEntry(source, destination, same)) {
    return error;
  }
  if (same) {
    return 0;
  }
  return retried([&] { return ::unlink(source); }) < 0 ? errno : 0;
}

int rename(const char* source, const char* destination, FileMoveMode mode) {
  if (mode == FileMoveMode::replace) {
    if (retried([&] { return ::rename(source, destination); }) < 0) {
      return errno;
    }
    return dropSourceLink(source, destination);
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

// Windows tells a missing file (2) from a missing folder on the way to it (3);
// Linux says ENOENT for both.
int windowsErrorOfMove(int error, const char* source) {
  if (error == ENOENT) {
    struct stat info {};
    // The source is there: what is missing lies on the destination's way.
    if (::lstat(source, &info) == 0) {
      return file_move_codes::kPathNotFound;
    }
    if (::stat(folderOf(source).c_str(), &info) < 0 && (errno == ENOENT || errno == ENOTDIR)) {
      return file_move_codes::kPathNotFound;
    }
  }
  return windowsErrorForErrno(error);
}

// The content of what the source names, on disk before the name moves. A
// symbolic link moves as the link itself, which holds no content of its own to
// flush, whether or not its target exists.
int flushSource(const char* source) {
  struct stat info {};
  if (::lstat(source, &info) == 0 && S_ISLNK(info.st_mode)) {
    return 0;
  }
  return fsyncPath(source, O_RDONLY);
}

// Windows never replaces a file that has the read-only attribute, whoever asks;
// here that is a file without its owner's write permission. A rename would
// replace it, so it is refused before. The source's own entry is no file to
// replace: moving a file onto its own name does nothing.
bool replacesReadOnlyFile(const char* source, const char* destination) {
  struct stat info {};
  if (::lstat(destination, &info) < 0 || !S_ISREG(info.st_mode) || (info.st_mode & S_IWUSR) != 0) {
    return false;
  }
  bool same = false;
  return sameEntry(source, destination, same) != 0 || !same;
}

}  // namespace

int moveFileWriteThrough(const char* source, const char* destination, FileMoveMode mode) {
  // The content first, so that the new name never points at unwritten data.
  if (const int error = flushSource(source)) {
    return windowsErrorOfMove(error, source);
  }
  if (mode == FileMoveMode::replace && replacesReadOnlyFile(source, destination)) {
    return file_move_codes::kAccessDenied;
  }
  if (const int error = rename(source, destination, mode)) {
    return windowsErrorOfMove(error, source);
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
