#pragma once

// A real folder tree under a temporary folder, with the calls the folder-sync
// tests need to build hostile trees and look at what an operation left behind.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/encodable_value.h"
#include "runner/folder_sync/folder_sync_reads.h"
#include "test_support.h"

namespace folder_sync_test {

using runner::folder_sync::FolderSyncOutcome;
using runner::folder_sync::WideString;

class SyncTree {
 public:
  SyncTree();
  // Removes names that are not UTF-8 too, which the temporary folder cannot.
  ~SyncTree();
  SyncTree(const SyncTree&) = delete;
  SyncTree& operator=(const SyncTree&) = delete;

  // The root's path and its identity as inspectRoot reports it.
  [[nodiscard]] const std::string& root() const { return root_; }
  [[nodiscard]] WideString wideRoot() const;
  [[nodiscard]] std::string identity() const;
  // A folder outside the root, for links that lead out of it.
  [[nodiscard]] const std::string& outside() const { return outside_; }

  [[nodiscard]] std::string at(const std::string& relative) const { return root_ + "/" + relative; }
  void write(const std::string& relative, const std::string& content) const;
  void makeFolder(const std::string& relative) const;
  [[nodiscard]] std::optional<std::string> read(const std::string& relative) const;
  // Every file below `relative` (the root when empty), relative to it, sorted.
  [[nodiscard]] std::vector<std::string> files(const std::string& relative = "") const;

 private:
  test_support::TempFolder folder_;
  std::string root_;
  std::string outside_;
};

[[nodiscard]] std::vector<WideString> pathOf(const std::string& relative);
[[nodiscard]] engine::EncodableBytes bytesOf(const std::string& text);
[[nodiscard]] std::string sha256Of(const std::string& text);
// "ok" or the error code the reply carries.
[[nodiscard]] std::string codeOf(const FolderSyncOutcome& outcome);
[[nodiscard]] const engine::EncodableValue* member(const engine::EncodableValue& map, const char* key);

// Holds the file in another process for its lifetime: open for reading with an
// exclusive flock, open for writing without one, or open for reading.
class HeldElsewhere {
 public:
  enum class How { Locked, OpenForWriting, OpenForReading };
  explicit HeldElsewhere(const std::string& path, How how = How::Locked);
  ~HeldElsewhere();
  HeldElsewhere(const HeldElsewhere&) = delete;
  HeldElsewhere& operator=(const HeldElsewhere&) = delete;

 private:
  int pid_ = -1;
  int release_ = -1;
};

}  // namespace folder_sync_test
