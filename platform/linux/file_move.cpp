#include "platform/file_move.h"

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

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

// A descriptor closed with its owner.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Opens `path` to flush it, never waiting on it: a named pipe or a device put
// there a moment ago would hold a plain open until another process came along.
// Returns 0, or the errno of the failed open.
int openToFlush(const char* path, int flags, Descriptor& out) {
  const int fd = retried([&] { return ::open(path, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); });
  if (fd < 0) {
    return errno;
  }
  out = Descriptor(fd);
  return 0;
}

int fsyncOf(const Descriptor& descriptor) {
  return retried([&] { return ::fsync(descriptor.get()); }) < 0 ? errno : 0;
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

// A folder never takes a name that something already has, whatever the
// command: Windows replaces files only. rename() would put it in place of an
// empty folder, so a folder moves without replacing, as one call where the file
// system can.
int renameFolder(const char* source, const char* destination) {
  if (retried([&] { return ::renameat2(AT_FDCWD, source, AT_FDCWD, destination, RENAME_NOREPLACE); }) == 0) {
    return 0;
  }
  const int error = errno;
  if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) {
    return error;
  }
  // Where the file system cannot, the name is looked at first. EINVAL also
  // answers a folder moved into itself, which rename() refuses alike.
  struct stat info {};
  if (::lstat(destination, &info) == 0) {
    return EEXIST;
  }
  return retried([&] { return ::rename(source, destination); }) < 0 ? errno : 0;
}

int rename(const char* source, const char* destination, FileMoveMode mode, bool folder) {
  if (folder) {
    // Refused as Windows refuses to replace anything with a folder.
    const int error = renameFolder(source, destination);
    return mode == FileMoveMode::replace && error == EEXIST ? EACCES : error;
  }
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

// What is left to do once the names have been looked at.
enum class Move { rename, dropSourceName, nothing };

// What "replace" does with what the destination names. Windows never replaces
// a file that has the read-only attribute, whoever asks; here that is a file
// without its owner's write permission, refused with EACCES. rename() succeeds
// and does nothing when both names are links to one file, so the source name
// would outlive a move reported as done: the file already has the destination
// name and only the source name is left to drop, unless both are one entry
// spelled two ways, where there is nothing to do at all.
//
// The kernel has no rename that refuses a read-only file, so a file made
// read-only between this look and the rename is replaced all the same.
int planReplace(const char* source, const char* destination, const struct stat& sourceInfo, Move& move) {
  struct stat info {};
  if (::lstat(destination, &info) < 0) {
    return 0;
  }
  const bool readOnlyFile = S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0;
  if (!readOnlyFile && !sameFile(info, sourceInfo)) {
    return 0;
  }
  bool same = false;
  if (const int error = sameEntry(source, destination, same)) {
    return readOnlyFile ? EACCES : error;
  }
  if (same) {
    move = Move::nothing;
  } else if (readOnlyFile) {
    return EACCES;
  } else if (!S_ISDIR(sourceInfo.st_mode)) {
    move = Move::dropSourceName;
  }
  return 0;
}

// Opens a folder to flush it. One that cannot be read (search and write are
// all a move needs) is left unopened and flushed with its whole file system.
int openFolder(const std::string& path, Descriptor& out, bool& wholeFileSystem) {
  const int error = openToFlush(path.c_str(), O_RDONLY | O_DIRECTORY, out);
  if (error == EACCES) {
    wholeFileSystem = true;
    return 0;
  }
  return error;
}

// Opens the content of what the source names to flush it: a file or a folder.
// A link, a named pipe, a socket or a device has nothing on disk but its entry,
// which moves with its folder. A file its owner may only write is opened for
// writing, which changes nothing in it; one that cannot be opened at all, or
// that is no longer what was looked at, is flushed with its whole file system.
int openContent(const char* source, const struct stat& info, Descriptor& out, bool& wholeFileSystem) {
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    return 0;
  }
  int error = openToFlush(source, O_RDONLY | O_NOFOLLOW, out);
  if (error == EACCES && S_ISREG(info.st_mode)) {
    error = openToFlush(source, O_WRONLY | O_NOFOLLOW, out);
  }
  if (error == ENOENT || error == ENOTDIR) {
    return error;
  }
  struct stat opened {};
  if (error != 0 || ::fstat(out.get(), &opened) < 0 || !sameFile(opened, info)) {
    out = Descriptor();
    wholeFileSystem = true;
  }
  return 0;
}

// Flushes the file system one of the descriptors lies on, or every file system
// when none is open.
int flushFileSystem(std::initializer_list<const Descriptor*> held) {
  for (const Descriptor* descriptor : held) {
    if (descriptor->valid()) {
      return retried([&] { return ::syncfs(descriptor->get()); }) < 0 ? errno : 0;
    }
  }
  ::sync();
  return 0;
}

}  // namespace

int moveFileWriteThrough(const char* source, const char* destination, FileMoveMode mode) {
  struct stat sourceInfo {};
  if (::lstat(source, &sourceInfo) < 0) {
    return windowsErrorOfMove(errno, source);
  }
  // Everything the move flushes is opened before anything moves, so that
  // nothing can fail once the name has moved.
  bool wholeFileSystem = false;
  const std::string destinationFolderPath = folderOf(destination);
  Descriptor destinationFolder;
  if (const int error = openFolder(destinationFolderPath, destinationFolder, wholeFileSystem)) {
    return windowsErrorOfMove(error, source);
  }
  const std::string sourceFolderPath = folderOf(source);
  Descriptor sourceFolder;
  if (sourceFolderPath != destinationFolderPath) {
    if (const int error = openFolder(sourceFolderPath, sourceFolder, wholeFileSystem)) {
      return windowsErrorOfMove(error, source);
    }
  }
  bool contentUnopened = false;
  Descriptor content;
  if (const int error = openContent(source, sourceInfo, content, contentUnopened)) {
    return windowsErrorOfMove(error, source);
  }

  // The content first, so that the new name never points at unwritten data.
  const int flushed = content.valid()   ? fsyncOf(content)
                      : contentUnopened ? flushFileSystem({&sourceFolder, &destinationFolder})
                                        : 0;
  if (flushed != 0) {
    return windowsErrorOfMove(flushed, source);
  }

  Move move = Move::rename;
  if (mode == FileMoveMode::replace) {
    if (const int error = planReplace(source, destination, sourceInfo, move)) {
      return windowsErrorOfMove(error, source);
    }
  }
  int error = 0;
  if (move == Move::rename) {
    error = rename(source, destination, mode, S_ISDIR(sourceInfo.st_mode));
  } else if (move == Move::dropSourceName) {
    error = retried([&] { return ::unlink(source); }) < 0 ? errno : 0;
  }
  if (error != 0) {
    return windowsErrorOfMove(error, source);
  }

  // The name has moved: from here on the move is done and is reported so. The
  // folders are flushed so that it survives a power cut; a flush that fails
  // cannot undo it.
  for (const Descriptor* folder : {&destinationFolder, &sourceFolder}) {
    if (folder->valid()) {
      (void)fsyncOf(*folder);
    }
  }
  if (wholeFileSystem) {
    (void)flushFileSystem({&content, &destinationFolder, &sourceFolder});
  }
  return file_move_codes::kSuccess;
}

}  // namespace platform
