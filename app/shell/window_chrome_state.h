#pragma once

#include <memory>
#include <string>

#include <QObject>

#include <qcoro/qcorotask.h>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

// The window frame's state: the window's last known maximized state, the calls
// that drive the native window over korvid/window, and the answer to the
// runner's close requests. Without a messenger every call is a no-op.
class WindowChromeState final : public QObject {
  Q_OBJECT

 public:
  static constexpr char kChannelName[] = "korvid/window";

  // Installs the channel's handler (replacing any earlier one) and asks for the
  // maximized state once.
  explicit WindowChromeState(engine::BinaryMessenger* messenger, QObject* parent = nullptr);
  // Removes the handler: later close requests find none.
  ~WindowChromeState() override;

  [[nodiscard]] bool maximized() const { return maximized_; }
  [[nodiscard]] int maximizeRequest() const { return maximizeRequest_; }

  // Asks the window for its maximized state with the given method ("isMaximized"
  // or "toggleMaximize"); only the newest request's answer counts.
  void refreshMaximized(const std::string& method = "isMaximized");
  void minimize() { invoke("minimize"); }
  void toggleMaximize() { refreshMaximized("toggleMaximize"); }
  void close() { invoke("close"); }
  void beginDrag() { invoke("beginDrag"); }
  void showSystemMenu() { invoke("showSystemMenu"); }

 signals:
  void maximizedChanged(bool maximized);

 private:
  void invoke(const std::string& method);
  QCoro::Task<void> refresh(std::string method, int request);
  QCoro::Task<void> send(std::string method);
  void handleNativeWindowCall(const engine::MethodCall& call, engine::MethodResult result);

  std::unique_ptr<engine::MethodChannel> channel_;
  bool maximized_ = false;
  int maximizeRequest_ = 0;
};
