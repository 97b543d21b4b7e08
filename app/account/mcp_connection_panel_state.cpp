/*
 * Loads the external connections granted to one account, checks whether the server can be reached,
 * and carries out revoking, copying the address and opening a provider's settings. Each load is a
 * shared McpGrantLoad, and the newest one sits in grants_; older ones run to their end without
 * announcing a change. Server checks are numbered by checkGeneration_ for the same reason. The
 * account is confirmed before and after a wait, so that one account's grants are not shown or
 * revoked under another. After dispose(), the public actions return early and late results are
 * dropped.
 */
#include "app/account/mcp_connection_panel_state.h"

#include <QScopeGuard>

#include "app/common/detached.h"
#include "app/common/errors.h"
#include "app/common/signal_wait.h"
#include "app/access/service/remote_login_service.h"
#include "app/access/service/remote_sync_exception.h"
#include "app/access/service/sync_api_client.h"

namespace {

const QString kCopied = QStringLiteral("MCP 주소를 복사했습니다.");
const QString kCopyFailed = QStringLiteral("MCP 주소를 복사하지 못했습니다. 클립보드 권한을 확인해 주세요.");
const QString kRevokeFailed = QStringLiteral("외부 MCP 연결을 해제하지 못했습니다. 네트워크와 권한을 확인해 주세요.");

// The account-bound service answers a changed account with this failure; for
// the panel it means the grants are not this account's.
bool isAccountChangedFailure(const RemoteSyncException& e) {
  // Recognised by comparing message text, so the message must stay distinct from those of other
  // failures.
  return e.message() == SyncApiClient::accountChangedFailure().message();
}

}  // namespace

// Keeps the scheme, host and port of the origin and replaces the rest, so a path, query or
// fragment in the origin does not leak into the result.
QUrl McpEndpoints::endpoint(const QString& path) const {
  QUrl url(origin);
  url.setPath(path);
  url.setQuery(QString());
  url.setFragment(QString());
  return url;
}

// Can be awaited by several callers, before or after the load ends: it waits only while loading,
// then rethrows the stored failure or returns a copy of the snapshot.
QCoro::Task<McpGrantSnapshot> McpGrantLoad::result() {
  if (status_ == Status::loading) {
    co_await signal_wait::next(this, &McpGrantLoad::finished);
  }
  if (error_) {
    std::rethrow_exception(error_);
  }
  co_return *snapshot_;
}

// Holds the load by shared pointer, so it survives being replaced in grants_ while the task is
// still running.
QCoro::Task<void> McpGrantLoad::run(std::shared_ptr<McpGrantLoad> load, QCoro::Task<McpGrantSnapshot> task) {
  std::exception_ptr misuse;
  try {
    McpGrantSnapshot snapshot = co_await std::move(task);
    // The snapshot is stored before the status changes, so a reader that sees loaded can
    // dereference it.
    load->snapshot_ = std::move(snapshot);
    load->status_ = Status::loaded;
  } catch (const McpAccountChangedException&) {
    load->error_ = std::current_exception();
    load->status_ = Status::accountChanged;
  } catch (const Failure&) {
    load->error_ = std::current_exception();
    load->status_ = Status::failed;
  } catch (...) {
    // A programming error still ends the load before it goes on to the
    // detached tasks' handler.
    load->error_ = std::current_exception();
    load->status_ = Status::failed;
    misuse = load->error_;
  }
  // Emitted once the outcome is stored, on failure too; without it, callers waiting in result()
  // would never wake. That is why the unexpected exception is kept and rethrown only afterwards.
  emit load->finished();
  if (misuse) {
    std::rethrow_exception(misuse);
  }
}

// endpoints_ and service_ are built from members initialised before them, so their declaration
// order matters. The checks and the first load start here, and changed() is emitted before a
// caller can connect to it, so a view must read the state once after construction.
McpConnectionPanelState::McpConnectionPanelState(McpConnectionPanelConfig config, TextClipboard& clipboard,
                                                 UrlLauncher launcher, ConfirmRevoke confirmRevoke,
                                                 std::chrono::milliseconds checkLimit, QObject* parent)
    : QObject(parent),
      config_(std::move(config)),
      clipboard_(clipboard),
      launcher_(std::move(launcher)),
      confirmRevoke_(std::move(confirmRevoke)),
      endpoints_{config_.service->serverOrigin()},
      service_(std::make_unique<McpConnectionService>(endpoints_.healthUri(), checkLimit)) {
  startServiceChecks();
  reloadGrants();
}

McpConnectionPanelState::~McpConnectionPanelState() { dispose(); }

void McpConnectionPanelState::dispose() {
  // Lets an owner dispose early and the destructor call it again, with the service closed only
  // once.
  if (disposed_) {
    return;
  }
  disposed_ = true;
  service_->close();
}

// Compares the service by identity: another service object counts as another owner even for the
// same account id.
bool McpConnectionPanelState::isSameGrantOwner(const std::shared_ptr<RemoteLoginService>& service,
                                               const QString& accountId) const {
  return isShown() && config_.service == service && config_.accountId == accountId;
}

void McpConnectionPanelState::startServiceChecks() {
  availability_.reset();
  // The new number makes checks still in flight stale: if check 1 answers after check 2 was
  // started, runCheck sees 2 and drops the answer.
  detached::start(runCheck(Self(this), service_.get(), ++checkGeneration_));
  emit changed();
}

QCoro::Task<void> McpConnectionPanelState::runCheck(Self self, McpConnectionService* service, quint64 generation) {
  auto check = service->check();
  const McpServerAvailability availability = co_await std::move(check);
  if (!self || !self->isShown() || self->checkGeneration_ != generation) {
    co_return;
  }
  self->availability_ = availability;
  emit self->changed();
}

void McpConnectionPanelState::reloadGrants() { showGrants(loadGrants(Self(this), config_.service, config_.accountId)); }

void McpConnectionPanelState::showGrants(QCoro::Task<McpGrantSnapshot> task) {
  auto load = std::make_shared<McpGrantLoad>();
  // Replacing the pointer is what makes an earlier load stale, so it must happen before the new
  // one is awaited.
  grants_ = load;
  emit changed();
  detached::start(showWhenDone(Self(this), std::move(load), std::move(task)));
}

QCoro::Task<void> McpConnectionPanelState::showWhenDone(Self self, std::shared_ptr<McpGrantLoad> load,
                                                        QCoro::Task<McpGrantSnapshot> task) {
  // The result is recorded even when the panel has gone or moved on, because confirmGrantAccount
  // may be waiting for this load.
  co_await McpGrantLoad::run(load, std::move(task));
  // A newer load replaced this one on the list.
  if (self && self->isShown() && self->grants_ == load) {
    emit self->changed();
  }
}

// Reads the account, then the list, then the account again. A sign-in as someone else between the
// two reads turns the whole result into an account change instead of a list of uncertain owner.
QCoro::Task<McpGrantSnapshot> McpConnectionPanelState::loadGrants(Self self,
                                                                  std::shared_ptr<RemoteLoginService> service,
                                                                  QString accountId) {
  try {
    auto first = service->currentAccount();
    const std::optional<RemoteAccount> account = co_await std::move(first);
    if (!account || account->id != accountId) {
      throw McpAccountChangedException();
    }
    // From here on the calls go through a service bound to the account, which fails if the session
    // changes hands.
    const std::shared_ptr<RemoteLoginService> bound = service->forAccount(accountId);
    auto list = bound->listConnections();
    QList<ConnectorConnection> connections = co_await std::move(list);
    auto second = bound->currentAccount();
    const std::optional<RemoteAccount> confirmation = co_await std::move(second);
    if (!confirmation || confirmation->id != account->id || !self || !self->isSameGrantOwner(service, accountId)) {
      throw McpAccountChangedException();
    }
    co_return McpGrantSnapshot{account->id, account->email, std::move(connections)};
  } catch (const RemoteSyncException& e) {
    if (isAccountChangedFailure(e)) {
      throw McpAccountChangedException();
    }
    // Rethrows the original exception, so other remote failures keep their type and message.
    throw;
  }
}

// Keeps the list already loaded when the account still matches, which saves asking the server for
// it again. Used when setConfig brings the same service and account.
QCoro::Task<McpGrantSnapshot> McpConnectionPanelState::confirmGrantAccount(Self self,
                                                                           std::shared_ptr<RemoteLoginService> service,
                                                                           QString accountId,
                                                                           std::shared_ptr<McpGrantLoad> previous) {
  try {
    auto current = service->currentAccount();
    const std::optional<RemoteAccount> account = co_await std::move(current);
    // Waits for the earlier load if it is still running. If that load failed, its exception is
    // rethrown here and becomes this load's outcome, so a retry needs refresh() or appResumed().
    auto earlier = previous->result();
    McpGrantSnapshot snapshot = co_await std::move(earlier);
    if (!account || account->id != accountId) {
      throw McpAccountChangedException();
    }
    if (account->id == snapshot.accountId) {
      const std::shared_ptr<RemoteLoginService> bound = service->forAccount(account->id);
      auto again = bound->currentAccount();
      const std::optional<RemoteAccount> confirmation = co_await std::move(again);
      if (confirmation && confirmation->id == account->id) {
        co_return snapshot;
      }
      throw McpAccountChangedException();
    }
  } catch (const RemoteSyncException& e) {
    if (isAccountChangedFailure(e)) {
      throw McpAccountChangedException();
    }
    throw;
  }
  // Reached only when the earlier snapshot belongs to a different account id.
  auto fresh = loadGrants(self, service, accountId);
  co_return co_await std::move(fresh);
}

QCoro::Task<bool> McpConnectionPanelState::isCurrentGrantAccount(Self self, std::shared_ptr<RemoteLoginService> service,
                                                                 QString accountId) {
  if (!self || !self->isSameGrantOwner(service, accountId)) {
    co_return false;
  }
  std::optional<RemoteAccount> account;
  try {
    const std::shared_ptr<RemoteLoginService> bound = service->forAccount(accountId);
    auto current = bound->currentAccount();
    account = co_await std::move(current);
  } catch (...) {
    // Not being able to confirm the account counts as not current, so callers do nothing rather
    // than act for the wrong one.
    co_return false;
  }
  // The panel is tested again because it may have been destroyed or given another account during
  // the wait.
  co_return self && self->isSameGrantOwner(service, accountId) && account && account->id == accountId;
}

void McpConnectionPanelState::setConfig(McpConnectionPanelConfig config) {
  if (disposed_) {
    return;
  }
  if (config.service == config_.service && config.accountId == config_.accountId) {
    // grants_ is copied into the argument before showGrants replaces it. Reading it later would
    // make the new load wait for itself.
    showGrants(confirmGrantAccount(Self(this), config_.service, config_.accountId, grants_));
    return;
  }
  // Errors and progress marks belong to the old account, so they are cleared before its
  // successor's grants load.
  config_ = std::move(config);
  revokingConnectionId_.reset();
  copyingAddress_.reset();
  actionError_.reset();
  providerFailure_.reset();
  providerError_.reset();
  reloadGrants();
}

void McpConnectionPanelState::appResumed() {
  if (disposed_) {
    return;
  }
  actionError_.reset();
  reloadGrants();
}

void McpConnectionPanelState::refresh() {
  if (disposed_) {
    return;
  }
  startServiceChecks();
  actionError_.reset();
  reloadGrants();
}

QCoro::Task<void> McpConnectionPanelState::revoke(McpGrantSnapshot snapshot, ConnectorConnection grant) {
  const Self self(this);
  // Ignores a click on a list from an earlier account, and a second one while a revocation is
  // being carried out.
  if (disposed_ || snapshot.accountId != config_.accountId || revokingConnectionId_) {
    co_return;
  }
  const std::shared_ptr<RemoteLoginService> service = config_.service;
  const QString accountId = config_.accountId;
  auto question = confirmRevoke_(grant.clientName);
  const bool confirmed = co_await std::move(question);
  if (!confirmed || !self || !self->isShown()) {
    co_return;
  }
  // The question may have stayed open for long, so the account is confirmed again before anything
  // is revoked.
  auto before = isCurrentGrantAccount(self, service, accountId);
  const bool current = co_await std::move(before);
  if (!current) {
    co_return;
  }
  self->revokingConnectionId_ = grant.id;
  self->actionError_.reset();
  emit self->changed();
  // Whatever way this ends, the grant stops showing as being revoked.
  const auto clear = qScopeGuard([self, service, id = grant.id] {
    if (self && self->isShown() && self->config_.service == service && self->revokingConnectionId_ == id) {
      self->revokingConnectionId_.reset();
      emit self->changed();
    }
  });

  // Carries the failure out of the handlers, since C++ does not allow co_await inside a catch
  // block and the account check below has to wait.
  std::optional<QString> failure;
  try {
    const std::shared_ptr<RemoteLoginService> bound = service->forAccount(accountId);
    auto revocation = bound->revokeConnection(grant.id);
    co_await std::move(revocation);
  } catch (const RemoteSyncException& e) {
    failure = e.message();
  } catch (const Failure&) {
    failure = kRevokeFailed;
  }
  auto after = isCurrentGrantAccount(self, service, accountId);
  const bool stillCurrent = co_await std::move(after);
  if (!stillCurrent || !self || !self->isShown()) {
    co_return;
  }
  if (failure) {
    // The list is not reloaded on failure, so the grant stays visible beside the error.
    self->actionError_ = failure;
    emit self->changed();
  } else {
    self->refresh();
  }
}

void McpConnectionPanelState::copyAddress(const QString& address) {
  if (disposed_ || copyingAddress_) {
    return;
  }
  copyingAddress_ = address;
  actionError_.reset();
  emit changed();
  bool copied = true;
  try {
    clipboard_.setText(address);
  } catch (const Failure&) {
    copied = false;
  }
  if (copied) {
    emit notice(kCopied);
  } else {
    actionError_ = kCopyFailed;
  }
  // A listener of notice() may have called setConfig, which clears the mark, so only the mark set
  // by this call is removed.
  if (copyingAddress_ == address) {
    copyingAddress_.reset();
  }
  emit changed();
}

void McpConnectionPanelState::connectProvider(const McpProvider& provider) {
  if (disposed_ || connectingProviderId_) {
    return;
  }
  connectingProviderId_ = provider.id;
  providerFailure_.reset();
  providerError_.reset();
  emit changed();
  bool copied = true;
  try {
    // Copied before the settings open, so the address is ready to paste there. If copying fails,
    // the settings are not opened, and the provider is kept in providerFailure_ along with an
    // explanation.
    clipboard_.setText(endpoints_.address());
  } catch (const Failure&) {
    copied = false;
  }
  if (copied) {
    openProvider(provider);
  } else {
    providerFailure_ = provider;
    providerError_ = QStringLiteral("MCP 주소를 복사하지 못했습니다. 아래 주소를 직접 복사한 뒤 ") + provider.label +
                     QStringLiteral(" 설정을 여세요.");
  }
  connectingProviderId_.reset();
  emit changed();
}

// Also usable on its own, without copying the address first. A launcher that returns false and one
// that throws Failure lead to the same message.
void McpConnectionPanelState::openProvider(const McpProvider& provider) {
  if (disposed_) {
    return;
  }
  providerError_.reset();
  bool opened = false;
  try {
    opened = launcher_(provider.url);
  } catch (const Failure&) {
    opened = false;
  }
  if (opened) {
    providerFailure_.reset();
  } else {
    providerFailure_ = provider;
    providerError_ =
        provider.label + QStringLiteral(" 설정을 열지 못했습니다. 아래 주소를 브라우저에서 직접 열어 주세요.");
  }
  emit changed();
}

namespace mcp_connection {

// Converts to the zone before taking the parts, so the date can shift too. For example, 5 March
// 2024 00:07 UTC in a zone nine hours ahead gives "2024.03.05 09:07".
QString formatTimestamp(const QDateTime& t, const QTimeZone& zone) {
  const QDateTime local = t.toTimeZone(zone);
  const QDate date = local.date();
  const QTime time = local.time();
  // Pads to two digits, so 7 becomes "07"; the year is written without padding.
  const auto two = [](int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
  return QString::number(date.year()) + QLatin1Char('.') + two(date.month()) + QLatin1Char('.') + two(date.day()) +
         QLatin1Char(' ') + two(time.hour()) + QLatin1Char(':') + two(time.minute());
}

}  // namespace mcp_connection

// Its meta-objects live here, not in the core's shared moc unit, so that only
// programs that use the panel link the session service it calls.
#include "moc_mcp_connection_panel_state.cpp"
