/*
 * Tests the window channel at three levels: over a bare HostWindow with the test as the app, over
 * an AppWindow running a probe app while the test answers its close requests, and over the real
 * app, driven by clicks on its own widgets. Calls and replies pass through a message queue and
 * window changes may come later still, so the tests wait for a condition or send another call
 * through the queue before they check. A close of the main window is first a question to the app,
 * and most of the close tests turn on how that question is answered and when it counts as
 * finished.
 */
#include <algorithm>
#include <cstdlib>
#include <map>

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QTest>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "runner/app_window.h"
#include "runner/host_window.h"
#include "runner/window_channel.h"
#include "test_support.h"

namespace {

using engine::EncodableValue;
using engine::MethodCallException;
using test_support::runTask;
using test_support::waitUntil;

// The window channel over a plain host window, with the test as the app.
class WindowChannelTest : public ::testing::Test {
 protected:
  // The window is created before the channel that serves it. A failed assertion here ends the
  // setup, and googletest then skips the test body.
  void SetUp() override {
    ASSERT_TRUE(window_.create(QStringLiteral("korvid"), {10, 10}, {800, 600}));
    window_.show();
    served_ = std::make_unique<runner::WindowChannel>(pair_.host(), window_);
  }

  // Without arguments a null value is sent. A failed call leaves as a MethodCallException, which
  // the tests of unknown names and of a removed handler catch.
  EncodableValue call(const std::string& method, EncodableValue arguments = {}) {
    return runTask(app_.call(method, std::move(arguments)));
  }

  engine::MessengerPair pair_;
  engine::MethodChannel app_{pair_.app(), runner::kWindowChannelName};
  runner::HostWindow window_;
  // Declared after the window and the messenger pair, so it is destroyed before both.
  std::unique_ptr<runner::WindowChannel> served_;
};

TEST_F(WindowChannelTest, MaximizeMinimizeAndTheirStates) {
  QWidget* window = window_.handle();
  EXPECT_EQ(call("isMaximized"), EncodableValue(false));
  // The answer is the state after the toggle, not the one before it.
  EXPECT_EQ(call("toggleMaximize"), EncodableValue(true));
  EXPECT_TRUE(window->isMaximized());
  EXPECT_EQ(call("isMaximized"), EncodableValue(true));

  // Minimised from maximised: not maximised now, and a toggle maximises again.
  EXPECT_EQ(call("minimize"), EncodableValue());
  EXPECT_TRUE(window->isMinimized());
  // Qt can keep the maximised flag on a window while it is minimised, so the answer cannot rest on
  // that flag alone.
  EXPECT_EQ(call("isMaximized"), EncodableValue(false));
  // From minimised, the toggle leads to maximised. Only the next one, from a window that shows as
  // maximised, leads back to normal.
  EXPECT_EQ(call("toggleMaximize"), EncodableValue(true));
  EXPECT_FALSE(window->isMinimized());

  EXPECT_EQ(call("toggleMaximize"), EncodableValue(false));
  EXPECT_FALSE(window->isMaximized());
}

TEST_F(WindowChannelTest, ArgumentsAreIgnoredAndUnknownNamesAreNotImplemented) {
  // Whatever comes as arguments, a known method works and never fails.
  const EncodableValue odd[] = {EncodableValue("text"), EncodableValue(std::int32_t{7}),
                                EncodableValue(engine::EncodableList{EncodableValue(true)}),
                                EncodableValue("text that is not UTF-8 \xff\xfe"),
                                EncodableValue(engine::EncodableMap{{EncodableValue("\xc0\xaf"), EncodableValue()}})};
  for (const EncodableValue& arguments : odd) {
    EXPECT_EQ(call("isMaximized", arguments), EncodableValue(false));
    EXPECT_EQ(call("minimize", arguments), EncodableValue());
    EXPECT_EQ(call("toggleMaximize", arguments), EncodableValue(true));
    // The toggle left the window maximised; the next round expects to start from normal.
    window_.handle()->showNormal();
  }
  // Names must match exactly, in case, spelling and spaces. "closeRequested" is what the window
  // asks of the app, and it is not served in this direction.
  for (const char* name : {"Minimize", "isMaximised", "", "closeRequested", "minimize ", "restore", "\xffminimize"}) {
    try {
      call(name, EncodableValue("\xff"));
      ADD_FAILURE() << "no failure for '" << name << "'";
    } catch (const MethodCallException& e) {
      EXPECT_EQ(e.kind(), MethodCallException::Kind::NotImplemented) << name;
    }
  }
  // None of the near misses of "minimize" took effect.
  EXPECT_FALSE(window_.handle()->isMinimized());
}

TEST_F(WindowChannelTest, AMessageThatIsNoMethodCallGetsAnErrorReply) {
  for (const QByteArray& bytes : {QByteArray(), QByteArray("\xff\x01", 2), QByteArray(1, '\x07')}) {
    std::optional<engine::MethodReply> reply;
    // Sent through the messenger itself, since a MethodChannel would encode a proper call.
    pair_.app().send(runner::kWindowChannelName, bytes, [&](std::optional<QByteArray> answer) {
      // A failed assertion leaves only this lambda. The reply then stays empty, and the wait below
      // fails the test.
      ASSERT_TRUE(answer.has_value());
      reply = engine::standard_codec::decodeReply(*answer);
    });
    // Also keeps reply alive until the callback, which holds a reference to it, has run.
    ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
    EXPECT_EQ(reply->kind, engine::MethodReply::Kind::Error);
    EXPECT_EQ(reply->errorCode, "malformed_call");
  }
  // The channel goes on serving after the malformed messages.
  EXPECT_EQ(call("isMaximized"), EncodableValue(false));
}

TEST_F(WindowChannelTest, CloseClosesTheWindowLater) {
  // A QPointer turns null when its widget is destroyed, so the end can be watched without touching
  // a dead object.
  QPointer<QWidget> window = window_.handle();
  EXPECT_EQ(call("close"), EncodableValue());
  ASSERT_TRUE(waitUntil([&] { return window.isNull(); }));
  EXPECT_EQ(window_.handle(), nullptr);
}

TEST_F(WindowChannelTest, AWindowWithoutAHandleStillAnswers) {
  window_.destroy();
  // With no widget left, the queries answer false and the drag answers null, not an error.
  EXPECT_EQ(call("isMaximized"), EncodableValue(false));
  EXPECT_EQ(call("toggleMaximize"), EncodableValue(false));
  EXPECT_EQ(call("beginDrag"), EncodableValue());
}

TEST_F(WindowChannelTest, ARemovedHandlerLeavesTheChannelUnserved) {
  served_->removeHandler();
  try {
    call("isMaximized");
    ADD_FAILURE() << "answered without a handler";
  } catch (const MethodCallException& e) {
    // Not the same as NotImplemented, which is the answer of a handler that does not know the
    // name.
    EXPECT_EQ(e.kind(), MethodCallException::Kind::NoHandler);
  }
}

// The real main window, running the probe app, with the test speaking for the app
// on its side of korvid/window.
class AppWindowCloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::EngineProject project;
    project.appLibraryPath = QStringLiteral(PROBE_APP_LIBRARY);
    project.entrypoint = engine::kAppEntryPoint;
    window_ = std::make_unique<runner::AppWindow>(project);
    ASSERT_TRUE(window_->create(QStringLiteral("korvid"), {10, 10}, {1280, 720}));
    // create() alone does not show that the window is on screen, so the tests start only once it
    // is visible.
    ASSERT_TRUE(waitUntil([&] { return window_->handle()->isVisible(); }));
    // Speaks on the messenger of the window's own engine, under the name that the window side
    // serves.
    app_ = std::make_unique<engine::MethodChannel>(window_->engine()->messenger(), runner::kWindowChannelName);
  }

  void TearDown() override {
    // The channel uses the messenger of the engine it got from the window, so it has to go first.
    app_.reset();
    window_.reset();
  }

  // Answers every "closeRequested" through the given function, and counts them.
  void answerWith(std::function<void(engine::MethodResult)> answer) {
    // Takes the place of the handler set before, so a test can change its answer between two
    // closes.
    app_->setMethodCallHandler(
        [this, answer = std::move(answer)](const engine::MethodCall& call, engine::MethodResult result) {
          if (call.method == "closeRequested") {
            ++closeRequests_;
            arguments_ = call.arguments;
            // The result is handed on by move, so the given function may answer at once or keep it
            // for later.
            answer(std::move(result));
          }
        });
  }

  // Every earlier call and reply has been delivered once this returns: the one
  // queue is first in, first out.
  void drainQueue() { runTask(app_->call("isMaximized", {})); }

  std::unique_ptr<runner::AppWindow> window_;
  std::unique_ptr<engine::MethodChannel> app_;
  int closeRequests_ = 0;
  // Starts as a value that is not null, so that a check for null also shows that a request has
  // arrived.
  EncodableValue arguments_ = EncodableValue("unset");
};

TEST_F(AppWindowCloseTest, ClosesOnlyOnTheAnswerTrue) {
  struct Case {
    const char* name;
    std::function<void(engine::MethodResult)> answer;
  };
  // Only the boolean true may close the window. Values that merely resemble it, errors and a
  // missing implementation all count as a refusal.
  const Case refusals[] = {
      {"false", [](engine::MethodResult r) { r.success(false); }},
      {"null", [](engine::MethodResult r) { r.success(); }},
      {"a string", [](engine::MethodResult r) { r.success(EncodableValue("true")); }},
      {"an integer", [](engine::MethodResult r) { r.success(EncodableValue(std::int32_t{1})); }},
      {"an error", [](engine::MethodResult r) { r.error("busy", std::string("not now")); }},
      {"not implemented", [](engine::MethodResult r) { r.notImplemented(); }},
  };
  int expected = 0;
  for (const Case& c : refusals) {
    answerWith(c.answer);
    window_->handle()->close();
    // One round trip is enough. The request is queued ahead of this call, and its answer ahead of
    // this call's reply, so the window has the answer by the time this returns.
    drainQueue();
    // Exactly one more request for each close: the refusal before it has ended, and it does not
    // make the window ask again by itself.
    EXPECT_EQ(closeRequests_, ++expected) << c.name;
    EXPECT_TRUE(arguments_.isNull()) << c.name;
    // Stops the test if the window is gone, since the next line and the next case use the handle.
    ASSERT_NE(window_->handle(), nullptr) << c.name;
    EXPECT_TRUE(window_->handle()->isVisible()) << c.name;
  }

  answerWith([](engine::MethodResult r) { r.success(true); });
  window_->handle()->close();
  ASSERT_TRUE(waitUntil([&] { return window_->handle() == nullptr; }));
  // Six refusals and this close make seven requests.
  EXPECT_EQ(closeRequests_, expected + 1);
}

TEST_F(AppWindowCloseTest, AsksOnceWhileAnAnswerIsPending) {
  // Keeping the results here leaves their requests unanswered until the test chooses.
  std::vector<engine::MethodResult> held;
  answerWith([&](engine::MethodResult r) { held.push_back(std::move(r)); });
  window_->handle()->close();
  window_->handle()->close();
  drainQueue();
  window_->handle()->close();
  drainQueue();
  // Two closes before the request was delivered and one after it still make a single question.
  EXPECT_EQ(closeRequests_, 1);

  held.front().success(false);
  // Lets the refusal reach the window; until then a further close would still count as part of the
  // first request.
  drainQueue();
  window_->handle()->close();
  drainQueue();
  EXPECT_EQ(closeRequests_, 2);
  // The second request's result; the first was used up above.
  held.back().success(true);
  ASSERT_TRUE(waitUntil([&] { return window_->handle() == nullptr; }));
}

TEST_F(AppWindowCloseTest, WithoutAnAppHandlerEveryCloseKeepsTheWindow) {
  // An empty function removes the handler, so the request fails without an answer from the app.
  app_->setMethodCallHandler({});
  // The second round shows that one failed request neither closes the window nor leaves it in a
  // state where the next close would.
  for (int attempt = 0; attempt < 2; ++attempt) {
    window_->handle()->close();
    drainQueue();
    ASSERT_NE(window_->handle(), nullptr);
  }
  // The failed requests ended: a handler installed now is asked at the next close.
  answerWith([](engine::MethodResult r) { r.success(true); });
  window_->handle()->close();
  ASSERT_TRUE(waitUntil([&] { return window_->handle() == nullptr; }));
  // The two closes without a handler were never counted, because the counter lives in the handler.
  EXPECT_EQ(closeRequests_, 1);
}

TEST_F(AppWindowCloseTest, TheChannelsCloseAndAltF4AskTheApp) {
  answerWith([](engine::MethodResult r) { r.success(false); });
  // The call is answered with null whatever the app decides; the question to the app follows
  // separately.
  EXPECT_EQ(runTask(app_->call("close", {})), EncodableValue());
  drainQueue();
  EXPECT_EQ(closeRequests_, 1);

  QWidget* window = window_->handle();
  window->activateWindow();
  // Activation is up to the window system and may come late, so the key press waits for it.
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
  QTest::keyClick(window, Qt::Key_F4, Qt::AltModifier);
  drainQueue();
  drainQueue();
  // One request from the channel's close and one from the key press.
  EXPECT_EQ(closeRequests_, 2);
  EXPECT_NE(window_->handle(), nullptr);
}

TEST_F(AppWindowCloseTest, BeginDragIsAnsweredBeforeTheDragStarts) {
  // Sees the window's events before the window does.
  class DragWatch final : public QObject {
   public:
    bool started = false;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == static_cast<QEvent::Type>(runner::kBeginDragEvent)) {
        started = true;
      }
      // Lets the event go on to the window; the filter only watches.
      return false;
    }
  } watch;
  window_->handle()->installEventFilter(&watch);
  // Empty means no reply yet, which keeps a missing reply apart from one that came before the
  // drag.
  std::optional<bool> startedAtReply;
  engine::MethodResultHandlers handlers;
  // Copies the flag at the moment of the reply. Reading it after the wait below would always give
  // true.
  handlers.onSuccess = [&](const EncodableValue&) { startedAtReply = watch.started; };
  app_->invokeMethod("beginDrag", {}, std::move(handlers));
  ASSERT_TRUE(waitUntil([&] { return watch.started; }));
  ASSERT_TRUE(startedAtReply.has_value());
  EXPECT_FALSE(*startedAtReply);
  // The watcher is a local of this test, while the window lives on until TearDown.
  window_->handle()->removeEventFilter(&watch);
}

// Asks for the menu over the channel and then looks for it among the top-level widgets by object
// name, because the reply carries no menu. Returns null if none shows up in time.
QMenu* openSystemMenu(engine::MethodChannel& app) {
  EXPECT_EQ(runTask(app.call("showSystemMenu", {})), EncodableValue());
  QMenu* menu = nullptr;
  waitUntil([&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      // Visibility matters as well as the name: a menu closed earlier may still exist.
      if (widget->objectName() == QStringLiteral("system-menu") && widget->isVisible()) {
        menu = static_cast<QMenu*>(widget);
      }
    }
    return menu != nullptr;
  });
  return menu;
}

// Maps each entry's text to whether it is enabled. Separators are left out, and since the map
// sorts by text, comparing two of them says nothing about the order in the menu.
std::map<QString, bool> entriesOf(QMenu* menu) {
  std::map<QString, bool> entries;
  for (QAction* action : menu->actions()) {
    if (!action->isSeparator()) {
      entries[action->text()] = action->isEnabled();
    }
  }
  return entries;
}

// Finds an entry by its whole text; null if there is none.
QAction* entry(QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions()) {
    if (action->text() == text) {
      return action;
    }
  }
  return nullptr;
}

TEST_F(AppWindowCloseTest, TheSystemMenuFollowsTheWindowsState) {
  QWidget* window = window_->handle();
  QMenu* menu = openSystemMenu(*app_);
  ASSERT_NE(menu, nullptr);
  // The labels are Restore, Move, Resize, Minimise, Maximise and Close. In a normal window only
  // Restore is greyed.
  const std::map<QString, bool> normal = {{QStringLiteral("복원"), false},     {QStringLiteral("이동"), true},
                                          {QStringLiteral("크기 조정"), true}, {QStringLiteral("최소화"), true},
                                          {QStringLiteral("최대화"), true},    {QStringLiteral("닫기"), true}};
  EXPECT_EQ(entriesOf(menu), normal);
  // trigger() runs the action without a click, so the menu stays open and is closed by hand.
  entry(menu, QStringLiteral("최대화"))->trigger();
  menu->close();
  ASSERT_TRUE(waitUntil([&] { return window->isMaximized(); }));

  menu = openSystemMenu(*app_);
  ASSERT_NE(menu, nullptr);
  // A maximised window can be neither moved nor resized nor maximised again, and Restore becomes
  // available.
  const std::map<QString, bool> maximized = {{QStringLiteral("복원"), true},       {QStringLiteral("이동"), false},
                                             {QStringLiteral("크기 조정"), false}, {QStringLiteral("최소화"), true},
                                             {QStringLiteral("최대화"), false},    {QStringLiteral("닫기"), true}};
  EXPECT_EQ(entriesOf(menu), maximized);
  entry(menu, QStringLiteral("복원"))->trigger();
  menu->close();
  ASSERT_TRUE(waitUntil([&] { return !window->isMaximized(); }));

  // The menu's Close takes the same way as any other close, so the app has to agree first.
  answerWith([](engine::MethodResult r) { r.success(true); });
  menu = openSystemMenu(*app_);
  ASSERT_NE(menu, nullptr);
  entry(menu, QStringLiteral("닫기"))->trigger();
  ASSERT_TRUE(waitUntil([&] { return window_->handle() == nullptr; }));
  EXPECT_EQ(closeRequests_, 1);
}

}  // namespace

namespace {

// How far each entry of an open menu stands from the menu's surface: the
// largest lightness difference of a pixel in it.
std::map<QAction*, int> contrastsOf(QMenu* menu) {
  const QImage shot = menu->grab().toImage();
  // Takes the surface colour from the middle of the menu, two pixels below its top edge. The
  // entries' contrasts are measured against this one pixel.
  const int surface = shot.pixelColor(shot.width() / 2, 2).lightness();
  std::map<QAction*, int> contrasts;
  for (QAction* action : menu->actions()) {
    // Cut to the image, so that no pixel outside it is read. An entry with no area left gets a
    // contrast of 0.
    const QRect area = menu->actionGeometry(action).intersected(shot.rect());
    int contrast = 0;
    // QRect's bottom and right are the last row and column inside it, hence the <=.
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        // With a surface of lightness 250 and a darkest text pixel of 40, the entry gets 210.
        // Taking the absolute difference makes this work for light text on a dark surface too.
        contrast = std::max(contrast, std::abs(shot.pixelColor(x, y).lightness() - surface));
      }
    }
    contrasts[action] = contrast;
  }
  return contrasts;
}

// The system menu that a right click on the app's title bar opens draws in the
// app's theme, light and dark, normal and maximised: its surface is the theme's,
// a greyed entry stands visibly less far from it than every enabled one, and
// the divider above "닫기" shows.
TEST(AppWindowWithTheApp, TheSystemMenuDrawsInTheAppsTheme) {
  engine::EngineProject project =
      engine::EngineProject::fromDataFolder(QFileInfo(QStringLiteral(KORVID_APP_LIBRARY)).absolutePath());
  runner::AppWindow window(project);
  ASSERT_TRUE(window.create(QStringLiteral("korvid"), {10, 10}, {1280, 720}));
  ASSERT_TRUE(waitUntil([&] { return window.handle()->isVisible(); }));
  QWidget* frame = window.handle();
  // The app's own widgets sit inside the window's frame and are found by object name.
  auto* titleArea = frame->findChild<QWidget*>(QStringLiteral("window-title-area"));
  auto* themeToggle = frame->findChild<QAbstractButton*>(QStringLiteral("theme-toggle"));
  ASSERT_NE(titleArea, nullptr);
  ASSERT_NE(themeToggle, nullptr);
  for (const bool dark : {false, true}) {
    if (dark) {
      // Clicked once, at the start of the second round: the light round relies on the app starting
      // in its light theme.
      themeToggle->click();
      ASSERT_TRUE(waitUntil([&] { return frame->palette().color(QPalette::Window).lightness() < 128; }));
    }
    for (const bool maximized : {false, true}) {
      SCOPED_TRACE(std::string(dark ? "dark" : "light") + (maximized ? ", maximised" : ", normal"));
      if (maximized) {
        frame->showMaximized();
      } else {
        // Needed in the dark round too, which begins with the window still maximised from the
        // light one.
        frame->showNormal();
      }
      ASSERT_TRUE(waitUntil([&] { return frame->isMaximized() == maximized; }));
      QTest::mouseClick(titleArea, Qt::RightButton, {}, QPoint(titleArea->width() / 2, titleArea->height() / 2));
      QMenu* menu = nullptr;
      ASSERT_TRUE(waitUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
          if (widget->objectName() == QStringLiteral("system-menu") && widget->isVisible()) {
            menu = static_cast<QMenu*>(widget);
          }
        }
        return menu != nullptr;
      }));
      const QImage shot = menu->grab().toImage();
      // Below 128, the middle of the lightness range, counts as dark, the same line as for the
      // window's palette above.
      EXPECT_EQ(shot.pixelColor(shot.width() / 2, 2).lightness() < 128, dark);
      // The start values let the first entry of each kind replace them. A divider still at -1
      // means there was no separator, and the check below then fails.
      int weakestEnabled = 255;
      int strongestGreyed = 0;
      int divider = -1;
      for (const auto& [action, contrast] : contrastsOf(menu)) {
        if (action->isSeparator()) {
          divider = contrast;
        } else if (action->isEnabled()) {
          weakestEnabled = std::min(weakestEnabled, contrast);
        } else {
          strongestGreyed = std::max(strongestGreyed, contrast);
        }
      }
      // Greyed must stay under 70 percent of the weakest enabled contrast, in whole numbers: with
      // 200 for enabled, 139 passes (1,390 < 1,400) and 140 does not.
      EXPECT_LT(strongestGreyed * 10, weakestEnabled * 7)
          << "greyed " << strongestGreyed << ", enabled " << weakestEnabled;
      EXPECT_GT(divider, 24);
      // The menu may be deleted when it closes, so it is watched through a QPointer and both ends
      // are accepted.
      QPointer<QMenu> open = menu;
      menu->close();
      // Otherwise the search in the next round could find this menu instead of the new one.
      ASSERT_TRUE(waitUntil([&] { return open.isNull() || !open->isVisible(); }));
    }
  }
}

// The real app in the real window: its own title bar drives the window, and its
// answer to the close request ends it.
TEST(AppWindowWithTheApp, TheAppsTitleBarDrivesTheWindow) {
  engine::EngineProject project =
      engine::EngineProject::fromDataFolder(QFileInfo(QStringLiteral(KORVID_APP_LIBRARY)).absolutePath());
  runner::AppWindow window(project);
  ASSERT_TRUE(window.create(QStringLiteral("korvid"), {10, 10}, {1280, 720}));
  ASSERT_TRUE(waitUntil([&] { return window.handle()->isVisible(); }));
  QWidget* frame = window.handle();
  auto* maximize = frame->findChild<QAbstractButton*>(QStringLiteral("window-maximize"));
  auto* minimize = frame->findChild<QAbstractButton*>(QStringLiteral("window-minimize"));
  auto* close = frame->findChild<QAbstractButton*>(QStringLiteral("window-close"));
  ASSERT_NE(maximize, nullptr);
  ASSERT_NE(minimize, nullptr);
  ASSERT_NE(close, nullptr);

  QTest::mouseClick(maximize, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return frame->isMaximized(); }));
  // The window's answer reaches the bar: it now offers to restore.
  ASSERT_TRUE(waitUntil([&] { return maximize->toolTip() == QStringLiteral("복원"); }));
  // The same button undoes the first click, and its tooltip has to follow the window back.
  QTest::mouseClick(maximize, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !frame->isMaximized(); }));
  ASSERT_TRUE(waitUntil([&] { return maximize->toolTip() == QStringLiteral("최대화"); }));
  QTest::mouseClick(minimize, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return frame->isMinimized(); }));
  // Brings the window back from minimised before its close button is clicked.
  frame->showNormal();

  // The plain pointer would dangle once the window is destroyed; this one turns null.
  QPointer<QWidget> guard = frame;
  // The test installs no handler here, so the window goes only if the app itself answers the close
  // request with true.
  QTest::mouseClick(close, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return guard.isNull(); }));
  EXPECT_EQ(window.handle(), nullptr);
}

}  // namespace
