#pragma once

// The reading operations of the folder-sync channel: inspectRoot, scan and
// readFile, with the file stamp and the SHA-256 readers the writes share.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/encodable_value.h"
#include "runner/folder_sync/failure_record.h"
#include "runner/folder_sync/handle_access.h"

namespace runner::folder_sync {

// What an operation hands back to the service.
struct FolderSyncOutcome {
  FolderSyncStatus status = FolderSyncStatus::IoError;
  std::optional<engine::EncodableValue> value;
  std::optional<std::string> detail;
};

[[nodiscard]] FolderSyncOutcome makeSuccessResponse(std::optional<engine::EncodableValue> value = std::nullopt);
// With the failure record's detail.
[[nodiscard]] FolderSyncOutcome makeErrorResponse(FolderSyncStatus status);

// The most bytes a read or a hash takes in one operation.
inline constexpr std::uint64_t kMaxFileBytes = 20'971'520;
// The most entries one scan lists: a bound on the reply and on the time one
// operation holds the worker.
inline constexpr std::uint32_t kMaxScanEntries = 10'000;

struct FileStamp {
  std::int64_t byteLength = 0;
  std::int64_t modifiedMicros = 0;
  // Whole times: the change time moves with every write, also one that keeps
  // the size and resets the modification time.
  platform::relative_files::FileTime lastWriteTime;
  platform::relative_files::FileTime changeTime;
};

enum class ReadOutcome { Done = 0, Changed = 1, TooLarge = 2, Failed = 3 };

// Opens the root chain and then every folder of `path` but the last into
// `chain`, creating missing ones when asked, and checks the chain is live. A
// missing root or folder gives Missing (RootChanged for the root when an identity
// is expected); the caller decides what that means.
[[nodiscard]] FolderSyncStatus openTargetFolder(const WideString& rootPath, const std::string& rootIdentity,
                                                const std::vector<WideString>& path, bool create, RootChain& root,
                                                DirectoryChain& chain);

[[nodiscard]] FolderSyncOutcome inspectRoot(const WideString& rootPath);
[[nodiscard]] FolderSyncOutcome scanRoot(const WideString& rootPath, const std::string& rootIdentity);
[[nodiscard]] FolderSyncOutcome readSyncedFile(const WideString& rootPath, const std::string& rootIdentity,
                                               const std::vector<WideString>& path, std::uint64_t maximumBytes);

[[nodiscard]] std::optional<FileStamp> readFileStamp(const ScopedHandle& file);
[[nodiscard]] ReadOutcome readAndHash(const ScopedHandle& file, std::uint64_t maximumBytes,
                                      engine::EncodableBytes& bytes, std::uint8_t (&digest)[32], FileStamp& stamp);
// Hashes at most kMaxFileBytes; `stamp`, when given, receives the stamp taken
// after reading.
[[nodiscard]] ReadOutcome hashOpenFile(const ScopedHandle& file, std::uint8_t (&digest)[32],
                                       FileStamp* stamp = nullptr);
[[nodiscard]] std::string hexDigest(const std::uint8_t (&digest)[32]);
// Overwrites memory that held file content, digests or random bytes.
void wipe(void* data, std::size_t size);

}  // namespace runner::folder_sync
