/*
 * Sends window commands and maximized queries over one method channel, each as a detached
 * coroutine, so callers do not wait for the reply. Answers about the maximized state go through
 * refresh, which drops outdated and unchanged ones before it emits maximizedChanged; plain
 * commands go through send, which ignores the reply. In the other direction, a close request is
 * answered once the editor dismissal guard has decided.
 */
#include "app/shell/window_chrome_state.h"

#include <QPointer>

#include "app/common/detached.h"
#include "app/shell/editor_dismissal_guard.h"

namespace {

using engine::MethodCallException;

// A runner that does not serve the channel or the method leaves the frame's
// controls without effect; nothing is reported.
bool isMissingChannel(const MethodCallException& e) {
  return e.kind() == MethodCallException::Kind::NoHandler || e.kind() == MethodCallException::Kind::NotImplemented;
}

// This is a free function that uses no member of WindowChromeState, and the shared result stays in
// the coroutine's frame until the guard answers.
QCoro::Task<void> answerCloseRequest(std::shared_ptr<engine::MethodResult> result) {
  const bool dismissed = co_await editor_guard::editorDismissalGuard().requestDismissal();
  result->success(dismissed);
}

}  // namespace

WindowChromeState::WindowChromeState(engine::BinaryMessenger* messenger, QObject* parent) : QObject(parent) {
  if (messenger != nullptr) {
    channel_ = std::make_unique<engine::MethodChannel>(*messenger, kChannelName);
    channel_->setMethodCallHandler([this](const engine::MethodCall& call, engine::MethodResult result) {
      handleNativeWindowCall(call, std::move(result));
    });
  }
  refreshMaximized();
}

WindowChromeState::~WindowChromeState() {
  if (channel_ != nullptr) {
    // The handler captures this, so it must not stay installed after the object is gone.
    channel_->setMethodCallHandler({});
  }
}

void WindowChromeState::refreshMaximized(const std::string& method) {
  // Counted even when there is no channel. If requests 4 and 5 overlap and 5 is answered first, 4
  // no longer equals the counter and refresh drops it.
  const int request = ++maximizeRequest_;
  if (channel_ == nullptr) {
    return;
  }
  detached::start(refresh(method, request));
}

// The method is taken by value because the coroutine can outlive the caller's string, which is a
// temporary for the default argument.
QCoro::Task<void> WindowChromeState::refresh(std::string method, int request) {
  QPointer<WindowChromeState> self(this);
  engine::EncodableValue reply;
  try {
    reply = co_await channel_->call(std::move(method), engine::EncodableValue());
  } catch (const MethodCallException& e) {
    if (isMissingChannel(e)) {
      co_return;
    }
    throw;
  }
  // self is tested first: the object may have been destroyed during the wait, and then no member
  // may be read.
  if (self.isNull() || request != maximizeRequest_) {
    co_return;
  }
  const bool* value = reply.getIf<bool>();
  if (value == nullptr || *value == maximized_) {
    co_return;
  }
  maximized_ = *value;
  emit maximizedChanged(maximized_);
}

void WindowChromeState::invoke(const std::string& method) {
  if (channel_ == nullptr) {
    return;
  }
  detached::start(send(method));
}

QCoro::Task<void> WindowChromeState::send(std::string method) {
  try {
    co_await channel_->call(std::move(method), engine::EncodableValue());
  } catch (const MethodCallException& e) {
    if (!isMissingChannel(e)) {
      throw;
    }
  }
}

void WindowChromeState::handleNativeWindowCall(const engine::MethodCall& call, engine::MethodResult result) {
  if (call.method == "closeRequested") {
    detached::start(answerCloseRequest(std::make_shared<engine::MethodResult>(std::move(result))));
    return;
  }
  // Methods this side does not know get an empty success, not an error or "not
  // implemented": the runner's side of the channel counts on that.
  result.success();
}
