#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <utility>

#include <qcoro/qcorotask.h>

namespace runner {

// Runs a channel's asynchronous calls one at a time, in the order they
// arrive. The channel and the task working through the calls share it, since
// that task may outlive the channel by the call it waits on.
template <typename Call>
class SerialCalls final : public std::enable_shared_from_this<SerialCalls<Call>> {
 public:
  using Handler = std::function<QCoro::Task<void>(Call)>;

  explicit SerialCalls(Handler handler) : handler_(std::move(handler)) {}

  void push(Call call) {
    pending_.push_back(std::move(call));
    if (!running_) {
      drain(this->shared_from_this());
    }
  }

 private:
  static QCoro::Task<void> drain(std::shared_ptr<SerialCalls> self) {
    self->running_ = true;
    while (!self->pending_.empty()) {
      Call next = std::move(self->pending_.front());
      self->pending_.pop_front();
      try {
        co_await self->handler_(std::move(next));
      } catch (...) {
        // Nothing may leave a task that nobody awaits. The call's result has
        // been answered, or dropped with it (which answers "not implemented"),
        // and the calls behind it still run.
      }
    }
    self->running_ = false;
  }

  Handler handler_;
  std::deque<Call> pending_;
  bool running_ = false;
};

}  // namespace runner
