#pragma once

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <qcoro/qcorotask.h>

namespace bench_support {

// Runs a task on the event loop until it ends, for a benchmark that has no
// other loop; what the task throws is thrown here.
template <typename T>
T await(QCoro::Task<T> task) {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
  auto wrapper = [](QCoro::Task<T> task, std::optional<T>* value, std::exception_ptr* error,
                    bool* done) -> QCoro::Task<void> {
    try {
      T got = co_await std::move(task);
      value->emplace(std::move(got));
    } catch (...) {
      *error = std::current_exception();
    }
    *done = true;
  };
  auto running = wrapper(std::move(task), &value, &error, &done);
  while (!done) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  if (error) {
    std::rethrow_exception(error);
  }
  return std::move(*value);
}

// The longest stretch the event loop went without serving a 1 ms timer, from
// start() to stop(): the stretch after the last tick is counted too.
class TickGap {
 public:
  TickGap() {
    ticker_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker_, &QTimer::timeout, [this] { tick(); });
  }
  void start() {
    clock_.start();
    last_ = 0;
    longest_ = 0;
    ticker_.start(1);
  }
  // The longest stretch, in ms.
  double stop() {
    tick();
    ticker_.stop();
    return static_cast<double>(longest_) / 1e6;
  }

 private:
  void tick() {
    const qint64 now = clock_.nsecsElapsed();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
  }

  QElapsedTimer clock_;
  QTimer ticker_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
};

}  // namespace bench_support
