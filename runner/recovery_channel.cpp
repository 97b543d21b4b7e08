#include "runner/recovery_channel.h"

#include <deque>
#include <utility>

namespace runner {

namespace {

void replyInvalidDraftPayload(engine::MethodResult& result) {
  result.error("invalid_arguments", std::string("Invalid protected draft payload."));
}

void replyRecoveryEncryptionError(engine::MethodResult& result) {
  result.error("recovery_encryption_error",
               std::string("Windows draft protection operation failed."));
}

}  // namespace

// Shared with the task that works through the calls, which may outlive the
// channel by the key store call it waits on.
struct RecoveryChannel::Queue {
  struct Pending {
    bool encrypt = false;
    QByteArray input;
    engine::MethodResult result;
  };

  std::shared_ptr<platform::DataProtection> protection;
  std::deque<Pending> pending;
  bool running = false;

  static QCoro::Task<void> drain(std::shared_ptr<Queue> queue);
  QCoro::Task<void> run(Pending call);
};

QCoro::Task<void> RecoveryChannel::Queue::drain(std::shared_ptr<Queue> queue) {
  queue->running = true;
  while (!queue->pending.empty()) {
    Pending next = std::move(queue->pending.front());
    queue->pending.pop_front();
    try {
      co_await queue->run(std::move(next));
    } catch (...) {
      // Nothing may leave a task that nobody awaits; the call's result has been
      // answered or dropped with it, and the calls behind it still run.
    }
  }
  queue->running = false;
}

QCoro::Task<void> RecoveryChannel::Queue::run(Pending call) {
  const QByteArray description(kRecoveryDraftDescription);
  std::optional<QByteArray> output;
  if (call.encrypt) {
    output = co_await protection->protect(call.input, description);
  } else {
    output = co_await protection->unprotect(call.input, description);
  }
  platform::zeroBytes(call.input);
  const std::size_t limit = call.encrypt ? kMaxProtectedDraftBytes : kMaxPlainDraftBytes;
  // The two directions accept exactly each other's outputs.
  if (!output || output->isEmpty() || static_cast<std::size_t>(output->size()) > limit) {
    replyRecoveryEncryptionError(call.result);
  } else {
    const auto* data = reinterpret_cast<const std::uint8_t*>(output->constData());
    call.result.success(engine::EncodableBytes(data, data + output->size()));
  }
  if (output) {
    platform::zeroBytes(*output);
  }
}

RecoveryChannel::RecoveryChannel(engine::BinaryMessenger& messenger,
                                 std::shared_ptr<platform::DataProtection> protection)
    : channel_(messenger, kRecoveryChannelName), queue_(std::make_shared<Queue>()) {
  queue_->protection = std::move(protection);
  channel_.setMethodCallHandler([queue = queue_](const engine::MethodCall& call,
                                                 engine::MethodResult result) {
    const std::string& method = call.method;
    if (method == "supportsDraftEncryption") {
      result.success(true);
      return;
    }
    const bool encrypt = method == "encryptDraft";
    if (!encrypt && method != "decryptDraft") {
      result.notImplemented();
      return;
    }
    const auto* draft = call.arguments.getIf<engine::EncodableBytes>();
    const std::size_t limit = encrypt ? kMaxPlainDraftBytes : kMaxProtectedDraftBytes;
    if (draft == nullptr || draft->empty() || draft->size() > limit) {
      replyInvalidDraftPayload(result);
      return;
    }
    QByteArray input(reinterpret_cast<const char*>(draft->data()),
                     static_cast<qsizetype>(draft->size()));
    queue->pending.push_back({encrypt, std::move(input), std::move(result)});
    if (!queue->running) {
      Queue::drain(queue);
    }
  });
}

RecoveryChannel::~RecoveryChannel() { removeHandler(); }

void RecoveryChannel::removeHandler() { channel_.setMethodCallHandler({}); }

}  // namespace runner
