#pragma once

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <qcoro/qcorotask.h>

#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"
#include "engine/standard_codec.h"

namespace engine {

// The handler's side of one call: answered exactly once. One dropped unanswered
// answers "not implemented", unless it was abandoned.
class MethodResult {
 public:
  explicit MethodResult(BinaryReply reply) : reply_(std::make_shared<BinaryReply>(std::move(reply))) {}
  MethodResult(MethodResult&&) noexcept = default;
  MethodResult& operator=(MethodResult&&) noexcept = default;
  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;

  void success(const EncodableValue& value = EncodableValue());
  void error(const std::string& code, const std::optional<std::string>& message = std::nullopt,
             const EncodableValue& details = EncodableValue());
  void notImplemented();
  // Drops the call without any answer, not even "not implemented".
  void abandon();

 private:
  friend class MethodChannel;
  explicit MethodResult(std::shared_ptr<BinaryReply> reply) : reply_(std::move(reply)) {}

  // Shared with the channel while the handler runs, so that a handler that
  // throws before answering is answered with an error, not "not implemented".
  std::shared_ptr<BinaryReply> reply_;
};

using MethodCallHandler = std::function<void(const MethodCall& call, MethodResult result)>;

enum class ChannelFailure { NoHandler, MalformedReply };

// What a caller can hear back. Any callback left empty is simply not called.
struct MethodResultHandlers {
  std::function<void(const EncodableValue& value)> onSuccess;
  std::function<void(const std::string& code, const std::optional<std::string>& message, const EncodableValue& details)>
      onError;
  std::function<void()> onNotImplemented;
  // No handler listens on the channel (reason empty), or the reply could not be
  // decoded (reason says why).
  std::function<void(ChannelFailure failure, const std::string& reason)> onFailure;
};

// A failed awaited call.
class MethodCallException : public std::runtime_error {
 public:
  enum class Kind { Error, NotImplemented, NoHandler, Malformed };

  MethodCallException(Kind kind, std::string code, std::optional<std::string> message, EncodableValue details);

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] const std::string& code() const { return code_; }
  [[nodiscard]] const std::optional<std::string>& message() const { return message_; }
  [[nodiscard]] const EncodableValue& details() const { return details_; }

 private:
  Kind kind_;
  std::string code_;
  std::optional<std::string> message_;
  EncodableValue details_;
};

// A named channel over one side of the messenger, with the standard method codec.
class MethodChannel {
 public:
  MethodChannel(BinaryMessenger& messenger, std::string name);

  [[nodiscard]] const std::string& name() const { return name_; }

  // An empty handler removes this side's handler. A message that is not a method
  // call is answered with the error "malformed_call"; a handler that throws
  // before answering is answered with the error "error" and the exception's text.
  void setMethodCallHandler(MethodCallHandler handler);

  void invokeMethod(const std::string& method, const EncodableValue& arguments, MethodResultHandlers handlers = {});

  // Awaitable form: the success value, or a MethodCallException for every other
  // outcome.
  [[nodiscard]] QCoro::Task<EncodableValue> call(std::string method, EncodableValue arguments);

 private:
  BinaryMessenger& messenger_;
  std::string name_;
};

}  // namespace engine
