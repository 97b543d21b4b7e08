#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace runner::folder_sync {

// The result of every folder-sync step and operation.
enum class FolderSyncStatus : int {
  Ok = 0,
  // A name that was to be opened does not exist.
  Missing = 1,
  // A name or path breaks the safety rules, a link was met, or something is not
  // the plain file or folder it must be.
  UnsafePath = 2,
  // The root folder is gone or is no longer the one the caller holds.
  RootChanged = 3,
  // A file or folder changed, is locked or in use, or is not as expected.
  LocalRace = 4,
  IoError = 5,
};

// The last failing step of the running operation on this thread, with its
// Windows error code. Step names are static text.
void recordFailure(const char* step, std::uint32_t code);
// step + ":win32=" + code, or none when nothing failed since the last clearing.
[[nodiscard]] std::optional<std::string> failureDetail();
void clearFailureRecord();

}  // namespace runner::folder_sync
