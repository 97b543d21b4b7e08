#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

// Runs work beside the window's thread and resumes the awaiting coroutine on
// the event loop with the result. Without a pool the work gets a thread of its
// own: for calls that can block without limit, so that they never freeze the
// window. Work that ends on its own (reading a large answer) runs on one of a
// pool's threads instead. The worker drops the work (and whatever it holds)
// before it reports, so the awaiting side owns everything once it runs.
template <typename T>
class OffThread final {
  struct Shared {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    std::coroutine_handle<> waiter;
  };

 public:
  explicit OffThread(std::function<T()> work, QThreadPool* pool = nullptr) : shared_(std::make_shared<Shared>()) {
    auto run = [shared = shared_, work = std::move(work)]() mutable {
      try {
        shared->value.emplace(work());
      } catch (...) {
        shared->error = std::current_exception();
      }
      work = nullptr;
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [shared] {
            shared->done = true;
            if (const auto waiter = std::exchange(shared->waiter, {})) {
              waiter.resume();
            }
          },
          Qt::QueuedConnection);
    };
    if (pool) {
      pool->start(std::move(run));
    } else {
      std::thread(std::move(run)).detach();
    }
  }

  bool await_ready() const noexcept { return shared_->done; }
  void await_suspend(std::coroutine_handle<> waiter) noexcept { shared_->waiter = waiter; }
  T await_resume() {
    if (shared_->error) {
      std::rethrow_exception(shared_->error);
    }
    return std::move(*shared_->value);
  }

 private:
  std::shared_ptr<Shared> shared_;
};

// Releases the value on a thread of its own. The last reference to a whole
// vault's JSON takes a visible while to free, which the window must not wait for.
template <typename T>
void releaseOffThread(T value) {
  std::thread([value = std::move(value)]() mutable { const T dropped = std::move(value); }).detach();
}
