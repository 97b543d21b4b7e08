/*
 * Opens, lists, renames, locks and reads files through held descriptors, so that a path is not
 * resolved again from the root. openVolumeRoot gives the first handle and openRelative goes one
 * name down from a handle, the new handle sharing its parent's descriptor. The rename and remove
 * calls later use that parent and name to compare what stands at the name with what is held.
 * System errors come back as Windows codes through fromErrno, while a link or special file met by
 * an open gives an unsafe result. The step hook is one object for the whole process, without a
 * lock.
 */
#include "platform/relative_files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/windows_errors.h"

namespace platform::relative_files {

using SharedDescriptor = std::shared_ptr<const Descriptor>;

Descriptor::~Descriptor() { ::close(fd); }

// Handle names this struct its friend, which lets the free functions here fill its private fields.
// Both forms of set() take over the descriptor, so the caller must not close it afterwards, even
// when set() fails.
struct HandleAccess {
  // Takes the descriptor with what fstat said of it.
  static void set(Handle& handle, int fd, const struct stat& info, SharedDescriptor parent, std::string name);
  // Takes the descriptor, or closes it and fails when it cannot be looked at.
  static int set(Handle& handle, int fd, SharedDescriptor parent, std::string name) {
    struct stat info {};
    if (::fstat(fd, &info) < 0) {
      // Saved before close(), which may change errno.
      const int error = errno;
      ::close(fd);
      return error;
    }
    set(handle, fd, info, std::move(parent), std::move(name));
    return 0;
  }
  static const SharedDescriptor& descriptorOf(const Handle& handle) { return handle.self_; }
  static void moveTo(Handle& handle, SharedDescriptor parent, std::string name) {
    handle.parent_ = std::move(parent);
    handle.name_ = std::move(name);
  }
};

namespace {

namespace codes = windows_errors;

// One batch of a folder listing; any size that holds a record with a 255-byte
// name works.
constexpr std::size_t kListingBufferBytes = 8192;

StepHook& stepHook() {
  static StepHook hook;
  return hook;
}

void runHook(const char* step, std::string_view name) {
  // A null step is passed on as "", because a string_view must not be built from a null pointer.
  if (const StepHook& hook = stepHook()) {
    hook(step != nullptr ? step : "", name);
  }
}

// Repeats a system call for as long as a signal interrupts it. The call must report failure as a
// negative result with errno set; errno is left as the last attempt set it. The result keeps the
// call's own type, so a long or ssize_t count is not narrowed to int.
template <typename Call>
auto retried(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

CallResult fromErrno(int error) { return CallResult{static_cast<std::uint32_t>(windowsErrorForErrno(error)), false}; }

// The error code is 0 here although the call failed, so callers must test ok() and not the code
// alone.
CallResult unsafeResult() { return CallResult{0, true}; }

EntryType typeOf(mode_t mode) {
  if (S_ISDIR(mode)) {
    return EntryType::Folder;
  }
  if (S_ISREG(mode)) {
    return EntryType::File;
  }
  return EntryType::Other;
}

FileTime fileTime(const struct timespec& time) {
  return FileTime{static_cast<std::int64_t>(time.tv_sec), static_cast<std::int32_t>(time.tv_nsec)};
}

void fill(const struct stat& info, Status& out) {
  out.type = typeOf(info.st_mode);
  out.device = info.st_dev;
  out.inode = info.st_ino;
  // The set-user-ID, set-group-ID and sticky bits are dropped: 04755 becomes 0755.
  out.permissions = info.st_mode & 0777;
  out.group = info.st_gid;
  out.size = info.st_size;
  out.modified = fileTime(info.st_mtim);
  out.changed = fileTime(info.st_ctim);
}

// An inode number is unique only within its file system, so the device must match too.
bool sameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What stands at the name, without following it. A link, FIFO, socket or device
// is unsafe; a missing name is the usual error.
CallResult inspectName(int parent, const std::string& name, struct stat& info) {
  if (retried([&] { return ::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW); }) < 0) {
    return fromErrno(errno);
  }
  if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
    return unsafeResult();
  }
  return {};
}

CallResult openFolderAt(const Handle& parent, const std::string& name, Handle& out) {
  // Opened as a path first and judged by that descriptor: a link stays a link
  // however the name changes afterwards, and a FIFO or device is never opened.
  const int path = retried([&] { return ::openat(parent.fd(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); });
  if (path < 0) {
    const int error = errno;
    return error == ELOOP ? unsafeResult() : fromErrno(error);
  }
  struct stat info {};
  if (::fstat(path, &info) < 0) {
    const int error = errno;
    ::close(path);
    return fromErrno(error);
  }
  // With O_PATH and O_NOFOLLOW a link is opened as itself, so it ends up here and is refused as
  // unsafe, being neither a folder nor a plain file.
  if (!S_ISDIR(info.st_mode)) {
    ::close(path);
    return S_ISREG(info.st_mode) ? CallResult{static_cast<std::uint32_t>(codes::kDirectory), false} : unsafeResult();
  }
  // "." of the path descriptor is the very folder it holds.
  const int fd = retried([&] { return ::openat(path, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  // Copied before close() can change it; it means something only when fd is negative.
  const int error = errno;
  ::close(path);
  if (fd < 0) {
    return fromErrno(error);
  }
  // The parent's descriptor and the name are copied into the arguments before set() resets out. So
  // out may be the same handle as parent, and a caller can walk down a path with one handle.
  HandleAccess::set(out, fd, info, HandleAccess::descriptorOf(parent), name);
  return {};
}

CallResult openFileAt(const Handle& parent, const std::string& name, OpenMode mode, Handle& out) {
  int fd = -1;
  if (mode == OpenMode::NewFile) {
    // O_CREAT with O_EXCL fails with EEXIST whatever stands at the name, even a link that leads
    // nowhere, so an existing file is neither opened nor emptied.
    fd = retried(
        [&] { return ::openat(parent.fd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); });
  } else {
    // Looked at before it is opened: opening a device or a FIFO can itself act.
    struct stat info {};
    const CallResult seen = inspectName(parent.fd(), name, info);
    if (!seen.ok()) {
      return seen;
    }
    if (S_ISDIR(info.st_mode)) {
      return CallResult{static_cast<std::uint32_t>(codes::kAccessDenied), false};
    }
    // O_NONBLOCK: should a FIFO take the name meanwhile, the open never waits.
    fd = retried([&] { return ::openat(parent.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
  }
  if (fd < 0) {
    const int error = errno;
    return error == ELOOP ? unsafeResult() : fromErrno(error);
  }
  // Filled in a local handle first: on a failure below, its destructor closes the descriptor and
  // out stays as it was.
  Handle opened;
  if (const int error = HandleAccess::set(opened, fd, HandleAccess::descriptorOf(parent), name)) {
    return fromErrno(error);
  }
  // Judged again by the descriptor, because another entry may have taken the name since
  // inspectName looked at it.
  if (opened.type() != EntryType::File) {
    return unsafeResult();
  }
  out = std::move(opened);
  return {};
}

}  // namespace

void HandleAccess::set(Handle& handle, int fd, const struct stat& info, SharedDescriptor parent, std::string name) {
  handle.reset();
  handle.self_ = std::make_shared<const Descriptor>(fd);
  handle.parent_ = std::move(parent);
  handle.name_ = std::move(name);
  handle.type_ = typeOf(info.st_mode);
  handle.device_ = info.st_dev;
  handle.inode_ = info.st_ino;
}

// The type, device and inode keep their old values; an empty handle is known by valid() alone.
void Handle::reset() {
  self_.reset();
  parent_.reset();
  name_.clear();
}

CallResult openVolumeRoot(Handle& out) {
  const int fd = retried([] { return ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) {
    return fromErrno(errno);
  }
  // The null parent makes parentFd() return -1. isReachedByName takes that as the root and answers
  // true, while the rename and remove calls refuse such a handle.
  if (const int error = HandleAccess::set(out, fd, nullptr, "/")) {
    return fromErrno(error);
  }
  return {};
}

CallResult openRelative(const Handle& parent, const std::string& name, OpenMode mode, const char* step, Handle& out) {
  // Just one plain name is let through: "a/b" would pass through a folder that was not judged,
  // ".." would climb out of the parent, and a null byte would cut the name short in c_str().
  if (!parent.valid() || name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos ||
      name == "." || name == "..") {
    return unsafeResult();
  }
  runHook(step, name);
  switch (mode) {
    case OpenMode::Folder:
      return openFolderAt(parent, name, out);
    case OpenMode::NewFolder:
      if (retried([&] { return ::mkdirat(parent.fd(), name.c_str(), 0777); }) < 0) {
        return fromErrno(errno);
      }
      // mkdirat() returns no descriptor, so the new folder is opened by name and judged like an
      // existing one. If that fails, the folder stays on disk.
      return openFolderAt(parent, name, out);
    case OpenMode::File:
    case OpenMode::NewFile:
      return openFileAt(parent, name, mode, out);
  }
  // Reached only by a mode value outside the enumeration.
  return CallResult{static_cast<std::uint32_t>(codes::kInvalidParameter), false};
}

CallResult status(const Handle& handle, Status& out) {
  struct stat info {};
  if (!handle.valid() || ::fstat(handle.fd(), &info) < 0) {
    // With an invalid handle no system call has run and errno is stale, so EBADF takes its place.
    // Several calls below do the same.
    return fromErrno(handle.valid() ? errno : EBADF);
  }
  fill(info, out);
  return {};
}

// Unlike inspectName, this succeeds for a link or a device and gives the type Other; the caller
// must judge it.
CallResult statusAt(const Handle& folder, const std::string& name, Status& out) {
  struct stat info {};
  if (!folder.valid() || ::fstatat(folder.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) < 0) {
    return fromErrno(folder.valid() ? errno : EBADF);
  }
  fill(info, out);
  return {};
}

bool isReachedByName(const Handle& handle) {
  if (!handle.valid()) {
    return false;
  }
  if (handle.parentFd() < 0) {
    return true;
  }
  struct stat named {};
  // A failed lookup counts as not reached, whatever the reason. The answer describes the moment of
  // the call, since the name can change right after it.
  return ::fstatat(handle.parentFd(), handle.name().c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         named.st_dev == handle.device() && named.st_ino == handle.inode() && typeOf(named.st_mode) == handle.type();
}

CallResult fileId(const Handle& handle, std::uint8_t (&id)[16]) {
  struct statx info {};
  if (!handle.valid() || ::statx(handle.fd(), "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &info) < 0) {
    return fromErrno(handle.valid() ? errno : EBADF);
  }
  std::uint64_t extra = 0;
  int generation = 0;
  if (::ioctl(handle.fd(), FS_IOC_GETVERSION, &generation) == 0) {
    // The cast by way of 32 bits keeps a negative generation from filling the upper half with
    // ones: -1 becomes 0x00000000FFFFFFFF.
    extra = static_cast<std::uint32_t>(generation);
  } else if ((info.stx_mask & STATX_BTIME) != 0) {
    // Whole nanoseconds: 2 seconds and 5 nanoseconds give 2,000,000,005.
    extra = static_cast<std::uint64_t>(info.stx_btime.tv_sec) * 1'000'000'000u + info.stx_btime.tv_nsec;
  }
  // Both numbers are stored with the highest byte first, whatever the machine's own order: inode
  // 0x0102 puts 0x01 in id[6] and 0x02 in id[7].
  for (int i = 0; i < 8; ++i) {
    id[i] = static_cast<std::uint8_t>(info.stx_ino >> (56 - 8 * i));
    id[8 + i] = static_cast<std::uint8_t>(extra >> (56 - 8 * i));
  }
  return {};
}

CallResult listDirectory(const Handle& folder, const std::function<bool(DirectoryEntry&)>& onEntry) {
  if (!folder.valid()) {
    return fromErrno(EBADF);
  }
  // The read position belongs to the open descriptor, so without this a second listing would begin
  // at the end and find nothing. For the same reason onEntry must not list this same handle.
  if (::lseek(folder.fd(), 0, SEEK_SET) < 0) {
    return fromErrno(errno);
  }
  // What readdir reads underneath, without a stream of its own to allocate.
  alignas(8) char buffer[kListingBufferBytes];
  // One object serves the whole listing. onEntry may move the name out of it, as the name and
  // every status field are set again for the next entry, but it must not keep a reference.
  DirectoryEntry entry;
  for (;;) {
    const long got = retried([&] { return ::syscall(SYS_getdents64, folder.fd(), buffer, sizeof buffer); });
    if (got < 0) {
      return fromErrno(errno);
    }
    if (got == 0) {
      return {};
    }
    for (long offset = 0; offset < got;) {
      const auto* record = reinterpret_cast<const struct dirent64*>(buffer + offset);
      // Records differ in length, and d_reclen includes the padding. Stepping on before the checks
      // lets each "continue" below reach the next record.
      offset += record->d_reclen;
      const char* name = record->d_name;
      // Matches "." and ".." exactly; names such as ".a" or "..a" are listed.
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) {
        continue;
      }
      runHook("list-entry", name);
      struct stat info {};
      if (::fstatat(folder.fd(), name, &info, AT_SYMLINK_NOFOLLOW) < 0) {
        // Gone between the folder read and its status (an editor's swap file):
        // a listing that reads both at once would not have shown it at all.
        if (errno == ENOENT) {
          continue;
        }
        return fromErrno(errno);
      }
      entry.name.assign(name);
      fill(info, entry.status);
      // Stopping early is a success too, so the result does not tell it from a full listing.
      if (!onEntry(entry)) {
        return {};
      }
    }
  }
}

CallResult renameNoReplace(Handle& file, const Handle& targetFolder, const std::string& newName, const char* step) {
  if (!file.valid() || file.parentFd() < 0 || !targetFolder.valid() || newName.empty() ||
      newName.find('/') != std::string::npos || newName == "." || newName == "..") {
    return unsafeResult();
  }
  runHook(step, newName);
  // Kept first: once the file has moved, its handle must follow it.
  SharedDescriptor newParent = HandleAccess::descriptorOf(targetFolder);
  const int fromFolder = file.parentFd();
  const std::string fromName = file.name();
  // The kernel tests for an existing target and renames in one step; a taken name fails with
  // EEXIST and nothing moves.
  if (retried([&] {
        return ::renameat2(fromFolder, fromName.c_str(), targetFolder.fd(), newName.c_str(), RENAME_NOREPLACE);
      }) < 0) {
    return fromErrno(errno);
  }
  struct stat held {};
  struct stat moved {};
  // If the old name led to inode 11 while the handle holds inode 10, the wrong entry was moved and
  // this is false. A failed status call counts as a mismatch as well. The handle then keeps its
  // old parent and name.
  const bool same = ::fstat(file.fd(), &held) == 0 &&
                    ::fstatat(targetFolder.fd(), newName.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 &&
                    sameEntry(held, moved);
  if (!same) {
    // Someone put another entry under the old name meanwhile: it goes back.
    (void)::renameat2(targetFolder.fd(), newName.c_str(), fromFolder, fromName.c_str(), RENAME_NOREPLACE);
    return CallResult{static_cast<std::uint32_t>(codes::kSharingViolation), false};
  }
  // Both folders' entries to disk. The rename itself has happened and is what
  // the caller must know about, so a failed flush is not reported as a failed move.
  (void)retried([&] { return ::fsync(targetFolder.fd()); });
  (void)retried([&] { return ::fsync(fromFolder); });
  // Must come last: it lets go of the old parent, which may close fromFolder, and the flush above
  // still needs that number.
  HandleAccess::moveTo(file, std::move(newParent), newName);
  return {};
}

CallResult removeIfSame(const Handle& file) {
  if (!file.valid() || file.parentFd() < 0) {
    return fromErrno(EBADF);
  }
  // A name that is already gone also ends here, as a sharing violation and not as a missing file.
  if (!isReachedByName(file)) {
    return CallResult{static_cast<std::uint32_t>(codes::kSharingViolation), false};
  }
  // Without AT_REMOVEDIR a folder is not removed: Linux answers EISDIR, which becomes
  // kAccessDenied.
  if (::unlinkat(file.parentFd(), file.name().c_str(), 0) < 0) {
    return fromErrno(errno);
  }
  return {};
}

CallResult removeEmptyFolder(const Handle& folder) {
  if (!folder.valid() || folder.parentFd() < 0) {
    return fromErrno(EBADF);
  }
  if (!isReachedByName(folder)) {
    return CallResult{static_cast<std::uint32_t>(codes::kSharingViolation), false};
  }
  // The kernel itself tests that the folder is empty; ENOTEMPTY reaches the caller as
  // kDirNotEmpty.
  if (::unlinkat(folder.parentFd(), folder.name().c_str(), AT_REMOVEDIR) < 0) {
    return fromErrno(errno);
  }
  return {};
}

CallResult lockExclusive(const Handle& file) {
  if (!file.valid()) {
    return fromErrno(EBADF);
  }
  // Does not wait: a lock held elsewhere comes back as kLockViolation. The lock belongs to the
  // open file description, so two separate opens of one file exclude each other even within this
  // process.
  if (retried([&] { return ::flock(file.fd(), LOCK_EX | LOCK_NB); }) < 0) {
    return fromErrno(errno);
  }
  return {};
}

void unlock(const Handle& file) {
  if (file.valid()) {
    ::flock(file.fd(), LOCK_UN);
  }
}

ReadLease takeReadLease(const Handle& file) {
  if (!file.valid()) {
    return ReadLease::Unavailable;
  }
  // A writer's open is told to the lease's holder by a signal, SIGIO unless set,
  // which would end this process: SIGURG, ignored unless handled, until the
  // lease is held, and then to nobody.
  (void)::fcntl(file.fd(), F_SETSIG, SIGURG);
  if (retried([&] { return ::fcntl(file.fd(), F_SETLEASE, F_RDLCK); }) < 0) {
    // EAGAIN means that the file is open for writing; other errors, such as EACCES for another
    // user's file, mean that no lease can be had.
    return errno == EAGAIN ? ReadLease::WriterOpen : ReadLease::Unavailable;
  }
  (void)::fcntl(file.fd(), F_SETOWN, 0);
  return ReadLease::Held;
}

// Once a writer's open begins to break the lease, F_GETLEASE reports F_UNLCK, even before the
// lease is dropped.
bool readLeaseKept(const Handle& file) { return file.valid() && ::fcntl(file.fd(), F_GETLEASE) == F_RDLCK; }

void dropReadLease(const Handle& file) {
  if (file.valid()) {
    (void)::fcntl(file.fd(), F_SETLEASE, F_UNLCK);
  }
}

CallResult takeAccessOf(const Handle& file, const Status& model) {
  struct stat info {};
  if (!file.valid() || ::fstat(file.fd(), &info) < 0) {
    return fromErrno(file.valid() ? errno : EBADF);
  }
  mode_t mode = model.permissions & 0777;
  // The group is changed before the mode, so the model's group bits do not apply to the file's
  // former group meanwhile. The user ID -1 leaves the owner as it is.
  if (info.st_gid != model.group &&
      retried([&] { return ::fchown(file.fd(), static_cast<uid_t>(-1), static_cast<gid_t>(model.group)); }) < 0) {
    // For example, 0664 becomes 0604 when the group cannot be given.
    mode &= ~static_cast<mode_t>(S_IRWXG);
  }
  if (retried([&] { return ::fchmod(file.fd(), mode); }) < 0) {
    return fromErrno(errno);
  }
  return {};
}

CallResult takeNewFileAccess(const Handle& file) {
  if (!file.valid()) {
    return fromErrno(EBADF);
  }
  // umask() cannot be read without setting it for every thread meanwhile; the
  // kernel reports it. Without the report the file stays its owner's alone.
  mode_t mask = 077;
  if (FILE* report = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, report) != nullptr) {
      unsigned value = 0;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = value & 0777;
        break;
      }
    }
    std::fclose(report);
  }
  // A mask of 022 gives 0644; the fallback of 077 gives 0600.
  if (retried([&] { return ::fchmod(file.fd(), 0666 & ~mask); }) < 0) {
    return fromErrno(errno);
  }
  return {};
}

CallResult seekToStart(const Handle& file) {
  if (!file.valid() || ::lseek(file.fd(), 0, SEEK_SET) < 0) {
    return fromErrno(file.valid() ? errno : EBADF);
  }
  return {};
}

// An empty handle needs no check of its own: its fd() is -1 and read() fails with EBADF. The count
// may be below size before the end of the file, and error is written only on failure.
std::int64_t readSome(const Handle& file, std::uint8_t* buffer, std::size_t size, CallResult& error) {
  runHook("read-file", file.name());
  const ssize_t got = retried([&] { return ::read(file.fd(), buffer, size); });
  if (got < 0) {
    error = fromErrno(errno);
    return -1;
  }
  return got;
}

// May write less than size; the caller goes on from the count returned.
std::int64_t writeSome(const Handle& file, const std::uint8_t* data, std::size_t size, CallResult& error) {
  const ssize_t put = retried([&] { return ::write(file.fd(), data, size); });
  if (put < 0) {
    error = fromErrno(errno);
    return -1;
  }
  return put;
}

CallResult flush(const Handle& handle) {
  if (!handle.valid() || retried([&] { return ::fsync(handle.fd()); }) < 0) {
    return fromErrno(handle.valid() ? errno : EBADF);
  }
  return {};
}

// An empty hook switches the calls off, since runHook tests it first.
void setStepHook(StepHook hook) { stepHook() = std::move(hook); }

}  // namespace platform::relative_files
