#pragma once

// Serves korvid/folder-sync: checks each call on the UI thread, runs the file
// operations one at a time on a worker thread of its own, and answers each call
// on the UI thread once its result is delivered there. Calls not answered when
// the service stops get no answer at all.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"
#include "engine/method_channel.h"
#include "runner/folder_sync/folder_sync_reads.h"

class QObject;

namespace runner::folder_sync {

inline constexpr char kFolderSyncChannelName[] = "korvid/folder-sync";
// Requests queued, running, or with a result not yet taken by the UI thread.
inline constexpr std::size_t kMaxPipelineRequests = 16;

enum FolderSyncOperation : int {
  kInspectRoot = 0,
  kScan = 1,
  kReadFile = 2,
  kReplaceFile = 3,
  kDeleteFile = 4,
  kWriteRecovery = 5,
};

struct FolderSyncRequest {
  int operation = kInspectRoot;
  WideString rootPath;
  std::optional<std::string> rootIdentity;
  std::optional<std::vector<WideString>> pathComponents;
  std::uint64_t maximumBytes = 0;
  engine::EncodableBytes bytes;
  std::optional<std::string> expectedLocalHash;
};

[[nodiscard]] std::optional<int> parseFolderSyncMethod(const std::string& method);
// None when an argument breaks its rule.
[[nodiscard]] std::optional<FolderSyncRequest> parseFolderSyncRequest(int operation,
                                                                      const engine::EncodableValue& arguments);
// The file operation of the request's number.
[[nodiscard]] FolderSyncOutcome runFolderSyncOperation(const FolderSyncRequest& request);
[[nodiscard]] const char* statusCodeName(FolderSyncStatus status);
[[nodiscard]] const char* statusMessage(FolderSyncStatus status);

struct FolderSyncOptions {
  // Runs one request on the worker thread.
  std::function<FolderSyncOutcome(const FolderSyncRequest&)> operations = runFolderSyncOperation;
  // Tells the UI thread that a result waits; false when that failed, and the
  // worker tries again. By default posts kFolderSyncDeliveryEvent to the window.
  std::function<bool(std::uint64_t deliveryId)> poster;
  // Starts the worker; may throw as std::thread does.
  std::function<std::thread(std::function<void()>)> startThread;
};

class FolderSyncChannel final {
 public:
  // `window` receives the delivery events; it must outlive stop().
  FolderSyncChannel(engine::BinaryMessenger& messenger, QObject* window);
  FolderSyncChannel(engine::BinaryMessenger& messenger, QObject* window, FolderSyncOptions options);
  ~FolderSyncChannel();
  FolderSyncChannel(const FolderSyncChannel&) = delete;
  FolderSyncChannel& operator=(const FolderSyncChannel&) = delete;

  // Removes the handler, stops and joins the worker and drops every call not yet
  // answered, with its pending delivery events. Only the first call acts.
  void stop();
  [[nodiscard]] bool workerRunning() const { return worker_.joinable(); }

  struct WorkerState;

 private:
  void handleMethodCall(const engine::MethodCall& call, engine::MethodResult result);

  std::shared_ptr<WorkerState> state_;
  std::unique_ptr<engine::MethodChannel> channel_;
  std::thread worker_;
  QObject* window_;
  bool stopped_ = false;
};

// Answers the call whose result was registered under the id; UI thread only.
// Unknown ids (already answered, or dropped by a stop) are ignored.
void deliverFolderSyncResponse(std::uint64_t deliveryId);

}  // namespace runner::folder_sync
