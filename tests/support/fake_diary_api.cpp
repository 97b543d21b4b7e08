/*
 * Lets a test decide when and how each diary call ends. A call is recorded, gets a shared record,
 * and is either settled at once from a standing answer or queued until the test settles it. Both
 * ways pass through settle(), which stores the outcome and posts the resumption to the event loop,
 * so the application object must exist and its loop must run before a caller sees anything.
 */
#include "fake_diary_api.h"

#include <coroutine>
#include <stdexcept>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>

#include "test_support.h"

namespace test_support {

// Shared by the queue, the suspended caller and the posted resumption, so it outlives whichever of
// them goes first. Either result or error is filled in by the time the caller resumes.
struct FakeDiaryApi::Held {
  QString method;
  Json args;
  std::optional<Json> result;
  std::exception_ptr error;
  bool settled = false;
  std::coroutine_handle<> waiter;
};

namespace {

// Suspends the calling coroutine until its held call is settled.
struct HeldAwaiter {
  std::shared_ptr<FakeDiaryApi::Held> held;
  bool await_ready() const noexcept;
  void await_suspend(std::coroutine_handle<> handle) noexcept;
  Json await_resume() const;
};

}  // namespace

// Never ready: even a standing answer reaches the caller through the event loop.
bool HeldAwaiter::await_ready() const noexcept { return false; }
void HeldAwaiter::await_suspend(std::coroutine_handle<> handle) noexcept { held->waiter = handle; }
Json HeldAwaiter::await_resume() const {
  // The error is looked at first because a failed call has no result to dereference.
  if (held->error) {
    std::rethrow_exception(held->error);
  }
  return *held->result;
}

FakeDiaryApi::~FakeDiaryApi() { failHeld(); }

void FakeDiaryApi::failHeld() {
  // The queue is emptied before the first call is settled, so no call can be found and settled a
  // second time.
  for (const auto& held : std::exchange(held_, {})) {
    settle(held, std::nullopt,
           std::make_exception_ptr(DiaryApiException(QStringLiteral("unavailable"), QStringLiteral("vault closed"))));
  }
}

QCoro::Task<Json> FakeDiaryApi::call(QString method, Json args) {
  // Copies the arguments for the log; they are moved into the record only afterwards.
  calls_.push_back(Call{method, args});
  auto held = std::make_shared<Held>();
  held->method = method;
  held->args = std::move(args);
  const auto standing = standing_.find(method);
  if (standing != standing_.end()) {
    // A responder comes first, then a fixed result, and with neither the entry is a failure. The
    // setters below fill in just one of these forms.
    if (standing->second.responder) {
      try {
        settle(held, standing->second.responder(held->args), nullptr);
      } catch (...) {
        // Caught here so that a throwing responder fails the call through the event loop like any
        // other failure, not while the call is still being made.
        settle(held, std::nullopt, std::current_exception());
      }
    } else if (standing->second.result) {
      settle(held, standing->second.result, nullptr);
    } else {
      settle(held, std::nullopt,
             std::make_exception_ptr(DiaryApiException(standing->second.code, standing->second.message)));
    }
  } else {
    held_.push_back(held);
  }
  // From here on only `held` is used: the fake may be gone when the call resumes.
  HeldAwaiter awaiter{held};
  // A standing answer is already stored by now, but its resumption is only posted, so the waiter
  // is registered before it runs.
  Json result = co_await awaiter;
  co_return result;
}

QCoro::Task<void> FakeDiaryApi::close() {
  // Only counts. Held calls stay held, and later calls are still taken.
  ++closeCount_;
  co_return;
}

void FakeDiaryApi::answerAlways(const QString& method, Json result) {
  // Replaces whatever stood for this method before. Calls already held are not touched and still
  // need settling one by one.
  standing_[method] = Standing{std::move(result), nullptr, QString(), QString()};
}

void FakeDiaryApi::answerWith(const QString& method, std::function<Json(const Json& args)> responder) {
  standing_[method] = Standing{std::nullopt, std::move(responder), QString(), QString()};
}

void FakeDiaryApi::failAlways(const QString& method, const QString& code, const QString& message) {
  standing_[method] = Standing{std::nullopt, nullptr, code, message};
}

void FakeDiaryApi::holdAgain(const QString& method) { standing_.erase(method); }

int FakeDiaryApi::callCount(const QString& method) const {
  int count = 0;
  for (const Call& call : calls_) {
    count += call.method == method ? 1 : 0;
  }
  return count;
}

int FakeDiaryApi::heldCount(const QString& method) const {
  int count = 0;
  for (const auto& held : held_) {
    // A null name matches every method.
    count += (method.isNull() || held->method == method) ? 1 : 0;
  }
  return count;
}

std::optional<Json> FakeDiaryApi::heldArgs(const QString& method) const {
  // New calls join at the back, so the first match is the oldest.
  for (const auto& held : held_) {
    if (held->method == method) {
      return held->args;
    }
  }
  return std::nullopt;
}

bool FakeDiaryApi::waitForHeld(const QString& method) {
  return waitUntil([&] { return heldCount(method) > 0; });
}

std::shared_ptr<FakeDiaryApi::Held> FakeDiaryApi::takeHeld(const QString& method, int index) {
  int seen = 0;
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    if ((*it)->method != method) {
      continue;
    }
    // Counts matching calls only. With a, b, a held, asking for a at index 1 passes the first a,
    // skips b and takes the last one.
    if (seen++ == index) {
      // Copied out before the erase, which destroys the queue's pointer and invalidates the
      // iterator.
      auto held = *it;
      held_.erase(it);
      return held;
    }
  }
  return nullptr;
}

bool FakeDiaryApi::answer(const QString& method, Json result, int index) {
  const auto held = takeHeld(method, index);
  if (!held) {
    return false;
  }
  settle(held, std::move(result), nullptr);
  return true;
}

bool FakeDiaryApi::fail(const QString& method, const QString& code, const QString& message, int index) {
  const auto held = takeHeld(method, index);
  if (!held) {
    return false;
  }
  settle(held, std::nullopt, std::make_exception_ptr(DiaryApiException(code, message)));
  return true;
}

bool FakeDiaryApi::throwOther(const QString& method, const QString& text, int index) {
  const auto held = takeHeld(method, index);
  if (!held) {
    return false;
  }
  // Deliberately not a DiaryApiException, so handlers for that type alone do not catch it.
  settle(held, std::nullopt, std::make_exception_ptr(std::runtime_error(text.toStdString())));
  return true;
}

namespace {

// What the vault hands to the screens, for the screen audit to find there.
void noteServed(const Json& value) {
  if (value.is_string()) {
    noteServedText(QString::fromStdString(value.get<std::string>()));
  } else if (value.is_structured()) {
    // Iterating an object yields its values, so keys are not noted. Numbers, booleans and null are
    // passed over.
    for (const Json& inner : value) {
      noteServed(inner);
    }
  }
}

}  // namespace

void FakeDiaryApi::settle(const std::shared_ptr<Held>& held, std::optional<Json> result, std::exception_ptr error) {
  // Failures carry no result and are not noted.
  if (result.has_value() && !qEnvironmentVariableIsEmpty("KORVID_SCREEN_AUDIT")) {
    noteServed(*result);
  }
  held->result = std::move(result);
  held->error = std::move(error);
  held->settled = true;
  // The caller suspends before the event loop runs again, so the waiter is set
  // by the time this runs, unless the caller is gone.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [held] {
        if (held->waiter) {
          // Cleared before resuming, so the handle is used at most once.
          auto waiter = std::exchange(held->waiter, nullptr);
          waiter.resume();
        }
      },
      Qt::QueuedConnection);
}

}  // namespace test_support
