/*
 * Checks that RetryRow shows its message as plain text and runs its retry callback from the event
 * loop after a click, once per click, and not at all if the row is deleted before then.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/ui/retry_row.h"
#include "test_support.h"

namespace {

TEST(RetryRow, ShowsTheTextPlainAndRetriesOncePerClickAfterTheClick) {
  QWidget host;
  int retries = 0;
  auto* row = new RetryRow(
      QStringLiteral("<b>관련 기록을</b> 불러오지 못했습니다."), QStringLiteral("diary-retry-related"),
      [&] { ++retries; }, &host);
  row->setObjectName(QStringLiteral("diary-related-error"));
  EXPECT_EQ(host.findChild<RetryRow*>(QStringLiteral("diary-related-error")), row);
  EXPECT_EQ(row->message()->textFormat(), Qt::PlainText);
  auto* retry = host.findChild<QPushButton*>(QStringLiteral("diary-retry-related"));
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(retry->text(), QStringLiteral("다시 시도"));
  QTest::mouseClick(retry, Qt::LeftButton);
  // The retry may rebuild the row's owner, so it waits until the click returned.
  EXPECT_EQ(retries, 0);
  ASSERT_TRUE(test_support::waitUntil([&] { return retries == 1; }));
  // Reaching 1 does not rule out a second call still queued, so events run a little longer before
  // the count is checked again.
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_EQ(retries, 1);
}

TEST(RetryRow, ARowGoneBeforeTheQueuedRetryDoesNotRetry) {
  QWidget host;
  int retries = 0;
  auto* row = new RetryRow(
      QStringLiteral("이력을 불러오지 못했습니다."), QStringLiteral("diary-retry-versions"), [&] { ++retries; }, &host);
  EXPECT_TRUE(row->objectName().isEmpty());
  QTest::mouseClick(row->retry(), Qt::LeftButton);
  // Deleted after the click but before events run, while the retry is still pending; the callback
  // must go with the row.
  delete row;
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_EQ(retries, 0);
}

}  // namespace
