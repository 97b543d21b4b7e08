#include <QCoreApplication>

#include <gtest/gtest.h>

#include "test_support.h"

// Tests of the widget-free core run with an event loop but without the GUI
// toolkit, so nothing they reach can need a widget.
int main(int argc, char** argv) {
  test_support::prepareTestEnvironment();
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication application(argc, argv);
  const int result = RUN_ALL_TESTS();
  // Objects a test left to deleteLater, network managers among them, go now:
  // a manager's worker thread must not outlive the application.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return result;
}
