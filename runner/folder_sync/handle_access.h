#pragma once

// Folders and files opened relative to held folders, from "/" down to the sync
// root and below it, with the checks between steps that keep an operation inside
// the root. See platform/relative_files.h for how Linux differs from the
// handle-based model and what stands in.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/relative_files.h"
#include "runner/folder_sync/failure_record.h"
#include "runner/folder_sync/path_rules.h"

namespace runner::folder_sync {

using ScopedHandle = platform::relative_files::Handle;

struct RootChain {
  WideString path;
  // "/" first, then each folder down to the root folder.
  std::vector<ScopedHandle> handles;
  // The root folder's file system: nothing below the root may lie on another.
  std::uint64_t device = 0;
};

struct DirectoryChain {
  // The folders of the deepest request path: all its names but the file's own.
  static constexpr std::size_t kMaxFolders = kMaxPathDepth - 1;

  explicit DirectoryChain(const RootChain* root, bool guardReservedFolder = true, std::size_t maxFolders = kMaxFolders)
      : root(root), guardReservedFolder(guardReservedFolder), maxFolders(maxFolders) {}
  [[nodiscard]] const ScopedHandle& current() const { return handles.empty() ? root->handles.back() : handles.back(); }
  void popHandle();

  const RootChain* root;
  std::vector<ScopedHandle> handles;
  // Refuses a first folder that is the root's private folder by identity, whatever
  // name reached it (case-folding file systems).
  bool guardReservedFolder;
  // No folder is opened or made below this many levels.
  std::size_t maxFolders;
};

class FileLock final {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  const ScopedHandle* handle = nullptr;
  bool locked = false;
  std::uint32_t error = 0;
};

enum class OpenProfile { OpenFolder, CreateFolder, OpenFile, ReopenFile, NewFile };

[[nodiscard]] FolderSyncStatus openRelative(const ScopedHandle& parent, std::u16string_view name, OpenProfile profile,
                                            const char* step, ScopedHandle& out, std::uint32_t* outCode = nullptr);
[[nodiscard]] FolderSyncStatus openRootChain(std::u16string_view rootPath,
                                             const std::optional<std::string>& expectedIdentity, RootChain& out);
// 48 lowercase hex digits: the device, then the 16-byte file id.
[[nodiscard]] std::optional<std::string> readFileIdentity(const ScopedHandle& handle);
[[nodiscard]] bool isPlainDirectory(const ScopedHandle& handle);
[[nodiscard]] bool isPlainDiskFile(const ScopedHandle& handle);
[[nodiscard]] FolderSyncStatus checkAncestors(const RootChain& root);
[[nodiscard]] FolderSyncStatus checkChainLive(const DirectoryChain& chain);
[[nodiscard]] FolderSyncStatus openChildDirectory(DirectoryChain& chain, std::u16string_view name, bool create);
[[nodiscard]] FolderSyncStatus openChainFile(const DirectoryChain& chain, std::u16string_view name, ScopedHandle& out);
[[nodiscard]] FolderSyncStatus verifySameFile(const DirectoryChain& chain, std::u16string_view name,
                                              const ScopedHandle& heldFile);
// Never replaces; the held file is afterwards reached by its new name, and both
// folders are flushed.
[[nodiscard]] FolderSyncStatus renameRelative(ScopedHandle& file, const ScopedHandle& targetFolder,
                                              std::u16string_view newName, const char* step);
[[nodiscard]] FolderSyncStatus lockWholeFile(const ScopedHandle& file, FileLock& lock);

}  // namespace runner::folder_sync
