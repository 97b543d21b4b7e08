#pragma once

#include <chrono>
#include <functional>

#include <QObject>
#include <QTimer>

// One timer slot of a panel: arming it cancels whatever was armed before, so
// a panel never has two polls or redraws pending from the same slot.
class OneShotTimer final : public QObject {
  Q_OBJECT

 public:
  explicit OneShotTimer(QObject* parent = nullptr);

  void arm(std::chrono::milliseconds delay, std::function<void()> action);
  void cancel();

  [[nodiscard]] bool isArmed() const { return static_cast<bool>(action_); }
  // The delay it was last armed with.
  [[nodiscard]] std::chrono::milliseconds delay() const { return delay_; }
  // Runs what is armed at once, as if its time had come; tests drive panels
  // through it instead of waiting.
  void fire();

 private:
  void waitOrFire();

  // A child, so that tests can see that it is running.
  QTimer timer_{this};
  std::function<void()> action_;
  std::chrono::milliseconds delay_{0};
  std::chrono::steady_clock::time_point due_;
};
