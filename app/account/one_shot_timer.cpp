#include "app/account/one_shot_timer.h"

#include <algorithm>
#include <utility>

namespace {

// QTimer takes its interval as an int of milliseconds: a longer delay (past
// 24.8 days) would wrap, and intervals near that limit overflow its own
// arithmetic. Longer delays run as a chain of waits of a day each.
constexpr std::chrono::milliseconds kLongestWait = std::chrono::hours(24);

}  // namespace

OneShotTimer::OneShotTimer(QObject* parent) : QObject(parent) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &OneShotTimer::waitOrFire);
}

void OneShotTimer::arm(std::chrono::milliseconds delay, std::function<void()> action) {
  timer_.stop();
  delay_ = delay;
  action_ = std::move(action);
  due_ = std::chrono::steady_clock::now() + std::max(delay, std::chrono::milliseconds{0});
  timer_.start(std::clamp(delay, std::chrono::milliseconds{0}, kLongestWait));
}

void OneShotTimer::cancel() {
  timer_.stop();
  action_ = nullptr;
}

void OneShotTimer::waitOrFire() {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(due_ - std::chrono::steady_clock::now());
  if (left > std::chrono::milliseconds{0}) {
    timer_.start(std::min(left, kLongestWait));
    return;
  }
  fire();
}

void OneShotTimer::fire() {
  timer_.stop();
  // Taken first: the action may arm the slot again.
  std::function<void()> action = std::exchange(action_, nullptr);
  if (action) {
    action();
  }
}
