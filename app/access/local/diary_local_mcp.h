#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "app/access/local/diary_local_mcp_io.h"
#include "app/access/local/diary_local_mcp_types.h"

enum class DiaryLocalMcpStatus { stopped, starting, running, stopping, failed };

// "DiaryLocalMcpStatus." and the value's name.
[[nodiscard]] QString toString(DiaryLocalMcpStatus status);

// The one controller of the local MCP server of the open local vault. Starts,
// stops, vault switches and the end of the app meet here: a generation that
// stop() and selectWorkspace() raise keeps a late preparation or start from
// overwriting a newer state, and starts and stops are serialized (a stop waits
// for a pending start, a start does nothing while a stop is pending).
class DiaryLocalMcpController final : public QObject {
  Q_OBJECT

 public:
  using ResolveConfiguration = std::function<QCoro::Task<std::optional<DiaryMcpLaunchConfiguration>>()>;

  struct Options {
    ResolveConfiguration resolveConfiguration = diary_local_mcp_io::resolveDiaryMcpConfiguration;
    diary_local_mcp_io::StartProcess startProcess = diary_local_mcp_io::startProcess;
    std::chrono::milliseconds bootstrapTimeout{5000};
    std::chrono::milliseconds terminationGrace{2000};
  };

  explicit DiaryLocalMcpController(QObject* parent = nullptr);
  explicit DiaryLocalMcpController(Options options, QObject* parent = nullptr);
  ~DiaryLocalMcpController() override;

  [[nodiscard]] const std::optional<QString>& workspaceId() const { return workspaceId_; }
  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] DiaryLocalMcpStatus status() const { return status_; }
  [[nodiscard]] const std::optional<QString>& error() const { return error_; }
  [[nodiscard]] bool isPreparing() const { return preparing_; }
  [[nodiscard]] bool isClosed() const { return closed_; }
  [[nodiscard]] bool hasLaunchConfiguration() const { return configuration_.has_value(); }
  [[nodiscard]] bool hasRuntime() const { return runtime_ != nullptr; }
  [[nodiscard]] bool isStartPending() const { return pendingStart_ != nullptr; }
  [[nodiscard]] bool isStopPending() const { return pendingStop_ != nullptr; }

  // Stops what runs, then selects the vault (none for a server vault) with the
  // port 0. Fails with the stop's DiaryLocalMcpException, selecting nothing.
  [[nodiscard]] QCoro::Task<void> selectWorkspace(std::optional<QString> workspaceId);
  // Looks for the installed launch configuration, once per selected vault.
  // Never throws: a failure becomes the error text.
  [[nodiscard]] QCoro::Task<void> prepare();
  // Throws ArgumentError outside 0 to 65535, DiaryLocalMcpException unless idle.
  void setPort(int port);
  // Completes when the attempt has ended; the outcome is the status and the
  // error, never a failure.
  [[nodiscard]] QCoro::Task<void> start();
  // Fails with DiaryLocalMcpException when the exit cannot be confirmed.
  [[nodiscard]] QCoro::Task<void> stop();
  // Final: stops the server without telling anyone.
  [[nodiscard]] QCoro::Task<void> close();

  // The MCP endpoint while running, else nothing.
  [[nodiscard]] std::optional<QString> endpoint() const;
  // The standard-stream client configuration, once prepared for a vault.
  [[nodiscard]] std::optional<QString> stdioConfiguration() const;
  // The running server's HTTP client configuration, token included.
  [[nodiscard]] QString copyHttpConfiguration() const;

 signals:
  void changed();
  // A pending start or stop has completed.
  void pendingSettled();

 private:
  struct Pending;

  [[nodiscard]] bool isIdle() const;
  void notify();
  [[nodiscard]] QCoro::Task<void> waitFor(std::shared_ptr<Pending> pending);
  QCoro::Task<void> startWork(int generation, QString workspaceId, DiaryMcpLaunchConfiguration configuration, int port,
                              std::shared_ptr<Pending> pending);
  QCoro::Task<void> stopWork(std::shared_ptr<Pending> pending);
  void own(std::shared_ptr<DiaryMcpHttpRuntime> runtime);
  void setFailed(const QString& error);

  Options options_;
  std::optional<QString> workspaceId_;
  int port_ = 0;
  DiaryLocalMcpStatus status_ = DiaryLocalMcpStatus::stopped;
  std::optional<QString> error_;
  bool preparing_ = false;
  bool closed_ = false;
  std::optional<DiaryMcpLaunchConfiguration> configuration_;
  std::shared_ptr<DiaryMcpHttpRuntime> runtime_;
  std::shared_ptr<Pending> pendingStart_;
  std::shared_ptr<Pending> pendingStop_;
  int generation_ = 0;
};
