/*
 * Moves and clicks the pointer through the X server's XTest extension, and runs the current test
 * again under xvfb-run where there is no such server. The second run is this same program with a
 * filter for one test and the xcb platform, and its outcome becomes an expectation of the first. A
 * test has to ask onXServer before rerunOnXServer, which does not ask itself, or each run would
 * start another.
 */
#include "x_server.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <QtGui/qguiapplication_platform.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace test_support {

namespace {

constexpr int kRunLimitMs = 120'000;

// Null on every platform but xcb. The connection is Qt's own, so it must not be closed here.
Display* display() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return onXServer() && x11 != nullptr ? x11->display() : nullptr;
}

// The X server's number of a pointer button.
unsigned buttonNumber(Qt::MouseButton button) {
  switch (button) {
    case Qt::RightButton:
      return 3;
    case Qt::MiddleButton:
      return 2;
    default:
      return 1;
  }
}

void sendButton(Qt::MouseButton button, bool pressed) {
  Display* x = display();
  // A failed assertion leaves just this function; the caller goes on with its next step.
  ASSERT_NE(x, nullptr) << "not on an X server";
  XTestFakeButtonEvent(x, buttonNumber(button), pressed ? True : False, CurrentTime);
  // Sends the buffered request and waits for the server to handle it. False keeps the events
  // already queued on Qt's connection; True would throw them away.
  XSync(x, False);
}

}  // namespace

XServerTurn::XServerTurn() : lock_(QDir::temp().filePath(QStringLiteral("korvid-tests-x-server.lock"))) {
  // Held for as long as the run takes; a holder that died leaves it free.
  lock_.setStaleLockTime(0);
  // Waits without a time limit until the turn is free; the lock is released when the object is
  // destroyed.
  lock_.lock();
}

bool onXServer() { return QGuiApplication::platformName() == QStringLiteral("xcb"); }

bool rerunOnXServer(QSize screen) {
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
  if (xvfb.isEmpty()) {
    return false;
  }
  // Null outside a running test, so this must be called from within one.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const QString filter = QStringLiteral("--gtest_filter=%1.%2")
                             .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()));
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  // Declared before the process, so it is destroyed after it and the turn outlasts the run.
  const XServerTurn turn;
  QProcess run;
  run.setProcessEnvironment(environment);
  run.setProcessChannelMode(QProcess::MergedChannels);
  run.start(xvfb, {QStringLiteral("-a"), QStringLiteral("-s"),
                   QStringLiteral("-screen 0 %1x%2x24").arg(screen.width()).arg(screen.height()),
                   QCoreApplication::applicationFilePath(), filter});
  const bool finished = run.waitForFinished(kRunLimitMs);
  if (!finished) {
    // The wait after the kill lets the process end, so what it had printed can still be read and
    // shown.
    run.kill();
    run.waitForFinished();
  }
  const QByteArray printed = run.readAll();
  // A filter that matched nothing would pass without testing anything.
  const bool passed = finished && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0 &&
                      printed.contains("[  PASSED  ] 1 test");
  EXPECT_TRUE(passed) << "on the X server:\n" << printed.toStdString();
  // True says that the test was run, not that it passed; a failure is already recorded by the
  // expectation.
  return true;
}

void clickOnXServer(QPoint global) {
  // The button events carry no position and act where the pointer stands, so the move has to come
  // first.
  moveOnXServer(global);
  pressOnXServer(Qt::LeftButton);
  releaseOnXServer(Qt::LeftButton);
}

void moveOnXServer(QPoint global) {
  Display* x = display();
  ASSERT_NE(x, nullptr) << "not on an X server";
  // Screen -1 is the one the pointer is on now.
  XTestFakeMotionEvent(x, -1, global.x(), global.y(), CurrentTime);
  XSync(x, False);
}

void pressOnXServer(Qt::MouseButton button) { sendButton(button, true); }

void releaseOnXServer(Qt::MouseButton button) { sendButton(button, false); }

}  // namespace test_support
