#include <QCoreApplication>

#include <gtest/gtest.h>

// Tests of the widget-free core run with an event loop but without the GUI
// toolkit, so nothing they reach can need a widget.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
