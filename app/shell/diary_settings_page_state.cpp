/*
 * Derives what the settings page shows from the shell and runs the page's actions against it. The
 * model is computed afresh on each call; the one thing remembered about the page's own work is
 * which kind of backup it started. Actions and predicates that last longer than a moment note the
 * vault's scope, open generation and connection, and for a server vault the account as well, then
 * compare these with the shell again before they act. A result that belongs to a vault since
 * replaced is thereby dropped instead of being applied to the new one.
 */
#include "app/shell/diary_settings_page_state.h"

#include <utility>

#include <QTimer>

#include "app/access/local/diary_local_mcp.h"
#include "app/access/state/diary_state_store.h"
#include "app/common/detached.h"
#include "app/common/errors.h"
#include "app/common/lenient_json.h"
#include "app/shell/diary_app_state.h"
#include "app/shell/vault_registry.h"

namespace {

const QString kVaultChanged = QStringLiteral("보관함이 변경되었습니다.");
const QString kPreparing = QStringLiteral("보관함 준비 중…");
const QString kServerOnly = QStringLiteral("서버 보관함에서 사용");
const QString kSignInNeeded = QStringLiteral("로그인 확인 필요");
const QString kDisabled = QStringLiteral("disabled");
// The controller's own range: 0 lets the system choose.
constexpr std::int64_t kLargestPort = 65535;

// Compares the connection objects themselves. Once the noted connection has expired, lock() gives
// null and the answer is false even if the shell has no connection either, so two missing
// connections never pass for the same vault.
bool sameApi(const std::weak_ptr<DiaryApi>& noted, const std::shared_ptr<DiaryApi>& now) {
  const std::shared_ptr<DiaryApi> live = noted.lock();
  return live != nullptr && live == now;
}

// The vault and account as `_configureMcp` found them; its dialogs and their
// callbacks act only while they still hold.
struct McpMoment {
  QPointer<DiaryAppState> shell;
  std::optional<QString> navigationScope;
  std::int64_t openGeneration = 0;
  std::int64_t accountGeneration = 0;
  std::weak_ptr<DiaryApi> api;
  bool server = false;
  // The local dialog is still open; set by the run that opened it.
  bool dialogOpen = false;

  // One differing part is enough to end the moment. A dialog opened at open generation 4, for
  // example, stops acting once an import has raised it to 5, although the navigation scope may be
  // the same. The shell pointer is tested first, so callers may use `shell` right after a true
  // answer.
  [[nodiscard]] bool holds() const {
    if (!shell || !shell->mounted() || !sameApi(api, shell->api) || shell->navigationScope != navigationScope ||
        shell->openGeneration != openGeneration) {
      return false;
    }
    // A local vault does not rest on the account, so account changes leave its moment valid. For a
    // server vault, a busy or unverified account makes the answer false just while that lasts; a
    // later call can be true again.
    return !server ||
           (shell->accountGeneration() == accountGeneration && !shell->accountUnverified() && !shell->accountBusy());
  }
};

// The stored port of a vault: 0 when none is stored. A stored value the
// controller would refuse fails, so the dialog never opens on it.
int storedPort(const std::optional<Json>& stored) {
  // No record, or one without "port", gives 0. {"port": 8080} gives 8080 and 65535 still passes,
  // while -1, 65536 or a value that cannot be read as an integer throws. The range check also
  // keeps the cast to int below from losing anything.
  if (!stored || !lenient::has(*stored, "port")) {
    return 0;
  }
  const std::optional<std::int64_t> port = lenient::integer(lenient::member(*stored, "port"));
  if (!port || *port < 0 || *port > kLargestPort) {
    throw FormatError(QStringLiteral("port"));
  }
  return static_cast<int>(*port);
}

QCoro::Task<void> changePermission(std::shared_ptr<McpMoment> moment, QString permission) {
  // The callback may arrive long after the dialog was opened, so the vault is checked before the
  // call goes out. Throwing, rather than returning quietly, tells the caller that nothing was
  // changed.
  if (!moment->holds()) {
    throw DiaryLocalMcpException(kVaultChanged);
  }
  const std::shared_ptr<DiaryApi> api = moment->api.lock();
  const QString method = QStringLiteral("setMcpPermission");
  Json args = Json::array({lenient::fromQString(permission)});
  try {
    (void)co_await api->call(method, std::move(args));
  } catch (...) {
    // While the dialog is open, the rethrown error reaches it and the banner stays quiet. If the
    // dialog closed during the call, the banner reports the failure instead, provided the same
    // vault is still open. `dialogOpen` is shared through the moment, so this reads its value at
    // the time of failure.
    if (!moment->dialogOpen && moment->holds()) {
      moment->shell->feedback(DiarySettingsPageState::kPermissionNotChanged);
    }
    throw;
  }
}

QCoro::Task<void> savePort(std::shared_ptr<McpMoment> moment, QString scope, int port) {
  // Checked once, before the write starts. The record has the shape that storedPort() reads back,
  // such as {"port": 8080}, and a failing save throws to the caller.
  if (!moment->holds()) {
    throw DiaryLocalMcpException(kVaultChanged);
  }
  Json value = Json{{"port", port}};
  auto saving = moment->shell->stateStore().save(std::move(scope), std::move(value));
  co_await std::move(saving);
}

}  // namespace

const QString DiarySettingsPageState::kLocalMcpFailure =
    QStringLiteral("현재 보관함의 AI 접근 설정을 확인하지 못했습니다.");
const QString DiarySettingsPageState::kPermissionNotChanged = QStringLiteral(
    "AI 권한을 변경하지 못했습니다. 기존 권한과 HTTP 연결이 유지될 수 있습니다. 현재 보관함 AI "
    "접근을 다시 열어 상태를 확인해 주세요.");

// The default frame wait uses this object as the timer's context, so an action still queued when
// the object is destroyed does not run.
DiarySettingsPageState::DiarySettingsPageState(DiaryAppState& shell, std::shared_ptr<DiarySettingsDialogs> dialogs,
                                               ManagementService managementService, QObject* parent)
    : QObject(parent),
      shell_(&shell),
      dialogs_(std::move(dialogs)),
      managementService_(std::move(managementService)),
      afterNextFrame_([this](std::function<void()> action) {
        // Queued behind the repaint that closing the page has already asked for.
        QTimer::singleShot(0, this, std::move(action));
      }) {}

// A connection alone is not enough: while the shell is loading, the vault counts as closed, and so
// does a shell that no longer exists.
bool DiarySettingsPageState::vaultOpen() const { return shell_ && shell_->api != nullptr && !shell_->loading; }

bool DiarySettingsPageState::accountSettled() const {
  return shell_ && shell_->account() && !shell_->accountUnverified() && !shell_->accountBusy();
}

// Stricter than accountSettled(): the account must also be the one the vault is scoped to, so a
// confirmed account with another id fails. Needs a live shell, which callers have to make sure of.
bool DiarySettingsPageState::accountOwnsVault() const {
  const DiaryAppState& s = *shell_;
  return s.account() && s.verified(*s.account(), s.accountGeneration()) && s.workspaceAccountScope == s.account()->id;
}

bool DiarySettingsPageState::mcpAllowed() const {
  return vaultOpen() && (!shell_->isAccountWorkspace || accountSettled());
}

bool DiarySettingsPageState::scheduleAutomationAllowed() const {
  return !shell_->isAccountWorkspace || accountOwnsVault();
}

DiarySettingsModel DiarySettingsPageState::model() const {
  DiarySettingsModel model;
  // With the shell gone, the default model is returned: each row is disabled and no vault is
  // named.
  if (!shell_) {
    return model;
  }
  const DiaryAppState& s = *shell_;
  const bool open = vaultOpen();
  model.tutorial.enabled = !s.accountBusy();
  model.reader.enabled = open;
  model.account.enabled = !s.accountBusy();
  model.mcpTitle = s.isAccountWorkspace ? QStringLiteral("AI 접근 권한") : QStringLiteral("로컬 AI 연결");
  model.mcp.enabled = mcpAllowed();

  // The order decides which reason is shown. A vault that is not open reads as being prepared
  // whatever its account, and the sign-in reason appears just for an open server vault.
  if (!open) {
    model.writingPromptUnavailable = kPreparing;
  } else if (!s.isAccountWorkspace) {
    model.writingPromptUnavailable = kServerOnly;
  } else if (!accountOwnsVault()) {
    model.writingPromptUnavailable = kSignInNeeded;
  } else {
    // At account generation 3 and open generation 7 the key is an array like ["writing-prompt",
    // scope, 3, 7]. If the vault's open generation rises to 8, the key differs and the page builds
    // a new editor; without a navigation scope, null takes its place.
    const Json key =
        Json::array({"writing-prompt", s.navigationScope ? lenient::fromQString(*s.navigationScope) : Json(),
                     s.accountGeneration(), s.openGeneration});
    model.writingPromptKey = QString::fromStdString(json::compact(key));
  }

  const bool automation = scheduleAutomationAllowed();
  model.scheduleAutomation.enabled = automation && open;
  if (!automation) {
    // The subtitle explains a missing account and nothing else; a row that is disabled because the
    // vault is not open gets no subtitle.
    model.scheduleAutomation.subtitle = kSignInNeeded;
  }

  const bool backupBusy = s.backupBusy();
  model.exportBundle.enabled = open && !backupBusy;
  model.importBundle.enabled = open && !backupBusy;
  // Any running backup disables both rows, but a progress mark needs `backup_` too. A backup
  // started outside this page leaves `backup_` at none, so neither row shows as busy.
  model.exportBusy = backupBusy && backup_ == Backup::exporting;
  model.importBusy = backupBusy && backup_ == Backup::importing;

  if (open) {
    model.vault = DiarySettingsModel::Vault{s.isAccountWorkspace, s.workspaceName, s.workspaceId};
  }
  return model;
}

WorkspaceWritingPromptEditorState::Config DiarySettingsPageState::writingPromptConfig() const {
  const DiaryAppState& s = *shell_;
  if (!s.account()) {
    throw StateError(QStringLiteral("The writing prompt needs the vault's account."));
  }
  const RemoteAccount account = *s.account();
  const QPointer<DiaryAppState> shell = shell_;
  const std::int64_t accountGeneration = s.accountGeneration();
  const std::int64_t openGeneration = s.openGeneration;
  const std::optional<QString> navigationScope = s.navigationScope;
  const QString workspaceId = s.workspaceId;
  const std::weak_ptr<DiaryApi> api = s.api;
  WorkspaceWritingPromptEditorState::Config config;
  config.service = managementService_(account);
  config.workspaceId = workspaceId;
  config.workspaceName = s.workspaceName;
  // The predicate captures local copies and a guarded shell pointer, not this object, so it can
  // outlive the page state. It also requires the settings page to be showing, the vault to have
  // finished loading and the account to pass the shell's check again.
  config.isCurrent = [=] {
    return shell && shell->verified(account, accountGeneration) && shell->page == ManagementPage::Settings &&
           shell->isAccountWorkspace && !shell->loading && shell->navigationScope == navigationScope &&
           shell->openGeneration == openGeneration && shell->workspaceId == workspaceId &&
           shell->workspaceAccountScope == account.id && sameApi(api, shell->api);
  };
  return config;
}

std::function<bool()> DiarySettingsPageState::scheduleAutomationCurrent() const {
  const DiaryAppState& s = *shell_;
  const QPointer<DiaryAppState> shell = shell_;
  const std::optional<QString> navigationScope = s.navigationScope;
  const std::int64_t openGeneration = s.openGeneration;
  const std::int64_t accountGeneration = s.accountGeneration();
  const QString workspaceId = s.workspaceId;
  const std::weak_ptr<DiaryApi> api = s.api;
  const bool server = s.isAccountWorkspace;
  const std::optional<RemoteAccount> account = s.account();
  // As in the writing prompt's predicate, the values are those of the moment it was made. A local
  // vault stops at the first test; a server vault needs the noted account to be verified at the
  // noted generation and to match the vault's scope.
  return [=] {
    if (!shell || !shell->mounted() || shell->page != ManagementPage::Settings || shell->loading ||
        shell->navigationScope != navigationScope || shell->openGeneration != openGeneration ||
        shell->workspaceId != workspaceId || !sameApi(api, shell->api)) {
      return false;
    }
    return !server ||
           (account && shell->verified(*account, accountGeneration) && shell->workspaceAccountScope == account->id);
  };
}

void DiarySettingsPageState::openTutorial() {
  if (shell_ && shell_->mounted() && !shell_->accountBusy()) {
    detached::start(shell_->showTutorial());
  }
}

void DiarySettingsPageState::openReaderSettings() {
  if (!vaultOpen()) {
    return;
  }
  const QPointer<DiaryAppState> shell = shell_;
  // Noted before the page closes, so that the delayed step can tell whether another open took
  // place in between.
  const std::int64_t openGeneration = shell->openGeneration;
  shell->closePage();
  afterNextFrame_([self = QPointer<DiarySettingsPageState>(this), shell, openGeneration] {
    if (self && shell && shell->mounted() && shell->openGeneration == openGeneration && !shell->loginVisible &&
        !shell->page) {
      emit self->readerSettingsRequested();
    }
  });
}

void DiarySettingsPageState::openAccount() {
  if (shell_ && shell_->mounted() && !shell_->accountBusy()) {
    shell_->openPage(ManagementPage::Account);
  }
}

// The predicate runs before `shell_` is read below. One made by scheduleAutomationCurrent() is
// false for a shell that is gone or has moved on, so the configuration is taken from the vault
// whose row was tapped.
QCoro::Task<void> DiarySettingsPageState::openScheduleAutomation(std::function<bool()> isCurrent) {
  if (!isCurrent || !isCurrent() || !dialogs_) {
    co_return;
  }
  ScheduleAutomationConfig config;
  config.api = shell_->api;
  config.workspaceId = shell_->workspaceId;
  config.workspaceName = shell_->workspaceName;
  config.isCurrent = std::move(isCurrent);
  // This local copy keeps the dialogs object alive until the wait ends, even if the page state is
  // destroyed meanwhile.
  const std::shared_ptr<DiarySettingsDialogs> dialogs = dialogs_;
  auto showing = dialogs->showScheduleAutomation(std::move(config));
  co_await std::move(showing);
}

QCoro::Task<void> DiarySettingsPageState::exportBundle() {
  auto running = runBackup(Backup::exporting);
  co_await std::move(running);
}

QCoro::Task<void> DiarySettingsPageState::importBundle() {
  auto running = runBackup(Backup::importing);
  co_await std::move(running);
}

QCoro::Task<void> DiarySettingsPageState::runBackup(Backup kind) {
  if (!vaultOpen() || shell_->backupBusy()) {
    co_return;
  }
  // The page can be closed while the backup runs, so the object is tracked and touched after the
  // wait only if it still exists.
  const QPointer<DiarySettingsPageState> self(this);
  const QPointer<DiaryAppState> shell = shell_;
  // Marks the row that started it; the flow itself says whether it is busy
  // (not while its file dialog is open).
  backup_ = kind;
  emit changed();
  if (kind == Backup::exporting) {
    auto exporting = shell->exportBundle();
    co_await std::move(exporting);
  } else {
    auto importing = shell->importBundle(shell->api);
    co_await std::move(importing);
  }
  if (self) {
    backup_ = Backup::none;
    emit changed();
  }
}

QCoro::Task<void> DiarySettingsPageState::configureMcp() {
  if (!shell_ || !shell_->mounted() || !mcpAllowed() || !dialogs_) {
    co_return;
  }
  const DiaryAppState& s = *shell_;
  auto moment = std::make_shared<McpMoment>();
  moment->shell = shell_;
  moment->navigationScope = s.navigationScope;
  moment->openGeneration = s.openGeneration;
  moment->accountGeneration = s.accountGeneration();
  moment->api = s.api;
  moment->server = s.isAccountWorkspace;
  // These copies live in the coroutine frame. After the first wait the code uses them and the
  // moment instead of members, because the page state may be destroyed while a call or dialog is
  // pending.
  const bool server = s.isAccountWorkspace;
  const std::shared_ptr<DiaryApi> api = s.api;
  const QString workspaceId = s.workspaceId;
  const QString workspaceName = s.workspaceName;
  const std::shared_ptr<DiarySettingsDialogs> dialogs = dialogs_;

  std::exception_ptr failure;
  try {
    const QString stateMethod = QStringLiteral("state");
    const Json answer = co_await api->call(stateMethod, Json::array());
    // An answer for a vault that has changed, or one that is not an object, ends the run without a
    // message.
    if (!moment->holds() || !answer.is_object()) {
      co_return;
    }
    // A permission that is not text counts as none.
    const std::optional<QString> permission = lenient::text(lenient::member(answer, "mcpPermission"));
    if (server) {
      const std::optional<QString> chosen = co_await dialogs->chooseMcpPermission(permission);
      // Dismissal gives no choice and ends here. The moment is checked again because the vault or
      // account may have changed while the dialog was open, and the call below would then go to
      // the wrong connection.
      if (!chosen || !moment->holds()) {
        co_return;
      }
      const QString setMethod = QStringLiteral("setMcpPermission");
      Json args = Json::array({lenient::fromQString(*chosen)});
      (void)co_await api->call(setMethod, std::move(args));
      co_return;
    }

    const QString scope = vault_registry::localMcpSettingsScope(workspaceId);
    auto loading = moment->shell->stateStore().load(scope);
    const std::optional<Json> stored = co_await std::move(loading);
    if (!moment->holds()) {
      co_return;
    }
    DiaryLocalMcpController& controller = moment->shell->localMcp();
    // The stored port is applied only to an idle controller. One that is closed, running, starting
    // or stopping keeps its present port, and the stored value is then not even validated.
    if (!controller.isClosed() && !controller.hasRuntime() && !controller.isStartPending() &&
        !controller.isStopPending()) {
      controller.setPort(storedPort(stored));
    }
    DiaryLocalMcpDialogConfig config;
    config.controller = &controller;
    config.workspaceName = workspaceName;
    config.mcpPermission = permission.value_or(kDisabled);
    config.isCurrent = [moment] { return moment->holds(); };
    config.onPermissionChanged = [moment](QString value) { return changePermission(moment, std::move(value)); };
    config.onPortSaved = [moment, scope](int port) { return savePort(moment, scope, port); };
    // Set before the dialog is shown and cleared on both ways out. A permission change still
    // pending after the close therefore finds it false and reports its failure on the banner.
    moment->dialogOpen = true;
    try {
      auto showing = dialogs->showLocalMcp(std::move(config));
      co_await std::move(showing);
    } catch (...) {
      moment->dialogOpen = false;
      throw;
    }
    moment->dialogOpen = false;
  } catch (...) {
    failure = std::current_exception();
  }
  // Failures from each step above meet here and are shown only if the vault is still the one
  // configured. A server vault shows the error's own text, a local vault one fixed sentence.
  if (failure && moment->holds()) {
    moment->shell->feedback(server ? detached::textOf(failure) : kLocalMcpFailure);
  }
}
