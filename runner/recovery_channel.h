#pragma once

#include <cstddef>
#include <memory>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "platform/data_protection.h"
#include "runner/serial_calls.h"

namespace runner {

inline constexpr char kRecoveryChannelName[] = "korvid/recovery";
// The largest recovery draft the app protects.
inline constexpr std::size_t kMaxPlainDraftBytes = 7'006'892;
// Room for what protecting adds.
inline constexpr std::size_t kMaxProtectedDraftBytes = kMaxPlainDraftBytes + 16'384;
inline constexpr char kRecoveryDraftDescription[] = "Korvid recovery draft";

// Serves korvid/recovery: protects the app's recovery drafts at rest for the
// current user. The key store answers asynchronously, so calls run one at a
// time, in the order they arrive; each is answered exactly once.
class RecoveryChannel final {
 public:
  RecoveryChannel(engine::BinaryMessenger& messenger, std::shared_ptr<platform::DataProtection> protection);
  ~RecoveryChannel();
  RecoveryChannel(const RecoveryChannel&) = delete;
  RecoveryChannel& operator=(const RecoveryChannel&) = delete;

  void removeHandler();

 private:
  struct Call;

  engine::MethodChannel channel_;
  std::shared_ptr<SerialCalls<Call>> calls_;
};

}  // namespace runner
