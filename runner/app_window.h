#pragma once

#include <memory>

#include <QEvent>
#include <QPointer>
#include <QString>

#include "engine/encodable_value.h"
#include "engine/view_controller.h"
#include "runner/host_window.h"
#include "engine/window_events.h"

class QMenu;

namespace runner {
class SessionChannel;
class RecoveryChannel;
class WindowChannel;
namespace folder_sync {
class FolderSyncChannel;
}
}  // namespace runner

namespace runner {

// The entries of the window's system menu, in menu order.
enum class SystemCommand : quint64 { Restore, Move, Size, Minimize, Maximize, Close };

// The program's one main window: runs the app code in its client area.
class AppWindow final : public HostWindow {
 public:
  explicit AppWindow(engine::EngineProject project);
  ~AppWindow() override;

  // Why creation failed, for the user; empty otherwise.
  [[nodiscard]] const QString& error() const { return error_; }
  // The engine running the app code; null while the window is not created.
  [[nodiscard]] engine::Engine* engine() const {
    return viewController_ != nullptr ? viewController_->engine() : nullptr;
  }

 protected:
  bool messageHandler(QEvent* event) override;
  bool onCreate() override;
  void onDestroy() override;

 private:
  void requestClose();
  void closeRequestAnswered(const QPointer<QWidget>& window, const engine::EncodableValue& reply);
  void closeRequestFailed(const QPointer<QWidget>& window);
  void beginDrag();
  void showSystemMenu();
  void runSystemCommand(SystemCommand command);

  engine::EngineProject project_;
  std::unique_ptr<engine::ViewController> viewController_;
  // Removed after the window channel, and before the messenger goes.
  std::unique_ptr<SessionChannel> sessionChannel_;
  // Declared after the view controller: it goes first, while the messenger it
  // uses still exists.
  std::unique_ptr<WindowChannel> windowChannel_;
  std::unique_ptr<RecoveryChannel> recoveryChannel_;
  // Made last and stopped first: its worker posts to this window.
  std::unique_ptr<folder_sync::FolderSyncChannel> folderSync_;
  QPointer<QMenu> systemMenu_;
  bool closePending_ = false;
  bool closeApproved_ = false;
  QString error_;
};

}  // namespace runner
