/*
 * Keeps one failure per thread, so that a failing step can leave its name and code for whoever
 * builds the operation's result later on the same thread.
 */
#include "runner/folder_sync/failure_record.h"

namespace runner::folder_sync {

namespace {

struct FailureRecord {
  bool engaged = false;
  const char* step = "";
  std::uint32_t code = 0;
};

thread_local FailureRecord record;

}  // namespace

void recordFailure(const char* step, std::uint32_t code) {
  record.engaged = true;
  // Only the pointer is kept, so the text must outlive the record.
  record.step = step != nullptr ? step : "";
  record.code = code;
}

std::optional<std::string> failureDetail() {
  if (!record.engaged) {
    return std::nullopt;
  }
  // Step "open" with code 5 gives "open:win32=5".
  return std::string(record.step) + ":win32=" + std::to_string(record.code);
}

// The old step and code stay behind but are not read until the next recordFailure replaces them.
void clearFailureRecord() { record.engaged = false; }

}  // namespace runner::folder_sync
