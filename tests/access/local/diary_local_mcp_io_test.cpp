// The local MCP server process against a stand-in that misbehaves on purpose,
// one behaviour per start, and the launch configuration beside the program.
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "app/access/local/diary_local_mcp_io.h"
#include "child_processes.h"
#include "mcp_fixture.h"
#include "tests/support/qt_printers.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;

constexpr char kMcpIoVaultId[] = "b2721c91-23b0-41ce-9843-dc5a9c902386";
// The same text covers all the start failures below, so a test tells the causes apart by the
// behaviour it sets up, not by the message.
const QString kStartFailure = QStringLiteral("로컬 MCP를 시작하지 못했습니다. 설치된 런타임을 확인해 주세요.");

using access_test::kMcpFixtureVariable;

DiaryMcpLaunchConfiguration fixtureConfiguration() { return access_test::mcpFixtureConfiguration(); }

// A valid set of options that tests change one field at a time, so that a failure points at the
// changed field.
DiaryMcpStartOptions fixtureOptions() {
  DiaryMcpStartOptions options;
  options.configuration = fixtureConfiguration();
  options.workspaceId = QString::fromLatin1(kMcpIoVaultId);
  // Long enough that a test passing in time shows the fault failed the start
  // at once, not at the limit.
  options.bootstrapTimeout = 20s;
  options.terminationGrace = 500ms;
  return options;
}

// The text of the failure a task ends with, or "" when it succeeds.
template <typename T>
QString startFailureText(QCoro::Task<T> task, std::chrono::milliseconds limit = 10s) {
  // Just DiaryLocalMcpException is turned into text. Another type, such as ArgumentError, escapes
  // and fails the test, so the callers also check that causes were converted.
  try {
    (void)test_support::runTask(std::move(task), limit);
  } catch (const DiaryLocalMcpException& e) {
    return e.message();
  }
  return QString();
}

// Returns an empty array when the file cannot be opened, for example because the process is gone.
// Callers that look for missing text must rule out an empty result first.
QByteArray procFile(qint64 pid, const char* name) {
  QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QString::fromLatin1(name)));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives an empty string when there is no bearer token, so callers check the length or the form
// before relying on it.
QString tokenOf(const QString& configuration) {
  const QRegularExpression bearer(QStringLiteral("\"Bearer ([A-Za-z0-9_-]+)\""));
  return bearer.match(configuration).captured(1);
}

// Every test ends with no child process left, whichever way it went.
class McpProcess : public ::testing::Test {
 protected:
  // A child left from before would make the later checks blame the wrong test. A fatal failure
  // here keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(access_test::childProcessIds().isEmpty()); }

  void TearDown() override {
    EXPECT_TRUE(test_support::waitUntil([] { return access_test::childProcessIds().isEmpty(); }))
        << "a child process outlived the test";
  }

  // The variable stays set after this returns, until the next start or the end of the fixture.
  // emplace destroys the old ScopedEnv before it builds the new one, so the original value is put
  // back first and then saved again. Building the new one first would save the previous behaviour
  // as the original.
  std::shared_ptr<DiaryMcpHttpRuntime> startAs(const char* behaviour, DiaryMcpStartOptions options = fixtureOptions()) {
    fixture_.emplace(kMcpFixtureVariable, QString::fromLatin1(behaviour));
    return test_support::runTask(DiaryMcpHttpRuntime::start(std::move(options)));
  }

  std::optional<access_test::ScopedEnv> fixture_;
};

TEST_F(McpProcess, ChecksItsArgumentsBeforeStartingAnything) {
  struct Case {
    const char* what;
    QString workspaceId;
    int port;
    QString nodePath;
    QString scriptPath;
    const char* name;
    const char* message;
  };
  const QString id = QString::fromLatin1(kMcpIoVaultId);
  const QString node = fixtureConfiguration().nodePath;
  const QString script = fixtureConfiguration().httpScriptPath;
  // Each row but the last two changes one argument. The UUID has 36 characters, so left(35) is one
  // short, and -1 and 65536 lie just outside the port range. The last two rows break several
  // arguments at once to fix which is reported.
  const Case cases[] = {
      {"upper-case id", id.toUpper(), 0, node, script, "workspaceId", "must be a lowercase UUID."},
      {"short id", id.left(35), 0, node, script, "workspaceId", "must be a lowercase UUID."},
      {"negative port", id, -1, node, script, "port", "must be between 0 and 65535."},
      {"port too high", id, 65536, node, script, "port", "must be between 0 and 65535."},
      {"empty node", id, 0, QString(), script, "configuration", "Local MCP paths must be absolute native paths."},
      {"relative script", id, 0, node, QStringLiteral("server/src/diary_mcp_http.mjs"), "configuration",
       "Local MCP paths must be absolute native paths."},
      {"control character", id, 0, node + QStringLiteral("\n"), script, "configuration",
       "Local MCP paths must be absolute native paths."},
      // The id is checked first, then the port, then the paths.
      {"everything wrong", QStringLiteral("x"), -1, QString(), QString(), "workspaceId", "must be a lowercase UUID."},
      {"port and path wrong", id, 70000, QString(), QString(), "port", "must be between 0 and 65535."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiaryMcpStartOptions options = fixtureOptions();
    options.workspaceId = c.workspaceId;
    options.port = c.port;
    options.configuration.nodePath = c.nodePath;
    options.configuration.httpScriptPath = c.scriptPath;
    // Set by the starter below, this flag shows that the refusal came before any process was
    // launched, not after one was started and stopped.
    bool started = false;
    options.startProcess = [&started](const QString& program, const QStringList& arguments) {
      started = true;
      return diary_local_mcp_io::startProcess(program, arguments);
    };
    try {
      (void)test_support::runTask(DiaryMcpHttpRuntime::start(options));
      ADD_FAILURE() << "started";
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.name(), QString::fromLatin1(c.name));
      EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
    }
    EXPECT_FALSE(started);
  }
}

// Command lines can be read by other local users on a usual Linux system, so the token must not
// appear there. The test looks at what the kernel reports for the running child as well as at the
// arguments handed to the starter.
TEST_F(McpProcess, PassesThePortOnTheCommandLineAndTheTokenOnlyOnStandardInput) {
  for (const int port : {0, 8765}) {
    SCOPED_TRACE(port);
    DiaryMcpStartOptions options = fixtureOptions();
    options.port = port;
    QString program;
    QStringList arguments;
    // Records the launch and then starts the real process. It captures by reference, so the two
    // variables are declared before the runtime and outlive it.
    options.startProcess = [&](const QString& p, const QStringList& a) {
      program = p;
      arguments = a;
      return diary_local_mcp_io::startProcess(p, a);
    };
    const auto runtime = startAs("ready", options);
    EXPECT_EQ(program, options.configuration.nodePath);
    EXPECT_EQ(arguments,
              (QStringList{options.configuration.httpScriptPath, QStringLiteral("--workspace"),
                           QString::fromLatin1(kMcpIoVaultId), QStringLiteral("--port"), QString::number(port)}));

    const QString token = tokenOf(runtime->copyConfiguration());
    // A token of the full length makes the searches below meaningful; 43 characters are 32 bytes
    // in Base64 without padding.
    ASSERT_EQ(token.size(), 43);
    const qint64 pid = runtime->processId();
    ASSERT_NE(pid, 0);
    const QByteArray cmdline = procFile(pid, "cmdline");
    const QByteArray environ = procFile(pid, "environ");
    // procFile gives an empty array on failure, and an empty array contains no token, so without
    // these two checks the searches could pass having looked at nothing.
    ASSERT_FALSE(cmdline.isEmpty());
    ASSERT_FALSE(environ.isEmpty());
    EXPECT_FALSE(cmdline.contains(token.toLatin1()));
    EXPECT_FALSE(environ.contains(token.toLatin1()));
    test_support::runTask(runtime->stop());
  }
}

TEST_F(McpProcess, RunsOnAGoodReadyLineAndGivesItsConfiguration) {
  for (const char* behaviour : {"ready", "ready-crlf"}) {
    SCOPED_TRACE(behaviour);
    const auto runtime = startAs(behaviour);
    EXPECT_EQ(runtime->endpoint(), QUrl(QStringLiteral("http://127.0.0.1:4321/mcp")));
    const QString configuration = runtime->copyConfiguration();
    const QString token = tokenOf(configuration);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}$")).match(token).hasMatch());
    // The whole text is compared, indentation included, since this is what a user pastes into
    // another program. The token is the one part that changes between starts and is filled in from
    // the configuration itself, after its form was checked.
    EXPECT_EQ(configuration, QStringLiteral("{\n"
                                            "  \"mcpServers\": {\n"
                                            "    \"quillon-local\": {\n"
                                            "      \"type\": \"http\",\n"
                                            "      \"url\": \"http://127.0.0.1:4321/mcp\",\n"
                                            "      \"headers\": {\n"
                                            "        \"Authorization\": \"Bearer %1\"\n"
                                            "      }\n"
                                            "    }\n"
                                            "  }\n"
                                            "}")
                                 .arg(token));
    // Each start mints its own token.
    const auto second = startAs(behaviour);
    EXPECT_NE(tokenOf(second->copyConfiguration()), token);

    test_support::runTask(runtime->stop());
    test_support::runTask(second->stop());
    EXPECT_TRUE(runtime->hasExited());
    // After a stop the address and token lead nowhere, so asking for them fails with the start
    // message instead of giving stale text.
    try {
      (void)runtime->copyConfiguration();
      ADD_FAILURE() << "a stopped server gave its configuration";
    } catch (const DiaryLocalMcpException& e) {
      EXPECT_EQ(e.message(), kStartFailure);
    }
  }
}

TEST_F(McpProcess, FailsABadReadyLineAtOnceAndStopsTheChild) {
  for (const char* behaviour : {"port-zero", "leading-zero", "port-too-high", "other-host", "extra-member", "not-json",
                                "bad-utf8", "two-lines", "too-long", "exit-early"}) {
    SCOPED_TRACE(behaviour);
    // The variable is set here and not through startAs, because startFailureText needs the task
    // itself to catch the failure it ends with.
    fixture_.emplace(kMcpFixtureVariable, QString::fromLatin1(behaviour));
    // Well under the bootstrap limit of 20 s.
    EXPECT_EQ(startFailureText(DiaryMcpHttpRuntime::start(fixtureOptions()), 8s), kStartFailure);
    // Asked once, with no waitUntil: the child must already be gone and reaped when the failure
    // reaches the caller.
    EXPECT_TRUE(access_test::childProcessIds().isEmpty());
  }
}

TEST_F(McpProcess, GivesUpOnASilentServerAtTheLimit) {
  DiaryMcpStartOptions options = fixtureOptions();
  // Short enough that the failure comes from this limit, well inside the 10 s that
  // startFailureText allows by default.
  options.bootstrapTimeout = 300ms;
  fixture_.emplace(kMcpFixtureVariable, QStringLiteral("silent"));
  EXPECT_EQ(startFailureText(DiaryMcpHttpRuntime::start(options)), kStartFailure);
}

TEST_F(McpProcess, FailsToStartAMissingProgram) {
  DiaryMcpStartOptions options = fixtureOptions();
  options.configuration.nodePath = QStringLiteral("/nonexistent/korvid/node");
  EXPECT_EQ(startFailureText(DiaryMcpHttpRuntime::start(options)), kStartFailure);
  // A starter that throws is a second way to fail. The runtime_error must come out as
  // DiaryLocalMcpException with the usual text, or it would pass through startFailureText and fail
  // the test.
  options.startProcess = [](const QString&, const QStringList&) -> std::unique_ptr<QProcess> {
    throw std::runtime_error("cannot start");
  };
  EXPECT_EQ(startFailureText(DiaryMcpHttpRuntime::start(options)), kStartFailure);
}

// Here the start succeeds and the fault comes later, so nobody is waiting on a task that could
// report it. The runtime must notice by itself: hasExited turns true and both getters throw from
// then on.
TEST_F(McpProcess, StopsItselfWhenTheServerBreaksItsProtocolOrExits) {
  for (const char* behaviour : {"second-line-later", "exit-later"}) {
    SCOPED_TRACE(behaviour);
    const auto runtime = startAs(behaviour);
    ASSERT_TRUE(test_support::waitUntil([&runtime] { return runtime->hasExited(); }));
    EXPECT_THROW((void)runtime->endpoint(), DiaryLocalMcpException);
    EXPECT_THROW((void)runtime->copyConfiguration(), DiaryLocalMcpException);
    // A stop afterwards has nothing left to do and succeeds.
    test_support::runTask(runtime->stop());
  }
}

TEST_F(McpProcess, KillsAServerThatIgnoresTheTerminateSignal) {
  const auto runtime = startAs("ignore-term");
  // Overlapping stops share one attempt.
  auto first = runtime->stop();
  auto second = runtime->stop();
  test_support::runTask(std::move(first));
  test_support::runTask(std::move(second));
  EXPECT_TRUE(runtime->hasExited());
}

TEST_F(McpProcess, DroppingARunningServerEndsItsChildWithoutHoldingTheCaller) {
  auto runtime = startAs("ignore-term");
  const qint64 pid = runtime->processId();
  // A killed child keeps its /proc entry as a zombie until it is reaped, so the state is checked
  // too: ") Z " follows the name in stat. If the process vanishes between the two reads, the empty
  // text counts as running once, and waitUntil asks again.
  const auto running = [pid] { return access_test::processExists(pid) && !procFile(pid, "stat").contains(") Z "); };
  runtime.reset();
  // The child ignores the terminate signal: a drop that waited for it would
  // return only once it was killed. It returns at once and the child is
  // ended behind it.
  EXPECT_TRUE(running());
  EXPECT_TRUE(test_support::waitUntil([&] { return !running(); }));
}

TEST(McpLaunchConfiguration, NeedsBothScriptsOfTheBundle) {
  test_support::TempFolder folder;
  // locateIn gives the paths before any file exists, so the test can create the files one by one.
  // resolveIn is asked again after each change, as the answer depends on what is on disk.
  const DiaryRuntimeBundle bundle = DiaryRuntimeBundle::locateIn(folder.path());
  const auto touch = [](const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  };
  folder.makeFolder(QStringLiteral("runtime/server/src"));
  touch(bundle.nodePath);
  touch(bundle.localRuntimeScript);
  touch(bundle.mcpHttpScript);
  // Three of the four files are there, the HTTP script among them, and still there is no
  // configuration: a partial one is never offered.
  EXPECT_EQ(diary_local_mcp_io::launchConfigurationOf(DiaryRuntimeBundle::resolveIn(folder.path())), std::nullopt)
      << "without the standard-stream script";
  touch(bundle.mcpScript);
  EXPECT_EQ(diary_local_mcp_io::launchConfigurationOf(DiaryRuntimeBundle::resolveIn(folder.path())),
            (DiaryMcpLaunchConfiguration{bundle.nodePath, bundle.mcpScript, bundle.mcpHttpScript}));
  // No bundle gives no configuration rather than an error.
  EXPECT_EQ(diary_local_mcp_io::launchConfigurationOf(std::nullopt), std::nullopt);
}

TEST(McpLaunchConfiguration, WritesTheStandardStreamConfiguration) {
  // Windows paths serve as plain text here, so the test needs no such files. They are chosen for
  // their backslashes, which JSON must escape.
  const DiaryMcpLaunchConfiguration configuration{
      QStringLiteral("C:\\Korvid\\runtime\\node.exe"),
      QStringLiteral("C:\\Korvid\\runtime\\server\\src\\diary_mcp.mjs"),
      QStringLiteral("C:\\Korvid\\runtime\\server\\src\\diary_mcp_http.mjs")};
  // One backslash in the path becomes two in the JSON, written as four in this literal. The script
  // is diary_mcp.mjs and not the HTTP one, and the client starts it itself, so the text holds a
  // command and arguments but no address, port or token.
  EXPECT_EQ(configuration.stdioConfiguration(QString::fromLatin1(kMcpIoVaultId)),
            QStringLiteral("{\n"
                           "  \"mcpServers\": {\n"
                           "    \"quillon-local\": {\n"
                           "      \"command\": \"C:\\\\Korvid\\\\runtime\\\\node.exe\",\n"
                           "      \"args\": [\n"
                           "        \"C:\\\\Korvid\\\\runtime\\\\server\\\\src\\\\diary_mcp.mjs\",\n"
                           "        \"--workspace\",\n"
                           "        \"b2721c91-23b0-41ce-9843-dc5a9c902386\"\n"
                           "      ]\n"
                           "    }\n"
                           "  }\n"
                           "}"));
}

}  // namespace
