/*
 * Decides what the dialog may do at each moment and runs its slow actions as coroutines. The
 * enabled and shown queries are computed on each call from the controller's status and the flags
 * savingPort_ and changingPermission_, and changed() tells the view to read them again. An action
 * sets its flag before the first wait and clears it afterwards, so that the other controls stay
 * locked meanwhile. Saving a port stores it first, then hands it to the controller, and only then
 * may start the server; turning the permission off stops the server.
 */
#include "app/account/diary_local_mcp_dialog_state.h"

#include <utility>

#include "app/common/detached.h"
#include "app/common/unicode_text.h"

namespace {

// Must match the value in kMcpPermissionChoices: it blocks starting the server and triggers the
// stop in permissionChanged.
const QString kDisabled = QStringLiteral("disabled");

DiaryLocalMcpFeedback done(const QString& message) { return {false, message}; }
DiaryLocalMcpFeedback failed(const QString& message) { return {true, message}; }

// Either port is set and error is empty, or port is missing and error holds the text to show under
// the field.
struct PortReading {
  std::optional<int> port;
  QString error;
};

// The port as typed: trimmed, a decimal integer from 0 to 65535.
PortReading readPort(const QString& text) {
  // The app's trim, which also drops a byte order mark that a paste brought.
  const QString trimmed = unicode_text::trimmed(text);
  if (trimmed.isEmpty()) {
    return {std::nullopt, QStringLiteral("포트를 입력해 주세요. 자동 할당은 0입니다.")};
  }
  const QString notInteger = QStringLiteral("포트는 정수로 입력해 주세요.");
  // ^-?[0-9]+$, and readable as a 64-bit integer.
  const qsizetype digitsFrom = trimmed.startsWith(QLatin1Char('-')) ? 1 : 0;
  if (trimmed.size() == digitsFrom) {
    return {std::nullopt, notInteger};
  }
  // Compares against ASCII digits because toLongLong alone would also accept a leading plus sign,
  // which is refused here.
  for (qsizetype i = digitsFrom; i < trimmed.size(); ++i) {
    if (trimmed[i] < QLatin1Char('0') || trimmed[i] > QLatin1Char('9')) {
      return {std::nullopt, notInteger};
    }
  }
  bool readable = false;
  const qlonglong value = trimmed.toLongLong(&readable, 10);
  // Only digits are left by now, so this catches overflow: twenty nines do not fit in 64 bits and
  // are reported as no integer, while 70000 fits and gets the range message.
  if (!readable) {
    return {std::nullopt, notInteger};
  }
  if (value < 0 || value > 65535) {
    return {std::nullopt, QStringLiteral("포트는 0~65535 사이여야 합니다.")};
  }
  // The narrowing is harmless because the value is within 0 to 65535. "007" gives 7 and "-0" gives
  // 0, which asks for automatic assignment.
  return {static_cast<int>(value), QString()};
}

}  // namespace

// The later initializers read config_ and controller_, not the moved parameter, so the members
// must stay declared in this order. The port field starts with the controller's port, which makes
// a freshly opened dialog not dirty.
DiaryLocalMcpDialogState::DiaryLocalMcpDialogState(DiaryLocalMcpDialogConfig config, TextClipboard& clipboard,
                                                   ConfirmDiscard confirmDiscard, QObject* parent)
    : QObject(parent),
      config_(std::move(config)),
      controller_(config_.controller),
      clipboard_(clipboard),
      confirmDiscard_(std::move(confirmDiscard)),
      permission_(config_.mcpPermission),
      portText_(controller_ ? QString::number(controller_->port()) : QString()) {
  if (controller_) {
    connect(controller_, &DiaryLocalMcpController::changed, this, &DiaryLocalMcpDialogState::changed);
  }
}

void DiaryLocalMcpDialogState::open() {
  if (controller_) {
    detached::start(controller_->prepare());
  }
}

// Compares numbers, not text: with the controller at 8080, " 08080 " is clean, while an empty or
// unreadable field is dirty.
bool DiaryLocalMcpDialogState::portDirty() const {
  const PortReading reading = readPort(portText_);
  return !reading.port || !controller_ || *reading.port != controller_->port();
}

QString DiaryLocalMcpDialogState::statusLabel() const {
  switch (controller_ ? controller_->status() : DiaryLocalMcpStatus::stopped) {
    case DiaryLocalMcpStatus::stopped:
      return QStringLiteral("중지됨");
    case DiaryLocalMcpStatus::starting:
      return QStringLiteral("시작 중…");
    case DiaryLocalMcpStatus::running:
      return QStringLiteral("실행 중");
    case DiaryLocalMcpStatus::stopping:
      return QStringLiteral("종료 확인 중…");
    case DiaryLocalMcpStatus::failed:
      return QStringLiteral("연결 확인 필요");
  }
  // Reached only for a value outside the enumeration. The switch has no default, so compilers that
  // check enumerations can warn about a status added later.
  return QString();
}

std::optional<QString> DiaryLocalMcpDialogState::shownStdioConfiguration() const {
  if (!stdioExpanded_ || !controller_) {
    return std::nullopt;
  }
  return controller_->stdioConfiguration();
}

// Dereferences controller_ without a test, so callers must check it first, as the queries below do
// in the same expression.
bool DiaryLocalMcpDialogState::isBusy() const {
  const DiaryLocalMcpStatus status = controller_->status();
  return status == DiaryLocalMcpStatus::starting || status == DiaryLocalMcpStatus::stopping;
}

// Mirrors the conditions that savePort checks on entry, apart from isCurrent; change both
// together, or the field accepts edits that cannot be saved.
bool DiaryLocalMcpDialogState::portEditable() const {
  return controller_ && !controller_->isClosed() && !controller_->hasRuntime() && !controller_->isStartPending() &&
         !controller_->isStopPending() && !savingPort_ && !changingPermission_;
}

bool DiaryLocalMcpDialogState::startEnabled() const {
  return controller_ && permission_ != kDisabled && !changingPermission_ && !savingPort_ && !isBusy() &&
         !controller_->hasRuntime() && !controller_->isStartPending() && controller_->hasLaunchConfiguration();
}

// A start that is still pending can be stopped too, before a runtime exists.
bool DiaryLocalMcpDialogState::stopEnabled() const {
  return controller_ && (controller_->hasRuntime() || controller_->isStartPending()) &&
         controller_->status() != DiaryLocalMcpStatus::stopping && !changingPermission_;
}

bool DiaryLocalMcpDialogState::copyHttpEnabled() const {
  return controller_ && controller_->endpoint().has_value() && !changingPermission_ && !isBusy();
}

bool DiaryLocalMcpDialogState::copyStdioEnabled() const { return controller_ && !changingPermission_ && !isBusy(); }

bool DiaryLocalMcpDialogState::showsPortLockedHint() const {
  return controller_ && (controller_->hasRuntime() || controller_->isStartPending());
}

bool DiaryLocalMcpDialogState::showsRetryPrepare() const {
  return controller_ && controller_->error() && !controller_->hasLaunchConfiguration() && !controller_->isPreparing();
}

// Clears the old error and feedback because they described the previous text. The new text is not
// checked until savePort.
void DiaryLocalMcpDialogState::setPortText(const QString& text) {
  portText_ = text;
  portError_.reset();
  portFeedback_.reset();
  emit changed();
}

void DiaryLocalMcpDialogState::setStdioExpanded(bool expanded) {
  stdioExpanded_ = expanded;
  emit changed();
}

void DiaryLocalMcpDialogState::retryPrepare() { open(); }

QCoro::Task<void> DiaryLocalMcpDialogState::permissionChanged(QString value) {
  // Copied into the coroutine's frame, as are the callback and the guarded pointers below, because
  // config_ is gone if the dialog is destroyed during a wait.
  const std::function<bool()> isCurrent = config_.isCurrent;
  if (value.isEmpty() || changingPermission_ || !isCurrent()) {
    co_return;
  }
  const QPointer<DiaryLocalMcpDialogState> self(this);
  const QPointer<DiaryLocalMcpController> controller = controller_;
  const auto apply = config_.onPermissionChanged;
  changingPermission_ = true;
  permissionFeedback_.reset();
  emit changed();

  bool ok = true;
  try {
    QCoro::Task<void> applying = apply(value);
    co_await std::move(applying);
    if (isCurrent()) {
      if (self) {
        // Set before the server is stopped: the vault has already accepted the value, so a failed
        // stop leaves the new permission shown and only replaces the success message with the
        // error.
        permission_ = value;
        permissionFeedback_ = done(QStringLiteral("AI 권한을 적용했습니다."));
        emit changed();
      }
      // Turning access off ends the server, also when the dialog has closed.
      if (value == kDisabled && controller) {
        QCoro::Task<void> stopping = controller->stop();
        co_await std::move(stopping);
      }
    }
  } catch (const Failure&) {
    ok = false;
  }
  if (!self) {
    co_return;
  }
  // When the vault is no longer the open one, the failure goes unreported, but the flag below is
  // still cleared.
  if (!ok && isCurrent()) {
    permissionFeedback_ =
        failed(QStringLiteral("AI 권한 또는 로컬 MCP 종료 상태를 확인하지 못했습니다. 현재 상태를 확인하고 "
                              "다시 시도해 주세요."));
  }
  changingPermission_ = false;
  emit changed();
}

QCoro::Task<void> DiaryLocalMcpDialogState::savePort(bool start) {
  const std::function<bool()> isCurrent = config_.isCurrent;
  const QPointer<DiaryLocalMcpController> controller = controller_;
  // The view's enabled flags may be out of date by the time a click arrives, so the conditions are
  // tested again here.
  if (savingPort_ || changingPermission_ || !isCurrent() || !controller || controller->isClosed() ||
      controller->hasRuntime() || controller->isStartPending() || controller->isStopPending()) {
    co_return;
  }
  const PortReading reading = readPort(portText_);
  if (!reading.port) {
    portError_ = reading.error;
    portFeedback_.reset();
    emit changed();
    emit portFocusRequested();
    co_return;
  }
  const int port = *reading.port;
  const QPointer<DiaryLocalMcpDialogState> self(this);
  const auto store = config_.onPortSaved;
  // Set before the first wait, so that a second save returns at the top and requestClose refuses
  // to close until the store has answered.
  savingPort_ = true;
  portError_.reset();
  portFeedback_.reset();
  httpFeedback_.reset();
  emit changed();

  bool saved = false;
  try {
    QCoro::Task<void> storing = store(port);
    co_await std::move(storing);
    if (self && isCurrent() && controller) {
      // Runs only after the store succeeded, so the controller's port, which portDirty compares
      // against, never moves ahead of the stored one. Rewriting the text turns "08080" into
      // "8080".
      controller->setPort(port);
      portText_ = QString::number(port);
      portFeedback_ = done(QStringLiteral("포트 설정을 저장했습니다."));
      saved = true;
    }
  } catch (const Failure&) {
    if (self && isCurrent()) {
      portFeedback_ = failed(QStringLiteral("포트 설정을 저장하지 못했습니다. HTTP를 시작하지 않았습니다."));
    }
  }
  if (!self) {
    co_return;
  }
  // Cleared before the server starts, so the dialog can be closed while the start is still
  // running.
  savingPort_ = false;
  emit changed();
  if (!saved || !start || !isCurrent()) {
    co_return;
  }
  // permissionChanged does not look at savingPort_, so a change may have begun while the port was
  // being stored. Starting now could bring up a server that the new permission is about to forbid.
  if (changingPermission_) {
    httpFeedback_ =
        failed(QStringLiteral("권한 변경 중이라 HTTP를 시작하지 않았습니다. 권한 적용 후 다시 시작해 주세요."));
    emit changed();
  } else if (permission_ != kDisabled && controller) {
    QCoro::Task<void> starting = controller->start();
    co_await std::move(starting);
  }
}

// Works while a start is pending as well as with a running server. Only the controller's own
// exception is absorbed; other exceptions leave through the task.
QCoro::Task<void> DiaryLocalMcpDialogState::stop() {
  const std::function<bool()> isCurrent = config_.isCurrent;
  const QPointer<DiaryLocalMcpController> controller = controller_;
  if (!isCurrent() || !controller) {
    co_return;
  }
  const QPointer<DiaryLocalMcpDialogState> self(this);
  httpFeedback_.reset();
  emit changed();
  bool stopped = true;
  try {
    QCoro::Task<void> stopping = controller->stop();
    co_await std::move(stopping);
  } catch (const DiaryLocalMcpException&) {
    // The controller's error line shows it, and the stop stays available.
    stopped = false;
  }
  if (stopped && self && isCurrent()) {
    httpFeedback_ = done(QStringLiteral("HTTP 연결을 종료했습니다."));
    emit changed();
  }
}

void DiaryLocalMcpDialogState::copy(bool http) {
  if (!config_.isCurrent() || !controller_) {
    return;
  }
  DiaryLocalMcpFeedback feedback;
  try {
    // The HTTP text is wrapped so that both branches have the same type. A missing stdio
    // configuration ends the call without feedback.
    const std::optional<QString> text =
        http ? std::optional<QString>(controller_->copyHttpConfiguration()) : controller_->stdioConfiguration();
    if (!text) {
      return;
    }
    clipboard_.setText(*text);
    feedback = done(http ? QStringLiteral("인증 토큰이 포함된 HTTP 설정을 복사했습니다.")
                         : QStringLiteral("stdio 연결 설정을 복사했습니다."));
  } catch (const Failure&) {
    feedback = failed(QStringLiteral("연결 설정을 복사하지 못했습니다. 실행 상태를 확인해 주세요."));
  }
  (http ? httpFeedback_ : stdioFeedback_) = feedback;
  emit changed();
}

QCoro::Task<void> DiaryLocalMcpDialogState::requestClose() {
  // A repeated request while the question is open is dropped, so the question cannot be asked
  // twice.
  if (savingPort_ || confirmingClose_) {
    co_return;
  }
  if (portDirty()) {
    const QPointer<DiaryLocalMcpDialogState> self(this);
    confirmingClose_ = true;
    emit changed();
    QCoro::Task<bool> asking = confirmDiscard_();
    const bool discard = co_await std::move(asking);
    if (!self) {
      co_return;
    }
    confirmingClose_ = false;
    emit changed();
    if (!discard) {
      co_return;
    }
  }
  // Reached with a clean port or after the edit was given up. The state only announces this;
  // closing is left to whoever listens.
  emit closeRequested();
}
