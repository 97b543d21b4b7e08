/*
 * Turns method calls from the app into operations on the host window. Minimising and maximising
 * act directly, while closing, dragging and the system menu are posted to the event queue after
 * the reply. The handler captures the channel object itself, so the destructor has to remove it.
 * The window handle is fetched anew for each call and may be null; known methods then still
 * succeed without acting.
 */
#include "runner/window_channel.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "runner/app_window.h"

namespace runner {

bool isWindowMaximized(const QWidget* window) {
  if (window == nullptr) {
    return false;
  }
  const Qt::WindowStates state = window->windowState();
  return state.testFlag(Qt::WindowMaximized) && !state.testFlag(Qt::WindowMinimized);
}

bool postClose(QWidget* window) {
  if (window == nullptr) {
    return false;
  }
  return QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
}

WindowChannel::WindowChannel(engine::BinaryMessenger& messenger, HostWindow& window)
    : channel_(messenger, kWindowChannelName), window_(window) {
  channel_.setMethodCallHandler([this](const engine::MethodCall& call, engine::MethodResult result) {
    handleWindowCall(call, std::move(result));
  });
}

WindowChannel::~WindowChannel() { removeHandler(); }

void WindowChannel::removeHandler() { channel_.setMethodCallHandler({}); }

void WindowChannel::handleWindowCall(const engine::MethodCall& call, engine::MethodResult result) {
  // Arguments are never read: every known method works on the window alone.
  QWidget* window = window_.handle();
  const std::string& method = call.method;
  if (method == "minimize") {
    if (window != nullptr) {
      window->showMinimized();
    }
    result.success();
  } else if (method == "toggleMaximize") {
    if (window != nullptr) {
      // A window both minimised and maximised counts as not maximised here, so toggling shows it
      // maximised.
      if (isWindowMaximized(window)) {
        window->showNormal();
      } else {
        window->showMaximized();
      }
    }
    // Read again after the switch, so the reply carries the new state; false without a window.
    result.success(isWindowMaximized(window));
  } else if (method == "isMaximized") {
    result.success(isWindowMaximized(window));
  } else if (method == "close") {
    result.success();
    postClose(window);
  } else if (method == "beginDrag" || method == "showSystemMenu") {
    // The reply goes first, so the app hears it before the window starts to move
    // or the menu takes the pointer.
    result.success();
    if (window != nullptr) {
      // postEvent takes ownership, so the event must be on the heap and is deleted by the queue.
      QCoreApplication::postEvent(window,
                                  new WindowEvent(method == "beginDrag" ? kBeginDragEvent : kShowSystemMenuEvent));
    }
  } else {
    result.notImplemented();
  }
}

}  // namespace runner
