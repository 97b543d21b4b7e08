/*
 * Finds the installed scripts and runs the HTTP MCP server as a child process. start() passes the
 * child a new secret on standard input, waits for the ready line with its origin, and gives out
 * the runtime only if the line was accepted and the child still runs; otherwise it tries to end
 * the child first. An exit, a protocol fault and a stop each drop the token, after which
 * endpoint() and copyConfiguration() refuse. Protocol faults, stop() and the destructor all end
 * the child through diary_api_io::terminate().
 */
#include "app/access/local/diary_local_mcp_io.h"

#include <utility>

#include <QFileInfo>

#include "platform/native_path.h"
#include "app/access/local/diary_api_io.h"
#include "app/access/local/ready_line_reader.h"
#include "app/common/detached.h"
#include "app/common/json.h"
#include "app/common/signal_wait.h"
#include "app/common/unicode_text.h"

namespace diary_local_mcp_io {

std::unique_ptr<QProcess> startProcess(const QString& program, const QStringList& arguments) {
  auto process = std::make_unique<QProcess>();
  process->setProgram(program);
  process->setArguments(arguments);
  // Keeps standard error out of the stream that carries the ready line.
  process->setProcessChannelMode(QProcess::SeparateChannels);
  process->setReadChannel(QProcess::StandardOutput);
  process->start(QIODevice::ReadWrite);
  return process;
}

std::optional<DiaryMcpLaunchConfiguration> launchConfigurationOf(const std::optional<DiaryRuntimeBundle>& bundle) {
  if (!bundle || !QFileInfo(bundle->mcpScript).isFile() || !QFileInfo(bundle->mcpHttpScript).isFile()) {
    return std::nullopt;
  }
  return DiaryMcpLaunchConfiguration{bundle->nodePath, bundle->mcpScript, bundle->mcpHttpScript};
}

QCoro::Task<std::optional<DiaryMcpLaunchConfiguration>> resolveDiaryMcpConfiguration() {
  co_return launchConfigurationOf(DiaryRuntimeBundle::resolve());
}

// With port 0 the command line ends in "--port 0". The secret is not part of it, since start()
// writes that to standard input.
QStringList httpArguments(const DiaryMcpLaunchConfiguration& configuration, const QString& workspaceId, int port) {
  return {configuration.httpScriptPath, QStringLiteral("--workspace"), workspaceId, QStringLiteral("--port"),
          QString::number(port)};
}

}  // namespace diary_local_mcp_io

namespace {

using diary_local_mcp_types::startFailureMessage;
using diary_local_mcp_types::stopFailureMessage;

void requireNativePath(const QString& path) {
  if (path.isEmpty() || !platform::isAbsoluteNativePath(path) || unicode_text::hasControlCharacter(path)) {
    throw ArgumentError(QStringLiteral("configuration"),
                        QStringLiteral("Local MCP paths must be absolute native paths."), path);
  }
}

// Ends a server dropped while running, in the same steps as stop(), off the
// caller's stack: a destructor must not hold the window while the child takes
// its time. A child that cannot be stopped is reported like any failure that
// nobody awaits.
QCoro::Task<void> stopDroppedChild(QPointer<QProcess> process, std::chrono::milliseconds grace) {
  co_await diary_api_io::terminate(process, grace);
  if (process) {
    process->deleteLater();
  }
}

// Taking the shared pointer by value keeps the runtime alive until its stop has ended.
QCoro::Task<void> stopIgnoringFailure(std::shared_ptr<DiaryMcpHttpRuntime> runtime) {
  try {
    co_await runtime->stop();
  } catch (const DiaryLocalMcpException&) {
    // Whoever stops it next tries again; the exit, if it comes, still reports.
  }
}

}  // namespace

struct DiaryMcpHttpRuntime::StopAttempt {
  bool done = false;
  bool stopped = false;
};

DiaryMcpHttpRuntime::DiaryMcpHttpRuntime(std::unique_ptr<QProcess> process, QString token,
                                         std::chrono::milliseconds terminationGrace)
    : process_(process.release()), terminationGrace_(terminationGrace), token_(std::move(token)) {
  // Every fault of the child, before its ready line or after it, ends the
  // server.
  ready_ = new ReadyLineReader(process_, ReadyLineReader::FaultReport::EveryFault, [this] { protocolFailed(); });
  connect(process_, &QProcess::finished, this, [this](int exitCode) { onExit(exitCode); });
  // Other errors need nothing here: a crash, for one, is followed by finished, which reaches
  // onExit() as well.
  connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    // A program that never ran has no exit code to wait for.
    if (error == QProcess::FailedToStart) {
      onExit(-1);
    }
  });
  // Standard error is drained and dropped: nothing of the server is logged.
  connect(process_, &QProcess::readyReadStandardError, this, [this] {
    if (process_) {
      (void)process_->readAllStandardError();
    }
  });
}

DiaryMcpHttpRuntime::~DiaryMcpHttpRuntime() {
  // The children may be inside one of their own signals right now, so they are
  // deleted later, never here.
  if (ready_) {
    ready_->dispose();
    ready_->deleteLater();
  }
  if (process_) {
    // From here on no signal of the process may run a handler of this half-destroyed runtime, even
    // if the stop below triggers one at once.
    QObject::disconnect(process_, nullptr, this, nullptr);
    if (process_->state() != QProcess::NotRunning) {
      // Dropped while running: the child is still ended, never left behind.
      detached::start(stopDroppedChild(process_, terminationGrace_));
    } else {
      process_->deleteLater();
    }
  }
}

QCoro::Task<std::shared_ptr<DiaryMcpHttpRuntime>> DiaryMcpHttpRuntime::start(DiaryMcpStartOptions options) {
  // Argument faults leave as ArgumentError from here, before a process exists; a start that fails
  // later throws DiaryLocalMcpException or DiaryMcpCleanupRequired.
  diary_api_io::detail::requireWorkspaceId(options.workspaceId);
  if (options.port < 0 || options.port > 65535) {
    throw ArgumentError(QStringLiteral("port"), QStringLiteral("must be between 0 and 65535."),
                        QString::number(options.port));
  }
  requireNativePath(options.configuration.nodePath);
  requireNativePath(options.configuration.httpScriptPath);

  QString token = diary_api_io::newCapability();
  std::unique_ptr<QProcess> process;
  try {
    process = options.startProcess(
        options.configuration.nodePath,
        diary_local_mcp_io::httpArguments(options.configuration, options.workspaceId, options.port));
  } catch (const std::exception&) {
    process.reset();
  }
  if (!process) {
    throw DiaryLocalMcpException(startFailureMessage());
  }
  std::shared_ptr<DiaryMcpHttpRuntime> runtime(
      new DiaryMcpHttpRuntime(std::move(process), token, options.terminationGrace));

  // A process that is still starting passes too: QProcess buffers what is written until the child
  // can read it.
  if (runtime->process_->state() != QProcess::NotRunning) {
    Json line = Json::object();
    line["capability"] = token.toStdString();
    runtime->process_->write(json::compactUtf8(line) + '\n');
  }
  token.clear();

  // Waiting on a reader that has already settled could miss its signal and run to the time limit.
  // The result of the wait is ignored, because a timeout shows below as a state that is not Ready.
  if (runtime->ready_ && runtime->ready_->state() == ReadyLineReader::State::Pending) {
    (void)co_await signal_wait::next(runtime->ready_.data(), &ReadyLineReader::settled, options.bootstrapTimeout);
  }
  // The line alone is not enough: the child may have announced itself and then exited or broken
  // the protocol.
  if (!runtime->ready_ || runtime->ready_->state() != ReadyLineReader::State::Ready || !runtime->isRunning()) {
    bool stopped = true;
    try {
      co_await runtime->stop();
    } catch (const DiaryLocalMcpException&) {
      stopped = false;
    }
    if (!stopped) {
      // The exception carries the runtime, so the caller can own the child and try the stop again.
      throw DiaryMcpCleanupRequired(runtime);
    }
    throw DiaryLocalMcpException(startFailureMessage());
  }
  runtime->origin_ = runtime->ready_->origin();
  co_return runtime;
}

// stopWork() leaves stopping_ set even when the stop fails, so such a server gives out no endpoint
// again.
bool DiaryMcpHttpRuntime::isRunning() const { return !exited_ && !stopping_ && !protocolFailed_; }

qint64 DiaryMcpHttpRuntime::processId() const { return process_ ? process_->processId() : 0; }

QUrl DiaryMcpHttpRuntime::endpoint() const {
  if (!origin_.isValid() || !isRunning()) {
    throw DiaryLocalMcpException(startFailureMessage());
  }
  QUrl url = origin_;
  url.setPath(QStringLiteral("/mcp"));
  return url;
}

QString DiaryMcpHttpRuntime::copyConfiguration() const {
  if (!token_) {
    throw DiaryLocalMcpException(startFailureMessage());
  }
  const QUrl url = endpoint();
  Json headers = Json::object();
  headers["Authorization"] = ("Bearer " + *token_).toStdString();
  Json server = Json::object();
  server["type"] = "http";
  server["url"] = url.toString().toStdString();
  server["headers"] = std::move(headers);
  return diary_local_mcp_types::clientConfiguration(server);
}

void DiaryMcpHttpRuntime::onExit(int exitCode) {
  // The first report wins, so processExited is emitted once at most.
  if (exited_) {
    return;
  }
  exited_ = true;
  token_.reset();
  if (ready_) {
    ready_->dispose();
  }
  if (process_) {
    QObject::disconnect(process_, &QProcess::readyReadStandardError, this, nullptr);
  }
  emit processExited(exitCode);
}

void DiaryMcpHttpRuntime::protocolFailed() {
  // Set before the stop begins, so endpoint() refuses at once while the child takes its time to
  // exit.
  protocolFailed_ = true;
  token_.reset();
  const std::shared_ptr<DiaryMcpHttpRuntime> self = weak_from_this().lock();
  // No shared pointer exists while the constructor is still running; then start() sees the flag
  // through isRunning() and stops the child itself.
  if (self) {
    detached::start(stopIgnoringFailure(self));
  }
}

QCoro::Task<void> DiaryMcpHttpRuntime::stop() {
  const std::shared_ptr<DiaryMcpHttpRuntime> self = shared_from_this();
  std::shared_ptr<StopAttempt> attempt = stop_;
  // A finished, successful attempt stays in stop_, so a later stop() returns without ending
  // anything twice. Callers that come during an attempt join it.
  if (!attempt) {
    attempt = std::make_shared<StopAttempt>();
    // Stored before the work starts, because a failing stopWork() clears stop_ only when it finds
    // its own attempt there.
    stop_ = attempt;
    detached::start(stopWork(self, attempt));
  }
  while (!attempt->done) {
    (void)co_await signal_wait::next(this, &DiaryMcpHttpRuntime::stopFinished);
  }
  if (!attempt->stopped) {
    throw DiaryLocalMcpException(stopFailureMessage());
  }
}

QCoro::Task<void> DiaryMcpHttpRuntime::stopWork(std::shared_ptr<DiaryMcpHttpRuntime> self,
                                                std::shared_ptr<StopAttempt> attempt) {
  stopping_ = true;
  token_.reset();
  bool stopped = true;
  try {
    co_await diary_api_io::terminate(process_, terminationGrace_);
  } catch (const DiaryApiException&) {
    stopped = false;
  }
  // terminate() returning is not taken as proof: a process that still runs counts as a failed
  // stop, and its handlers stay connected for the next attempt.
  if (process_ && process_->state() != QProcess::NotRunning) {
    stopped = false;
  }
  if (stopped) {
    if (ready_) {
      ready_->dispose();
    }
    if (process_) {
      QObject::disconnect(process_, &QProcess::readyReadStandardError, self.get(), nullptr);
    }
  } else if (stop_ == attempt) {
    // The next stop tries again.
    stop_.reset();
  }
  // Both are written before stopFinished, because waiters test done when they wake and then read
  // stopped.
  attempt->stopped = stopped;
  attempt->done = true;
  emit stopFinished();
}
