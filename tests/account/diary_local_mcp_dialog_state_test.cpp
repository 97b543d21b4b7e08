// The local AI access dialog through its headless state, over the real
// controller and the MCP server stand-in, with fake vault callbacks that can
// fail or hang.
#include <QObject>

#include <gtest/gtest.h>

#include <qcoro/qcorosignal.h>

#include "app/account/diary_local_mcp_dialog_state.h"
#include "tests/access/local/child_processes.h"
#include "tests/access/local/mcp_fixture.h"
#include "tests/support/fake_clipboard.h"
#include "tests/support/qt_printers.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using Status = DiaryLocalMcpStatus;

const QString kVaultId = QStringLiteral("b2721c91-23b0-41ce-9843-dc5a9c902386");

// A wait that ends when the test opens it, well or with a failure.
class Gate final : public QObject {
  Q_OBJECT

 public:
  // The flag is tested before the first await, so a gate opened early lets its caller straight
  // through. After each signal the loop tests it again, so a wake-up alone does not end the wait.
  QCoro::Task<void> wait() {
    while (!isOpen_) {
      (void)co_await qCoro(this, &Gate::opened);
    }
    // The failure is thrown inside the waiting coroutine, so it reaches whoever awaits the
    // callback as an exception, the way a failed store would.
    if (fails_) {
      throw Failure(QStringLiteral("refused"));
    }
  }
  // Both flags are set before the signal, because a waiter that it resumes reads them. Nothing
  // closes a gate again, so a test makes a new one for each wait it wants to hold.
  void open(bool fails = false) {
    isOpen_ = true;
    fails_ = fails;
    emit opened();
  }

 signals:
  void opened();

 private:
  bool isOpen_ = false;
  bool fails_ = false;
};

using test_support::FakeClipboard;

// Builds a prepared controller and an opened dialog state for each test. The callbacks note what
// they were given in the vectors and counters below, and tests steer them through the gates,
// `current_` and `discard_`.
class LocalMcpDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    controller_ = std::make_unique<DiaryLocalMcpController>(access_test::mcpFixtureControllerOptions());
    test_support::runTask(controller_->selectWorkspace(kVaultId));
    makeState(QStringLiteral("read"));
  }

  // The state goes first because it works through a raw pointer to the controller. Closing the
  // controller must also end the server process, so a child that is still listed fails the test.
  void TearDown() override {
    state_.reset();
    test_support::runTask(controller_->close());
    EXPECT_TRUE(test_support::waitUntil([] { return access_test::childProcessIds().isEmpty(); }));
  }

  void makeState(const QString& permission) {
    DiaryLocalMcpDialogConfig config;
    config.controller = controller_.get();
    config.workspaceName = QStringLiteral("내 보관함");
    config.mcpPermission = permission;
    // Read anew at each call, so a test can make the vault stale after the state is built.
    config.isCurrent = [this] { return current_; };
    config.onPermissionChanged = [this](QString value) -> QCoro::Task<void> {
      // The value is noted before the wait, so a test can see that the callback was reached while
      // it still hangs, and also when it fails.
      permissions_.push_back(value);
      // The gate is looked up when the callback runs. Without one the change succeeds at once; a
      // test that wants to hold it sets the gate after `SetUp`.
      if (permissionGate_) {
        co_await permissionGate_->wait();
      }
    };
    config.onPortSaved = [this](int port) -> QCoro::Task<void> {
      ports_.push_back(port);
      if (portGate_) {
        co_await portGate_->wait();
      }
    };
    state_ = std::make_unique<DiaryLocalMcpDialogState>(config, clipboard_, [this]() -> QCoro::Task<bool> {
      ++questions_;
      co_return discard_;
    });
    // The state is also the context object of the connection, so the counting ends when the state
    // is destroyed.
    QObject::connect(state_.get(), &DiaryLocalMcpDialogState::closeRequested, state_.get(), [this] { ++closes_; });
    QObject::connect(state_.get(), &DiaryLocalMcpDialogState::portFocusRequested, state_.get(),
                     [this] { ++focusRequests_; });
    state_->open();
    // The launch configuration arrives asynchronously after `open()`, and starting needs it. A
    // failure here is fatal within `SetUp`, so the test body is then skipped.
    ASSERT_TRUE(test_support::waitUntil([this] { return controller_->hasLaunchConfiguration(); }));
  }

  void startServer() {
    // The variable is set before the start, so that the server process finds it. The member keeps
    // it in place after this helper returns.
    fixture_.emplace(access_test::kMcpFixtureVariable, QStringLiteral("ready"));
    // Saving with `true` stores the port and then starts the server. The task ends after the
    // start, so the status can be checked without a further wait.
    test_support::runTask(state_->savePort(true));
    ASSERT_EQ(controller_->status(), Status::running);
  }

  std::unique_ptr<DiaryLocalMcpController> controller_;
  std::unique_ptr<DiaryLocalMcpDialogState> state_;
  FakeClipboard clipboard_;
  std::optional<access_test::ScopedEnv> fixture_;
  std::unique_ptr<Gate> permissionGate_;
  std::unique_ptr<Gate> portGate_;
  std::vector<QString> permissions_;
  std::vector<int> ports_;
  bool current_ = true;
  bool discard_ = false;
  int questions_ = 0;
  int closes_ = 0;
  int focusRequests_ = 0;
};

// Runs each text through one state and checks what is stored, the error, and what the field shows
// afterwards. A refused text must not reach the callback and asks for the focus once.
TEST_F(LocalMcpDialog, ChecksThePortTextBeforeStoringIt) {
  const QString empty = QStringLiteral("포트를 입력해 주세요. 자동 할당은 0입니다.");
  const QString notInteger = QStringLiteral("포트는 정수로 입력해 주세요.");
  const QString outOfRange = QStringLiteral("포트는 0~65535 사이여야 합니다.");
  struct Case {
    const char16_t* text;
    // No value means that the text is refused and `error` applies; a value is the port that both
    // the callback and the controller must receive.
    std::optional<int> saved;
    QString error;
    // A refused text stays exactly as typed, spaces included, while an accepted one is rewritten
    // as the plain number: " 08080 " becomes "8080" and "-0" becomes "0".
    const char16_t* shownAfter;
  };
  // The two longest negative and positive rows mark the edge of a signed 64-bit number:
  // -9223372036854775808 still parses and is out of range, while 9223372036854775808 is one too
  // large to parse and counts as no integer. Leading zeros do not count towards that limit.
  const Case cases[] = {
      {u"", std::nullopt, empty, u""},
      {u"   ", std::nullopt, empty, u"   "},
      {u"+80", std::nullopt, notInteger, u"+80"},
      {u"80a0", std::nullopt, notInteger, u"80a0"},
      {u"-", std::nullopt, notInteger, u"-"},
      {u"123456789012345678901234567890", std::nullopt, notInteger, u"123456789012345678901234567890"},
      {u"65536", std::nullopt, outOfRange, u"65536"},
      {u"-1", std::nullopt, outOfRange, u"-1"},
      {u"0", 0, QString(), u"0"},
      {u"65535", 65535, QString(), u"65535"},
      {u" 08080 ", 8080, QString(), u"8080"},
      {u"-0", 0, QString(), u"0"},
      // What a paste brings along: trimming removes white space and the byte
      // order mark, as it does for every text the app trims.
      {u"\uFEFF8080", 8080, QString(), u"8080"},
      {u"\u00A08081\u00A0", 8081, QString(), u"8081"},
      {u"\u3000 8082\u2028", 8082, QString(), u"8082"},
      {u"8083\r\n", 8083, QString(), u"8083"},
      {u"000000000000000000000000008084", 8084, QString(), u"8084"},
      {u"80\u00A085", std::nullopt, notInteger, u"80\u00A085"},
      {u"\uFF18\uFF10", std::nullopt, notInteger, u"\uFF18\uFF10"},
      {u"\u0668\u0660", std::nullopt, notInteger, u"\u0668\u0660"},
      {u"\u200B80", std::nullopt, notInteger, u"\u200B80"},
      {u"-9223372036854775808", std::nullopt, outOfRange, u"-9223372036854775808"},
      {u"9223372036854775808", std::nullopt, notInteger, u"9223372036854775808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringView(c.text).toString().toStdString());
    // The state and the controller carry over from row to row, so the notes are cleared to count
    // this row alone. The stored port stays: after the refused rows the "0" row saves an unchanged
    // 0 and must still reach the callback.
    ports_.clear();
    focusRequests_ = 0;
    state_->setPortText(QStringView(c.text).toString());
    test_support::runTask(state_->savePort());
    EXPECT_EQ(state_->portText(), QStringView(c.shownAfter).toString());
    if (c.saved) {
      EXPECT_EQ(ports_, std::vector<int>{*c.saved});
      EXPECT_EQ(controller_->port(), *c.saved);
      EXPECT_EQ(state_->portError(), std::nullopt);
      EXPECT_EQ(state_->portFeedback(), (DiaryLocalMcpFeedback{false, QStringLiteral("포트 설정을 저장했습니다.")}));
      EXPECT_FALSE(state_->portDirty());
    } else {
      EXPECT_TRUE(ports_.empty());
      EXPECT_EQ(state_->portError(), c.error);
      EXPECT_EQ(focusRequests_, 1);
      EXPECT_TRUE(state_->portDirty());
    }
    EXPECT_EQ(controller_->status(), Status::stopped) << "saving alone never starts";
  }
}

TEST_F(LocalMcpDialog, AFailedPortStoreKeepsThePortAndDoesNotStart) {
  portGate_ = std::make_unique<Gate>();
  state_->setPortText(QStringLiteral("8080"));
  // A QCoro task starts running when it is called, so here it has already gone as far as the
  // closed gate and the next checks see the dialog in mid-save.
  auto saving = state_->savePort(true);
  EXPECT_TRUE(state_->isSavingPort());
  EXPECT_FALSE(state_->closeEnabled());
  EXPECT_FALSE(state_->allowsDismissal());
  test_support::runTask(state_->requestClose());
  // Neither counter ever goes down, so a sum of 0 shows that the request neither asked nor closed.
  EXPECT_EQ(questions_ + closes_, 0) << "closing waits for the save";
  portGate_->open(true);
  test_support::runTask(std::move(saving));
  EXPECT_EQ(
      state_->portFeedback(),
      (DiaryLocalMcpFeedback{true, QStringLiteral("포트 설정을 저장하지 못했습니다. HTTP를 시작하지 않았습니다.")}));
  // The controller takes the new port only after the store succeeds: 8080 was typed, yet it still
  // has 0.
  EXPECT_EQ(controller_->port(), 0);
  EXPECT_EQ(controller_->status(), Status::stopped);
  EXPECT_FALSE(state_->isSavingPort());
}

TEST_F(LocalMcpDialog, StartStoresTheTypedPortThenStarts) {
  fixture_.emplace(access_test::kMcpFixtureVariable, QStringLiteral("ready"));
  // The controller holds 0 while the field says 8080, so starting is offered with an unsaved port
  // and has to store it first.
  controller_->setPort(0);
  state_->setPortText(QStringLiteral("8080"));
  EXPECT_TRUE(state_->startEnabled());
  test_support::runTask(state_->savePort(true));
  EXPECT_EQ(ports_, std::vector<int>{8080});
  EXPECT_EQ(state_->portFeedback()->message, QStringLiteral("포트 설정을 저장했습니다."));
  EXPECT_EQ(controller_->port(), 8080);
  EXPECT_EQ(controller_->status(), Status::running);
  EXPECT_EQ(state_->statusLabel(), QStringLiteral("실행 중"));

  // Running: the port is locked, starting again is not offered, stopping is.
  EXPECT_FALSE(state_->portEditable());
  EXPECT_TRUE(state_->showsPortLockedHint());
  EXPECT_FALSE(state_->startEnabled());
  EXPECT_TRUE(state_->stopEnabled());
  EXPECT_TRUE(state_->copyHttpEnabled());

  // Stopping gives back what running had locked: the port can be edited again, and there is no
  // HTTP configuration left to copy.
  test_support::runTask(state_->stop());
  EXPECT_EQ(state_->httpFeedback()->message, QStringLiteral("HTTP 연결을 종료했습니다."));
  EXPECT_EQ(state_->statusLabel(), QStringLiteral("중지됨"));
  EXPECT_TRUE(state_->portEditable());
  EXPECT_FALSE(state_->copyHttpEnabled());
}

TEST_F(LocalMcpDialog, CopiesTheTokenOnlyToTheClipboard) {
  state_->copy(true);
  EXPECT_EQ(
      state_->httpFeedback(),
      (DiaryLocalMcpFeedback{true, QStringLiteral("연결 설정을 복사하지 못했습니다. 실행 상태를 확인해 주세요.")}))
      << "nothing runs yet";

  startServer();
  state_->copy(true);
  EXPECT_EQ(state_->httpFeedback(),
            (DiaryLocalMcpFeedback{false, QStringLiteral("인증 토큰이 포함된 HTTP 설정을 복사했습니다.")}));
  const qsizetype bearer = clipboard_.text_.indexOf(QStringLiteral("Bearer "));
  // Without this check a missing "Bearer " would give -1, the slice would start at position 6, and
  // the searches below would look for text that is not the token and pass for nothing.
  ASSERT_GE(bearer, 0);
  // Skips the seven characters of "Bearer " and takes the 43 that follow as the token.
  const QString token = clipboard_.text_.mid(bearer + 7, 43);
  for (const auto& feedback :
       {state_->permissionFeedback(), state_->portFeedback(), state_->httpFeedback(), state_->stdioFeedback()}) {
    // A feedback that was not given is an empty optional and passes; one that was given must not
    // hold the token.
    EXPECT_FALSE(feedback && feedback->message.contains(token));
  }
  EXPECT_FALSE(state_->statusLabel().contains(token));

  clipboard_.fails = true;
  state_->copy(true);
  EXPECT_TRUE(state_->httpFeedback()->error);
}

TEST_F(LocalMcpDialog, ReadsTheStandardStreamConfigurationOnlyWhenOpen) {
  EXPECT_EQ(state_->shownStdioConfiguration(), std::nullopt);
  state_->setStdioExpanded(true);
  EXPECT_EQ(state_->shownStdioConfiguration(), controller_->stdioConfiguration());
  // The argument picks the configuration: `false` copies the stdio one, `true` the HTTP one with
  // its token.
  state_->copy(false);
  EXPECT_EQ(clipboard_.text_, *controller_->stdioConfiguration());
  EXPECT_EQ(state_->stdioFeedback()->message, QStringLiteral("stdio 연결 설정을 복사했습니다."));
}

TEST_F(LocalMcpDialog, TurningAccessOffStopsTheServer) {
  startServer();
  std::vector<Status> seen;
  // Connected after the start, so `seen` begins with the first change that the permission causes.
  // That must be `stopping`, which shows that the server is stopped in its regular steps.
  QObject::connect(controller_.get(), &DiaryLocalMcpController::changed, state_.get(),
                   [&] { seen.push_back(controller_->status()); });
  test_support::runTask(state_->permissionChanged(QStringLiteral("disabled")));
  EXPECT_EQ(permissions_, std::vector<QString>{QStringLiteral("disabled")});
  EXPECT_EQ(state_->permission(), QStringLiteral("disabled"));
  EXPECT_EQ(state_->permissionFeedback()->message, QStringLiteral("AI 권한을 적용했습니다."));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), Status::stopping);
  EXPECT_EQ(controller_->status(), Status::stopped);
  EXPECT_EQ(state_->statusLabel(), QStringLiteral("중지됨"));
  // The server is stopped here as it was before its start, but with access disabled starting is no
  // longer offered.
  EXPECT_FALSE(state_->startEnabled());
}

TEST_F(LocalMcpDialog, ARefusedPermissionKeepsThePreviousChoice) {
  permissionGate_ = std::make_unique<Gate>();
  // Held at the gate, the change locks the permission choices, the start and the port field until
  // the callback ends.
  auto changing = state_->permissionChanged(QStringLiteral("write"));
  EXPECT_FALSE(state_->permissionChoicesEnabled());
  EXPECT_FALSE(state_->startEnabled());
  EXPECT_FALSE(state_->portEditable());
  // A second change during the first returns without reaching the callback, so only "write" is
  // noted.
  test_support::runTask(state_->permissionChanged(QStringLiteral("disabled")));
  EXPECT_EQ(permissions_.size(), 1U) << "one change at a time";
  permissionGate_->open(true);
  test_support::runTask(std::move(changing));
  EXPECT_EQ(state_->permission(), QStringLiteral("read"));
  EXPECT_TRUE(state_->permissionFeedback()->error);
  EXPECT_TRUE(state_->permissionChoicesEnabled());
}

// The save begins first and hangs in its callback, then the permission change begins and hangs
// too. Opening only the port gate lets the save reach its start step while the permission is still
// undecided.
TEST_F(LocalMcpDialog, APermissionChangeDuringThePortSaveRefusesTheStart) {
  portGate_ = std::make_unique<Gate>();
  permissionGate_ = std::make_unique<Gate>();
  auto saving = state_->savePort(true);
  auto changing = state_->permissionChanged(QStringLiteral("write"));
  portGate_->open();
  test_support::runTask(std::move(saving));
  EXPECT_EQ(state_->httpFeedback(), (DiaryLocalMcpFeedback{true, QStringLiteral("권한 변경 중이라 HTTP를 시작하지 "
                                                                                "않았습니다. 권한 적용 후 다시 시작해 "
                                                                                "주세요.")}));
  EXPECT_EQ(controller_->status(), Status::stopped);
  // The refused start leaves the permission change alone: it still runs to its end and takes
  // effect.
  permissionGate_->open();
  test_support::runTask(std::move(changing));
  EXPECT_EQ(state_->permission(), QStringLiteral("write"));
}

TEST_F(LocalMcpDialog, AsksBeforeDiscardingAnUnsavedPort) {
  test_support::runTask(state_->requestClose());
  EXPECT_EQ(questions_, 0);
  EXPECT_EQ(closes_, 1) << "nothing to lose";

  state_->setPortText(QStringLiteral("9000"));
  EXPECT_TRUE(state_->portDirty());
  EXPECT_FALSE(state_->allowsDismissal());
  discard_ = false;
  // The answer is no, so the question is counted but no close follows, and the typed text stays
  // for further editing.
  test_support::runTask(state_->requestClose());
  EXPECT_EQ(questions_, 1);
  EXPECT_EQ(closes_, 1) << "continue editing";
  EXPECT_EQ(state_->portText(), QStringLiteral("9000"));
  EXPECT_FALSE(state_->isConfirmingClose());

  discard_ = true;
  test_support::runTask(state_->requestClose());
  EXPECT_EQ(questions_, 2);
  EXPECT_EQ(closes_, 2);
  // Discarding closes without storing: the typed 9000 reaches neither the callback nor the
  // controller.
  EXPECT_EQ(controller_->port(), 0);
}

TEST_F(LocalMcpDialog, IgnoresEverythingOnceTheVaultChanged) {
  // The state was built while the vault was current, so each action has to ask `isCurrent` when it
  // is called, not when the dialog opens.
  current_ = false;
  state_->setPortText(QStringLiteral("8080"));
  test_support::runTask(state_->savePort(true));
  test_support::runTask(state_->permissionChanged(QStringLiteral("write")));
  test_support::runTask(state_->stop());
  state_->copy(false);
  EXPECT_TRUE(ports_.empty());
  EXPECT_TRUE(permissions_.empty());
  EXPECT_EQ(state_->httpFeedback(), std::nullopt);
  EXPECT_EQ(state_->stdioFeedback(), std::nullopt);
  EXPECT_TRUE(clipboard_.text_.isEmpty());
}

// The test holds the task, not the state, so the save can still resume after the state is
// destroyed. It must then neither pass 8080 to the controller nor start the server.
TEST_F(LocalMcpDialog, ASaveThatEndsAfterTheDialogClosedChangesNothing) {
  portGate_ = std::make_unique<Gate>();
  state_->setPortText(QStringLiteral("8080"));
  auto saving = state_->savePort(true);
  state_.reset();
  portGate_->open();
  test_support::runTask(std::move(saving));
  EXPECT_EQ(controller_->port(), 0);
  EXPECT_EQ(controller_->status(), Status::stopped);
}

TEST(LocalMcpDialogLabels, NameEveryStatus) {
  // This controller has no workspace selected and the state is never opened, so there is no launch
  // configuration and neither start nor stop is offered.
  DiaryLocalMcpController controller;
  FakeClipboard clipboard;
  DiaryLocalMcpDialogConfig config;
  config.controller = &controller;
  config.isCurrent = [] { return true; };
  const DiaryLocalMcpDialogState state(config, clipboard, []() -> QCoro::Task<bool> { co_return false; });
  EXPECT_EQ(state.statusLabel(), QStringLiteral("중지됨"));
  EXPECT_FALSE(state.stopEnabled());
  EXPECT_FALSE(state.startEnabled()) << "not prepared";
}

}  // namespace

#include "diary_local_mcp_dialog_state_test.moc"
