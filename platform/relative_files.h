#pragma once

// Files and folders opened relative to held folder descriptors, never through a
// full path below the file system root, for the folder-sync engine.
//
// Every call reports a Windows error code (0 on success) and whether it met
// something it must not pass: a symbolic link, a FIFO, a socket, a device or, for
// the caller to judge, another file system. Nothing here follows a link.
//
// Where Linux differs from share modes and handle-based renames, and the stand-in:
// - Nothing keeps another program from renaming a held folder. Every held folder
//   remembers its parent and name, and isReachedByName() confirms that the name
//   still leads to it; callers check that before each step that matters. A held
//   file's stamp is taken again just before it is moved.
// - Renames go by name. renameNoReplace() checks afterwards that the moved entry
//   is the held one (device, inode); when it is not, it moves it back and reports
//   the race.
// - Locks are advisory (flock): only programs that lock too are kept out. A read
//   lease stands in for the read-only share mode: it cannot be taken while a
//   program holds the file open for writing, and it keeps a program that opens it
//   for writing waiting until it is dropped. It needs the file's owner (or
//   CAP_LEASE) and a file system with leases; without it a writer that keeps the
//   file's size and writes within one tick of its clock is not seen.
// - A new file is made readable and writable by its owner only; the caller gives
//   it the access it must have before anyone else can reach it by name.
// - Names are case-sensitive.
// - Inode numbers are reused: the identity adds the inode generation or the birth
//   time, and where the file system has neither, a folder made again under the
//   same path may keep the identity of the old one.
// - There is no hidden or temporary attribute: names starting with a dot stand in
//   for hidden, and publishing attributes changes nothing.
// - A folder is first opened as a path (O_PATH) and judged by that descriptor: a
//   link met at any step is refused as unsafe, whatever the name leads to by the
//   time anyone looks again.
// - As Windows reports them: a folder where a file must be is ERROR_ACCESS_DENIED
//   (5), a file where a folder must be ERROR_DIRECTORY (267).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::relative_files {

enum class EntryType { Folder, File, Other };

// One open descriptor, closed when the last handle that uses it goes. A folder's
// descriptor is shared with the handles opened in it, so a chain of folders holds
// one descriptor per level.
struct Descriptor {
  explicit Descriptor(int fd) : fd(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();
  const int fd;
};

// One open file or folder, with where it was last reached from, so that its name
// can be checked and a file can be renamed. Move-only; closes on release.
class Handle {
 public:
  Handle() = default;
  Handle(Handle&& other) noexcept = default;
  Handle& operator=(Handle&& other) noexcept = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() = default;

  [[nodiscard]] bool valid() const { return self_ != nullptr; }
  [[nodiscard]] int fd() const { return self_ ? self_->fd : -1; }
  // The parent folder it was opened in (-1 for the file system root) and its name.
  [[nodiscard]] int parentFd() const { return parent_ ? parent_->fd : -1; }
  [[nodiscard]] const std::string& name() const { return name_; }
  // What the descriptor refers to, read once when it was opened: an open
  // descriptor never changes its inode.
  [[nodiscard]] EntryType type() const { return type_; }
  [[nodiscard]] std::uint64_t device() const { return device_; }
  [[nodiscard]] std::uint64_t inode() const { return inode_; }
  void reset();

 private:
  friend struct HandleAccess;
  std::shared_ptr<const Descriptor> self_;
  // Kept open by this handle while it lives, also when the parent's own handle
  // has gone.
  std::shared_ptr<const Descriptor> parent_;
  std::string name_;
  EntryType type_ = EntryType::Other;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
};

// The result of a call: 0 and not unsafe on success.
struct CallResult {
  std::uint32_t error = 0;
  // A link, a FIFO, a socket or a device stood where a plain file or folder must.
  bool unsafe = false;
  [[nodiscard]] bool ok() const { return error == 0 && !unsafe; }
};

// A file time as whole seconds since 1970 (negative before) and the
// nanoseconds into that second. Nanoseconds since 1970 in one 64-bit number
// would run out in 2262.
struct FileTime {
  std::int64_t seconds = 0;
  std::int32_t nanoseconds = 0;  // 0 to 999,999,999
  friend bool operator==(const FileTime&, const FileTime&) = default;
};

struct Status {
  EntryType type = EntryType::Other;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // The permission bits (rwx for owner, group and others) and the owning group.
  std::uint32_t permissions = 0;
  std::uint32_t group = 0;
  std::int64_t size = 0;
  FileTime modified;
  FileTime changed;
};

enum class OpenMode {
  // An existing folder.
  Folder,
  // A new folder; EEXIST is ERROR_ALREADY_EXISTS.
  NewFolder,
  // An existing plain file, for reading.
  File,
  // A new plain file, for reading and writing, readable by its owner only; the
  // name must be free.
  NewFile,
};

// The file system root "/".
[[nodiscard]] CallResult openVolumeRoot(Handle& out);
// `name` in the folder `parent`. A folder reached by its name from its parent.
[[nodiscard]] CallResult openRelative(const Handle& parent, const std::string& name, OpenMode mode, const char* step,
                                      Handle& out);

[[nodiscard]] CallResult status(const Handle& handle, Status& out);
// What stands at `name` in `folder`, without following it; a missing name is
// ERROR_FILE_NOT_FOUND.
[[nodiscard]] CallResult statusAt(const Handle& folder, const std::string& name, Status& out);
// Whether the held entry's name in its parent still leads to it; true for the
// file system root.
[[nodiscard]] bool isReachedByName(const Handle& handle);
// 16 bytes that tell this entry from any earlier one with the same inode: the
// inode, then its generation or else its birth time (zeros when neither exists).
[[nodiscard]] CallResult fileId(const Handle& handle, std::uint8_t (&id)[16]);

struct DirectoryEntry {
  std::string name;
  Status status;
};
// Every entry of the folder but "." and "..", with its status read without
// following links; an entry removed before its status is read is left out.
// `onEntry` returns false to stop the listing early. Reads through the held
// descriptor from its start.
[[nodiscard]] CallResult listDirectory(const Handle& folder, const std::function<bool(DirectoryEntry&)>& onEntry);

// Moves the file to `newName` in `targetFolder`, never replacing. Afterwards the
// handle is reached by its new name.
[[nodiscard]] CallResult renameNoReplace(Handle& file, const Handle& targetFolder, const std::string& newName,
                                         const char* step);
// Removes the file's name, but only while it still leads to this very file.
[[nodiscard]] CallResult removeIfSame(const Handle& file);
// Removes the folder's name while it still leads to this very folder and the
// folder is empty; a folder that holds anything stays.
[[nodiscard]] CallResult removeEmptyFolder(const Handle& folder);

[[nodiscard]] CallResult lockExclusive(const Handle& file);
void unlock(const Handle& file);

enum class ReadLease {
  Held,
  // Another program holds the file open for writing.
  WriterOpen,
  // Not the file's owner, or the file system has no leases.
  Unavailable,
};
// On a file opened for reading. While held, another program's open for writing
// or truncation waits until it is dropped (at most the kernel's lease break time).
[[nodiscard]] ReadLease takeReadLease(const Handle& file);
// Whether the lease is still whole: nobody has asked to write since it was taken.
[[nodiscard]] bool readLeaseKept(const Handle& file);
void dropReadLease(const Handle& file);

// Gives the file the permission bits and the group of `model`. Where the group
// cannot be given, the file gets no group permissions rather than its own
// group getting the model's.
[[nodiscard]] CallResult takeAccessOf(const Handle& file, const Status& model);
// Gives the file the mode a new file gets from the process's umask.
[[nodiscard]] CallResult takeNewFileAccess(const Handle& file);

[[nodiscard]] CallResult seekToStart(const Handle& file);
// Bytes read, 0 at the end; -1 on failure with `error` set.
[[nodiscard]] std::int64_t readSome(const Handle& file, std::uint8_t* buffer, std::size_t size, CallResult& error);
[[nodiscard]] std::int64_t writeSome(const Handle& file, const std::uint8_t* data, std::size_t size, CallResult& error);
// To disk: a file's content, or a folder's entries after a rename or create.
[[nodiscard]] CallResult flush(const Handle& handle);

// Called before every open and rename with the caller's step name, before
// each listed entry's status is read with "list-entry" and before each read of
// a file with "read-file", with the name acted on, so that tests can change the tree between two steps. Set it only
// while no other thread uses these calls.
using StepHook = std::function<void(std::string_view step, std::string_view name)>;
void setStepHook(StepHook hook);

}  // namespace platform::relative_files
