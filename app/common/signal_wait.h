#pragma once

#include <chrono>
#include <coroutine>
#include <memory>

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

// Waiting in a coroutine for the next emission of a signal, resumed once.
//
// QCoro's own signal awaiter (qCoro(object, &Class::signal)) posts one
// resumption per emission and takes its connection down only when the first
// of them runs. A signal emitted twice within one pass of the event loop, or
// emitted while its time limit runs out, resumes the coroutine a second time:
// after it has moved on, or after it has finished and its frame is freed.
// This awaiter takes the first emission or the end of the time limit, drops
// its connection at once, and posts a single resumption that nothing can
// repeat.
//
//   const bool emitted = co_await signal_wait::next(process, &QProcess::finished, limit);
//
// Like QCoro's, it resumes through the event loop, never inside the emitter's
// stack, and a sender destroyed while it waits takes the resumption with it.
namespace signal_wait {

namespace detail {

struct Waiting {
  std::coroutine_handle<> coroutine;
  QMetaObject::Connection emission;
  std::unique_ptr<QTimer> limit;
  bool settled = false;
  bool emitted = false;
  // False once the awaiter is gone: a resumption still posted then does nothing.
  bool awaiting = true;
};

void settle(const std::shared_ptr<Waiting>& waiting, QObject* context, bool emitted);

}  // namespace detail

template <typename Sender, typename Signal>
class NextEmission final {
 public:
  NextEmission(Sender* sender, Signal signal, std::chrono::milliseconds limit)
      : sender_(sender), signal_(signal), limit_(limit), waiting_(std::make_shared<detail::Waiting>()) {}
  // The compiler may move the awaiter into the coroutine's frame: the wait
  // goes with it, and the one moved from ends nothing.
  NextEmission(NextEmission&& other) noexcept = default;
  NextEmission(const NextEmission&) = delete;
  NextEmission& operator=(const NextEmission&) = delete;
  NextEmission& operator=(NextEmission&&) = delete;
  ~NextEmission() {
    if (!waiting_) {
      return;
    }
    waiting_->awaiting = false;
    QObject::disconnect(waiting_->emission);
    waiting_->limit.reset();
  }

  [[nodiscard]] bool await_ready() const noexcept { return sender_.isNull(); }

  void await_suspend(std::coroutine_handle<> coroutine) {
    waiting_->coroutine = coroutine;
    QObject* context = sender_.data();
    // A lambda taking no arguments takes any signal, QPrivateSignal ones too.
    waiting_->emission = QObject::connect(
        sender_.data(), signal_, context, [waiting = waiting_, context] { detail::settle(waiting, context, true); },
        Qt::DirectConnection);
    if (limit_.count() >= 0) {
      waiting_->limit = std::make_unique<QTimer>();
      waiting_->limit->setSingleShot(true);
      // The timer holds no reference to what owns it: only the awaiter's
      // lifetime decides when it goes.
      QObject::connect(waiting_->limit.get(), &QTimer::timeout, context,
                       [waiting = std::weak_ptr<detail::Waiting>(waiting_), context] {
                         if (const auto held = waiting.lock()) {
                           detail::settle(held, context, false);
                         }
                       });
      waiting_->limit->start(limit_);
    }
  }

  // True when the signal came, false when the time ran out or the sender was
  // already gone.
  bool await_resume() const noexcept { return waiting_->emitted; }

 private:
  QPointer<Sender> sender_;
  Signal signal_;
  std::chrono::milliseconds limit_;
  std::shared_ptr<detail::Waiting> waiting_;
};

template <typename Sender, typename Signal>
[[nodiscard]] NextEmission<Sender, Signal> next(Sender* sender, Signal signal,
                                                std::chrono::milliseconds limit = std::chrono::milliseconds(-1)) {
  return NextEmission<Sender, Signal>(sender, signal, limit);
}

}  // namespace signal_wait
