#include <QApplication>

#include <gtest/gtest.h>

#include "test_support.h"

#include "input_audit.h"
#include "screen_audit.h"

// Every test program runs with a QApplication, on the offscreen platform unless
// told otherwise, so widget tests need no display.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  test_support::prepareTestEnvironment();
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  const int result = RUN_ALL_TESTS();
  test_support::finishScreenAudit();
  test_support::finishInputAudit();
  // Objects a test left to deleteLater, network managers among them, go now:
  // a manager's worker thread must not outlive the application.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return result;
}
