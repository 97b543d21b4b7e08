#pragma once

#include <memory>
#include <string>

#include <QWidget>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "runner/host_window.h"

namespace runner {

inline constexpr char kWindowChannelName[] = "korvid/window";

// Whether the window shows maximised. A minimised window does not, even when it
// will come back maximised.
[[nodiscard]] bool isWindowMaximized(const QWidget* window);

// Asks the window to close later, from the event queue, so that the close runs
// through the window's own handler like any other. False when nothing was posted.
bool postClose(QWidget* window);

// Serves korvid/window: the app drives the frameless window through it, and the
// runner asks the app on it before the window may close.
class WindowChannel final {
 public:
  WindowChannel(engine::BinaryMessenger& messenger, HostWindow& window);
  ~WindowChannel();
  WindowChannel(const WindowChannel&) = delete;
  WindowChannel& operator=(const WindowChannel&) = delete;

  void removeHandler();
  [[nodiscard]] engine::MethodChannel& channel() { return channel_; }

 private:
  void handleWindowCall(const engine::MethodCall& call, engine::MethodResult result);

  engine::MethodChannel channel_;
  HostWindow& window_;
};

}  // namespace runner
