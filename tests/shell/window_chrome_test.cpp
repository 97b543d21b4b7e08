#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "app/common/detached.h"
#include "app/ui/app_design.h"
#include "app/ui/elided_text.h"
#include "app/ui/focus_ring.h"
#include "app/shell/window_chrome_state.h"
#include "app/shell/window_chrome_view.h"
#include "app/workspace/state/entry_editor_state.h"
#include "app/workspace/views/entry_editor_dialog.h"
#include "test_support.h"
#include "typing.h"
#include "x_server.h"

namespace {

using engine::EncodableValue;
using engine::MethodCallException;
using test_support::runTask;
using test_support::waitUntil;

// The test plays the runner: it serves korvid/window on the host side, records
// every call and answers as told.
class WindowChromeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    detached::setFailureReporter([this](const QString& text) { reported_.push_back(text); });
    serve();
  }

  void TearDown() override {
    chrome_.reset();
    detached::setFailureReporter({});
  }

  void serve() {
    runner_.setMethodCallHandler([this](const engine::MethodCall& call, engine::MethodResult r) {
      calls_.push_back(call.method);
      if (hold_) {
        held_.push_back(std::move(r));
        return;
      }
      if (call.method == "isMaximized") {
        r.success(maximized_);
      } else if (call.method == "toggleMaximize") {
        maximized_ = !maximized_;
        r.success(maximized_);
      } else {
        r.success();
      }
    });
  }

  WindowChrome* makeChrome(engine::BinaryMessenger* messenger) {
    chrome_ =
        std::make_unique<WindowChrome>(new QLabel(QStringLiteral("내 보관함")), nullptr, new QWidget(), messenger);
    chrome_->resize(900, 500);
    chrome_->show();
    return chrome_.get();
  }

  template <typename T = QWidget>
  T* find(const char* key) {
    return chrome_->findChild<T*>(QString::fromUtf8(key));
  }

  bool hasCall(const std::string& method) const {
    return std::find(calls_.begin(), calls_.end(), method) != calls_.end();
  }

  engine::MessengerPair pair_;
  engine::MethodChannel runner_{pair_.host(), "korvid/window"};
  std::unique_ptr<WindowChrome> chrome_;
  std::vector<std::string> calls_;
  std::vector<QString> reported_;
  std::vector<engine::MethodResult> held_;
  bool maximized_ = false;
  bool hold_ = false;
};

TEST_F(WindowChromeTest, AsksForTheMaximizedStateAtStartAndShowsIt) {
  maximized_ = true;
  makeChrome(&pair_.app());
  auto* control = find<QAbstractButton>("window-maximize");
  ASSERT_NE(control, nullptr);
  // Until the answer arrives the control offers to maximize.
  EXPECT_EQ(control->toolTip(), QStringLiteral("최대화"));
  ASSERT_TRUE(waitUntil([&] { return chrome_->state().maximized(); }));
  EXPECT_EQ(calls_.front(), "isMaximized");
  EXPECT_EQ(control->toolTip(), QStringLiteral("복원"));
}

TEST_F(WindowChromeTest, TheControlsAndTheTitleAreaSendTheirMethods) {
  makeChrome(&pair_.app());
  ASSERT_TRUE(waitUntil([&] { return hasCall("isMaximized"); }));
  const struct {
    const char* key;
    const char* tooltip;
    const char* method;
  } controls[] = {
      {"window-minimize", "최소화", "minimize"},
      {"window-close", "닫기", "close"},
      {"window-maximize", "최대화", "toggleMaximize"},
  };
  for (const auto& c : controls) {
    auto* control = find<QAbstractButton>(c.key);
    ASSERT_NE(control, nullptr) << c.key;
    EXPECT_EQ(control->toolTip(), QString::fromUtf8(c.tooltip));
    EXPECT_EQ(control->size(), QSize(46, 40)) << c.key;
    QTest::mouseClick(control, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return hasCall(c.method); })) << c.key;
  }
  // The toggle's answer switches the control to restore.
  ASSERT_TRUE(waitUntil([&] { return chrome_->state().maximized(); }));
  EXPECT_EQ(find<QAbstractButton>("window-maximize")->toolTip(), QStringLiteral("복원"));

  QWidget* area = find("window-title-area");
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(find("window-title-bar")->height(), 40);
  calls_.clear();
  QTest::mouseDClick(area, Qt::LeftButton, {}, QPoint(300, 20));
  ASSERT_TRUE(waitUntil([&] { return hasCall("toggleMaximize"); }));
  ASSERT_TRUE(waitUntil([&] { return !chrome_->state().maximized(); }));
  EXPECT_EQ(find<QAbstractButton>("window-maximize")->toolTip(), QStringLiteral("최대화"));

  QTest::mouseClick(area, Qt::RightButton, {}, QPoint(300, 20));
  ASSERT_TRUE(waitUntil([&] { return hasCall("showSystemMenu"); }));

  // A press on the title itself, moved past the drag distance, moves the window.
  EXPECT_FALSE(hasCall("beginDrag"));
  QTest::mousePress(area, Qt::LeftButton, {}, QPoint(20, 20));
  QMouseEvent move(QEvent::MouseMove, QPointF(60, 22), area->mapToGlobal(QPointF(60, 22)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(area, &move);
  QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(60, 22));
  ASSERT_TRUE(waitUntil([&] { return hasCall("beginDrag"); }));
  EXPECT_TRUE(reported_.empty());
}

// The window's own controls are the keyboard's too: Tab reaches them in
// their order, they show the focus in either theme, and Enter or Space
// presses them.
TEST_F(WindowChromeTest, TheControlsTakeKeysAndShowTheirFocus) {
  makeChrome(&pair_.app());
  ASSERT_TRUE(waitUntil([&] { return hasCall("isMaximized"); }));
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    AppDesign::install(chrome_.get(), AppDesign::theme(brightness));
    chrome_->activateWindow();
    auto* minimize = find<QAbstractButton>("window-minimize");
    // Focused without the keyboard first: no ring.
    find<QAbstractButton>("window-close")->setFocus(Qt::OtherFocusReason);
    minimize->setFocus(Qt::OtherFocusReason);
    const QImage plain = minimize->grab().toImage();
    // Reached from the keyboard: Tab on and back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), find<QAbstractButton>("window-maximize"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), find<QAbstractButton>("window-close"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), minimize);
    EXPECT_TRUE(focus_ring::showsFocusRing(minimize));
    EXPECT_NE(minimize->grab().toImage(), plain) << "no focus shown";
    test_support::saveScreenshot(
        find("window-title-bar"),
        QStringLiteral("window-controls-focused-") +
            (brightness == Brightness::Light ? QStringLiteral("light") : QStringLiteral("dark")));
  }
  const struct {
    const char* key;
    Qt::Key press;
    const char* method;
  } presses[] = {
      {"window-minimize", Qt::Key_Return, "minimize"},
      {"window-maximize", Qt::Key_Space, "toggleMaximize"},
      {"window-close", Qt::Key_Enter, "close"},
  };
  for (const auto& p : presses) {
    calls_.clear();
    find<QAbstractButton>(p.key)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), p.press);
    ASSERT_TRUE(waitUntil([&] { return hasCall(p.method); })) << p.key;
  }
}

TEST_F(WindowChromeTest, OnlyTheNewestMaximizedRequestCounts) {
  makeChrome(&pair_.app());
  ASSERT_TRUE(waitUntil([&] { return hasCall("isMaximized"); }));
  ASSERT_TRUE(waitUntil([&] { return chrome_->state().maximizeRequest() == 1; }));
  hold_ = true;
  chrome_->state().toggleMaximize();
  chrome_->state().refreshMaximized();
  ASSERT_TRUE(waitUntil([&] { return held_.size() == 2; }));
  // The later request is answered first; the toggle's late answer is dropped.
  held_[1].success(false);
  held_[0].success(true);
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_FALSE(chrome_->state().maximized());

  // A reply without a value, or not a bool, changes nothing.
  hold_ = false;
  maximized_ = true;
  chrome_->state().refreshMaximized();
  ASSERT_TRUE(waitUntil([&] { return chrome_->state().maximized(); }));
  hold_ = true;
  held_.clear();
  chrome_->state().refreshMaximized();
  chrome_->state().refreshMaximized();
  ASSERT_TRUE(waitUntil([&] { return held_.size() == 2; }));
  held_[0].success();
  held_[1].success(EncodableValue("false"));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_TRUE(chrome_->state().maximized());
}

TEST_F(WindowChromeTest, WithoutARunnerTheControlsDoNothingAndNothingIsReported) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
    bool withMessenger;
  };
  const Case cases[] = {
      {"no channel", [] {}, false},
      {"no handler", [this] { runner_.setMethodCallHandler({}); }, true},
      {"not implemented",
       [this] {
         runner_.setMethodCallHandler([this](const engine::MethodCall& call, engine::MethodResult r) {
           calls_.push_back(call.method);
           r.notImplemented();
         });
       },
       true},
  };
  for (const Case& c : cases) {
    c.setUp();
    makeChrome(c.withMessenger ? &pair_.app() : nullptr);
    for (const char* key : {"window-minimize", "window-maximize", "window-close"}) {
      QTest::mouseClick(find<QAbstractButton>(key), Qt::LeftButton);
    }
    QWidget* area = find("window-title-area");
    QTest::mouseDClick(area, Qt::LeftButton, {}, QPoint(300, 20));
    QTest::mouseClick(area, Qt::RightButton, {}, QPoint(300, 20));
    test_support::processEventsFor(std::chrono::milliseconds(30));
    EXPECT_FALSE(chrome_->state().maximized()) << c.name;
    EXPECT_EQ(find<QAbstractButton>("window-maximize")->toolTip(), QStringLiteral("최대화"));
    EXPECT_TRUE(reported_.empty()) << c.name << ": " << reported_.front().toStdString();
    chrome_.reset();
  }
}

TEST_F(WindowChromeTest, AnswersCloseRequestsTrueUntilItIsGone) {
  makeChrome(&pair_.app());
  EXPECT_EQ(runTask(runner_.call("closeRequested", {})), EncodableValue(true));
  // Other calls from the runner get an empty success, not an error.
  EXPECT_EQ(runTask(runner_.call("somethingElse", EncodableValue("x"))), EncodableValue());

  chrome_.reset();
  try {
    runTask(runner_.call("closeRequested", {}));
    ADD_FAILURE() << "answered after the chrome was gone";
  } catch (const MethodCallException& e) {
    EXPECT_EQ(e.kind(), MethodCallException::Kind::NoHandler);
  }
}

// An entry editor over the chrome, its saves answered when `gate` fires.
EntryEditorDialog* openEditor(QWidget* over, QTimer& gate) {
  auto* form = new EntryEditorForm(
      DiaryRecord::fromJson(
          QStringLiteral("entry"),
          json::parse(std::string_view(R"({"id":"w1","revision":2,"kind":"wiki","title":"회의록","body":"## 안건"})"))),
      false, 16,
      [&gate](Json) -> QCoro::Task<std::optional<QString>> {
        co_await qCoro(&gate, &QTimer::timeout);
        co_return std::nullopt;
      },
      {});
  auto* editor = new EntryEditorDialog(nullptr, form, over);
  editor->open();
  return editor;
}

// The question asked over `editor` before its unsaved text is thrown away,
// once it shows.
QDialog* discardQuestion(QWidget* editor) {
  QDialog* question = nullptr;
  (void)waitUntil([&] {
    // An earlier one may still wait for its deletion.
    for (QDialog* shown : editor->findChildren<QDialog*>(QStringLiteral("diary-editor-discard"))) {
      question = shown->isVisible() ? shown : question;
    }
    return question != nullptr;
  });
  return question;
}

// Closing the window while an editor holds what the user typed asks first:
// "취소" keeps the window and the editor with its text, "버리고 닫기" lets the
// window close. So does a save still running. An editor left as it opened,
// or none, lets the window close at once.
TEST_F(WindowChromeTest, ACloseRequestAsksBeforeAnEditorsTypedTextIsLost) {
  makeChrome(&pair_.app());
  QTimer gate;
  gate.setSingleShot(true);
  EntryEditorDialog* editor = openEditor(chrome_.get(), gate);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
  EXPECT_EQ(runTask(runner_.call("closeRequested", {})), EncodableValue(true)) << "nothing typed yet";
  EXPECT_EQ(editor->findChild<QDialog*>(QStringLiteral("diary-editor-discard")), nullptr);

  auto* body = editor->findChild<QPlainTextEdit*>(QStringLiteral("diary-entry-body"));
  ASSERT_NE(body, nullptr);
  body->setFocus();
  body->moveCursor(QTextCursor::End);
  const QString typed = QStringLiteral(" 결정 & %1 \U0001F600 ") + QString(300, u'가');
  typing::type(body, typed);
  const QString held = body->toPlainText();
  ASSERT_EQ(held, QStringLiteral("## 안건") + typed);

  QCoro::Task<EncodableValue> asking = runner_.call("closeRequested", {});
  QDialog* question = discardQuestion(editor);
  ASSERT_NE(question, nullptr) << "the window closes without asking";
  auto* cancel = question->findChild<QPushButton*>(QStringLiteral("diary-editor-discard-cancel"));
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->text(), QStringLiteral("취소"));
  cancel->click();
  EXPECT_EQ(runTask(std::move(asking)), EncodableValue(false));
  EXPECT_TRUE(editor->isVisible());
  EXPECT_EQ(body->toPlainText(), held);

  asking = runner_.call("closeRequested", {});
  question = discardQuestion(editor);
  ASSERT_NE(question, nullptr);
  question->findChild<QPushButton*>(QStringLiteral("diary-editor-discard-confirm"))->click();
  EXPECT_EQ(runTask(std::move(asking)), EncodableValue(true));

  // A save on its way: closing now could lose it, so the window asks too.
  editor->findChild<QPushButton*>(QStringLiteral("diary-entry-save"))->click();
  asking = runner_.call("closeRequested", {});
  question = discardQuestion(editor);
  ASSERT_NE(question, nullptr) << "closes while the save runs";
  question->findChild<QPushButton*>(QStringLiteral("diary-editor-discard-cancel"))->click();
  EXPECT_EQ(runTask(std::move(asking)), EncodableValue(false));
  // Once saved the editor closes and holds nothing.
  gate.start(0);
  ASSERT_TRUE(waitUntil([&] { return !editor->isVisible(); }));
  EXPECT_EQ(runTask(runner_.call("closeRequested", {})), EncodableValue(true));
  EXPECT_TRUE(reported_.empty());
}

// A vault name too long for the bar ends in an ellipsis; the pointer resting
// on it shows the whole name, while a press on the name still drags the
// window, a double-click still toggles it and the secondary button still opens
// the system menu. With a real pointer on an X server: the offscreen platform
// shows no tooltip.
TEST_F(WindowChromeTest, ACutTitleShowsItsWholeTextUnderThePointerAndStillMovesTheWindow) {
  if (!test_support::onXServer()) {
    if (!test_support::rerunOnXServer()) {
      GTEST_SKIP() << "no xvfb-run to run on (tools/setup installs it)";
    }
    return;
  }
  const QString name = QString(300, u'가') + QStringLiteral(" &%1 \U0001F600 끝");
  auto* title = new ElidedText(name, 1);
  title->showTextAsTip();
  chrome_ = std::make_unique<WindowChrome>(title, nullptr, new QWidget(), &pair_.app());
  chrome_->resize(700, 400);
  chrome_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(chrome_.get()));
  chrome_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(chrome_.get()));
  ASSERT_TRUE(waitUntil([&] { return hasCall("isMaximized"); }));
  ASSERT_TRUE(title->shownLines(title->width()).constFirst().endsWith(u'…')) << "the name is not cut";

  const QPoint on = title->mapToGlobal(QPoint(title->width() / 2, title->height() / 2));
  test_support::moveOnXServer(on - QPoint(6, 0));
  test_support::moveOnXServer(on);
  ASSERT_TRUE(waitUntil([] { return QToolTip::isVisible(); })) << "the whole name never shows";
  EXPECT_EQ(QToolTip::text(), title->toolTip());
  EXPECT_EQ(test_support::shownToolTip(title), name);

  calls_.clear();
  test_support::pressOnXServer(Qt::LeftButton);
  test_support::moveOnXServer(on + QPoint(12, 2));
  test_support::moveOnXServer(on + QPoint(40, 4));
  test_support::releaseOnXServer(Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return hasCall("beginDrag"); })) << "a drag on the name does not move the window";

  test_support::moveOnXServer(on);
  test_support::pressOnXServer(Qt::LeftButton);
  test_support::releaseOnXServer(Qt::LeftButton);
  test_support::pressOnXServer(Qt::LeftButton);
  test_support::releaseOnXServer(Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return hasCall("toggleMaximize"); }));

  test_support::pressOnXServer(Qt::RightButton);
  test_support::releaseOnXServer(Qt::RightButton);
  ASSERT_TRUE(waitUntil([&] { return hasCall("showSystemMenu"); }));
  EXPECT_TRUE(reported_.empty());
}

TEST_F(WindowChromeTest, AnAnswerAfterTheChromeIsGoneTouchesNothing) {
  // Each answer would change the state if it were applied: the first request
  // is still the newest one, and true differs from the state's false.
  for (const bool answer : {true, false}) {
    SCOPED_TRACE(answer);
    hold_ = true;
    held_.clear();
    makeChrome(&pair_.app());
    ASSERT_TRUE(waitUntil([&] { return held_.size() == 1; }));
    chrome_.reset();
    held_[0].success(EncodableValue(answer));
    test_support::processEventsFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(reported_.empty());
  }
}

TEST_F(WindowChromeTest, FollowsTheWindowsSizeChanges) {
  makeChrome(&pair_.app());
  ASSERT_TRUE(waitUntil([&] { return chrome_->state().maximizeRequest() >= 1 && hasCall("isMaximized"); }));
  const int before = chrome_->state().maximizeRequest();
  maximized_ = true;
  chrome_->resize(1000, 600);
  ASSERT_TRUE(waitUntil([&] { return chrome_->state().maximized(); }));
  EXPECT_GT(chrome_->state().maximizeRequest(), before);
}

}  // namespace
