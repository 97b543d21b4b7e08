#include <memory>

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/common/signal_wait.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;

class Emitter final : public QObject {
  Q_OBJECT

 signals:
  void ping();
  void value(int number);
};

// Delivers what is queued, timers of 0 ms included, without waiting for more.
void deliverQueued() {
  for (int round = 0; round < 5; ++round) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

struct Progress {
  int passed = 0;
  bool firstEmitted = false;
  bool finished = false;
};

// Waits twice, one wait after the other, counting each wait it gets past.
QCoro::Task<void> waitTwice(Emitter* emitter, std::shared_ptr<Progress> progress,
                            std::chrono::milliseconds firstLimit) {
  progress->firstEmitted = co_await signal_wait::next(emitter, &Emitter::ping, firstLimit);
  ++progress->passed;
  co_await signal_wait::next(emitter, &Emitter::ping);
  ++progress->passed;
  progress->finished = true;
}

TEST(SignalWait, EmissionsBeforeTheWaiterRunsWakeItOnce) {
  // Two emissions in one pass of the event loop: the second must not carry
  // the coroutine past the wait it reaches after the first.
  Emitter emitter;
  auto progress = std::make_shared<Progress>();
  auto task = waitTwice(&emitter, progress, -1ms);
  emit emitter.ping();
  emit emitter.ping();
  deliverQueued();
  EXPECT_EQ(progress->passed, 1);
  EXPECT_TRUE(progress->firstEmitted);
  emit emitter.ping();
  deliverQueued();
  EXPECT_EQ(progress->passed, 2);
  EXPECT_TRUE(progress->finished);
}

TEST(SignalWait, AnEmissionAsTheTimeRunsOutWakesTheWaiterOnce) {
  Emitter emitter;
  auto progress = std::make_shared<Progress>();
  // The time limit of 0 ms runs out in the same pass that delivers the emission.
  auto task = waitTwice(&emitter, progress, 0ms);
  emit emitter.ping();
  deliverQueued();
  EXPECT_EQ(progress->passed, 1);
  EXPECT_TRUE(progress->firstEmitted);
  emit emitter.ping();
  deliverQueued();
  EXPECT_TRUE(progress->finished);
}

TEST(SignalWait, TheTimeRunningOutWakesTheWaiterWithoutTheSignal) {
  Emitter emitter;
  auto progress = std::make_shared<Progress>();
  auto task = waitTwice(&emitter, progress, 1ms);
  ASSERT_TRUE(test_support::waitUntil([&] { return progress->passed == 1; }));
  EXPECT_FALSE(progress->firstEmitted);
  // The emission the first wait no longer listens for goes to the second.
  emit emitter.ping();
  deliverQueued();
  EXPECT_TRUE(progress->finished);
}

TEST(SignalWait, ASignalWithArgumentsIsWaitedFor) {
  Emitter emitter;
  bool done = false;
  auto task = [](Emitter* from, bool* flag) -> QCoro::Task<void> {
    *flag = co_await signal_wait::next(from, &Emitter::value);
  }(&emitter, &done);
  emit emitter.value(7);
  deliverQueued();
  EXPECT_TRUE(done);
}

TEST(SignalWait, ASenderAlreadyGoneEndsTheWaitAtOnce) {
  auto emitter = std::make_unique<Emitter>();
  QPointer<Emitter> gone(emitter.get());
  emitter.reset();
  bool emitted = true;
  bool done = false;
  auto task = [](Emitter* from, bool* got, bool* flag) -> QCoro::Task<void> {
    *got = co_await signal_wait::next(from, &Emitter::ping);
    *flag = true;
  }(gone.data(), &emitted, &done);
  EXPECT_TRUE(done);
  EXPECT_FALSE(emitted);
}

TEST(SignalWait, ASenderDestroyedDuringTheWaitResumesNothing) {
  auto emitter = std::make_unique<Emitter>();
  auto progress = std::make_shared<Progress>();
  auto task = waitTwice(emitter.get(), progress, 1ms);
  emit emitter->ping();
  // The resumption was posted to the sender: it goes with it.
  emitter.reset();
  deliverQueued();
  EXPECT_EQ(progress->passed, 0);
}

}  // namespace

#include "signal_wait_test.moc"
