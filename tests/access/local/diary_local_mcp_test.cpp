// The local MCP controller over the MCP server stand-in: its status machine,
// generation and serialized starts and stops.
#include <functional>
#include <vector>

#include <QTcpServer>

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

#include "app/access/local/diary_local_mcp.h"
#include "child_processes.h"
#include "mcp_fixture.h"
#include "tests/support/qt_printers.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using Status = DiaryLocalMcpStatus;

// Two different ids, so that a test which changes the selection can tell which one the controller
// kept.
const QString kVaultId = QStringLiteral("b2721c91-23b0-41ce-9843-dc5a9c902386");
const QString kOtherVaultId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
// Both messages are compared whole, so any change to the controller's wording has to be repeated
// here.
const QString kExited = QStringLiteral("로컬 MCP가 종료되었습니다. 다시 시작한 뒤 연결 설정을 다시 복사해 주세요.");
const QString kNoConnection = QStringLiteral("실행 중인 로컬 MCP 연결이 없습니다.");

// Runs the task to its end and turns a DiaryLocalMcpException into its message. A task that
// completes gives a null string, and an exception of another type passes through to the test.
template <typename T>
QString failureText(QCoro::Task<T> task) {
  try {
    (void)test_support::runTask(std::move(task));
  } catch (const DiaryLocalMcpException& e) {
    return e.message();
  }
  return QString();
}

// A controller over the stand-in, with every status it announces recorded, and
// no child left behind at the end.
std::vector<QCoro::Task<void>> tasks(QCoro::Task<void> one) {
  // Task can be moved but not copied, which rules out an initializer list because that would copy
  // its elements. The vector is therefore filled by moving the task in.
  std::vector<QCoro::Task<void>> all;
  all.push_back(std::move(one));
  return all;
}

class McpController : public ::testing::Test {
 protected:
  void SetUp() override {
    // A child left from elsewhere would spoil the process checks made later by the tests and by
    // TearDown.
    ASSERT_TRUE(access_test::childProcessIds().isEmpty());
    makeController([this]() -> QCoro::Task<std::optional<DiaryMcpLaunchConfiguration>> {
      ++searches_;
      co_return access_test::mcpFixtureConfiguration();
    });
  }

  void TearDown() override {
    // The controller goes first because dropping it is what ends its server, and the process then
    // takes a moment to disappear. It also goes while seen_, declared after it, still exists for
    // the changed handler to write to.
    controller_.reset();
    EXPECT_TRUE(test_support::waitUntil([] { return access_test::childProcessIds().isEmpty(); }))
        << "a child process outlived the test";
  }

  // Replaces any earlier controller. Neither seen_ nor searches_ is reset, so both carry on
  // counting across controllers.
  void makeController(DiaryLocalMcpController::ResolveConfiguration resolve) {
    DiaryLocalMcpController::Options options;
    options.resolveConfiguration = std::move(resolve);
    options.bootstrapTimeout = 5s;
    options.terminationGrace = 500ms;
    controller_ = std::make_unique<DiaryLocalMcpController>(options);
    // The controller is its own context object, so the connection ends with it. The handler reads
    // the status through controller_, which is why it is connected only after the assignment.
    QObject::connect(controller_.get(), &DiaryLocalMcpController::changed, controller_.get(),
                     [this] { seen_.push_back(controller_->status()); });
  }

  // A selected and prepared vault, with the stand-in behaving as named.
  void prepareAs(const char* behaviour) {
    // Set before the start because a child process takes its environment at launch. emplace
    // destroys the previous scope before it makes the new one, so the old scope's end cannot undo
    // the new value.
    fixture_.emplace(access_test::kMcpFixtureVariable, QString::fromLatin1(behaviour));
    test_support::runTask(controller_->selectWorkspace(kVaultId));
    test_support::runTask(controller_->prepare());
    ASSERT_TRUE(controller_->hasLaunchConfiguration());
    // Selecting and preparing may announce changes too. Dropping them leaves seen_ with only what
    // the test itself causes.
    seen_.clear();
  }

  // Goes one step beyond prepareAs, to a running server, and clears seen_ again so the start's own
  // statuses do not count.
  void startRunning(const char* behaviour) {
    prepareAs(behaviour);
    test_support::runTask(controller_->start());
    ASSERT_EQ(controller_->status(), Status::running) << controller_->error().value_or(QString()).toStdString();
    seen_.clear();
  }

  std::unique_ptr<DiaryLocalMcpController> controller_;
  // The status read at each changed signal, in order. A signal with another cause, such as a new
  // port, adds the current status once more.
  std::vector<Status> seen_;
  // Counts the calls to the configuration search, which shows whether prepare() looked again or
  // used what it had.
  int searches_ = 0;
  // Kept as a member so the variable stays set after prepareAs returns, since the server is
  // launched later by start().
  std::optional<access_test::ScopedEnv> fixture_;
};

TEST(McpStatus, NamesEachValue) {
  // The expected text includes the type name, so a bare "stopped" would not match. A new status
  // needs its own row here.
  const std::pair<Status, const char*> cases[] = {
      {Status::stopped, "DiaryLocalMcpStatus.stopped"}, {Status::starting, "DiaryLocalMcpStatus.starting"},
      {Status::running, "DiaryLocalMcpStatus.running"}, {Status::stopping, "DiaryLocalMcpStatus.stopping"},
      {Status::failed, "DiaryLocalMcpStatus.failed"},
  };
  for (const auto& [status, text] : cases) {
    EXPECT_EQ(toString(status), QString::fromLatin1(text));
  }
}

TEST_F(McpController, StartWithoutALaunchConfigurationDoesNothing) {
  test_support::runTask(controller_->selectWorkspace(kVaultId));
  // What the selection announced is dropped, so the empty list below speaks for start() alone.
  seen_.clear();
  test_support::runTask(controller_->start());
  EXPECT_TRUE(seen_.empty());
  EXPECT_EQ(controller_->status(), Status::stopped);
  EXPECT_FALSE(controller_->isStartPending());
  EXPECT_EQ(controller_->stdioConfiguration(), std::nullopt);
}

TEST_F(McpController, PreparesOncePerSelectedVault) {
  makeController([this]() -> QCoro::Task<std::optional<DiaryMcpLaunchConfiguration>> {
    ++searches_;
    // The pause keeps the first search open while the second prepare() arrives. Without a
    // suspension the first would be finished before the second was asked.
    co_await QCoro::sleepFor(50ms);
    co_return access_test::mcpFixtureConfiguration();
  });
  test_support::runTask(controller_->prepare());
  EXPECT_EQ(searches_, 0) << "no vault selected";

  test_support::runTask(controller_->selectWorkspace(kVaultId));
  // A coroutine task runs at once up to its first suspension, so the controller is already
  // preparing when this call returns.
  auto first = controller_->prepare();
  EXPECT_TRUE(controller_->isPreparing());
  auto second = controller_->prepare();
  test_support::runTask(std::move(first));
  test_support::runTask(std::move(second));
  test_support::runTask(controller_->prepare());
  // Three calls after the selection make one search: the first runs it, the second comes while it
  // is under way, and the third finds the configuration already there.
  EXPECT_EQ(searches_, 1);
  EXPECT_FALSE(controller_->isPreparing());
  EXPECT_EQ(controller_->stdioConfiguration(), access_test::mcpFixtureConfiguration().stdioConfiguration(kVaultId));

  // A new selection forgets the configuration; a preparation overtaken by one
  // applies nothing.
  test_support::runTask(controller_->selectWorkspace(kVaultId));
  // The same vault was selected again, so even an unchanged id counts as a new selection.
  EXPECT_FALSE(controller_->hasLaunchConfiguration());
  auto late = controller_->prepare();
  test_support::runTask(controller_->selectWorkspace(kOtherVaultId));
  test_support::runTask(std::move(late));
  EXPECT_FALSE(controller_->hasLaunchConfiguration());
  EXPECT_FALSE(controller_->isPreparing());
  EXPECT_EQ(controller_->workspaceId(), kOtherVaultId);
  // The second search belongs to the overtaken preparation. The other vault was selected but never
  // prepared, so it adds none.
  EXPECT_EQ(searches_, 2);
}

TEST_F(McpController, ReportsAMissingOrUncheckableInstallation) {
  struct Case {
    const char* what;
    bool fails;
    const char* error;
  };
  // A search that finds nothing and a search that throws give the user different messages.
  const Case cases[] = {
      {"missing", false, "설치된 로컬 MCP 런타임을 찾을 수 없습니다. 데스크톱 앱 설치를 확인해 주세요."},
      {"failing", true, "로컬 MCP 런타임을 확인하지 못했습니다."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int searches = 0;
    makeController([&searches, fails = c.fails]() -> QCoro::Task<std::optional<DiaryMcpLaunchConfiguration>> {
      ++searches;
      if (fails) {
        // The reason given here must not reach the user: the expected error is the general
        // sentence, without "access denied".
        throw Failure(QStringLiteral("access denied"));
      }
      co_return std::nullopt;
    });
    test_support::runTask(controller_->selectWorkspace(kVaultId));
    test_support::runTask(controller_->prepare());
    EXPECT_EQ(controller_->error(), QString::fromUtf8(c.error));
    EXPECT_FALSE(controller_->hasLaunchConfiguration());
    EXPECT_FALSE(controller_->isPreparing());
    // Not found is looked for again.
    test_support::runTask(controller_->prepare());
    // Two prepare() calls make two searches in both cases. Only a configuration that was found is
    // kept, so a user can install the runtime and try again.
    EXPECT_EQ(searches, 2);
  }
}

TEST_F(McpController, ChangesThePortOnlyWhenIdle) {
  const QString notIdle = QStringLiteral("포트를 바꾸려면 먼저 HTTP 연결을 종료해 주세요.");
  // The nearest values outside the accepted range of 0 to 65535, one at each end.
  for (const int bad : {-1, 65536}) {
    try {
      controller_->setPort(bad);
      // Reached only when setPort() accepts the bad value.
      ADD_FAILURE() << bad;
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.name(), QStringLiteral("port"));
      EXPECT_EQ(e.message(), QStringLiteral("must be between 0 and 65535."));
    }
  }
  prepareAs("ready");
  controller_->setPort(8080);
  EXPECT_EQ(controller_->port(), 8080);
  // A changed port is announced once, although the status stays the same.
  EXPECT_EQ(seen_.size(), 1U);
  // Back to 0 before the start, so that 0 is the current port in the checks made while running.
  controller_->setPort(0);
  test_support::runTask(controller_->start());
  ASSERT_EQ(controller_->status(), Status::running);
  seen_.clear();

  EXPECT_NO_THROW(controller_->setPort(0)) << "the current port is always accepted";
  try {
    controller_->setPort(8080);
    ADD_FAILURE() << "changed while running";
  } catch (const DiaryLocalMcpException& e) {
    EXPECT_EQ(e.message(), notIdle);
  }
  // The range is checked before the state: 70000 gives an ArgumentError even while running, where
  // the valid 8080 gave the message about ending the connection first.
  EXPECT_THROW(controller_->setPort(70000), ArgumentError) << "whatever the state";
  EXPECT_EQ(controller_->port(), 0);
  EXPECT_TRUE(seen_.empty());
}

TEST_F(McpController, StartsRunsAndStops) {
  prepareAs("ready");
  // The task is kept rather than awaited, so the state between the call and the server's answer
  // can be looked at.
  auto starting = controller_->start();
  // Listeners hear of the start before its work begins.
  EXPECT_EQ(seen_, std::vector<Status>{Status::starting});
  EXPECT_TRUE(controller_->isStartPending());
  // No address is offered until the server has reported itself ready.
  EXPECT_EQ(controller_->endpoint(), std::nullopt);
  test_support::runTask(std::move(starting));
  EXPECT_EQ(seen_, (std::vector<Status>{Status::starting, Status::running}));
  EXPECT_EQ(controller_->endpoint(), QStringLiteral("http://127.0.0.1:4321/mcp"));
  // Only the start of the header value is checked, as the token itself is not known to the test.
  EXPECT_TRUE(controller_->copyHttpConfiguration().contains(QStringLiteral("\"Bearer ")));
  EXPECT_TRUE(controller_->hasRuntime());
  EXPECT_EQ(controller_->error(), std::nullopt);

  seen_.clear();
  auto stopping = controller_->stop();
  // A stop is announced in the same way, before the returned task is awaited.
  EXPECT_EQ(seen_, std::vector<Status>{Status::stopping});
  test_support::runTask(std::move(stopping));
  EXPECT_EQ(controller_->status(), Status::stopped);
  EXPECT_FALSE(controller_->hasRuntime());
  EXPECT_FALSE(controller_->isStopPending());
  EXPECT_EQ(controller_->error(), std::nullopt);
  // The plain call is wrapped in a coroutine, so its exception is held in the task until
  // failureText runs it. The lambda lives until the end of this full expression, which covers that
  // run.
  EXPECT_EQ(failureText(QCoro::Task<void>([this]() -> QCoro::Task<void> {
              (void)controller_->copyHttpConfiguration();
              co_return;
            }())),
            kNoConnection);
}

TEST_F(McpController, NamesTheChosenPortWhenAStartFails) {
  for (const int port : {0, 8080}) {
    SCOPED_TRACE(port);
    prepareAs("not-json");
    // Must follow prepareAs, because selecting a vault sets the port back to 0.
    controller_->setPort(port);
    test_support::runTask(controller_->start());
    EXPECT_EQ(controller_->status(), Status::failed);
    // With port 0 the user chose no port, so the message leaves it out. With 8080 the message
    // names it as a possible cause, even though this server failed by sending something other than
    // JSON.
    EXPECT_EQ(controller_->error(), port == 0 ? QStringLiteral("로컬 MCP를 시작하지 못했습니다. 설치된 런타임과 "
                                                               "보관함을 확인해 주세요.")
                                              : QStringLiteral("로컬 MCP를 시작하지 못했습니다. 선택한 포트(8080)가 "
                                                               "이미 사용 중인지, 설치된 런타임과 보관함을 확인해 "
                                                               "주세요."));
    EXPECT_FALSE(controller_->hasRuntime());
  }
}

TEST_F(McpController, AStopDuringTheStartWaitsForItAndStopsTheNewServer) {
  fixture_.emplace(access_test::kMcpFixtureVariable, QStringLiteral("ready"));
  // Holds the stop asked inside the callback until the test can await it. It is declared out here
  // because the callback writes to it by reference.
  std::optional<QCoro::Task<void>> stopping;
  DiaryLocalMcpController::Options options = access_test::mcpFixtureControllerOptions();
  // The stop comes while the server process is being started.
  options.startProcess = [this, &stopping](const QString& program, const QStringList& arguments) {
    // The stop is only asked, not awaited. It waits for the start to finish, and the start cannot
    // go on until this callback returns.
    stopping.emplace(controller_->stop());
    // The process is still launched, so the waiting stop has a real server to end.
    return diary_local_mcp_io::startProcess(program, arguments);
  };
  controller_ = std::make_unique<DiaryLocalMcpController>(options);
  QObject::connect(controller_.get(), &DiaryLocalMcpController::changed, controller_.get(),
                   [this] { seen_.push_back(controller_->status()); });
  test_support::runTask(controller_->selectWorkspace(kVaultId));
  test_support::runTask(controller_->prepare());
  seen_.clear();

  test_support::runTask(controller_->start());
  ASSERT_TRUE(stopping.has_value());
  test_support::runTask(std::move(*stopping));
  // The stop takes effect in the status at once: stopping comes directly after starting, with no
  // running between them.
  EXPECT_EQ(seen_.front(), Status::starting);
  EXPECT_EQ(seen_.at(1), Status::stopping);
  EXPECT_EQ(controller_->status(), Status::stopped);
  EXPECT_EQ(controller_->error(), std::nullopt);
  EXPECT_FALSE(controller_->hasRuntime());
  EXPECT_TRUE(access_test::childProcessIds().isEmpty());
}

// Stops, closes and vault switches asked while a start still waits on its
// server: every order ends with no server running and the controller stopped,
// however the start's own waits end (the server ready, or never answering).
TEST_F(McpController, StopsAskedRightAfterAStartEndWithNothingRunning) {
  struct Order {
    const char* name;
    const char* behaviour;
    // Makes the requests and hands back their tasks unawaited, so that they overlap with the
    // start.
    std::function<std::vector<QCoro::Task<void>>(DiaryLocalMcpController&)> after;
    QString vault;
  };
  const std::vector<Order> orders = {
      {"stop", "ready", [](DiaryLocalMcpController& c) { return tasks(c.stop()); }, kVaultId},
      {"close", "ready", [](DiaryLocalMcpController& c) { return tasks(c.close()); }, kVaultId},
      {"stop, then another vault", "silent",
       [](DiaryLocalMcpController& c) {
         std::vector<QCoro::Task<void>> asked = tasks(c.stop());
         // Lets the stop get under way before the switch is asked, so the selection meets a stop
         // already waiting on a silent server.
         test_support::processEventsFor(100ms);
         asked.push_back(c.selectWorkspace(kOtherVaultId));
         return asked;
       },
       kOtherVaultId},
      {"another vault", "ready", [](DiaryLocalMcpController& c) { return tasks(c.selectWorkspace(kOtherVaultId)); },
       kOtherVaultId},
  };
  for (const Order& order : orders) {
    SCOPED_TRACE(order.name);
    fixture_.emplace(access_test::kMcpFixtureVariable, QString::fromLatin1(order.behaviour));
    DiaryLocalMcpController::Options options = access_test::mcpFixtureControllerOptions();
    // A silent server holds the start until this runs out, so it has to stay well below the 10
    // seconds each task is given.
    options.bootstrapTimeout = 1500ms;
    controller_ = std::make_unique<DiaryLocalMcpController>(options);
    test_support::runTask(controller_->selectWorkspace(kVaultId));
    test_support::runTask(controller_->prepare());
    ASSERT_TRUE(controller_->hasLaunchConfiguration());

    auto starting = controller_->start();
    ASSERT_EQ(controller_->status(), Status::starting);
    // The later requests are awaited before the start itself, so they must finish without the test
    // driving the start's task first.
    for (auto& asked : order.after(*controller_)) {
      test_support::runTask(std::move(asked), 10s);
    }
    test_support::runTask(std::move(starting), 10s);
    // Anything still posted by the start's waits runs here.
    test_support::processEventsFor(200ms);
    EXPECT_EQ(controller_->status(), Status::stopped);
    EXPECT_FALSE(controller_->hasRuntime());
    // Stopping and closing keep the selected vault, while a switch made during the start still
    // takes effect.
    EXPECT_EQ(controller_->workspaceId(), order.vault);
    EXPECT_TRUE(test_support::waitUntil([] { return access_test::childProcessIds().isEmpty(); }, 10s));
  }
}

TEST_F(McpController, AServerThatExitsByItselfFailsAndMayStartAgain) {
  startRunning("exit-later");
  ASSERT_TRUE(test_support::waitUntil([this] { return controller_->status() == Status::failed; }));
  EXPECT_EQ(controller_->error(), kExited);
  EXPECT_EQ(controller_->endpoint(), std::nullopt);
  EXPECT_FALSE(controller_->hasRuntime());

  fixture_.emplace(access_test::kMcpFixtureVariable, QStringLiteral("ready"));
  // There is no new prepare(): the launch configuration outlives the server's exit, and a
  // successful start clears the old error.
  test_support::runTask(controller_->start());
  EXPECT_EQ(controller_->status(), Status::running);
  EXPECT_EQ(controller_->error(), std::nullopt);
}

TEST_F(McpController, SelectingAVaultStopsTheServerAndResetsThePort) {
  // The second round selects the vault that is already current, which must stop the server and
  // reset the port just the same.
  for (const QString& next : {kOtherVaultId, kVaultId}) {
    SCOPED_TRACE(next.toStdString());
    prepareAs("ready");
    controller_->setPort(18081);
    test_support::runTask(controller_->start());
    ASSERT_EQ(controller_->status(), Status::running);
    ASSERT_EQ(controller_->port(), 18081);

    test_support::runTask(controller_->selectWorkspace(next));
    EXPECT_EQ(controller_->workspaceId(), next);
    EXPECT_EQ(controller_->status(), Status::stopped);
    EXPECT_EQ(controller_->port(), 0);
    EXPECT_FALSE(controller_->hasRuntime());
    EXPECT_FALSE(controller_->hasLaunchConfiguration());
  }
}

TEST_F(McpController, CloseStopsTheServerWithoutTellingAnyone) {
  startRunning("ready");
  test_support::runTask(controller_->close());
  // Unlike stop(), close() announces no status, not even stopping.
  EXPECT_TRUE(seen_.empty());
  EXPECT_TRUE(controller_->isClosed());
  EXPECT_FALSE(controller_->hasRuntime());
  // Checked without waiting, because close() completes only after the server process has ended.
  EXPECT_TRUE(access_test::childProcessIds().isEmpty());

  // Once closed, the calls that return tasks finish quietly and change nothing, whereas setPort()
  // and copyHttpConfiguration() throw.
  test_support::runTask(controller_->close());
  test_support::runTask(controller_->start());
  test_support::runTask(controller_->prepare());
  test_support::runTask(controller_->selectWorkspace(kOtherVaultId));
  EXPECT_NE(controller_->workspaceId(), kOtherVaultId);
  // Port 1 is in range, so the exception comes from the closed state and not from the value.
  EXPECT_THROW(controller_->setPort(1), DiaryLocalMcpException);
  EXPECT_EQ(controller_->stdioConfiguration(), std::nullopt);
  EXPECT_EQ(controller_->endpoint(), std::nullopt);
  EXPECT_THROW((void)controller_->copyHttpConfiguration(), DiaryLocalMcpException);
  EXPECT_TRUE(seen_.empty());
}

TEST_F(McpController, DroppingTheControllerEndsItsServer) {
  startRunning("ignore-term");
  // A destructor cannot await a stop, so the process may outlast this line briefly, and the check
  // below waits for it to go.
  controller_.reset();
  EXPECT_TRUE(test_support::waitUntil([] { return access_test::childProcessIds().isEmpty(); }));
}

}  // namespace
