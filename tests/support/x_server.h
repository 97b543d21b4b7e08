#pragma once

#include <Qt>
#include <QLockFile>
#include <QPoint>
#include <QSize>

// Tests of what the window system does with a user's input, which the
// offscreen platform cannot show: Qt itself drops a click on a window that a
// modal dialog blocks before any widget or filter sees it.
namespace test_support {

// xvfb-run -a takes the first display number it finds free, so two test
// programs starting one at once can take the same number, and one of them
// fails to start or clicks on the other's windows. A test holds its turn, the
// only one on this machine, while its X server runs.
class XServerTurn {
 public:
  XServerTurn();

 private:
  QLockFile lock_;
};

// Whether this test program runs on an X server.
[[nodiscard]] bool onXServer();

// Runs the current test once more, alone, in this same program on an X server
// of its own (xvfb-run) with one screen of the given size, and fails the
// current test with what that run printed when the run fails. False, running
// nothing, where there is no xvfb-run.
[[nodiscard]] bool rerunOnXServer(QSize screen = QSize(1600, 1000));

// Moves the pointer to `global` and clicks its left button there through the
// X server's test extension: the press reaches Qt from the X server as a
// user's does. Waits until the X server has handled both.
void clickOnXServer(QPoint global);

// Moves the pointer to `global` through the X server's test extension, as a
// user's hand moves it. Waits until the X server has handled it.
void moveOnXServer(QPoint global);

// Presses or releases a button of the pointer where it stands, through the
// X server's test extension. Waits until the X server has handled it.
void pressOnXServer(Qt::MouseButton button);
void releaseOnXServer(Qt::MouseButton button);

}  // namespace test_support
