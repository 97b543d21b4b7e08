#pragma once

#include <memory>

#include <QEvent>
#include <QString>

#include "engine/view_controller.h"
#include "runner/host_window.h"

namespace runner {

// The runner's own window events, posted to the window on the one event queue.
enum WindowEventType : int {
  kBeginDragEvent = QEvent::User + 1,
  kShowSystemMenuEvent = QEvent::User + 2,
  kFolderSyncDeliveryEvent = QEvent::User + 3,
};

class WindowEvent final : public QEvent {
 public:
  explicit WindowEvent(WindowEventType type, quint64 argument = 0)
      : QEvent(static_cast<QEvent::Type>(type)), argument_(argument) {}
  [[nodiscard]] quint64 argument() const { return argument_; }

 private:
  quint64 argument_;
};

// The program's one main window: runs the app code in its client area.
class AppWindow final : public HostWindow {
 public:
  explicit AppWindow(engine::EngineProject project);
  ~AppWindow() override;

  // Why creation failed, for the user; empty otherwise.
  [[nodiscard]] const QString& error() const { return error_; }

 protected:
  bool messageHandler(QEvent* event) override;
  bool onCreate() override;
  void onDestroy() override;

 private:
  void requestClose();
  void beginDrag();

  engine::EngineProject project_;
  std::unique_ptr<engine::ViewController> viewController_;
  bool closePending_ = false;
  bool closeApproved_ = false;
  QString error_;
};

}  // namespace runner
