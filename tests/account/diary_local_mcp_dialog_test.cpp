// The local AI access dialog's widgets over the real controller and the MCP
// server stand-in: keys, the discard question on Escape, no token on screen,
// and how it looks, light and dark, stopped and running.
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/common/errors.h"
#include "app/ui/app_design.h"
#include "app/ui/feedback_line.h"
#include "app/account/diary_local_mcp_dialog.h"
#include "tests/access/local/child_processes.h"
#include "tests/access/local/mcp_fixture.h"
#include "tests/support/fake_clipboard.h"
#include "tests/support/hostile_texts.h"
#include "icon_shapes.h"
#include "tests/support/keyboard_place.h"
#include "test_support.h"
#include "theme_shots.h"
#include "user_input.h"
#include "x_server.h"

namespace {

using namespace std::chrono_literals;

using test_support::FakeClipboard;

// Notes each permission the dialog hands on to be sent.
QCoro::Task<void> notePermission(std::vector<QString>* sent, QString permission) {
  // Both parameters are kept in the coroutine's own frame. Nothing here suspends, so the
  // permission is noted as soon as the function is called.
  sent->push_back(std::move(permission));
  co_return;
}

// Searches below `root`, not `root` itself, and gives null when no descendant has both this object
// name and the type `T`.
template <typename T = QWidget>
T* find(QWidget* root, const char* key) {
  return root->findChild<T*>(QString::fromLatin1(key));
}

// Keeps one controller per test and lets the test open the dialog itself, as often as it needs,
// since theme, size, parent window and callbacks are fixed at opening.
class LocalMcpDialogView : public ::testing::Test {
 protected:
  void SetUp() override {
    controller_ = std::make_unique<DiaryLocalMcpController>(access_test::mcpFixtureControllerOptions());
    test_support::runTask(controller_->selectWorkspace(QStringLiteral("b2721c91-23b0-41ce-9843-dc5a9c902386")));
  }

  void TearDown() override {
    // The dialog works through a raw pointer to the controller, so it goes before the controller
    // is closed. Only then can the check for leftover server processes hold.
    dialog_.reset();
    test_support::runTask(controller_->close());
    EXPECT_TRUE(test_support::waitUntil([] { return access_test::childProcessIds().isEmpty(); }));
  }

  // A controller whose installation lies in a folder of the given name.
  void installIn(const QString& folder) {
    // The old controller is closed before it is replaced. Call this before `openDialog`, which
    // hands the dialog a pointer to the controller of that moment.
    test_support::runTask(controller_->close());
    DiaryLocalMcpController::Options options = access_test::mcpFixtureControllerOptions();
    // The folder is captured by value, because the controller asks for its configuration after
    // this helper has returned.
    options.resolveConfiguration = [folder]() -> QCoro::Task<std::optional<DiaryMcpLaunchConfiguration>> {
      DiaryMcpLaunchConfiguration configuration = access_test::mcpFixtureConfiguration();
      configuration.stdioScriptPath =
          QStringLiteral("C:/") + folder + QStringLiteral("/runtime/server/src/diary_mcp.mjs");
      co_return configuration;
    };
    controller_ = std::make_unique<DiaryLocalMcpController>(options);
    // The new controller knows nothing of the workspace chosen in `SetUp`, so it is selected
    // again.
    test_support::runTask(controller_->selectWorkspace(QStringLiteral("b2721c91-23b0-41ce-9843-dc5a9c902386")));
  }

  // Opens the dialog at 560×900, or at its own size as the app opens it;
  // window-modal over `over` where one is given.
  void openDialog(Brightness brightness, const QString& workspaceName = QStringLiteral("내 보관함"),
                  bool ownSize = false, QWidget* over = nullptr) {
    AppDesign::install(nullptr, AppDesign::theme(brightness));
    DiaryLocalMcpDialogConfig config;
    config.controller = controller_.get();
    config.workspaceName = workspaceName;
    config.mcpPermission = QStringLiteral("read");
    config.isCurrent = [] { return true; };
    // This lambda is no coroutine itself: it hands the pointer and the text to one that keeps them
    // in its frame, so the task does not depend on the lambda's captures.
    config.onPermissionChanged = [sent = &permissionsSent_](QString permission) {
      return notePermission(sent, std::move(permission));
    };
    // The flag is copied here, so `portSaveFails_` must be set before the dialog opens; a later
    // change has no effect on it.
    config.onPortSaved = [fails = portSaveFails_](int) -> QCoro::Task<void> {
      if (fails) {
        throw Failure(QStringLiteral("저장소를 쓰지 못했습니다."));
      }
      co_return;
    };
    dialog_ = std::make_unique<DiaryLocalMcpDialog>(config, clipboard_, over);
    AppDesign::install(dialog_.get(), AppDesign::theme(brightness));
    if (!ownSize) {
      dialog_->resize(560, 900);
    }
    // `open()` makes the dialog modal to its parent window, which the clicks outside it need;
    // `show()` leaves it a plain window.
    if (over != nullptr) {
      dialog_->open();
    } else {
      dialog_->show();
    }
    // The launch configuration arrives after the dialog is shown. Tests click the start button
    // right after this helper, and it can start nothing before then.
    ASSERT_TRUE(test_support::waitUntil([this] { return controller_->hasLaunchConfiguration(); }));
  }

  // Starts through the button as a user would, so unlike the state's own start this one returns
  // from the click first and has to wait for the running status.
  void startServer() {
    fixture_.emplace(access_test::kMcpFixtureVariable, QStringLiteral("ready"));
    QTest::mouseClick(find<QAbstractButton>(dialog_.get(), "diary-local-mcp-http-start"), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([this] { return controller_->status() == DiaryLocalMcpStatus::running; }));
  }

  std::unique_ptr<DiaryLocalMcpController> controller_;
  // The window a dialog opens over, where it has one; it outlives the dialog.
  std::unique_ptr<QWidget> host_;
  // Declared after `host_` and so destroyed before it. In the other order the host, as Qt parent,
  // would delete the dialog and this pointer would delete it again.
  std::unique_ptr<DiaryLocalMcpDialog> dialog_;
  FakeClipboard clipboard_;
  std::optional<access_test::ScopedEnv> fixture_;
  std::vector<QString> permissionsSent_;
  bool portSaveFails_ = false;
};

using test_support::themeName;

// The keyboard's stops from the focused control on, until it comes round.
QList<QWidget*> tabChain() {
  // The starting control is the first entry, and the walk ends when Tab returns to it or no widget
  // has the focus.
  QList<QWidget*> chain{QApplication::focusWidget()};
  // The bound ends the walk when Tab settles into a circle that leaves out the starting control,
  // which would otherwise go on for good.
  for (int i = 0; i < 60; ++i) {
    (void)test_support::pressKey(Qt::Key_Tab);
    QWidget* now = QApplication::focusWidget();
    if (now == chain.front() || now == nullptr) {
      break;
    }
    chain.push_back(now);
  }
  return chain;
}

TEST_F(LocalMcpDialogView, ShowsEveryPartUnderItsKey) {
  openDialog(Brightness::Light);
  for (const char* key :
       {"diary-local-mcp-permission-disabled", "diary-local-mcp-permission-read", "diary-local-mcp-permission-write",
        "diary-local-mcp-http-status", "diary-local-mcp-http-port", "diary-local-mcp-save-port",
        "diary-local-mcp-http-start", "diary-local-mcp-http-stop", "diary-local-mcp-copy-http",
        "diary-local-mcp-stdio-section", "diary-local-mcp-stdio-toggle", "diary-local-mcp-stdio-config"}) {
    // Hidden widgets are found too, so the stdio configuration counts here although its section is
    // still closed.
    EXPECT_NE(find(dialog_.get(), key), nullptr) << key;
  }
  EXPECT_TRUE(find<QAbstractButton>(dialog_.get(), "diary-local-mcp-permission-read")->isChecked());
  EXPECT_EQ(find<QLabel>(dialog_.get(), "diary-local-mcp-http-status")->text(), QStringLiteral("상태: 중지됨"));
  EXPECT_FALSE(find(dialog_.get(), "diary-local-mcp-stdio-config")->isVisible());
  // The toggle changes the visibility within the click, so no wait is needed before the next
  // check.
  QTest::mouseClick(find<QAbstractButton>(dialog_.get(), "diary-local-mcp-stdio-toggle"), Qt::LeftButton);
  EXPECT_TRUE(find(dialog_.get(), "diary-local-mcp-stdio-config")->isVisible());
  test_support::saveInBothThemes(dialog_.get(), dialog_.get(), QStringLiteral("local-mcp-dialog-stopped"));
}

// The body scrolls and follows what it holds: the stdio configuration, opened
// after the dialog is shown and holding a long installation path, shows all
// its lines and leaves the sections below it whole, at the size the dialog
// opens at, 700 px wide and in a short window.
TEST_F(LocalMcpDialogView, TheBodyGrowsWithTheStdioConfigurationItOpens) {
  // The same difficult text serves as installation folder and as workspace name, so both the
  // configuration and the labels that show the name are put under strain.
  installIn(hostile_texts::screenText());
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    const char* theme = brightness == Brightness::Light ? "light" : "dark";
    openDialog(brightness, hostile_texts::screenText(), true);
    const QSize opened = dialog_->size();
    QTest::mouseClick(find<QAbstractButton>(dialog_.get(), "diary-local-mcp-stdio-toggle"), Qt::LeftButton);
    auto* configuration = find<QLabel>(dialog_.get(), "diary-local-mcp-stdio-config");
    ASSERT_TRUE(configuration->isVisible());
    // Makes sure that the long path really reached the label: 300 letters in a row offer no space
    // to break at, and without them the height checks below would prove little.
    ASSERT_TRUE(configuration->text().contains(QString(300, u'a')));
    auto* scroll = dialog_->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The size it opened at, the same height at 700 px wide, and the same width at only 480 px
    // high.
    for (const QSize size : {opened, QSize(700, opened.height()), QSize(opened.width(), 480)}) {
      dialog_->resize(size);
      // The new size reaches the layout through events, so they are processed before anything is
      // measured.
      test_support::processEventsFor(20ms);
      QWidget* body = scroll->widget();
      for (auto* label : body->findChildren<QLabel*>()) {
        // Asks whether the label would show within the body, so labels in a closed section or
        // without text are left out.
        if (label->isVisibleTo(body) && !label->text().isEmpty()) {
          // A label lower than its text needs at its present width would cut off the last lines.
          EXPECT_GE(label->height(), label->heightForWidth(label->width()))
              << theme << " " << size.width() << "×" << size.height() << " " << label->objectName().toStdString()
              << ": " << label->text().left(40).toStdString();
        }
      }
      for (auto* button : body->findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(body)) {
          // The button's place is taken in the body's coordinates, not the visible part's, so one
          // that is merely scrolled out of view still counts as whole.
          const QRect place(button->mapTo(body, QPoint(0, 0)), button->size());
          EXPECT_TRUE(body->rect().contains(place))
              << theme << " " << size.width() << "×" << size.height() << " " << button->text().toStdString();
          EXPECT_GE(button->height(), button->minimumSizeHint().height()) << button->text().toStdString();
        }
      }
    }
    test_support::runTask(controller_->stop());
    dialog_.reset();
  }
}

// The arrows move the keyboard through the permissions and send none;
// Space sends the focused one.
TEST_F(LocalMcpDialogView, ArrowsMoveThroughThePermissionsAndSendNone) {
  openDialog(Brightness::Light);
  // Keys go to the focused widget of the active window, so focus set in an inactive dialog would
  // not receive them.
  dialog_->activateWindow();
  ASSERT_TRUE(test_support::waitUntil([this] { return dialog_->isActiveWindow(); }));
  auto* read = find<QAbstractButton>(dialog_.get(), "diary-local-mcp-permission-read");
  read->setFocus(Qt::TabFocusReason);
  // From "read" the focus goes to write, read, disabled, stays there on Left, then read and write.
  // Ending on "write" therefore also shows that the arrows stop at the first choice: wrapping
  // round would end on "read".
  for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Up, Qt::Key_Left, Qt::Key_Right, Qt::Key_Down}) {
    (void)test_support::pressKey(key);
    test_support::processEventsFor(5ms);
  }
  // The message is built only when the check fails, so `front()` is not called on an empty list.
  EXPECT_TRUE(permissionsSent_.empty()) << permissionsSent_.front().toStdString();
  // Focus and choice are separate: the keyboard has moved to "write" while "read" is still the
  // checked permission.
  EXPECT_TRUE(read->isChecked());
  auto* write = find<QAbstractButton>(dialog_.get(), "diary-local-mcp-permission-write");
  EXPECT_TRUE(write->hasFocus());
  QTest::keyClick(write, Qt::Key_Space);
  ASSERT_TRUE(test_support::waitUntil([this] { return !permissionsSent_.empty(); }));
  EXPECT_EQ(permissionsSent_, std::vector<QString>{QStringLiteral("write")});
}

// A button pressed by keys that its own work disables or hides ("포트 저장"
// once the port is stored, "HTTP 시작" once the server runs) leaves the
// keyboard on the control in its place, ringed: never on the scroll area, on
// the stdio section's toggle that the next Space would open, or selecting the
// port field's text.
TEST_F(LocalMcpDialogView, AButtonItsWorkDisablesLeavesTheKeyboardInItsPlace) {
  using Self = std::remove_reference_t<decltype(*this)>;
  // Each case has its preparation, the button to press, the sign that its work is done and the
  // controls on which the keyboard may then stand. The functions take `Self`, the test's own
  // class, because C++ allows access to the fixture's protected members here only through that
  // type.
  const struct {
    const char* name;
    std::function<void(Self&)> before;
    const char* pressed;
    std::function<bool(Self&)> done;
    QStringList lands;
  } cases[] = {
      {"포트 저장",
       [](Self& t) {
         auto* port = find<QLineEdit>(t.dialog_.get(), "diary-local-mcp-http-port");
         port->setFocus(Qt::TabFocusReason);
         // Selecting the present text first makes the typed digits replace it; otherwise they
         // would be added to the port already in the field.
         port->selectAll();
         QTest::keyClicks(port, QStringLiteral("4999"));
       },
       "diary-local-mcp-save-port",
       [](Self& t) { return !t.dialog_->state()->isSavingPort() && t.controller_->port() == 4999; },
       {QStringLiteral("diary-local-mcp-save-port"), QStringLiteral("diary-local-mcp-http-port"),
        QStringLiteral("diary-local-mcp-http-start")}},
      {"HTTP 시작",
       [](Self& t) { t.fixture_.emplace(access_test::kMcpFixtureVariable, QStringLiteral("ready")); },
       "diary-local-mcp-http-start",
       [](Self& t) { return t.controller_->status() == DiaryLocalMcpStatus::running; },
       {QStringLiteral("diary-local-mcp-http-stop")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    openDialog(Brightness::Light);
    dialog_->activateWindow();
    ASSERT_TRUE(test_support::waitUntil([this] { return dialog_->isActiveWindow(); }));
    c.before(*this);
    auto* pressed = find(dialog_.get(), c.pressed);
    // Preparation may enable the button with some delay, and a disabled button would not take the
    // focus.
    ASSERT_TRUE(test_support::waitUntil([&] { return pressed->isVisible() && pressed->isEnabled(); }));
    pressed->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test_support::waitUntil([&] { return pressed->hasFocus(); }));
    ASSERT_TRUE(test_support::pressKey(Qt::Key_Space));
    // Waits for the work itself, with a longer limit than the default because one case starts a
    // process.
    ASSERT_TRUE(test_support::waitUntil([&] { return c.done(*this); }, 15s));
    // The focus may move a little after the work is done, so the place is polled. The control must
    // be one of those listed and `keyboardPlaceFault` must report nothing.
    EXPECT_TRUE(test_support::waitUntil([&] {
      QWidget* focus = QApplication::focusWidget();
      return focus != nullptr && c.lands.contains(focus->objectName()) &&
             test_support::keyboardPlaceFault(dialog_.get()).isEmpty();
    })) << test_support::keyboardHolder()
        << " " << test_support::keyboardPlaceFault(dialog_.get()).toStdString();
    // The dialog goes first, then the server stops, so that the next case opens on a stopped
    // controller; the variable is dropped last, when no start can need it.
    dialog_.reset();
    test_support::runTask(controller_->stop());
    fixture_.reset();
  }
}

TEST_F(LocalMcpDialogView, EscapeWithAnUnsavedPortAsksFirst) {
  openDialog(Brightness::Light);
  auto* port = find<QLineEdit>(dialog_.get(), "diary-local-mcp-http-port");
  port->selectAll();
  QTest::keyClicks(port, QStringLiteral("9000"));
  EXPECT_TRUE(find(dialog_.get(), "diary-local-mcp-port-unsaved")->isVisible());
  // Escape goes to the dialog, not to the port field, and must lead to the question instead of
  // closing at once.
  QTest::keyClick(dialog_.get(), Qt::Key_Escape);
  QDialog* question = nullptr;
  // The question is a child dialog that appears only after the key has been handled, so it is
  // looked up again on each try.
  ASSERT_TRUE(test_support::waitUntil([&] {
    question = dialog_->findChild<QDialog*>(QStringLiteral("confirmation-dialog"));
    return question != nullptr && question->isVisible();
  }));
  QTest::mouseClick(find<QAbstractButton>(question, "diary-local-mcp-continue-editing"), Qt::LeftButton);
  ASSERT_TRUE(test_support::waitUntil([this] { return !dialog_->state()->isConfirmingClose(); }));
  EXPECT_TRUE(dialog_->isVisible());
  // The answer keeps the edit in the field, while the controller still has its old port.
  EXPECT_EQ(port->text(), QStringLiteral("9000"));
  EXPECT_EQ(controller_->port(), 0);
}

// A click outside the dialog, as the X server hands a user's click to Qt,
// closes it at once with the port as stored; with an unsaved port it asks
// first, and a click outside that question keeps the dialog and the edit.
TEST_F(LocalMcpDialogView, AClickOutsideClosesItOrAsksFirstWithAnUnsavedPort) {
  // Real clicks need an X server. Elsewhere the test runs itself again on one and this run ends
  // with that; it is skipped only when no such run is possible.
  if (!test_support::onXServer()) {
    if (!test_support::rerunOnXServer()) {
      GTEST_SKIP() << "no xvfb-run to run on (tools/setup installs it)";
    }
    return;
  }
  host_ = std::make_unique<QWidget>();
  host_->setGeometry(40, 40, 1200, 960);
  host_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(host_.get()));
  // A point 8 px inside the host's top left corner: on the window the dialog is modal to, but
  // clear of the dialog.
  const QPoint outside = host_->mapToGlobal(QPoint(8, 8));
  // The stored port comes first, as its dialog simply closes; the second pass opens a new dialog
  // over the same host.
  for (const bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "unsaved port" : "stored port");
    openDialog(Brightness::Light, QStringLiteral("내 보관함"), true, host_.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    auto* port = find<QLineEdit>(dialog_.get(), "diary-local-mcp-http-port");
    if (edited) {
      port->selectAll();
      QTest::keyClicks(port, QStringLiteral("9000"));
    }
    test_support::clickOnXServer(outside);
    if (!edited) {
      EXPECT_TRUE(test_support::waitUntil([this] { return !dialog_->isVisible(); }));
      continue;
    }
    QDialog* question = nullptr;
    ASSERT_TRUE(test_support::waitUntil([&] {
      question = dialog_->findChild<QDialog*>(QStringLiteral("confirmation-dialog"));
      // Visible is not enough here: the next click comes through the X server, which can deliver
      // it properly only once the question's window is on screen.
      return question != nullptr && question->windowHandle() != nullptr && question->windowHandle()->isExposed();
    }));
    // This click lies outside the question as well. It must count as "continue editing", so the
    // question goes while the dialog and the typed 9000 stay.
    test_support::clickOnXServer(outside);
    ASSERT_TRUE(test_support::waitUntil([this] { return !dialog_->state()->isConfirmingClose(); }));
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_EQ(port->text(), QStringLiteral("9000"));
    EXPECT_EQ(controller_->port(), 0);
  }
}

TEST_F(LocalMcpDialogView, NeverShowsTheTokenItCopies) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    openDialog(brightness);
    startServer();
    QTest::mouseClick(find<QAbstractButton>(dialog_.get(), "diary-local-mcp-copy-http"), Qt::LeftButton);
    // The token is read from what this pass has just copied, and its position is checked first, so
    // that the search below looks for real token text.
    const qsizetype bearer = clipboard_.text_.indexOf(QStringLiteral("Bearer "));
    ASSERT_GE(bearer, 0);
    const QString token = clipboard_.text_.mid(bearer + 7, 43);
    // Hidden widgets are included, so a token kept in a closed section would be found too. Besides
    // the accessible names, the texts of labels and line fields are searched.
    for (QWidget* widget : dialog_->findChildren<QWidget*>()) {
      EXPECT_FALSE(widget->accessibleName().contains(token));
      if (auto* label = qobject_cast<QLabel*>(widget)) {
        EXPECT_FALSE(label->text().contains(token));
      }
      if (auto* field = qobject_cast<QLineEdit*>(widget)) {
        EXPECT_FALSE(field->text().contains(token));
      }
    }
    EXPECT_EQ(find<QLabel>(dialog_.get(), "diary-local-mcp-http-status")->text(), QStringLiteral("상태: 실행 중"));
    test_support::saveScreenshot(dialog_.get(), brightness == Brightness::Light
                                                    ? QStringLiteral("local-mcp-dialog-running-light")
                                                    : QStringLiteral("local-mcp-dialog-running-dark"));
    // The controller serves both themes, so the server must be stopped before the next pass can
    // press start again.
    test_support::runTask(controller_->stop());
    dialog_.reset();
  }
}

// Each action button shows its icon, "HTTP 시작" is the filled one, and each
// feedback line shows its kind by an icon that assistive technology reads:
// a check ("완료") with the text muted, an error mark ("오류") with the text in
// the error colour, in both themes.
TEST_F(LocalMcpDialogView, ButtonsAndFeedbackShowTheirIcons) {
  // Set before the dialogs open, because `openDialog` copies it into the port callback.
  portSaveFails_ = true;
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    SCOPED_TRACE(themeName(brightness));
    openDialog(brightness);
    // The stdio section must be open, or its copy button and its feedback line would stay hidden.
    QTest::mouseClick(find<QAbstractButton>(dialog_.get(), "diary-local-mcp-stdio-toggle"), Qt::LeftButton);
    const std::pair<const char*, AppIcon> icons[] = {
        {"diary-local-mcp-save-port", AppIcon::Save},  {"diary-local-mcp-http-start", AppIcon::PlayArrow},
        {"diary-local-mcp-http-stop", AppIcon::Stop},  {"diary-local-mcp-copy-http", AppIcon::Copy},
        {"diary-local-mcp-copy-stdio", AppIcon::Copy},
    };
    for (const auto& [key, icon] : icons) {
      EXPECT_TRUE(test_support::showsIcon(find<QAbstractButton>(dialog_.get(), key)->icon(), icon)) << key;
    }
    EXPECT_EQ(find(dialog_.get(), "diary-local-mcp-http-start")->property("appButton").toString(),
              QStringLiteral("filled"));

    // One action that succeeds and one that fails give both kinds of feedback in the same dialog.
    QTest::mouseClick(find<QAbstractButton>(dialog_.get(), "diary-local-mcp-copy-stdio"), Qt::LeftButton);
    QTest::mouseClick(find<QAbstractButton>(dialog_.get(), "diary-local-mcp-save-port"), Qt::LeftButton);
    auto* done = find<FeedbackLine>(dialog_.get(), "diary-local-mcp-stdio-feedback");
    auto* failed = find<FeedbackLine>(dialog_.get(), "diary-local-mcp-port-feedback");
    ASSERT_NE(done, nullptr);
    ASSERT_NE(failed, nullptr);
    // The failed save reports through a coroutine, so its line is waited for.
    ASSERT_TRUE(test_support::waitUntil([failed] { return failed->isVisible(); }));
    const ColorScheme& colors = AppDesign::theme(brightness).colors;
    // Pairs each line with its text, icon, spoken kind and colour. The failed line also says that
    // HTTP was not started, although only saving was asked for: the dialog uses the same text for
    // both.
    const struct {
      FeedbackLine* line;
      QString text;
      AppIcon icon;
      QString kind;
      QColor color;
    } lines[] = {
        {done, QStringLiteral("stdio 연결 설정을 복사했습니다."), AppIcon::CheckCircle, QStringLiteral("완료"),
         colors.onSurfaceVariant},
        {failed, QStringLiteral("포트 설정을 저장하지 못했습니다. HTTP를 시작하지 않았습니다."), AppIcon::Error,
         QStringLiteral("오류"), colors.error},
    };
    for (const auto& shown : lines) {
      SCOPED_TRACE(shown.text.toStdString());
      EXPECT_TRUE(shown.line->isVisible());
      EXPECT_EQ(shown.line->message()->text(), shown.text);
      EXPECT_TRUE(shown.line->icon()->isVisible());
      EXPECT_TRUE(test_support::showsIcon(shown.line->icon()->pixmap(), shown.icon));
      EXPECT_EQ(shown.line->icon()->accessibleName(), shown.kind);
      // The colour is read through the role the label itself draws its text with. Comparing names
      // such as "#rrggbb" leaves transparency out.
      EXPECT_EQ(shown.line->message()->palette().color(shown.line->message()->foregroundRole()).name(),
                shown.color.name());
    }
    test_support::processEventsFor(20ms);
    test_support::saveScreenshot(
        dialog_.get(), QStringLiteral("local-mcp-dialog-feedback-") + QString::fromLatin1(themeName(brightness)));
    dialog_.reset();
  }
}

// The stdio configuration stands in a shaded box with rounded corners, and a
// port the field refuses is told in the error colour, in both themes.
TEST_F(LocalMcpDialogView, StdioBoxIsShadedAndPortErrorsAreInTheErrorColour) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    SCOPED_TRACE(themeName(brightness));
    openDialog(brightness);
    QTest::mouseClick(find<QAbstractButton>(dialog_.get(), "diary-local-mcp-stdio-toggle"), Qt::LeftButton);
    test_support::processEventsFor(20ms);
    // The shade belongs to the widget around the configuration label, so that parent is measured.
    QWidget* box = find(dialog_.get(), "diary-local-mcp-stdio-config")->parentWidget();
    // Pixels of this image are addressed with widget coordinates, which match at a device pixel
    // ratio of 1.
    const QImage shown = dialog_->grab().toImage();
    const QPoint at = box->mapTo(dialog_.get(), QPoint(0, 0));
    // The dialog's own surface, clear of everything on it.
    const QColor background = shown.pixelColor(2, 2);
    // With rounding, the very first pixel of the box lies outside the curve and shows the dialog's
    // surface.
    EXPECT_EQ(shown.pixelColor(at).name(), background.name()) << "the corner is not rounded";
    // Looks 4 px in from the right edge at half height, away from the corners: in a box of 300×80
    // that is the offset (296, 40).
    EXPECT_NE(shown.pixelColor(at + QPoint(box->width() - 4, box->height() / 2)).name(), background.name())
        << "the box is not shaded";

    auto* port = find<QLineEdit>(dialog_.get(), "diary-local-mcp-http-port");
    port->selectAll();
    // A letter is typed into the field and refused on saving, not while typing, so the click is
    // needed to bring up the error.
    QTest::keyClicks(port, QStringLiteral("x"));
    QTest::mouseClick(find<QAbstractButton>(dialog_.get(), "diary-local-mcp-save-port"), Qt::LeftButton);
    auto* error = find<QLabel>(dialog_.get(), "diary-local-mcp-port-error");
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("포트는 정수로 입력해 주세요."));
    EXPECT_EQ(error->palette().color(error->foregroundRole()).name(), AppDesign::theme(brightness).colors.error.name());
    test_support::saveScreenshot(
        dialog_.get(), QStringLiteral("local-mcp-dialog-port-error-") + QString::fromLatin1(themeName(brightness)));
    dialog_.reset();
  }
}

// Over a window of 700×420 the dialog keeps 16 px from each of its edges and
// its body scrolls; over a large one it opens at its own size. Either way the
// body opens at its top with the keyboard on the first permission, and Tab
// reaches the body only while it scrolls, after the controls it holds.
TEST_F(LocalMcpDialogView, FitsTheWindowAndStartsTheKeyboardOnTheFirstControl) {
  // The first window has room for the dialog at its own size, while the second is too low for it
  // and forces the body to scroll.
  for (const QSize window : {QSize(1000, 760), QSize(700, 420)}) {
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
      SCOPED_TRACE(std::to_string(window.width()) + "x" + std::to_string(window.height()) + " " +
                   themeName(brightness));
      host_ = std::make_unique<QWidget>();
      host_->setGeometry(QRect(QPoint(0, 0), window));
      AppDesign::install(host_.get(), AppDesign::theme(brightness));
      host_->show();
      openDialog(brightness, QStringLiteral("내 보관함"), true, host_.get());
      dialog_->activateWindow();
      ASSERT_TRUE(test_support::waitUntil([this] { return dialog_->isActiveWindow(); }));
      test_support::processEventsFor(20ms);
      // Taking 16 px off each side leaves 668×388 of a 700×420 window. The frame is compared, not
      // just the content, so a title bar counts as well.
      const QRect room = host_->geometry().marginsRemoved(QMargins(16, 16, 16, 16));
      EXPECT_TRUE(room.contains(dialog_->frameGeometry()))
          << dialog_->frameGeometry().width() << "×" << dialog_->frameGeometry().height();
      auto* scroll = dialog_->findChild<QScrollArea*>();
      ASSERT_NE(scroll, nullptr);
      // A scroll bar with a maximum above 0 has something to scroll. Only the low window must
      // scroll; for the large one the result is just kept for the Tab check below.
      const bool scrolls = scroll->verticalScrollBar()->maximum() > 0;
      EXPECT_EQ(scroll->verticalScrollBar()->value(), 0) << "the body opens scrolled";
      if (window.height() < 500) {
        EXPECT_TRUE(scrolls);
      }

      // Nothing in the test sets the focus, so this is the control the dialog chose by itself.
      QWidget* first = QApplication::focusWidget();
      ASSERT_NE(first, nullptr);
      EXPECT_EQ(first->objectName(), QStringLiteral("diary-local-mcp-permission-disabled"))
          << first->metaObject()->className() << " in " << first->parentWidget()->metaObject()->className();
      const QString size = window.height() < 500 ? QStringLiteral("700x420-") : QString();
      test_support::saveScreenshot(dialog_.get(), QStringLiteral("local-mcp-dialog-opened-") + size +
                                                      QString::fromLatin1(themeName(brightness)));
      // Walked after the screenshot, because Tab moves the focus and may scroll the body, and the
      // picture should show the dialog as it opened.
      const QList<QWidget*> chain = tabChain();
      // The scroll area is a Tab stop exactly when it scrolls; otherwise it would be a stop at
      // which the keys do nothing.
      EXPECT_EQ(chain.contains(scroll), scrolls);
      EXPECT_TRUE(chain.contains(find(dialog_.get(), "diary-local-mcp-http-port")));
      // The dialog is a child of the host, so it must go first: destroying the host would delete
      // it while `dialog_` still points to it.
      dialog_.reset();
      host_.reset();
    }
  }
}

}  // namespace
