/*
 * Answers method calls that encrypt or decrypt a draft's bytes through a DataProtection object.
 * The handler checks the method and the payload size, copies the bytes and pushes a call onto the
 * shared queue, which hands calls one by one to runRecoveryCall. That coroutine awaits the
 * operation, bounds the output and replies. The queue owns what a running call needs, so calls
 * already accepted do not depend on the channel object.
 */
#include "runner/recovery_channel.h"

#include <utility>

namespace runner {

namespace {

void replyInvalidDraftPayload(engine::MethodResult& result) {
  result.error("invalid_arguments", std::string("Invalid protected draft payload."));
}

void replyRecoveryEncryptionError(engine::MethodResult& result) {
  result.error("recovery_encryption_error", std::string("Windows draft protection operation failed."));
}

}  // namespace

struct RecoveryChannel::Call {
  bool encrypt = false;
  QByteArray input;
  engine::MethodResult result;
};

namespace {

QCoro::Task<void> runRecoveryCall(std::shared_ptr<platform::DataProtection> protection, bool encrypt, QByteArray input,
                                  engine::MethodResult result) {
  const QByteArray description(kRecoveryDraftDescription);
  std::optional<QByteArray> output;
  if (encrypt) {
    output = co_await protection->protect(input, description);
  } else {
    output = co_await protection->unprotect(input, description);
  }
  platform::zeroBytes(input);
  // The output is held to the opposite limit from the input: encrypting takes at most 7,006,892
  // bytes and may yield up to 7,023,276.
  const std::size_t limit = encrypt ? kMaxProtectedDraftBytes : kMaxPlainDraftBytes;
  // The two directions accept exactly each other's outputs.
  if (!output || output->isEmpty() || static_cast<std::size_t>(output->size()) > limit) {
    replyRecoveryEncryptionError(result);
  } else {
    const auto* data = reinterpret_cast<const std::uint8_t*>(output->constData());
    // The reply gets its own copy of the bytes, so output can be zeroed below.
    result.success(engine::EncodableBytes(data, data + output->size()));
  }
  if (output) {
    platform::zeroBytes(*output);
  }
}

}  // namespace

RecoveryChannel::RecoveryChannel(engine::BinaryMessenger& messenger,
                                 std::shared_ptr<platform::DataProtection> protection)
    : channel_(messenger, kRecoveryChannelName),
      calls_(std::make_shared<SerialCalls<Call>>([protection = std::move(protection)](Call next) {
        return runRecoveryCall(protection, next.encrypt, std::move(next.input), std::move(next.result));
      })) {
  channel_.setMethodCallHandler([calls = calls_](const engine::MethodCall& call, engine::MethodResult result) {
    const std::string& method = call.method;
    // Answered at once, without the queue, so this reply can overtake drafts still waiting.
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
    // A deep copy, since the call may wait in the queue after this handler and its draft pointer
    // are gone.
    QByteArray input(reinterpret_cast<const char*>(draft->data()), static_cast<qsizetype>(draft->size()));
    calls->push({encrypt, std::move(input), std::move(result)});
  });
}

RecoveryChannel::~RecoveryChannel() { removeHandler(); }

void RecoveryChannel::removeHandler() { channel_.setMethodCallHandler({}); }

}  // namespace runner
