/*
 * Checks that a failure thrown where no caller awaits it ends as text in a notice widget. The
 * fixture installs the notice as reporter, and a test then raises a failure from a detached
 * coroutine or a channel callback and runs events until the notice shows. The reporter and the
 * handler are process-wide, so they are cleared after each test.
 */
#include <memory>

#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "app/common/detached.h"
#include "app/common/errors.h"
#include "app/shell/failure_notice.h"
#include "test_support.h"
#include "theme_shots.h"

namespace {

using namespace std::chrono_literals;
using test_support::waitUntil;

// The message is taken by value because it is read after the suspension. The timer makes the throw
// come from the event loop, once the starter has returned.
QCoro::Task<void> failLater(QString message) {
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(1ms);
  co_await timer;
  throw Failure(message);
}

// The notice in a shown window, installed as the app installs it at start-up.
class FailureNoticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* layout = new QVBoxLayout(&window_);
    notice_ = new FailureNotice();
    layout->addWidget(notice_);
    installFailureReporter(notice_);
    window_.resize(400, 200);
    window_.show();
  }
  // Runs before window_ is destroyed, so no handler outlives the notice it reports to.
  void TearDown() override {
    detached::setFailureReporter({});
    engine::setFailureHandler({});
  }

  QWidget window_;
  // Owned by window_ once the layout has taken it in.
  FailureNotice* notice_ = nullptr;
};

TEST_F(FailureNoticeTest, ShowsTheOwnTextOfAFailureNobodyAwaited) {
  EXPECT_FALSE(notice_->isVisible());
  // The tags must show as typed, which only plain text does.
  const QString text = QStringLiteral("<b>보관함</b>을 저장하지 못했습니다.");
  detached::start(failLater(text));
  ASSERT_TRUE(waitUntil([&] { return notice_->isVisible(); }));
  EXPECT_EQ(notice_->text(), text);
  EXPECT_EQ(notice_->textFormat(), Qt::PlainText);
  EXPECT_EQ(notice_->objectName(), QStringLiteral("app-failure"));
  test_support::saveInBothThemes(&window_, &window_, QStringLiteral("failure-notice"));
}

TEST_F(FailureNoticeTest, AFailureOfOneLongWordKeepsToTheWindowAndShowsWhole) {
  const QString word(300, u'a');
  detached::start(failLater(word));
  ASSERT_TRUE(waitUntil([&] { return notice_->isVisible(); }));
  test_support::processEventsFor(20ms);
  EXPECT_EQ(window_.width(), 400);
  EXPECT_LE(notice_->geometry().right(), window_.width());
  EXPECT_GE(notice_->height(), notice_->heightForWidth(notice_->width()));
  const QStringList lines = notice_->shownLines(notice_->width());
  // Joined without a separator, so a lost letter or an added ellipsis would fail.
  EXPECT_EQ(lines.join(QString()), word);
  for (const QString& line : lines) {
    EXPECT_LE(notice_->fontMetrics().horizontalAdvance(line), notice_->contentsRect().width());
  }
}

TEST_F(FailureNoticeTest, ShowsWhatAChannelCallbackThrew) {
  engine::MessengerPair pair;
  engine::MethodChannel runner(pair.host(), "test/failing");
  engine::MethodChannel app(pair.app(), "test/failing");
  runner.setMethodCallHandler([](const engine::MethodCall&, engine::MethodResult result) { result.success(); });
  engine::MethodResultHandlers handlers;
  // Runs when the runner's success reply comes back, outside any await.
  handlers.onSuccess = [](const engine::EncodableValue&) { throw StateError(QStringLiteral("창이 닫혔습니다")); };
  app.invokeMethod("ping", {}, std::move(handlers));
  ASSERT_TRUE(waitUntil([&] { return notice_->isVisible(); }));
  EXPECT_EQ(notice_->text(), QStringLiteral("Bad state: 창이 닫혔습니다"));
}

TEST_F(FailureNoticeTest, AFailureAfterTheNoticeIsGoneTouchesNothing) {
  // The reporter stays installed, so the failure still reaches it; ending without a crash is the
  // check.
  delete notice_;
  detached::start(failLater(QStringLiteral("늦은 실패")));
  test_support::processEventsFor(20ms);
  SUCCEED();
}

}  // namespace
