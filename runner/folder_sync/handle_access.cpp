/*
 * Opens folders and files one name at a time, each from the handle of its parent, and turns error
 * codes into FolderSyncStatus values. A walk starts with openRootChain, which goes from the volume
 * root down to the sync root; openChildDirectory then adds deeper folders to a DirectoryChain that
 * points to that root. Files are opened, compared again and renamed by name inside folders already
 * held. The handles stay open throughout, so later checks can ask whether each folder is still
 * reached by its name, and a folder moved meanwhile ends the work.
 */
#include "runner/folder_sync/handle_access.h"

#include "platform/windows_errors.h"

namespace runner::folder_sync {

namespace {

namespace rf = platform::relative_files;
namespace codes = platform::windows_errors;

// What Windows reports when an open stops at a reparse point; our stand-in for a
// link, FIFO, socket or device met where a plain entry must be.
constexpr std::uint32_t kReparsePointEncountered = 4395;
constexpr std::uint32_t kDeletePending = 303;
constexpr std::uint32_t kIoPending = 997;
constexpr std::uint32_t kReparseTagInvalid = 4393;
constexpr std::uint32_t kReparseTagMismatch = 4394;

bool isMissingCode(std::uint32_t code) { return code == codes::kFileNotFound || code == codes::kPathNotFound; }

// Someone else holds the entry or is removing it. Callers report these codes as LocalRace, apart
// from IoError.
bool isBusyCode(std::uint32_t code) {
  return code == codes::kSharingViolation || code == codes::kLockViolation || code == kDeletePending;
}

bool isReparseCode(std::uint32_t code) { return code == kReparseTagInvalid || code == kReparseTagMismatch; }

// The return after the switch catches a value outside the enum and falls back to a mode that
// creates nothing.
rf::OpenMode modeOf(OpenProfile profile) {
  switch (profile) {
    case OpenProfile::OpenFolder:
      return rf::OpenMode::Folder;
    case OpenProfile::CreateFolder:
      return rf::OpenMode::NewFolder;
    case OpenProfile::OpenFile:
    case OpenProfile::ReopenFile:
      return rf::OpenMode::File;
    case OpenProfile::NewFile:
      return rf::OpenMode::NewFile;
  }
  return rf::OpenMode::File;
}

// Appends two digits for each byte, high half first, so 0x3A becomes "3a".
void appendHex(std::string& text, const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < size; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
}

// The shift runs from 56 down to 0, so the most significant byte comes first whatever the
// machine's byte order, and leading zeros stay: 0x1F gives "000000000000001f". The fixed 16 digits
// keep identities comparable as text.
void appendHex64(std::string& text, std::uint64_t value) {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
  }
  appendHex(text, bytes, sizeof bytes);
}

// Whether the folder just opened below the root is the root's own private folder,
// reached by some other name.
bool isRootPrivateFolder(const DirectoryChain& chain, const ScopedHandle& folder) {
  // Device and inode are compared, not spelling, so another name that leads to the same folder is
  // still caught. If the root has no such entry, the lookup fails and the answer is false.
  rf::Status reserved;
  const ScopedHandle& root = chain.root->handles.back();
  return rf::statusAt(root, ".korvid", reserved).ok() && folder.device() == reserved.device &&
         folder.inode() == reserved.inode;
}

// The parent a walk opens in is still reached by its name: one level checked
// against its own parent, never the whole chain again, so that a walk costs in
// proportion to its depth. Whoever walks checks the whole chain once it has
// arrived (CheckChainLive), before anything that matters.
FolderSyncStatus parentStillNamed(const DirectoryChain& chain) {
  if (chain.root == nullptr || chain.root->handles.empty()) {
    return FolderSyncStatus::IoError;
  }
  return isPlainDirectory(chain.current()) ? FolderSyncStatus::Ok : FolderSyncStatus::UnsafePath;
}

// The end of a successful child open: a plain folder on the root's file system,
// reached by its name from a parent that is still reached by its own, and not
// the private folder under another name.
FolderSyncStatus acceptChildDirectory(DirectoryChain& chain, ScopedHandle folder) {
  // A different device number means that another file system is mounted here. Refusing it keeps
  // the whole chain on one file system, which a plain rename between its folders needs.
  if (!isPlainDirectory(folder) || folder.device() != chain.root->device) {
    return FolderSyncStatus::UnsafePath;
  }
  // The handles are empty only while the first level below the root is being opened, which is
  // where the private folder sits. A chain with the guard off may enter it.
  if (chain.guardReservedFolder && chain.handles.empty() && isRootPrivateFolder(chain, folder)) {
    return FolderSyncStatus::UnsafePath;
  }
  // The parent may have been moved while the child was being opened, so it is asked again before
  // the push. A refused folder never enters the chain.
  if (const auto live = parentStillNamed(chain); live != FolderSyncStatus::Ok) {
    return live;
  }
  chain.handles.push_back(std::move(folder));
  return FolderSyncStatus::Ok;
}

}  // namespace

void DirectoryChain::popHandle() {
  if (!handles.empty()) {
    handles.pop_back();
  }
}

// The lock only borrows its file handle, so that ScopedHandle must stay in place and outlive the
// lock. After a failed lockWholeFile there is nothing to release.
FileLock::~FileLock() {
  if (locked && handle != nullptr) {
    rf::unlock(*handle);
  }
}

namespace {

// A name the file system cannot hold is refused for good, like a name the rules
// refuse: no retry would ever make it. The rules count UTF-16 units, while
// Linux counts a name's UTF-8 bytes.
bool isNameTooLongCode(std::uint32_t code) { return code == codes::kFilenameTooLong; }

// Opens a name already checked against the rules that apply to it.
FolderSyncStatus openCheckedName(const ScopedHandle& parent, std::u16string_view name, OpenProfile profile,
                                 const char* step, ScopedHandle& out, std::uint32_t* outCode) {
  const auto utf8 = wideToUtf8(name);
  if (!utf8) {
    return FolderSyncStatus::UnsafePath;
  }
  // Opening into a local handle leaves the caller's handle untouched when the open fails.
  ScopedHandle opened;
  const rf::CallResult result = rf::openRelative(parent, *utf8, modeOf(profile), step, opened);
  if (result.ok()) {
    out = std::move(opened);
    return FolderSyncStatus::Ok;
  }
  // The unsafe flag wins over the error number, so a link in the way is logged and handed back as
  // 4395 whatever the error field holds.
  const std::uint32_t code = result.unsafe ? kReparsePointEncountered : result.error;
  if (outCode != nullptr) {
    *outCode = code;
  }
  recordFailure(step, code);
  if (result.unsafe) {
    return FolderSyncStatus::UnsafePath;
  }
  if (isMissingCode(code)) {
    return FolderSyncStatus::Missing;
  }
  if (isBusyCode(code)) {
    return FolderSyncStatus::LocalRace;
  }
  if (isReparseCode(code) || isNameTooLongCode(code)) {
    return FolderSyncStatus::UnsafePath;
  }
  return FolderSyncStatus::IoError;
}

}  // namespace

// Applies the strict name rules before opening, whereas openRootChain calls openCheckedName
// directly for the root's own folders. A refusal here logs nothing and leaves outCode as it was.
FolderSyncStatus openRelative(const ScopedHandle& parent, std::u16string_view name, OpenProfile profile,
                              const char* step, ScopedHandle& out, std::uint32_t* outCode) {
  if (!parent.valid() || name.size() > kMaxPathUnits || !isSafePathComponent(name)) {
    return FolderSyncStatus::UnsafePath;
  }
  return openCheckedName(parent, name, profile, step, out, outCode);
}

// Builds 48 digits: 16 for the device, then 32 for the 16-byte file id. openRootChain compares
// this text as a whole, so a change of format would make identities taken earlier look like a
// changed root.
std::optional<std::string> readFileIdentity(const ScopedHandle& handle) {
  rf::Status info;
  std::uint8_t id[16];
  if (!rf::status(handle, info).ok() || !rf::fileId(handle, id).ok()) {
    return std::nullopt;
  }
  std::string text;
  text.reserve(48);
  appendHex64(text, info.device);
  appendHex(text, id, sizeof id);
  return text;
}

// An expected identity means the root was known before, so a missing folder on the way is reported
// as RootChanged; without one it is simply Missing. The result is already moved into out when the
// closing check runs, so callers must go by the status, not by whether out is filled.
FolderSyncStatus openRootChain(std::u16string_view rootPath, const std::optional<std::string>& expectedIdentity,
                               RootChain& out) {
  auto canonical = canonicalizeRootPath(rootPath);
  if (!canonical) {
    return FolderSyncStatus::UnsafePath;
  }
  RootChain chain;
  ScopedHandle volume;
  if (const rf::CallResult opened = rf::openVolumeRoot(volume); !opened.ok()) {
    recordFailure("open-volume-root", opened.error);
    if (isMissingCode(opened.error)) {
      return expectedIdentity ? FolderSyncStatus::RootChanged : FolderSyncStatus::Missing;
    }
    return isBusyCode(opened.error) ? FolderSyncStatus::LocalRace : FolderSyncStatus::IoError;
  }
  if (!isPlainDirectory(volume)) {
    return FolderSyncStatus::UnsafePath;
  }
  chain.handles.push_back(std::move(volume));
  for (const WideString& component : canonical->components) {
    // The folder opened in the previous round may have moved since, so it is checked again before
    // the next name is looked up in it.
    if (!isPlainDirectory(chain.handles.back())) {
      return FolderSyncStatus::UnsafePath;
    }
    ScopedHandle next;
    // The root's own folders, held to the local rules only.
    const auto status =
        openCheckedName(chain.handles.back(), component, OpenProfile::OpenFolder, "open-directory", next, nullptr);
    if (status != FolderSyncStatus::Ok) {
      return status == FolderSyncStatus::Missing && expectedIdentity ? FolderSyncStatus::RootChanged : status;
    }
    if (!isPlainDirectory(next)) {
      return FolderSyncStatus::UnsafePath;
    }
    chain.handles.push_back(std::move(next));
  }
  const auto identity = readFileIdentity(chain.handles.back());
  if (!identity) {
    return FolderSyncStatus::IoError;
  }
  // Another folder may now stand at the same path. The path alone would not show that, but the
  // identity of the last handle does.
  if (expectedIdentity && *expectedIdentity != *identity) {
    return FolderSyncStatus::RootChanged;
  }
  chain.path = std::move(canonical->path);
  chain.device = chain.handles.back().device();
  out = std::move(chain);
  // Upper folders can be renamed while deeper ones are being opened, so the whole line is checked
  // once more at the end.
  return checkAncestors(out);
}

bool isPlainDirectory(const ScopedHandle& handle) {
  return handle.valid() && handle.type() == rf::EntryType::Folder && rf::isReachedByName(handle);
}

// Looks at the type only. Unlike isPlainDirectory it does not ask whether the name still leads
// here; verifySameFile settles that for files.
bool isPlainDiskFile(const ScopedHandle& handle) { return handle.valid() && handle.type() == rf::EntryType::File; }

// Every level counts, the volume root included: one renamed ancestor makes the whole root
// UnsafePath. A chain without handles is an IoError, not a success.
FolderSyncStatus checkAncestors(const RootChain& root) {
  if (root.handles.empty()) {
    return FolderSyncStatus::IoError;
  }
  for (const ScopedHandle& handle : root.handles) {
    if (!isPlainDirectory(handle)) {
      return FolderSyncStatus::UnsafePath;
    }
  }
  return FolderSyncStatus::Ok;
}

// The answer holds only for the moment of the check, which is why openChainFile and verifySameFile
// ask both before and after their open.
FolderSyncStatus checkChainLive(const DirectoryChain& chain) {
  if (chain.root == nullptr) {
    return FolderSyncStatus::IoError;
  }
  if (const auto ancestors = checkAncestors(*chain.root); ancestors != FolderSyncStatus::Ok) {
    return ancestors;
  }
  for (const ScopedHandle& handle : chain.handles) {
    if (!isPlainDirectory(handle)) {
      return FolderSyncStatus::UnsafePath;
    }
  }
  return FolderSyncStatus::Ok;
}

// Tries to open first and creates only when the name is missing and create is set. On success the
// child is pushed and the next call works inside it; on failure the chain keeps its old depth.
// With maxFolders at 3, a chain already holding 3 folders is refused.
FolderSyncStatus openChildDirectory(DirectoryChain& chain, std::u16string_view name, bool create) {
  // Nothing is opened or made below the deepest level a request path may name.
  if (chain.handles.size() >= chain.maxFolders) {
    return FolderSyncStatus::UnsafePath;
  }
  if (const auto live = parentStillNamed(chain); live != FolderSyncStatus::Ok) {
    return live;
  }
  ScopedHandle folder;
  const auto opened = openRelative(chain.current(), name, OpenProfile::OpenFolder, "open-directory", folder);
  if (opened == FolderSyncStatus::Ok) {
    return acceptChildDirectory(chain, std::move(folder));
  }
  if (opened != FolderSyncStatus::Missing || !create) {
    return opened;
  }
  // Must start at 0, because openRelative leaves it alone when it refuses a name before reaching
  // the system, and the test below would read it.
  std::uint32_t code = 0;
  const auto created =
      openRelative(chain.current(), name, OpenProfile::CreateFolder, "create-directory", folder, &code);
  if (created != FolderSyncStatus::Ok) {
    if (code == codes::kFileExists || code == codes::kAlreadyExists) {
      // Someone made it at the same moment: theirs is as good as ours.
      const auto reopened = openRelative(chain.current(), name, OpenProfile::OpenFolder, "open-directory", folder);
      if (reopened != FolderSyncStatus::Ok) {
        return reopened;
      }
    } else if (created == FolderSyncStatus::UnsafePath) {
      return FolderSyncStatus::UnsafePath;
    } else if (created == FolderSyncStatus::Missing || created == FolderSyncStatus::LocalRace) {
      // The name was just found missing, so a missing error while creating it points to the parent
      // having gone in the meantime: a race, not an absent folder.
      return FolderSyncStatus::LocalRace;
    } else {
      return FolderSyncStatus::IoError;
    }
  } else {
    // The new entry must reach the disk before anything is put in it.
    (void)rf::flush(chain.current());
  }
  // A folder made by someone else passes the same checks as one made here.
  return acceptChildDirectory(chain, std::move(folder));
}

FolderSyncStatus openChainFile(const DirectoryChain& chain, std::u16string_view name, ScopedHandle& out) {
  if (const auto live = checkChainLive(chain); live != FolderSyncStatus::Ok) {
    return live;
  }
  ScopedHandle file;
  const auto opened = openRelative(chain.current(), name, OpenProfile::OpenFile, "open-file", file);
  if (opened != FolderSyncStatus::Ok) {
    return opened;
  }
  if (!isPlainDiskFile(file)) {
    return FolderSyncStatus::UnsafePath;
  }
  // The file is handed out only if no folder above it moved during the open; otherwise the name
  // may have led somewhere else.
  if (const auto live = checkChainLive(chain); live != FolderSyncStatus::Ok) {
    return live;
  }
  out = std::move(file);
  return FolderSyncStatus::Ok;
}

// Opens the name again and tells whether it still leads to the file already held. Contents are not
// compared, so a file changed in place still gives Ok.
FolderSyncStatus verifySameFile(const DirectoryChain& chain, std::u16string_view name, const ScopedHandle& heldFile) {
  if (const auto live = checkChainLive(chain); live != FolderSyncStatus::Ok) {
    return live;
  }
  ScopedHandle again;
  const auto opened = openRelative(chain.current(), name, OpenProfile::ReopenFile, "open-file", again);
  // The file existed when it was first opened, so its absence now is a race.
  if (opened == FolderSyncStatus::Missing) {
    return FolderSyncStatus::LocalRace;
  }
  if (opened != FolderSyncStatus::Ok) {
    return opened;
  }
  if (!isPlainDiskFile(again)) {
    return FolderSyncStatus::UnsafePath;
  }
  if (const auto live = checkChainLive(chain); live != FolderSyncStatus::Ok) {
    return live;
  }
  if (!heldFile.valid()) {
    return FolderSyncStatus::IoError;
  }
  // While heldFile stays open its inode number cannot be given to a new file, so equal numbers on
  // one device mean the same file.
  return heldFile.device() == again.device() && heldFile.inode() == again.inode() ? FolderSyncStatus::Ok
                                                                                  : FolderSyncStatus::LocalRace;
}

// Moves the open file to a new name without ever replacing an entry. The target folder is only
// tested for a valid handle here, so checking that it is still in place is up to the caller.
FolderSyncStatus renameRelative(ScopedHandle& file, const ScopedHandle& targetFolder, std::u16string_view newName,
                                const char* step) {
  if (!file.valid() || !targetFolder.valid() || !isSafePathComponent(newName)) {
    return FolderSyncStatus::UnsafePath;
  }
  const auto utf8 = wideToUtf8(newName);
  if (!utf8) {
    return FolderSyncStatus::UnsafePath;
  }
  const rf::CallResult moved = rf::renameNoReplace(file, targetFolder, *utf8, step);
  if (!moved.ok()) {
    const std::uint32_t code = moved.unsafe ? kReparsePointEncountered : moved.error;
    recordFailure(step, code);
    if (moved.unsafe) {
      return FolderSyncStatus::UnsafePath;
    }
    // A target name that is already taken counts as a race, as does a source that has vanished or
    // is busy.
    if (isMissingCode(code) || isBusyCode(code) || code == codes::kFileExists || code == codes::kAlreadyExists) {
      return FolderSyncStatus::LocalRace;
    }
    return isNameTooLongCode(code) ? FolderSyncStatus::UnsafePath : FolderSyncStatus::IoError;
  }
  return FolderSyncStatus::Ok;
}

// Handle and flag are set only once the lock is held, so the destructor of FileLock does nothing
// after a failure. The raw code is kept in lock.error, since the status alone does not tell which
// error occurred.
FolderSyncStatus lockWholeFile(const ScopedHandle& file, FileLock& lock) {
  const rf::CallResult locked = rf::lockExclusive(file);
  if (!locked.ok()) {
    lock.error = locked.error;
    return isBusyCode(locked.error) || locked.error == kIoPending ? FolderSyncStatus::LocalRace
                                                                  : FolderSyncStatus::IoError;
  }
  lock.handle = &file;
  lock.locked = true;
  return FolderSyncStatus::Ok;
}

}  // namespace runner::folder_sync
