#pragma once

#include <QEvent>

namespace runner {

// The runner's own window events, posted to the window on the one event queue.
enum WindowEventType : int {
  kBeginDragEvent = QEvent::User + 1,
  kShowSystemMenuEvent = QEvent::User + 2,
  // A folder-sync result is ready; the argument is its delivery id.
  kFolderSyncDeliveryEvent = QEvent::User + 3,
  // A command chosen from the system menu; the argument is its SystemCommand.
  kSystemCommandEvent = QEvent::User + 4,
};

class WindowEvent final : public QEvent {
 public:
  explicit WindowEvent(WindowEventType type, quint64 argument = 0)
      : QEvent(static_cast<QEvent::Type>(type)), argument_(argument) {}
  [[nodiscard]] quint64 argument() const { return argument_; }

 private:
  quint64 argument_;
};

}  // namespace runner
