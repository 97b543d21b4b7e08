/*
 * Keeps one local MCP server in step with the selected vault. start() and stop() each record a
 * Pending, queue startWork() or stopWork() on a zero timer, and return a task that waits until
 * that Pending is done. The work functions settle it and emit pendingSettled, which wakes the
 * waiters to look again. prepare() must have stored a configuration for the selected vault before
 * start() does anything. Work that was suspended compares its generation with generation_ before
 * it reports success, and a runtime it obtained is owned even when stale, so that a waiting stop
 * finds it.
 */
#include "app/access/local/diary_local_mcp.h"

#include <exception>
#include <utility>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include "app/common/detached.h"
#include "app/common/signal_wait.h"

namespace {

QString exitedMessage() {
  return QStringLiteral("로컬 MCP가 종료되었습니다. 다시 시작한 뒤 연결 설정을 다시 복사해 주세요.");
}

QString notFoundMessage() {
  return QStringLiteral("설치된 로컬 MCP 런타임을 찾을 수 없습니다. 데스크톱 앱 설치를 확인해 주세요.");
}

QString startMessage(int port) {
  if (port == 0) {
    return QStringLiteral("로컬 MCP를 시작하지 못했습니다. 설치된 런타임과 보관함을 확인해 주세요.");
  }
  return QStringLiteral(
             "로컬 MCP를 시작하지 못했습니다. 선택한 포트(%1)가 이미 사용 중인지, 설치된 "
             "런타임과 보관함을 확인해 주세요.")
      .arg(port);
}

// Drops the last hold on a runtime after the current signal has returned, so
// that it is never deleted inside its own emission.
void releaseLater(std::shared_ptr<DiaryMcpHttpRuntime> runtime) {
  QTimer::singleShot(0, QCoreApplication::instance(), [runtime = std::move(runtime)] {});
}

}  // namespace

QString toString(DiaryLocalMcpStatus status) {
  switch (status) {
    case DiaryLocalMcpStatus::stopped:
      return QStringLiteral("DiaryLocalMcpStatus.stopped");
    case DiaryLocalMcpStatus::starting:
      return QStringLiteral("DiaryLocalMcpStatus.starting");
    case DiaryLocalMcpStatus::running:
      return QStringLiteral("DiaryLocalMcpStatus.running");
    case DiaryLocalMcpStatus::stopping:
      return QStringLiteral("DiaryLocalMcpStatus.stopping");
    case DiaryLocalMcpStatus::failed:
      return QStringLiteral("DiaryLocalMcpStatus.failed");
  }
  return QString();
}

// One start or stop that several callers may await.
struct DiaryLocalMcpController::Pending {
  bool done = false;
  // Set by stopWork() alone. startWork() leaves it null, so the outcome of a start is read from
  // the status and not from a failure.
  std::exception_ptr error;
};

DiaryLocalMcpController::DiaryLocalMcpController(QObject* parent) : DiaryLocalMcpController(Options{}, parent) {}

DiaryLocalMcpController::DiaryLocalMcpController(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

// A runtime still owned here is dropped with the controller, and its child
// with it.
DiaryLocalMcpController::~DiaryLocalMcpController() = default;

// The status plays no part: after a failed start that left no runtime behind, the controller is
// idle and the port can change.
bool DiaryLocalMcpController::isIdle() const { return !closed_ && !runtime_ && !pendingStart_ && !pendingStop_; }

// Silent once close() has begun. pendingSettled is emitted directly, not through here, so waiters
// still wake after closing.
void DiaryLocalMcpController::notify() {
  if (!closed_) {
    emit changed();
  }
}

// Starts and stops share the pendingSettled signal, so a wake-up may belong to the other one and
// done is tested again. The frame holds its own Pending, as the member is reset before the signal.
QCoro::Task<void> DiaryLocalMcpController::waitFor(std::shared_ptr<Pending> pending) {
  while (!pending->done) {
    (void)co_await signal_wait::next(this, &DiaryLocalMcpController::pendingSettled);
  }
  if (pending->error) {
    std::rethrow_exception(pending->error);
  }
}

QCoro::Task<void> DiaryLocalMcpController::selectWorkspace(std::optional<QString> workspaceId) {
  QCoro::Task<void> stopping = stop();
  // stop() raises the generation only when it begins a new stop, not when it joins a pending one.
  // The raise here tells two quick switches apart: if the first holds 6 and the second joins its
  // stop, the second moves to 7, and the first then selects nothing.
  const int generation = ++generation_;
  workspaceId_.reset();
  configuration_.reset();
  preparing_ = false;
  co_await std::move(stopping);
  if (!closed_ && generation == generation_) {
    workspaceId_ = std::move(workspaceId);
    port_ = 0;
    error_.reset();
    notify();
  }
}

QCoro::Task<void> DiaryLocalMcpController::prepare() {
  if (!workspaceId_ || closed_ || preparing_ || configuration_) {
    co_return;
  }
  const QPointer<DiaryLocalMcpController> self(this);
  const int generation = generation_;
  preparing_ = true;
  error_.reset();
  notify();

  std::optional<DiaryMcpLaunchConfiguration> configuration;
  bool failed = false;
  try {
    configuration = co_await options_.resolveConfiguration();
  } catch (const MisuseError&) {
    throw;
  } catch (const std::exception&) {
    failed = true;
  }
  // Whoever moved the generation has already cleared the preparing flag.
  if (!self || closed_ || generation != generation_) {
    co_return;
  }
  // Left empty by a failure or a missing runtime, which lets a later prepare() try again.
  configuration_ = std::move(configuration);
  if (failed) {
    error_ = QStringLiteral("로컬 MCP 런타임을 확인하지 못했습니다.");
  } else if (!configuration_) {
    error_ = notFoundMessage();
  }
  preparing_ = false;
  notify();
}

void DiaryLocalMcpController::setPort(int port) {
  if (port < 0 || port > 65535) {
    throw ArgumentError(QStringLiteral("port"), QStringLiteral("must be between 0 and 65535."), QString::number(port));
  }
  // Tested before the idle check, so setting the present port again is accepted even while the
  // server runs.
  if (port == port_) {
    return;
  }
  if (!isIdle()) {
    throw DiaryLocalMcpException(QStringLiteral("포트를 바꾸려면 먼저 HTTP 연결을 종료해 주세요."));
  }
  port_ = port;
  notify();
}

QCoro::Task<void> DiaryLocalMcpController::start() {
  if (pendingStart_) {
    return waitFor(pendingStart_);
  }
  // A runtime that could not be stopped is still owned and blocks a new start until a stop
  // succeeds or its process exits.
  if (closed_ || pendingStop_ || runtime_ || !workspaceId_ || !configuration_) {
    return []() -> QCoro::Task<void> { co_return; }();
  }
  auto pending = std::make_shared<Pending>();
  // Recorded before changed is emitted, so a listener that calls start() again joins this attempt
  // instead of queueing a second one.
  pendingStart_ = pending;
  // The work runs after this step, so that listeners hear of "starting" first.
  QTimer::singleShot(
      0, this,
      [this, generation = generation_, workspaceId = *workspaceId_, configuration = *configuration_, port = port_,
       pending] { detached::start(startWork(generation, workspaceId, configuration, port, pending)); });
  status_ = DiaryLocalMcpStatus::starting;
  error_.reset();
  notify();
  return waitFor(pending);
}

QCoro::Task<void> DiaryLocalMcpController::startWork(int generation, QString workspaceId,
                                                     DiaryMcpLaunchConfiguration configuration, int port,
                                                     std::shared_ptr<Pending> pending) {
  const QPointer<DiaryLocalMcpController> self(this);
  // A stop or vault switch may have come between the queueing and this call; then no process is
  // started and only the Pending is settled.
  if (!closed_ && generation == generation_ && !pendingStop_) {
    DiaryMcpStartOptions options;
    options.configuration = std::move(configuration);
    options.workspaceId = std::move(workspaceId);
    options.port = port;
    options.startProcess = options_.startProcess;
    options.bootstrapTimeout = options_.bootstrapTimeout;
    options.terminationGrace = options_.terminationGrace;
    std::shared_ptr<DiaryMcpHttpRuntime> started;
    std::shared_ptr<DiaryMcpHttpRuntime> leftOver;
    bool failed = false;
    try {
      started = co_await DiaryMcpHttpRuntime::start(std::move(options));
    } catch (const DiaryMcpCleanupRequired& e) {
      leftOver = e.runtime();
    } catch (const std::exception&) {
      // Bad arguments included: a start never throws, it reports.
      failed = true;
    }
    if (!self) {
      // The controller is gone; the runtimes go with this frame, and their
      // children with them.
      co_return;
    }
    if (started) {
      // Owned even if a stop arrived meanwhile: stopWork() waits for this start and looks at
      // runtime_ afterwards, so it can end the server and confirm the exit.
      own(started);
      if (!closed_ && generation == generation_ && !pendingStop_) {
        // own() has only now connected to processExited, so an exit before that is noticed only
        // here.
        if (started->hasExited()) {
          runtime_.reset();
          setFailed(exitedMessage());
        } else {
          status_ = DiaryLocalMcpStatus::running;
        }
      }
    } else if (leftOver) {
      own(leftOver);
      setFailed(diary_local_mcp_types::stopFailureMessage());
    } else if (failed && !closed_ && generation == generation_ && !pendingStop_) {
      setFailed(startMessage(port));
    }
  }
  if (pendingStart_ == pending) {
    pendingStart_.reset();
  }
  pending->done = true;
  notify();
  emit pendingSettled();
}

QCoro::Task<void> DiaryLocalMcpController::stop() {
  if (pendingStop_) {
    return waitFor(pendingStop_);
  }
  ++generation_;
  preparing_ = false;
  status_ = runtime_ || pendingStart_ ? DiaryLocalMcpStatus::stopping : DiaryLocalMcpStatus::stopped;
  auto pending = std::make_shared<Pending>();
  pendingStop_ = pending;
  QTimer::singleShot(0, this, [this, pending] { detached::start(stopWork(pending)); });
  notify();
  return waitFor(pending);
}

QCoro::Task<void> DiaryLocalMcpController::stopWork(std::shared_ptr<Pending> pending) {
  const QPointer<DiaryLocalMcpController> self(this);
  if (pendingStart_) {
    // Copied because startWork() resets pendingStart_ before it emits pendingSettled.
    const std::shared_ptr<Pending> start = pendingStart_;
    while (self && !start->done) {
      (void)co_await signal_wait::next(this, &DiaryLocalMcpController::pendingSettled);
    }
  }
  if (!self) {
    co_return;
  }
  bool stopped = true;
  // The local hold keeps the runtime alive through the wait, since the exit handler in own() may
  // clear runtime_ meanwhile.
  if (const std::shared_ptr<DiaryMcpHttpRuntime> runtime = runtime_) {
    try {
      co_await runtime->stop();
      // A stop that reports success while the process lives is no stop.
      stopped = runtime->hasExited();
    } catch (const DiaryLocalMcpException&) {
      stopped = false;
    }
    if (!self) {
      co_return;
    }
    if (stopped && runtime_ == runtime) {
      runtime_.reset();
    }
  }
  if (pendingStop_ == pending) {
    pendingStop_.reset();
  }
  if (stopped) {
    status_ = DiaryLocalMcpStatus::stopped;
    error_.reset();
  } else {
    // The runtime stays owned, so that the next stop tries again.
    setFailed(diary_local_mcp_types::stopFailureMessage());
    // Kept in the Pending so that each caller that joined this stop gets the failure rethrown by
    // waitFor().
    pending->error = std::make_exception_ptr(DiaryLocalMcpException(diary_local_mcp_types::stopFailureMessage()));
  }
  pending->done = true;
  notify();
  emit pendingSettled();
}

void DiaryLocalMcpController::own(std::shared_ptr<DiaryMcpHttpRuntime> runtime) {
  runtime_ = runtime;
  // The connection lives as long as the runtime, so a shared pointer in the lambda would keep the
  // runtime alive through itself.
  const std::weak_ptr<DiaryMcpHttpRuntime> watched = runtime;
  connect(runtime.get(), &DiaryMcpHttpRuntime::processExited, this, [this, watched] {
    const std::shared_ptr<DiaryMcpHttpRuntime> exited = watched.lock();
    if (!exited || exited != runtime_) {
      return;
    }
    runtime_.reset();
    releaseLater(exited);
    // An exit during a stop is the stop's to report.
    if (status_ != DiaryLocalMcpStatus::stopping) {
      setFailed(exitedMessage());
    }
    notify();
  });
}

void DiaryLocalMcpController::setFailed(const QString& error) {
  status_ = DiaryLocalMcpStatus::failed;
  error_ = error;
}

QCoro::Task<void> DiaryLocalMcpController::close() {
  if (closed_) {
    co_return;
  }
  // Set before stop(), whose first notify() would otherwise still reach listeners.
  closed_ = true;
  QCoro::Task<void> stopping = stop();
  try {
    co_await std::move(stopping);
  } catch (const DiaryLocalMcpException&) {
    // Nobody is left to tell.
  }
}

std::optional<QString> DiaryLocalMcpController::endpoint() const {
  if (status_ != DiaryLocalMcpStatus::running || !runtime_ || runtime_->hasExited()) {
    return std::nullopt;
  }
  try {
    return runtime_->endpoint().toString();
  } catch (const DiaryLocalMcpException&) {
    return std::nullopt;
  }
}

std::optional<QString> DiaryLocalMcpController::stdioConfiguration() const {
  if (!configuration_ || !workspaceId_ || closed_) {
    return std::nullopt;
  }
  return configuration_->stdioConfiguration(*workspaceId_);
}

QString DiaryLocalMcpController::copyHttpConfiguration() const {
  // endpoint() has a value only while runtime_ is set, so the dereference below needs no check of
  // its own.
  if (!endpoint() || closed_) {
    throw DiaryLocalMcpException(QStringLiteral("실행 중인 로컬 MCP 연결이 없습니다."));
  }
  try {
    return runtime_->copyConfiguration();
  } catch (const DiaryLocalMcpException&) {
    throw DiaryLocalMcpException(
        QStringLiteral("로컬 MCP 연결 설정을 복사하지 못했습니다. 실행 상태를 확인해 주세요."));
  }
}
