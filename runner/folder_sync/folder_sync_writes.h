#pragma once

// The writing operations of the folder-sync channel: replaceFile, deleteFile and
// writeRecovery. Nothing is overwritten in place or truly deleted: new content is
// staged beside its target and renamed into place, and what it replaces or what
// is deleted moves into a fresh recovery slot under the root's ".korvid" folder.

#include <optional>
#include <string>
#include <vector>

#include "engine/encodable_value.h"
#include "runner/folder_sync/folder_sync_reads.h"

namespace runner::folder_sync {

[[nodiscard]] FolderSyncOutcome replaceSyncedFile(const WideString& rootPath, const std::string& rootIdentity,
                                                  const std::vector<WideString>& path,
                                                  const engine::EncodableBytes& bytes,
                                                  const std::optional<std::string>& expectedLocalHash);
[[nodiscard]] FolderSyncOutcome deleteSyncedFile(const WideString& rootPath, const std::string& rootIdentity,
                                                 const std::vector<WideString>& path,
                                                 const std::string& expectedLocalHash);
[[nodiscard]] FolderSyncOutcome writeRecoveryFile(const WideString& rootPath, const std::string& rootIdentity,
                                                  const std::vector<WideString>& path,
                                                  const engine::EncodableBytes& bytes);

// 32 lowercase hex digits from the system's secure random source.
[[nodiscard]] std::optional<std::string> randomHexName();

}  // namespace runner::folder_sync
