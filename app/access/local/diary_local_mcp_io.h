#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include "app/access/local/diary_local_mcp_types.h"
#include "app/access/local/diary_runtime_bundle.h"

class ReadyLineReader;

namespace diary_local_mcp_io {

// Starts a program directly (no shell) with the app's environment and every
// stream piped; the process may still be starting when it is returned.
using StartProcess = std::function<std::unique_ptr<QProcess>(const QString& program, const QStringList& arguments)>;

[[nodiscard]] std::unique_ptr<QProcess> startProcess(const QString& program, const QStringList& arguments);

// The installed launch configuration beside the program, or nothing when the
// runtime bundle or either MCP script is missing.
[[nodiscard]] QCoro::Task<std::optional<DiaryMcpLaunchConfiguration>> resolveDiaryMcpConfiguration();

// The launch configuration of a resolved bundle, or nothing.
[[nodiscard]] std::optional<DiaryMcpLaunchConfiguration> launchConfigurationOf(
    const std::optional<DiaryRuntimeBundle>& bundle);

// The HTTP server's command line after node.
[[nodiscard]] QStringList httpArguments(const DiaryMcpLaunchConfiguration& configuration, const QString& workspaceId,
                                        int port);

}  // namespace diary_local_mcp_io

struct DiaryMcpStartOptions {
  DiaryMcpLaunchConfiguration configuration;
  QString workspaceId;
  // 0 lets the server choose a free port.
  int port = 0;
  diary_local_mcp_io::StartProcess startProcess = diary_local_mcp_io::startProcess;
  std::chrono::milliseconds bootstrapTimeout{5000};
  // The wait after each stop signal.
  std::chrono::milliseconds terminationGrace{2000};
};

// The local MCP server over HTTP: one node child that announces its loopback
// origin and serves MCP there behind a bearer token minted for this start. The
// token lives only in memory, goes to the child over its standard input, and is
// cleared as soon as the server stops, exits or breaks its protocol.
class DiaryMcpHttpRuntime final : public QObject,
                                  public DiaryMcpHttpSession,
                                  public std::enable_shared_from_this<DiaryMcpHttpRuntime> {
  Q_OBJECT

 public:
  ~DiaryMcpHttpRuntime() override;

  // Checks the arguments (ArgumentError), starts the child and waits for its
  // ready line. Fails with DiaryLocalMcpException, or with
  // DiaryMcpCleanupRequired when the failed child could not be stopped.
  [[nodiscard]] static QCoro::Task<std::shared_ptr<DiaryMcpHttpRuntime>> start(DiaryMcpStartOptions options);

  [[nodiscard]] QUrl endpoint() const override;
  [[nodiscard]] QString copyConfiguration() const override;
  [[nodiscard]] QCoro::Task<void> stop() override;

  // Whether the child has exited (its exit handler has run).
  [[nodiscard]] bool hasExited() const { return exited_; }
  // The child's process id, 0 once it has ended.
  [[nodiscard]] qint64 processId() const;

 signals:
  // The child has exited; the exited flag is already set.
  void processExited(int exitCode);
  // A stop attempt has ended, well or not.
  void stopFinished();

 private:
  struct StopAttempt;

  DiaryMcpHttpRuntime(std::unique_ptr<QProcess> process, QString token, std::chrono::milliseconds terminationGrace);

  [[nodiscard]] bool isRunning() const;
  void onExit(int exitCode);
  void protocolFailed();
  QCoro::Task<void> stopWork(std::shared_ptr<DiaryMcpHttpRuntime> self, std::shared_ptr<StopAttempt> attempt);

  QPointer<QProcess> process_;
  std::chrono::milliseconds terminationGrace_;
  QPointer<ReadyLineReader> ready_;
  std::optional<QString> token_;
  QUrl origin_;
  std::shared_ptr<StopAttempt> stop_;
  bool exited_ = false;
  bool stopping_ = false;
  bool protocolFailed_ = false;
};
