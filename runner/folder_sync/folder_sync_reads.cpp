#include "runner/folder_sync/folder_sync_reads.h"

#include <cstring>
#include <limits>

#include "platform/sha256.h"
#include "platform/windows_errors.h"

namespace runner::folder_sync {

namespace {

namespace rf = platform::relative_files;
namespace codes = platform::windows_errors;

constexpr std::size_t kReadChunk = 65'536;
// Microseconds from 1601 (where Windows file times start) to 1970: the earliest
// time a stamp can carry.
constexpr std::int64_t kEarliestMicros = -11'644'473'600'000'000;

// Whole microseconds, rounded down also before 1970 (the nanoseconds of a
// time always count forward from its second). None when they would not fit.
std::optional<std::int64_t> floorMicros(const rf::FileTime& time) {
  std::int64_t micros = 0;
  if (__builtin_mul_overflow(time.seconds, std::int64_t{1'000'000}, &micros) ||
      __builtin_add_overflow(micros, std::int64_t{time.nanoseconds / 1000}, &micros)) {
    return std::nullopt;
  }
  return micros;
}

struct ScanFrame {
  std::vector<std::pair<WideString, rf::Status>> entries;
  std::size_t next = 0;
  std::size_t parentPathLength = 0;
};

// Every entry of the chain's current folder, each checked, counted against the
// scan's limit.
// Its callers have just checked the chain (the root chain's open ends with its
// ancestors checked, a child folder's open with the whole chain), so the listing
// checks it only once it has read the folder.
FolderSyncStatus listDirectory(const DirectoryChain& chain, ScanFrame& frame, std::uint32_t& counter) {
  frame.entries.clear();
  FolderSyncStatus failure = FolderSyncStatus::Ok;
  const rf::CallResult listed = rf::listDirectory(chain.current(), [&](rf::DirectoryEntry& entry) {
    auto name = utf8ToWide(entry.name);
    if (!name) {
      failure = FolderSyncStatus::IoError;
      return false;
    }
    if (!isSafePathComponent(*name)) {
      failure = FolderSyncStatus::UnsafePath;
      return false;
    }
    if (++counter > kMaxScanEntries) {
      failure = FolderSyncStatus::IoError;
      return false;
    }
    // Links, FIFOs, sockets, devices and mount points are never passed.
    if (entry.status.type == rf::EntryType::Other || entry.status.device != chain.root->device) {
      failure = FolderSyncStatus::UnsafePath;
      return false;
    }
    if (entry.status.type == rf::EntryType::File &&
        (entry.status.size < 0 || floorMicros(entry.status.modified).value_or(kEarliestMicros - 1) < kEarliestMicros)) {
      failure = FolderSyncStatus::IoError;
      return false;
    }
    frame.entries.emplace_back(std::move(*name), entry.status);
    return true;
  });
  if (failure != FolderSyncStatus::Ok) {
    return failure;
  }
  if (!listed.ok()) {
    // A folder removed while it is read answers "not found": what was listed
    // stands, and the folder that went is a race with whoever removed it, as
    // one removed before it was opened is.
    if (listed.error == codes::kFileNotFound) {
      const FolderSyncStatus live = checkChainLive(chain);
      return live == FolderSyncStatus::Ok || !rf::isReachedByName(chain.current()) ? FolderSyncStatus::LocalRace : live;
    }
    recordFailure("scan-directory", listed.error);
    if (listed.error == codes::kSharingViolation || listed.error == codes::kLockViolation) {
      return FolderSyncStatus::LocalRace;
    }
    return FolderSyncStatus::IoError;
  }
  return checkChainLive(chain);
}

FolderSyncStatus scanTree(DirectoryChain& chain, engine::EncodableList& list, std::uint32_t& counter) {
  std::vector<ScanFrame> stack(1);
  if (const auto listed = listDirectory(chain, stack.back(), counter); listed != FolderSyncStatus::Ok) {
    return listed;
  }
  WideString pathText;
  for (;;) {
    if (stack.empty()) {
      return checkChainLive(chain);
    }
    ScanFrame& top = stack.back();
    if (top.next == top.entries.size()) {
      const std::size_t parentLength = top.parentPathLength;
      stack.pop_back();
      if (!stack.empty()) {
        chain.popHandle();
        pathText.resize(parentLength);
      }
      continue;
    }
    const auto& [name, status] = top.entries[top.next++];
    const std::size_t length = pathText.size();
    const bool tooLong = length + (length != 0 ? 1 : 0) + name.size() > kMaxPathUnits;
    if (status.type == rf::EntryType::Folder) {
      if (isReservedFolderName(name)) {
        continue;
      }
      // A folder deeper than any request path may name ends the scan as unsafe:
      // nothing in it could be read or written.
      const auto opened = openChildDirectory(chain, name, false);
      if (opened != FolderSyncStatus::Ok) {
        return opened == FolderSyncStatus::Missing ? FolderSyncStatus::LocalRace : opened;
      }
      if (tooLong) {
        chain.popHandle();
        return FolderSyncStatus::IoError;
      }
      if (length != 0) {
        pathText += u'/';
      }
      pathText += name;
      ScanFrame frame;
      frame.parentPathLength = length;
      if (const auto listed = listDirectory(chain, frame, counter); listed != FolderSyncStatus::Ok) {
        chain.popHandle();
        pathText.resize(length);
        return listed;
      }
      stack.push_back(std::move(frame));
      continue;
    }
    if (tooLong) {
      return FolderSyncStatus::IoError;
    }
    WideString filePath = pathText;
    if (length != 0) {
      filePath += u'/';
    }
    filePath += name;
    auto utf8 = wideToUtf8(filePath);
    if (!utf8) {
      return FolderSyncStatus::IoError;
    }
    engine::EncodableMap entry;
    entry.emplace("path", std::move(*utf8));
    entry.emplace("byteLength", static_cast<std::int64_t>(status.size));
    entry.emplace("modifiedMicros", floorMicros(status.modified).value_or(0));
    list.emplace_back(std::move(entry));
  }
}

}  // namespace

void wipe(void* data, std::size_t size) {
  if (data != nullptr && size != 0) {
    ::explicit_bzero(data, size);
  }
}

FolderSyncOutcome makeSuccessResponse(std::optional<engine::EncodableValue> value) {
  FolderSyncOutcome outcome;
  outcome.status = FolderSyncStatus::Ok;
  outcome.value = std::move(value);
  return outcome;
}

FolderSyncOutcome makeErrorResponse(FolderSyncStatus status) {
  FolderSyncOutcome outcome;
  outcome.status = status;
  outcome.detail = failureDetail();
  return outcome;
}

std::string hexDigest(const std::uint8_t (&digest)[32]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (const std::uint8_t byte : digest) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

std::optional<FileStamp> readFileStamp(const ScopedHandle& file) {
  rf::Status info;
  if (!rf::status(file, info).ok() || info.size < 0) {
    return std::nullopt;
  }
  const std::optional<std::int64_t> micros = floorMicros(info.modified);
  if (!micros || *micros < kEarliestMicros) {
    return std::nullopt;
  }
  return FileStamp{info.size, *micros, info.modified, info.changed};
}

namespace {

// The one pass of both readers: hashes the whole file, into `bytes` when given,
// else through a zeroed scratch buffer.
ReadOutcome readHashing(const ScopedHandle& file, std::uint64_t maximumBytes, engine::EncodableBytes* bytes,
                        std::uint8_t (&digest)[32], FileStamp& stamp) {
  const auto before = readFileStamp(file);
  if (!before) {
    return ReadOutcome::Failed;
  }
  if (static_cast<std::uint64_t>(before->byteLength) > maximumBytes) {
    return ReadOutcome::TooLarge;
  }
  const auto size = static_cast<std::size_t>(before->byteLength);
  std::vector<std::uint8_t> scratch;
  if (bytes != nullptr) {
    bytes->assign(size, 0);
  } else {
    scratch.assign(std::min(size, kReadChunk), 0);
  }
  if (!rf::seekToStart(file).ok()) {
    return ReadOutcome::Failed;
  }
  platform::Sha256 hasher;
  if (!hasher.open()) {
    return ReadOutcome::Failed;
  }
  ReadOutcome outcome = ReadOutcome::Done;
  std::size_t done = 0;
  while (done < size) {
    const std::size_t ask = std::min(kReadChunk, size - done);
    std::uint8_t* into = bytes != nullptr ? bytes->data() + done : scratch.data();
    rf::CallResult error;
    const std::int64_t got = rf::readSome(file, into, ask, error);
    if (got < 0) {
      outcome = ReadOutcome::Failed;
      break;
    }
    if (static_cast<std::size_t>(got) < ask) {
      outcome = ReadOutcome::Changed;
      break;
    }
    if (!hasher.update(into, ask)) {
      outcome = ReadOutcome::Failed;
      break;
    }
    done += ask;
  }
  wipe(scratch.data(), scratch.size());
  if (outcome != ReadOutcome::Done) {
    return outcome;
  }
  const auto after = readFileStamp(file);
  if (!after) {
    return ReadOutcome::Failed;
  }
  if (after->byteLength != before->byteLength || after->lastWriteTime != before->lastWriteTime ||
      after->changeTime != before->changeTime) {
    return ReadOutcome::Changed;
  }
  if (!hasher.finish(digest)) {
    return ReadOutcome::Failed;
  }
  stamp = *after;
  return ReadOutcome::Done;
}

// A read lease over one read, dropped when it goes.
struct ReadLeaseHold {
  explicit ReadLeaseHold(const ScopedHandle& file) : file(file), state(rf::takeReadLease(file)) {}
  ReadLeaseHold(const ReadLeaseHold&) = delete;
  ReadLeaseHold& operator=(const ReadLeaseHold&) = delete;
  ~ReadLeaseHold() {
    if (state == rf::ReadLease::Held) {
      rf::dropReadLease(file);
    }
  }

  // Whether nothing wrote to the file while it was read. Without a lease the
  // file is hashed a second time: a writer caught between two whole passes
  // changes the digest or the stamp; one that writes the same bytes at the same
  // places in both passes is not seen.
  [[nodiscard]] bool unbroken(const ScopedHandle& held, const std::uint8_t (&digest)[32],
                              const FileStamp& stamp) const {
    if (state == rf::ReadLease::Held) {
      return rf::readLeaseKept(held);
    }
    std::uint8_t again[32] = {};
    FileStamp second;
    const bool same = hashOpenFile(held, again, &second) == ReadOutcome::Done &&
                      std::memcmp(again, digest, sizeof again) == 0 && second.byteLength == stamp.byteLength &&
                      second.lastWriteTime == stamp.lastWriteTime && second.changeTime == stamp.changeTime;
    wipe(again, sizeof again);
    return same;
  }

  const ScopedHandle& file;
  const rf::ReadLease state;
};

}  // namespace

ReadOutcome readAndHash(const ScopedHandle& file, std::uint64_t maximumBytes, engine::EncodableBytes& bytes,
                        std::uint8_t (&digest)[32], FileStamp& stamp) {
  const ReadOutcome outcome = readHashing(file, maximumBytes, &bytes, digest, stamp);
  if (outcome != ReadOutcome::Done) {
    wipe(bytes.data(), bytes.size());
    bytes.clear();
  }
  return outcome;
}

ReadOutcome hashOpenFile(const ScopedHandle& file, std::uint8_t (&digest)[32], FileStamp* stamp) {
  FileStamp after;
  const ReadOutcome outcome = readHashing(file, kMaxFileBytes, nullptr, digest, after);
  if (outcome == ReadOutcome::Done && stamp != nullptr) {
    *stamp = after;
  }
  return outcome;
}

FolderSyncOutcome inspectRoot(const WideString& rootPath) {
  RootChain root;
  if (const auto opened = openRootChain(rootPath, std::nullopt, root); opened != FolderSyncStatus::Ok) {
    return makeErrorResponse(opened);
  }
  const auto identity = readFileIdentity(root.handles.back());
  const auto path = wideToUtf8(root.path);
  if (!identity || !path) {
    return makeErrorResponse(FolderSyncStatus::IoError);
  }
  engine::EncodableMap value;
  value.emplace("path", *path);
  value.emplace("identity", *identity);
  return makeSuccessResponse(std::move(value));
}

FolderSyncOutcome scanRoot(const WideString& rootPath, const std::string& rootIdentity) {
  RootChain root;
  if (const auto opened = openRootChain(rootPath, rootIdentity, root); opened != FolderSyncStatus::Ok) {
    return makeErrorResponse(opened);
  }
  DirectoryChain chain(&root);
  std::uint32_t counter = 0;
  engine::EncodableList list;
  if (const auto scanned = scanTree(chain, list, counter); scanned != FolderSyncStatus::Ok) {
    return makeErrorResponse(scanned);
  }
  return makeSuccessResponse(std::move(list));
}

FolderSyncStatus openTargetFolder(const WideString& rootPath, const std::string& rootIdentity,
                                  const std::vector<WideString>& path, bool create, RootChain& root,
                                  DirectoryChain& chain) {
  // Refused before anything is opened: no level of it could be held.
  if (path.empty() || path.size() > kMaxPathDepth) {
    return FolderSyncStatus::UnsafePath;
  }
  if (const auto opened = openRootChain(rootPath, rootIdentity, root); opened != FolderSyncStatus::Ok) {
    // A missing root has already become RootChanged.
    return opened;
  }
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    if (const auto opened = openChildDirectory(chain, path[i], create); opened != FolderSyncStatus::Ok) {
      return opened;
    }
  }
  return checkChainLive(chain);
}

FolderSyncOutcome readSyncedFile(const WideString& rootPath, const std::string& rootIdentity,
                                 const std::vector<WideString>& path, std::uint64_t maximumBytes) {
  RootChain root;
  DirectoryChain chain(&root);
  if (const auto folder = openTargetFolder(rootPath, rootIdentity, path, false, root, chain);
      folder != FolderSyncStatus::Ok) {
    return folder == FolderSyncStatus::Missing ? makeSuccessResponse(engine::EncodableValue())
                                               : makeErrorResponse(folder);
  }
  ScopedHandle file;
  const auto opened = openChainFile(chain, path.back(), file);
  if (opened == FolderSyncStatus::Missing) {
    return makeSuccessResponse(engine::EncodableValue());
  }
  if (opened != FolderSyncStatus::Ok) {
    return makeErrorResponse(opened);
  }
  FileLock lock;
  if (const auto locked = lockWholeFile(file, lock); locked != FolderSyncStatus::Ok) {
    return makeErrorResponse(locked);
  }
  // The lock keeps out only programs that lock too. A writer within one tick of
  // the file system's clock that keeps the size leaves the stamps as they were:
  // the lease refuses a file held open for writing and tells of one opened while
  // it is read.
  ReadLeaseHold lease(file);
  if (lease.state == rf::ReadLease::WriterOpen) {
    return makeErrorResponse(FolderSyncStatus::LocalRace);
  }
  engine::EncodableBytes bytes;
  std::uint8_t digest[32] = {};
  FileStamp stamp;
  ReadOutcome outcome = readAndHash(file, maximumBytes, bytes, digest, stamp);
  if (outcome == ReadOutcome::Done && !lease.unbroken(file, digest, stamp)) {
    outcome = ReadOutcome::Changed;
    wipe(bytes.data(), bytes.size());
    bytes.clear();
  }
  if (outcome != ReadOutcome::Done) {
    wipe(digest, sizeof digest);
    return makeErrorResponse(outcome == ReadOutcome::Failed ? FolderSyncStatus::IoError : FolderSyncStatus::LocalRace);
  }
  std::string hex = hexDigest(digest);
  wipe(digest, sizeof digest);
  engine::EncodableMap value;
  value.emplace("bytes", std::move(bytes));
  value.emplace("sha256", std::move(hex));
  value.emplace("byteLength", static_cast<std::int64_t>(stamp.byteLength));
  value.emplace("modifiedMicros", stamp.modifiedMicros);
  return makeSuccessResponse(std::move(value));
}

}  // namespace runner::folder_sync
