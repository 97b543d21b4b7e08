#include "app/common/detached.h"

#include <exception>

#include "app/common/errors.h"

namespace detached {

namespace {

FailureReporter& reporter() {
  static FailureReporter instance;
  return instance;
}

QCoro::Task<void> guard(QCoro::Task<void> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    report(std::current_exception());
  }
}

}  // namespace

void report(const std::exception_ptr& error) {
  if (reporter()) {
    reporter()(textOf(error));
  }
}

void setFailureReporter(FailureReporter newReporter) { reporter() = std::move(newReporter); }

void start(QCoro::Task<void> task) {
  // The guard runs to its first suspension now. Dropping its Task leaves the
  // coroutine running; its frame frees itself when it ends.
  (void)guard(std::move(task));
}

QString textOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Failure& e) {
    return e.text();
  } catch (const MisuseError& e) {
    return e.text();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

}  // namespace detached
