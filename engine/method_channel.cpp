/*
 * Carries method calls and their answers over a messenger that deals in byte arrays. An outgoing
 * call is encoded and sent under the channel's name, and its reply is decoded and routed to the
 * one callback that fits the outcome. An incoming message is decoded and handed to the handler
 * with a MethodResult, which encodes the answer and sends it back. The awaitable form sits on top
 * of the callback form: ReplyAwaiter turns each callback into a stored value or exception and
 * resumes the waiting coroutine.
 */
#include "engine/method_channel.h"

#include <utility>

namespace engine {

// A result moved from has no reply: answering it does nothing, as answering a
// second time does.
void MethodResult::success(const EncodableValue& value) {
  if (reply_) {
    reply_->send(standard_codec::encodeSuccess(value));
  }
}

void MethodResult::error(const std::string& code, const std::optional<std::string>& message,
                         const EncodableValue& details) {
  if (reply_) {
    reply_->send(standard_codec::encodeError(code, message, details));
  }
}

void MethodResult::notImplemented() {
  if (reply_) {
    // decodeReply reads an empty array as "not implemented". Success and error envelopes start
    // with a tag byte, so they are never empty.
    reply_->send(QByteArray());
  }
}

void MethodResult::abandon() {
  if (reply_) {
    reply_->abandon();
  }
}

namespace {

// Builds the what() text: code "denied" with message "no access" gives "denied: no access", and
// without a message just "denied".
std::string describe(MethodCallException::Kind kind, const std::string& code,
                     const std::optional<std::string>& message) {
  switch (kind) {
    case MethodCallException::Kind::Error:
      return code + (message ? ": " + *message : std::string());
    case MethodCallException::Kind::NotImplemented:
      return "method not implemented";
    case MethodCallException::Kind::NoHandler:
      return "no handler on the channel";
    case MethodCallException::Kind::Malformed:
      return "malformed reply: " + message.value_or(std::string());
  }
  return {};
}

}  // namespace

// The base class is initialized before the members, so describe() reads code and message before
// they are moved from.
MethodCallException::MethodCallException(Kind kind, std::string code, std::optional<std::string> message,
                                         EncodableValue details)
    : std::runtime_error(describe(kind, code, message)),
      kind_(kind),
      code_(std::move(code)),
      message_(std::move(message)),
      details_(std::move(details)) {}

MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string name)
    : messenger_(messenger), name_(std::move(name)) {}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
  // Wrapped in the lambda below, an empty handler would still count as registered, and each call
  // would throw std::bad_function_call.
  if (!handler) {
    messenger_.setMessageHandler(name_, {});
    return;
  }
  messenger_.setMessageHandler(name_, [handler = std::move(handler)](const QByteArray& message, BinaryReply reply) {
    // The handler's parameter takes over result, so this second owner is what the catch clauses
    // below still have to answer with.
    const auto shared = std::make_shared<BinaryReply>(std::move(reply));
    MethodResult result(shared);
    MethodCall call;
    try {
      call = standard_codec::decodeMethodCall(message);
    } catch (const CodecError& e) {
      // result has not been moved yet here, so it can still answer.
      result.error("malformed_call", std::string(e.what()));
      return;
    }
    try {
      handler(call, std::move(result));
    } catch (const std::exception& e) {
      // result was emptied by the move, hence a new one on the same reply. If the handler answered
      // before it threw, this send does nothing.
      MethodResult(shared).error("error", std::string(e.what()));
    } catch (...) {
      MethodResult(shared).error("error", std::string("unknown exception"));
    }
  });
}

void MethodChannel::invokeMethod(const std::string& method, const EncodableValue& arguments,
                                 MethodResultHandlers handlers) {
  // Encoding happens before anything is sent: a CodecError from it reaches the caller directly,
  // not the handlers.
  QByteArray message = standard_codec::encodeMethodCall(MethodCall{method, arguments});
  messenger_.send(name_, std::move(message), [handlers = std::move(handlers)](std::optional<QByteArray> bytes) {
    // No bytes at all means nobody listened; an empty array is a real reply and goes on to
    // decodeReply.
    if (!bytes) {
      if (handlers.onFailure) {
        handlers.onFailure(ChannelFailure::NoHandler, {});
      }
      return;
    }
    MethodReply reply;
    // Only the decoding is guarded, so an exception thrown by a caller's callback is not mistaken
    // for a malformed reply.
    try {
      reply = standard_codec::decodeReply(*bytes);
    } catch (const CodecError& e) {
      if (handlers.onFailure) {
        handlers.onFailure(ChannelFailure::MalformedReply, e.what());
      }
      return;
    }
    switch (reply.kind) {
      case MethodReply::Kind::Success:
        if (handlers.onSuccess)
          handlers.onSuccess(reply.value);
        break;
      case MethodReply::Kind::Error:
        if (handlers.onError) {
          handlers.onError(reply.errorCode, reply.errorMessage, reply.errorDetails);
        }
        break;
      case MethodReply::Kind::NotImplemented:
        if (handlers.onNotImplemented)
          handlers.onNotImplemented();
        break;
    }
  });
}

namespace {

// Suspends a coroutine until the reply arrives. Replies always come from the event
// loop, never from inside invokeMethod, so resuming from the callback is safe. The
// outcome lives in shared state: a coroutine destroyed while it waits unhooks
// itself, and a late reply then resumes nothing.
// Keep the constructor: g++ 12 destroys an aggregate temporary in a co_await twice.
class ReplyAwaiter {
 public:
  ReplyAwaiter(MethodChannel& channel, std::string method, EncodableValue arguments)
      : channel_(channel),
        method_(std::move(method)),
        arguments_(std::move(arguments)),
        state_(std::make_shared<State>()) {}
  ReplyAwaiter(ReplyAwaiter&&) noexcept = default;
  ReplyAwaiter& operator=(ReplyAwaiter&&) = delete;
  ~ReplyAwaiter() {
    // A moved-from awaiter has no state left to unhook.
    if (state_ != nullptr) {
      state_->waiter = nullptr;
    }
  }

  bool await_ready() const noexcept { return false; }

  void await_suspend(std::coroutine_handle<> waiter) {
    using Kind = MethodCallException::Kind;
    // Stored before the call goes out, so that finish has a coroutine to resume.
    state_->waiter = waiter;
    // Captures the shared state and not the awaiter, which may be gone when the reply comes.
    auto finish = [state = state_](EncodableValue value, std::exception_ptr failure) {
      state->value = std::move(value);
      state->failure = std::move(failure);
      // The outcome is stored by now, since await_resume reads it during resume(). The handle is
      // cleared first, so it is resumed at most once.
      if (auto waiting = std::exchange(state->waiter, nullptr)) {
        waiting.resume();
      }
    };
    MethodResultHandlers handlers;
    handlers.onSuccess = [finish](const EncodableValue& value) { finish(value, nullptr); };
    handlers.onError = [finish](const std::string& code, const std::optional<std::string>& message,
                                const EncodableValue& details) {
      finish({}, std::make_exception_ptr(MethodCallException(Kind::Error, code, message, details)));
    };
    handlers.onNotImplemented = [finish] {
      finish({}, std::make_exception_ptr(MethodCallException(Kind::NotImplemented, {}, std::nullopt, {})));
    };
    handlers.onFailure = [finish](ChannelFailure failure, const std::string& reason) {
      const Kind kind = failure == ChannelFailure::NoHandler ? Kind::NoHandler : Kind::Malformed;
      std::optional<std::string> message;
      // NoHandler comes with an empty reason, which becomes an absent message.
      if (!reason.empty()) {
        message = reason;
      }
      finish({}, std::make_exception_ptr(MethodCallException(kind, {}, message, {})));
    };
    channel_.invokeMethod(method_, arguments_, std::move(handlers));
  }

  EncodableValue await_resume() {
    // The failure is checked first: on failure the stored value is just an empty placeholder.
    if (state_->failure) {
      std::rethrow_exception(state_->failure);
    }
    return std::move(state_->value);
  }

 private:
  struct State {
    std::coroutine_handle<> waiter;
    EncodableValue value;
    std::exception_ptr failure;
  };

  MethodChannel& channel_;
  std::string method_;
  EncodableValue arguments_;
  std::shared_ptr<State> state_;
};

}  // namespace

QCoro::Task<EncodableValue> MethodChannel::call(std::string method, EncodableValue arguments) {
  // The awaiter lives in the coroutine's frame while it waits, so destroying the frame runs its
  // destructor and unhooks it.
  co_return co_await ReplyAwaiter(*this, std::move(method), std::move(arguments));
}

}  // namespace engine
