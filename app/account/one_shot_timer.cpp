#include "app/account/one_shot_timer.h"

#include <utility>

OneShotTimer::OneShotTimer(QObject* parent) : QObject(parent) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &OneShotTimer::fire);
}

void OneShotTimer::arm(std::chrono::milliseconds delay, std::function<void()> action) {
  timer_.stop();
  delay_ = delay;
  action_ = std::move(action);
  timer_.start(delay);
}

void OneShotTimer::cancel() {
  timer_.stop();
  action_ = nullptr;
}

void OneShotTimer::fire() {
  timer_.stop();
  // Taken first: the action may arm the slot again.
  std::function<void()> action = std::exchange(action_, nullptr);
  if (action) {
    action();
  }
}
