#include "runner/folder_sync/folder_sync_writes.h"

#include <limits>

#include <QRandomGenerator>

#include "platform/windows_errors.h"

namespace runner::folder_sync {

namespace {

namespace rf = platform::relative_files;
namespace codes = platform::windows_errors;

// Name collisions are astronomically rare with 128 random bits; a bound keeps a
// broken random source from looping forever.
constexpr int kNameAttempts = 64;

bool isNameTaken(std::uint32_t code) { return code == codes::kFileExists || code == codes::kAlreadyExists; }

// A stage file beside its target. While armed, releasing it removes it, but only
// when its name still leads to it.
struct StageFile {
  StageFile() = default;
  StageFile(const StageFile&) = delete;
  StageFile& operator=(const StageFile&) = delete;
  ~StageFile() { release(); }

  void release() {
    if (armed && handle.valid()) {
      (void)rf::removeIfSame(handle);
    }
    armed = false;
    handle.reset();
  }

  ScopedHandle handle;
  bool armed = false;
};

// The recovery base folders above a slot: ".korvid", "folder-sync", "recovery".
constexpr std::size_t kRecoveryBaseFolders = 3;

// A slot and the folders made in it. Unless kept, releasing it removes the
// folders it made while they are empty, so that a failed write or move leaves
// no empty slot behind; a folder that holds anything is never removed.
struct RecoveryTarget {
  explicit RecoveryTarget(const RootChain* root)
      : chain(root, false, DirectoryChain::kMaxFolders + kRecoveryBaseFolders + 1) {}
  RecoveryTarget(const RecoveryTarget&) = delete;
  RecoveryTarget& operator=(const RecoveryTarget&) = delete;
  ~RecoveryTarget() {
    if (kept || !hasSlot) {
      return;
    }
    while (chain.handles.size() > kRecoveryBaseFolders) {
      if (!rf::removeEmptyFolder(chain.handles.back()).ok()) {
        return;
      }
      chain.popHandle();
    }
  }

  DirectoryChain chain;
  WideString fileName;
  std::string recoveryPath;
  // The slot is the chain's fourth folder once made.
  bool hasSlot = false;
  // Something now lies in the slot: it stays.
  bool kept = false;
};

FolderSyncStatus writeAllAndFlush(const ScopedHandle& file, const engine::EncodableBytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    rf::CallResult error;
    const std::int64_t put = rf::writeSome(file, bytes.data() + done, bytes.size() - done, error);
    if (put <= 0) {
      recordFailure("write-file", put < 0 ? error.error : codes::kDiskFull);
      return FolderSyncStatus::IoError;
    }
    done += static_cast<std::size_t>(put);
  }
  if (const rf::CallResult flushed = rf::flush(file); !flushed.ok()) {
    recordFailure("flush-file", flushed.error);
    return FolderSyncStatus::IoError;
  }
  return FolderSyncStatus::Ok;
}

// Liveness inside the recovery tree: a vanished or busy folder is a race.
FolderSyncStatus recoveryLiveness(const DirectoryChain& chain) {
  switch (checkChainLive(chain)) {
    case FolderSyncStatus::Ok:
      return FolderSyncStatus::Ok;
    case FolderSyncStatus::Missing:
    case FolderSyncStatus::LocalRace:
      return FolderSyncStatus::LocalRace;
    case FolderSyncStatus::UnsafePath:
      return FolderSyncStatus::UnsafePath;
    default:
      return FolderSyncStatus::IoError;
  }
}

FolderSyncStatus openRecoveryTree(const RootChain& root, const std::vector<WideString>& path, RecoveryTarget& out) {
  if (path.empty() || path.size() > kMaxPathDepth || out.chain.root != &root) {
    return FolderSyncStatus::UnsafePath;
  }
  DirectoryChain& chain = out.chain;
  for (const std::u16string_view name : {u".korvid", u"folder-sync", u"recovery"}) {
    if (const auto opened = openChildDirectory(chain, name, true); opened != FolderSyncStatus::Ok) {
      return opened;
    }
  }
  std::string slotName;
  for (int attempt = 0;; ++attempt) {
    if (attempt == kNameAttempts) {
      return FolderSyncStatus::LocalRace;
    }
    const auto hex = randomHexName();
    if (!hex) {
      return FolderSyncStatus::IoError;
    }
    slotName = "r-" + *hex;
    if (const auto live = recoveryLiveness(chain); live != FolderSyncStatus::Ok) {
      return live;
    }
    ScopedHandle slot;
    std::uint32_t code = 0;
    const WideString wideSlot(slotName.begin(), slotName.end());
    const auto created =
        openRelative(chain.current(), wideSlot, OpenProfile::CreateFolder, "create-directory", slot, &code);
    if (created != FolderSyncStatus::Ok) {
      if (isNameTaken(code)) {
        continue;
      }
      if (created == FolderSyncStatus::UnsafePath) {
        return FolderSyncStatus::UnsafePath;
      }
      if (created == FolderSyncStatus::Missing || created == FolderSyncStatus::LocalRace) {
        return FolderSyncStatus::LocalRace;
      }
      return FolderSyncStatus::IoError;
    }
    if (!isPlainDirectory(slot)) {
      return FolderSyncStatus::UnsafePath;
    }
    (void)rf::flush(chain.current());
    if (const auto live = recoveryLiveness(chain); live != FolderSyncStatus::Ok) {
      // Ours all the same: it goes with the target.
      chain.handles.push_back(std::move(slot));
      out.hasSlot = true;
      return live;
    }
    chain.handles.push_back(std::move(slot));
    out.hasSlot = true;
    break;
  }
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    if (const auto opened = openChildDirectory(chain, path[i], true); opened != FolderSyncStatus::Ok) {
      return opened;
    }
  }
  // The walk checked each level against its parent; the whole chain once here.
  if (const auto live = recoveryLiveness(chain); live != FolderSyncStatus::Ok) {
    return live;
  }
  WideString text = u".korvid/folder-sync/recovery/" + WideString(slotName.begin(), slotName.end());
  for (const WideString& name : path) {
    text += u'/';
    text += name;
  }
  auto utf8 = wideToUtf8(text);
  if (!utf8) {
    return FolderSyncStatus::IoError;
  }
  out.fileName = path.back();
  out.recoveryPath = std::move(*utf8);
  return FolderSyncStatus::Ok;
}

// A stage file is made readable by its owner only and, before it takes the
// target's name, given the access of the file it replaces (`like`), or for a
// new file the access the umask gives new files.
FolderSyncStatus createStageFile(const DirectoryChain& chain, const engine::EncodableBytes& bytes,
                                 const rf::Status* like, StageFile& out) {
  if (const auto live = checkChainLive(chain); live != FolderSyncStatus::Ok) {
    return live;
  }
  StageFile stage;
  for (int attempt = 0;; ++attempt) {
    if (attempt == kNameAttempts) {
      return FolderSyncStatus::LocalRace;
    }
    const auto hex = randomHexName();
    if (!hex) {
      return FolderSyncStatus::IoError;
    }
    const std::string name = ".korvid-stage-" + *hex + ".tmp";
    std::uint32_t code = 0;
    const auto created = openRelative(chain.current(), WideString(name.begin(), name.end()), OpenProfile::NewFile,
                                      "create-stage", stage.handle, &code);
    if (created == FolderSyncStatus::Ok) {
      stage.armed = true;
      break;
    }
    if (isNameTaken(code)) {
      continue;
    }
    if (created == FolderSyncStatus::Missing || created == FolderSyncStatus::LocalRace) {
      return FolderSyncStatus::LocalRace;
    }
    return created == FolderSyncStatus::UnsafePath ? FolderSyncStatus::UnsafePath : FolderSyncStatus::IoError;
  }
  if (!isPlainDiskFile(stage.handle)) {
    return FolderSyncStatus::UnsafePath;
  }
  if (const auto live = checkChainLive(chain); live != FolderSyncStatus::Ok) {
    return live;
  }
  if (const auto written = writeAllAndFlush(stage.handle, bytes); written != FolderSyncStatus::Ok) {
    return written;
  }
  if (const rf::CallResult access =
          like != nullptr ? rf::takeAccessOf(stage.handle, *like) : rf::takeNewFileAccess(stage.handle);
      !access.ok()) {
    recordFailure("publish-stage-attributes", access.error);
    return FolderSyncStatus::IoError;
  }
  out.handle = std::move(stage.handle);
  out.armed = true;
  stage.armed = false;
  return FolderSyncStatus::Ok;
}

FolderSyncStatus createRecoveryFile(const RecoveryTarget& target, const engine::EncodableBytes& bytes) {
  if (const auto live = checkChainLive(target.chain); live != FolderSyncStatus::Ok) {
    return live;
  }
  StageFile copy;
  std::uint32_t code = 0;
  const auto created = openRelative(target.chain.current(), target.fileName, OpenProfile::NewFile, "create-recovery",
                                    copy.handle, &code);
  if (created != FolderSyncStatus::Ok) {
    if (isNameTaken(code) || created == FolderSyncStatus::Missing || created == FolderSyncStatus::LocalRace) {
      return FolderSyncStatus::LocalRace;
    }
    return created;
  }
  copy.armed = true;
  if (!isPlainDiskFile(copy.handle)) {
    return FolderSyncStatus::UnsafePath;
  }
  if (const auto live = checkChainLive(target.chain); live != FolderSyncStatus::Ok) {
    return live;
  }
  if (const auto written = writeAllAndFlush(copy.handle, bytes); written != FolderSyncStatus::Ok) {
    return written;
  }
  (void)rf::flush(target.chain.current());
  copy.armed = false;
  return FolderSyncStatus::Ok;
}

// Linux has no hidden or temporary attribute to clear (the stage took its
// access before it was published); what remains is the
// check that the published file can still be read, and the stage is disarmed:
// it carries the target's name now.
FolderSyncStatus publishStageAttributes(StageFile& stage) {
  if (!stage.handle.valid()) {
    return FolderSyncStatus::IoError;
  }
  rf::Status info;
  const rf::CallResult read = rf::status(stage.handle, info);
  stage.armed = false;
  stage.handle.reset();
  if (!read.ok()) {
    recordFailure("read-stage-attributes", read.error);
    return FolderSyncStatus::IoError;
  }
  return FolderSyncStatus::Ok;
}

// `movedBack` tells whether the original took its name again; Ok without it means
// the name was taken and the original stays in its slot.
FolderSyncStatus restoreOriginal(ScopedHandle& original, const DirectoryChain& chain, std::u16string_view name,
                                 bool& movedBack) {
  movedBack = false;
  ScopedHandle occupant;
  const auto opened = openChainFile(chain, name, occupant);
  if (opened == FolderSyncStatus::Ok) {
    return FolderSyncStatus::Ok;
  }
  if (opened != FolderSyncStatus::Missing) {
    return opened;
  }
  if (const auto live = checkChainLive(chain); live != FolderSyncStatus::Ok) {
    return live;
  }
  const auto renamed = renameRelative(original, chain.current(), name, "restore-original");
  movedBack = renamed == FolderSyncStatus::Ok;
  return renamed;
}

// Whether the held file is still as it was hashed: Linux cannot keep writers out
// of it while it is held, so this is checked just before it moves.
bool stampUnchanged(const ScopedHandle& file, const FileStamp& hashed) {
  const auto now = readFileStamp(file);
  return now && now->byteLength == hashed.byteLength && now->lastWriteTime == hashed.lastWriteTime &&
         now->changeTime == hashed.changeTime;
}

// Whether the held file's size and last write time are as hashed. Its change
// time is not compared: the move into the slot itself moves it.
bool sameSizeAndWriteTime(const ScopedHandle& file, const FileStamp& hashed) {
  const auto now = readFileStamp(file);
  return now && now->byteLength == hashed.byteLength && now->lastWriteTime == hashed.lastWriteTime;
}

// Whether the held file still holds what was hashed, looked at through its
// descriptor wherever it now lies. A writer that reached it between the last
// check and its move into the slot moved its bytes along; the content is hashed
// again because a write that keeps the size within one tick of the file system's
// clock leaves the stamp as it was.
bool stillAsHashed(const ScopedHandle& file, const FileStamp& hashed, const std::string& expectedLocalHash) {
  if (!sameSizeAndWriteTime(file, hashed)) {
    return false;
  }
  std::uint8_t digest[32] = {};
  FileStamp again;
  bool same = false;
  if (hashOpenFile(file, digest, &again) == ReadOutcome::Done) {
    std::string hex = hexDigest(digest);
    same = hex == expectedLocalHash && again.byteLength == hashed.byteLength;
    wipe(hex.data(), hex.size());
  }
  wipe(digest, sizeof digest);
  return same;
}

FolderSyncStatus ancestorsAndPlain(const RootChain& root, const DirectoryChain& chain) {
  if (const auto ancestors = checkAncestors(root); ancestors != FolderSyncStatus::Ok) {
    return ancestors;
  }
  for (const ScopedHandle& handle : chain.handles) {
    if (!isPlainDirectory(handle)) {
      return FolderSyncStatus::UnsafePath;
    }
  }
  return FolderSyncStatus::Ok;
}

// Locks and hashes the held file and compares it with what the caller expects.
FolderSyncStatus checkExpectedHash(const ScopedHandle& file, FileLock& lock, const std::string& expectedLocalHash,
                                   FileStamp& stamp) {
  if (const auto locked = lockWholeFile(file, lock); locked != FolderSyncStatus::Ok) {
    return locked;
  }
  std::uint8_t digest[32] = {};
  const ReadOutcome hashed = hashOpenFile(file, digest, &stamp);
  if (hashed != ReadOutcome::Done) {
    wipe(digest, sizeof digest);
    return hashed == ReadOutcome::Failed ? FolderSyncStatus::IoError : FolderSyncStatus::LocalRace;
  }
  std::string hex = hexDigest(digest);
  wipe(digest, sizeof digest);
  const bool matches = hex == expectedLocalHash;
  wipe(hex.data(), hex.size());
  return matches ? FolderSyncStatus::Ok : FolderSyncStatus::LocalRace;
}

// Moves the held, hashed file into a new recovery slot, once its name still leads
// to it, every folder is still in place and it has not changed since it was hashed.
FolderSyncStatus moveToNewSlot(const RootChain& root, const DirectoryChain& chain, const std::vector<WideString>& path,
                               ScopedHandle& file, const FileStamp& hashed, const char* step, RecoveryTarget& target) {
  if (const auto opened = openRecoveryTree(root, path, target); opened != FolderSyncStatus::Ok) {
    return opened;
  }
  if (const auto same = verifySameFile(chain, path.back(), file); same != FolderSyncStatus::Ok) {
    return same;
  }
  // The recovery chain's liveness: the root's folders, then the slot's, plain and
  // still reached by their names.
  if (const auto plain = ancestorsAndPlain(root, target.chain); plain != FolderSyncStatus::Ok) {
    return plain;
  }
  if (!stampUnchanged(file, hashed)) {
    return FolderSyncStatus::LocalRace;
  }
  return renameRelative(file, target.chain.current(), target.fileName, step);
}

// An error that leaves the original in its recovery slot says where it lies.
FolderSyncOutcome leftInRecovery(FolderSyncStatus status, RecoveryTarget& target) {
  target.kept = true;
  FolderSyncOutcome outcome = makeErrorResponse(status);
  const std::string where = "recovery=" + target.recoveryPath;
  outcome.detail = outcome.detail ? *outcome.detail + " " + where : where;
  return outcome;
}

// The original changed after its hash, before it left its name: the operation is
// off. The original goes back under its name when that is free (and the slot,
// empty again, goes); else it stays in its slot, named in the details.
FolderSyncOutcome undoMove(ScopedHandle& original, const DirectoryChain& chain, std::u16string_view name,
                           RecoveryTarget& target) {
  bool movedBack = false;
  const auto restored = restoreOriginal(original, chain, name, movedBack);
  if (movedBack) {
    return makeErrorResponse(FolderSyncStatus::LocalRace);
  }
  return leftInRecovery(
      restored == FolderSyncStatus::UnsafePath ? FolderSyncStatus::UnsafePath : FolderSyncStatus::LocalRace, target);
}

FolderSyncOutcome replaceExisting(const RootChain& root, DirectoryChain& chain, const std::vector<WideString>& path,
                                  ScopedHandle& original, const engine::EncodableBytes& bytes,
                                  const std::string& expectedLocalHash) {
  const WideString& name = path.back();
  FileLock lock;
  FileStamp hashed;
  if (const auto checked = checkExpectedHash(original, lock, expectedLocalHash, hashed);
      checked != FolderSyncStatus::Ok) {
    return makeErrorResponse(checked);
  }
  rf::Status access;
  if (!rf::status(original, access).ok()) {
    return makeErrorResponse(FolderSyncStatus::IoError);
  }
  StageFile stage;
  if (const auto staged = createStageFile(chain, bytes, &access, stage); staged != FolderSyncStatus::Ok) {
    return makeErrorResponse(staged);
  }
  RecoveryTarget target(&root);
  if (const auto moved = moveToNewSlot(root, chain, path, original, hashed, "move-original-to-recovery", target);
      moved != FolderSyncStatus::Ok) {
    return makeErrorResponse(moved);
  }
  // From here the original lies in the slot until the new content is in place or
  // it has been put back.
  if (!stillAsHashed(original, hashed, expectedLocalHash)) {
    stage.release();
    return undoMove(original, chain, name, target);
  }
  FolderSyncStatus failed = checkChainLive(chain);
  if (failed == FolderSyncStatus::Ok) {
    failed = ancestorsAndPlain(root, chain);
  }
  if (failed == FolderSyncStatus::Ok) {
    failed = renameRelative(stage.handle, chain.current(), name, "publish-replacement");
  }
  if (failed != FolderSyncStatus::Ok) {
    stage.release();
    bool movedBack = false;
    const auto restored = restoreOriginal(original, chain, name, movedBack);
    const FolderSyncStatus status = restored == FolderSyncStatus::UnsafePath ? FolderSyncStatus::UnsafePath : failed;
    if (movedBack) {
      return makeErrorResponse(status);
    }
    return leftInRecovery(status, target);
  }
  stage.armed = false;
  target.kept = true;
  if (publishStageAttributes(stage) != FolderSyncStatus::Ok) {
    return makeErrorResponse(FolderSyncStatus::IoError);
  }
  // A program that held the original open may still have written to it after it
  // left its name: its bytes are in the slot, and the caller must hear where.
  if (!sameSizeAndWriteTime(original, hashed)) {
    return leftInRecovery(FolderSyncStatus::LocalRace, target);
  }
  return makeSuccessResponse(engine::EncodableValue());
}

FolderSyncOutcome replaceAbsent(const RootChain& root, DirectoryChain& chain, const WideString& name,
                                const engine::EncodableBytes& bytes) {
  StageFile stage;
  if (const auto staged = createStageFile(chain, bytes, nullptr, stage); staged != FolderSyncStatus::Ok) {
    return makeErrorResponse(staged);
  }
  if (const auto plain = ancestorsAndPlain(root, chain); plain != FolderSyncStatus::Ok) {
    return makeErrorResponse(plain);
  }
  if (const auto published = renameRelative(stage.handle, chain.current(), name, "publish-absent");
      published != FolderSyncStatus::Ok) {
    return makeErrorResponse(published);
  }
  stage.armed = false;
  if (publishStageAttributes(stage) != FolderSyncStatus::Ok) {
    return makeErrorResponse(FolderSyncStatus::IoError);
  }
  return makeSuccessResponse(engine::EncodableValue());
}

}  // namespace

std::optional<std::string> randomHexName() {
  std::uint32_t words[4];
  QRandomGenerator::system()->fillRange(words);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(32);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(words);
  for (std::size_t i = 0; i < sizeof words; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  wipe(words, sizeof words);
  return text;
}

FolderSyncOutcome replaceSyncedFile(const WideString& rootPath, const std::string& rootIdentity,
                                    const std::vector<WideString>& path, const engine::EncodableBytes& bytes,
                                    const std::optional<std::string>& expectedLocalHash) {
  RootChain root;
  DirectoryChain chain(&root);
  if (const auto folder = openTargetFolder(rootPath, rootIdentity, path, true, root, chain);
      folder != FolderSyncStatus::Ok) {
    return makeErrorResponse(folder);
  }
  ScopedHandle original;
  const auto opened = openChainFile(chain, path.back(), original);
  if (opened == FolderSyncStatus::Missing) {
    if (expectedLocalHash) {
      return makeErrorResponse(FolderSyncStatus::LocalRace);
    }
    return replaceAbsent(root, chain, path.back(), bytes);
  }
  if (opened != FolderSyncStatus::Ok) {
    return makeErrorResponse(opened);
  }
  if (!expectedLocalHash) {
    return makeErrorResponse(FolderSyncStatus::LocalRace);
  }
  return replaceExisting(root, chain, path, original, bytes, *expectedLocalHash);
}

FolderSyncOutcome deleteSyncedFile(const WideString& rootPath, const std::string& rootIdentity,
                                   const std::vector<WideString>& path, const std::string& expectedLocalHash) {
  RootChain root;
  DirectoryChain chain(&root);
  if (const auto folder = openTargetFolder(rootPath, rootIdentity, path, false, root, chain);
      folder != FolderSyncStatus::Ok) {
    return makeErrorResponse(folder == FolderSyncStatus::Missing ? FolderSyncStatus::LocalRace : folder);
  }
  ScopedHandle file;
  if (const auto opened = openChainFile(chain, path.back(), file); opened != FolderSyncStatus::Ok) {
    return makeErrorResponse(opened == FolderSyncStatus::Missing ? FolderSyncStatus::LocalRace : opened);
  }
  FileLock lock;
  FileStamp hashed;
  if (const auto checked = checkExpectedHash(file, lock, expectedLocalHash, hashed); checked != FolderSyncStatus::Ok) {
    return makeErrorResponse(checked);
  }
  RecoveryTarget target(&root);
  if (const auto moved = moveToNewSlot(root, chain, path, file, hashed, "move-delete-to-recovery", target);
      moved != FolderSyncStatus::Ok) {
    return makeErrorResponse(moved);
  }
  if (!stillAsHashed(file, hashed, expectedLocalHash)) {
    return undoMove(file, chain, path.back(), target);
  }
  target.kept = true;
  return makeSuccessResponse(engine::EncodableValue());
}

FolderSyncOutcome writeRecoveryFile(const WideString& rootPath, const std::string& rootIdentity,
                                    const std::vector<WideString>& path, const engine::EncodableBytes& bytes) {
  if (path.empty() || path.size() > kMaxPathDepth) {
    return makeErrorResponse(FolderSyncStatus::UnsafePath);
  }
  RootChain root;
  if (const auto opened = openRootChain(rootPath, rootIdentity, root); opened != FolderSyncStatus::Ok) {
    return makeErrorResponse(opened);
  }
  RecoveryTarget target(&root);
  if (const auto opened = openRecoveryTree(root, path, target); opened != FolderSyncStatus::Ok) {
    return makeErrorResponse(opened);
  }
  if (const auto created = createRecoveryFile(target, bytes); created != FolderSyncStatus::Ok) {
    return makeErrorResponse(created);
  }
  target.kept = true;
  return makeSuccessResponse(target.recoveryPath);
}

}  // namespace runner::folder_sync
