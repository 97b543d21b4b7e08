#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

// The outcome of one navigation save, awaited by any number of waiters (the
// quiet save, the backup import). A QCoro task can be awaited only once, so the
// save runs as its own task and settles this instead.
class NavigationSave final : public std::enable_shared_from_this<NavigationSave> {
 public:
  // A save that has already succeeded.
  [[nodiscard]] static std::shared_ptr<NavigationSave> completed();
  // Starts `save` now; the result settles when it ends.
  [[nodiscard]] static std::shared_ptr<NavigationSave> start(QCoro::Task<void> save);

  [[nodiscard]] bool isDone() const { return done_; }
  [[nodiscard]] bool failed() const { return error_ != nullptr; }

  // Completes when the save has ended; rethrows its failure. Waiters resume
  // through the event loop, in the order they began to wait.
  struct Awaiter {
    std::shared_ptr<NavigationSave> save;
    [[nodiscard]] bool await_ready() const noexcept { return save->done_; }
    void await_suspend(std::coroutine_handle<> handle) { save->waiters_.push_back(handle); }
    void await_resume() const;
  };
  [[nodiscard]] Awaiter wait() { return Awaiter{shared_from_this()}; }
  // Completes when the save has ended: whether it succeeded. Programming errors
  // are thrown on.
  [[nodiscard]] QCoro::Task<bool> succeeded();

 private:
  NavigationSave() = default;
  static QCoro::Task<void> run(std::shared_ptr<NavigationSave> self, QCoro::Task<void> save);
  void settle(std::exception_ptr error);

  bool done_ = false;
  std::exception_ptr error_;
  std::vector<std::coroutine_handle<>> waiters_;
};
