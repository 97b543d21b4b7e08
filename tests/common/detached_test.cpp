/*
 * Checks that an exception escaping a detached task reaches the installed reporter as text, and
 * that a successful task reports nothing. Each test installs a reporter that captures locals by
 * reference, starts its tasks, runs the event loop, then installs an empty reporter so that the
 * callback does not outlive those locals.
 */
#include <QTimer>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/common/detached.h"
#include "app/common/errors.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;

QCoro::Task<void> failLater(std::exception_ptr error) {
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(1ms);
  co_await timer;
  std::rethrow_exception(error);
}

TEST(Detached, EscapingFailuresReachTheReporterAsTheirOwnText) {
  QStringList shown;
  detached::setFailureReporter([&](const QString& text) { shown << text; });
  detached::start(failLater(std::make_exception_ptr(Failure(QStringLiteral("저장 실패")))));
  detached::start(failLater(std::make_exception_ptr(StateError(QStringLiteral("closed")))));
  detached::start(failLater(std::make_exception_ptr(std::runtime_error("plain"))));
  ASSERT_TRUE(test_support::waitUntil([&] { return shown.size() == 3; }));
  // The timers may fire in any order, so the texts are sorted before they are compared.
  shown.sort();
  EXPECT_EQ(shown,
            (QStringList{QStringLiteral("Bad state: closed"), QStringLiteral("plain"), QStringLiteral("저장 실패")}));
  detached::setFailureReporter({});
}

TEST(Detached, ATaskThatSucceedsReportsNothing) {
  bool reported = false;
  bool ran = false;
  detached::setFailureReporter([&](const QString&) { reported = true; });
  // The pointer is a parameter, not a capture: parameters are copied into the coroutine frame,
  // while captures die with the temporary lambda.
  detached::start([](bool* flag) -> QCoro::Task<void> {
    *flag = true;
    co_return;
  }(&ran));
  test_support::processEventsFor(10ms);
  EXPECT_TRUE(ran);
  EXPECT_FALSE(reported);
  detached::setFailureReporter({});
}

}  // namespace
