// The local MCP server from end to end: a real local vault, the controller
// prepared from the build tree's runtime bundle, and an AI client that gets
// nothing but the configuration the user copies.
#include <QFile>
#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

#include "app/access/local/diary_api_io.h"
#include "app/access/local/diary_local_mcp.h"
#include "child_processes.h"
#include "tests/support/qt_printers.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;

const QString kEndToEndVaultId = QStringLiteral("b2721c91-23b0-41ce-9843-dc5a9c902386");
const QString kRecordId = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
const QString kTitle = QStringLiteral("강릉 출장 회의록");

// For the parts of the test that need the bundle directly: starting the vault and running the
// client under the same node. A missing bundle throws, so the test fails with a clear reason.
DiaryRuntimeBundle buildTreeBundle() {
  const auto bundle = DiaryRuntimeBundle::resolveIn(QStringLiteral(KORVID_BUILD_DIR));
  if (!bundle) {
    throw std::runtime_error("the build tree has no runtime bundle");
  }
  return *bundle;
}

DiaryLocalMcpController::Options buildTreeOptions() {
  DiaryLocalMcpController::Options options;
  // Resolves the bundle itself instead of calling buildTreeBundle(), so a missing one reaches the
  // controller as an empty value and not as an exception.
  options.resolveConfiguration = []() -> QCoro::Task<std::optional<DiaryMcpLaunchConfiguration>> {
    co_return diary_local_mcp_io::launchConfigurationOf(
        DiaryRuntimeBundle::resolveIn(QStringLiteral(KORVID_BUILD_DIR)));
  };
  return options;
}

// Runs one vault request to its end, so the tests can use the asynchronous API as a plain call.
Json call(const std::shared_ptr<DiaryApi>& api, const char* method, Json args) {
  return test_support::runTask(api->call(QString::fromLatin1(method), std::move(args)));
}

// Each test gets a new vault with one wiki record and read permission for MCP, plus a controller
// that is prepared but not started. The vault runtime is one child process, and a started MCP
// server is a second.
class LocalMcpEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(access_test::childProcessIds().isEmpty());
    api_ = test_support::runTask(
        diary_api_io::detail::startLocalDiary(buildTreeBundle(), kEndToEndVaultId, QStringLiteral("내 보관함"), true));
    Json save = Json::object();
    save["id"] = kRecordId.toStdString();
    // The record is new in this vault, so there is no earlier revision to name.
    save["expectedRevision"] = nullptr;
    save["record"] = Json::object({{"kind", "wiki"}, {"title", kTitle.toStdString()}, {"body", "바다 이야기"}});
    (void)call(api_, "saveEntry", Json::array({save}));
    (void)call(api_, "setMcpPermission", Json::array({"read"}));
    controller_ = std::make_unique<DiaryLocalMcpController>(buildTreeOptions());
    test_support::runTask(controller_->selectWorkspace(kEndToEndVaultId));
    test_support::runTask(controller_->prepare());
    ASSERT_TRUE(controller_->hasLaunchConfiguration()) << controller_->error()->toStdString();
  }

  void TearDown() override {
    // TearDown also runs after SetUp has failed, when either member may still be empty. The MCP
    // server is closed before the vault it serves.
    if (controller_) {
      test_support::runTask(controller_->close());
    }
    if (api_) {
      test_support::runTask(api_->close());
    }
    EXPECT_TRUE(test_support::waitUntil([] { return access_test::childProcessIds().isEmpty(); }))
        << "a child process outlived the test";
  }

  test_support::TempFolder data_;
  // Points local data at the temporary folder before any child starts. It must stay below data_,
  // whose path it uses; members are destroyed in reverse, so the variable's scope ends before the
  // folder goes.
  access_test::ScopedEnv localData_{"LOCALAPPDATA", data_.path()};
  std::shared_ptr<DiaryApi> api_;
  std::unique_ptr<DiaryLocalMcpController> controller_;
};

TEST_F(LocalMcpEndToEnd, AClientWithTheCopiedConfigurationReadsButMayNotWrite) {
  test_support::runTask(controller_->start(), 15s);
  ASSERT_EQ(controller_->status(), DiaryLocalMcpStatus::running)
      << controller_->error().value_or(QString()).toStdString();
  // Taken before the client runs, to be compared with the revision afterwards.
  const Json before = call(api_, "state", Json::array());

  const QString configurationFile = data_.file(QStringLiteral("mcp.json"));
  {
    // The inner block closes the file, so the whole configuration is on disk before the client
    // reads it.
    QFile file(configurationFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(controller_->copyHttpConfiguration().toUtf8());
  }
  QProcess client;
  client.setProgram(buildTreeBundle().nodePath);
  // The client gets the address and token only through the configuration file. The record id and
  // title tell it what it should find.
  client.setArguments({QStringLiteral(ACCESS_FIXTURES_DIR "/mcp_client_probe.mjs"), configurationFile,
                       QStringLiteral(KORVID_SOURCE_DIR "/runtime"), kRecordId, kTitle});
  client.start();
  // Waits through the test's own helper and not a blocking QProcess call, because the controller
  // lives in this process and needs its events handled meanwhile.
  ASSERT_TRUE(test_support::waitUntil([&client] { return client.state() == QProcess::NotRunning; }, 30s));
  EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
  // An unchanged data revision shows from the vault's side that the client wrote nothing.
  EXPECT_EQ(call(api_, "state", Json::array())["dataRevision"], before["dataRevision"]);

  EXPECT_EQ(access_test::childProcessIds().size(), 2) << "the vault runtime and the MCP server";
  test_support::runTask(controller_->stop(), 10s);
  EXPECT_EQ(controller_->status(), DiaryLocalMcpStatus::stopped);
  EXPECT_EQ(access_test::childProcessIds().size(), 1) << "only the vault runtime is left";
}

TEST_F(LocalMcpEndToEnd, AFixedPortInUseShowsThatPortsStartMessage) {
  // Listening on port 0 lets the system pick a free port. The socket stays open for the whole
  // test, so the MCP server cannot bind the port.
  QTcpServer taken;
  ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
  controller_->setPort(taken.serverPort());
  test_support::runTask(controller_->start(), 15s);
  EXPECT_EQ(controller_->status(), DiaryLocalMcpStatus::failed);
  // The message must carry the very number that was taken, which is filled in for %1.
  EXPECT_EQ(controller_->error(), QStringLiteral("로컬 MCP를 시작하지 못했습니다. 선택한 포트(%1)가 이미 사용 중인지, "
                                                 "설치된 런타임과 보관함을 확인해 주세요.")
                                      .arg(taken.serverPort()));
  EXPECT_FALSE(controller_->hasRuntime());
}

}  // namespace
