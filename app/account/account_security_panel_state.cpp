/*
 * Loads the account's sign-in methods and runs the browser flows and unlinking that change them. A
 * flow passes from startFlow to poll, which a timer repeats while the answer is pending. A
 * completed flow and a successful unlink both end in load, so the list comes from the service and
 * not from a local edit. Load, startFlow and unlink each take a new sequence number, while the
 * polls of a flow keep the number it started with.
 */
#include "app/account/account_security_panel_state.h"

#include <chrono>

#include <QPointer>

#include "app/common/detached.h"
#include "app/access/service/remote_login_service.h"
#include "app/access/service/remote_sync_exception.h"

namespace {

using namespace std::chrono_literals;

// How often a flow in the browser is asked about.
constexpr auto kFlowPollInterval = 2s;

const QString kLink = QStringLiteral("link");

// A poll failure with one of these statuses ends the flow: the service will
// not know it better later.
bool endsTheFlow(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const RemoteSyncException& e) {
    // A 500, or an error without a status, gives false: the flow is kept and retry() can poll it
    // again.
    const std::optional<int> status = e.statusCode();
    return status == 400 || status == 403 || status == 404 || status == 409;
  } catch (...) {
    return false;
  }
}

}  // namespace

namespace account_security_panel {

QString flowFailure(const std::optional<QString>& code) {
  // An absent code equals none of these and gets the general text at the end, as an unknown code
  // does.
  if (code == QStringLiteral("identity_in_use")) {
    return QStringLiteral("다른 Quillon 계정에 연결된 로그인 방법입니다. 기존 계정을 합치거나 옮기지 않았습니다.");
  }
  if (code == QStringLiteral("provider_already_linked")) {
    return QStringLiteral("이미 연결된 제공자입니다. 로그인 방법 목록을 다시 확인해 주세요.");
  }
  if (code == QStringLiteral("identity_mismatch")) {
    return QStringLiteral("현재 Quillon 계정에 연결된 로그인 방법으로 본인 확인을 진행해 주세요.");
  }
  if (code == QStringLiteral("provider_denied")) {
    return QStringLiteral("브라우저에서 인증이 취소되었습니다. 다시 시작할 수 있습니다.");
  }
  if (code == QStringLiteral("recent_authentication_required")) {
    return QStringLiteral("본인 확인 유효기간이 지났습니다. 기존 로그인 방법으로 다시 확인해 주세요.");
  }
  return QStringLiteral("인증을 완료하지 못했습니다. 연결하려는 계정과 기존 로그인 방법을 확인해 주세요.");
}

}  // namespace account_security_panel

AccountSecurityPanelState::AccountSecurityPanelState(std::shared_ptr<RemoteLoginService> service, QString accountId,
                                                     Confirm confirm, AccountClock clock, QObject* parent)
    : QObject(parent),
      service_(std::move(service)),
      accountId_(std::move(accountId)),
      confirm_(std::move(confirm)),
      clock_(std::move(clock)) {
  // The task starts at once, so its first changed signal goes out before anyone can connect; the
  // owner has to read the state itself after connecting.
  detached::start(load());
}

AccountSecurityPanelState::~AccountSecurityPanelState() {
  // A QPointer still points here until the QObject base is destroyed, so the raised number is what
  // stops a coroutine that resumes in between.
  ++sequence_;
  pollTimer_.cancel();
  windowTimer_.cancel();
}

void AccountSecurityPanelState::setInputs(std::shared_ptr<RemoteLoginService> service, QString accountId) {
  if (service == service_ && accountId == accountId_) {
    return;
  }
  service_ = std::move(service);
  accountId_ = std::move(accountId);
  // load() keeps the old details while it waits, which suits a refresh but would show one
  // account's identities under another here.
  details_.reset();
  noticeText_.reset();
  detached::start(load());
}

bool AccountSecurityPanelState::fresh() const {
  // The end is exclusive: a window until 12:00:00 is closed when the clock reads 12:00:00.
  return details_ && details_->recentAuthenticationUntil && *details_->recentAuthenticationUntil > clock_();
}

// fresh() is true only with details, so it must stand before the size is read. Two identities are
// the least, which leaves one to sign in with.
bool AccountSecurityPanelState::canUnlink() const { return idle() && fresh() && details_->identities.size() >= 2; }

QString AccountSecurityPanelState::unlinkTooltip() const {
  if (!details_ || details_->identities.size() < 2) {
    return QStringLiteral("마지막 로그인 방법은 해제할 수 없습니다.");
  }
  return fresh() ? QStringLiteral("연결 해제") : QStringLiteral("본인 확인 후 해제할 수 있습니다.");
}

bool AccountSecurityPanelState::offersReauthentication(const QString& provider) const {
  if (!details_) {
    return false;
  }
  for (const AccountProvider& candidate : details_->providers) {
    if (candidate.id == provider && candidate.loginEnabled) {
      return true;
    }
  }
  return false;
}

QList<AccountProvider> AccountSecurityPanelState::linkableProviders() const {
  QList<AccountProvider> result;
  if (!details_) {
    return result;
  }
  for (const AccountProvider& provider : details_->providers) {
    bool linked = false;
    for (const AccountIdentity& identity : details_->identities) {
      linked = linked || identity.provider == provider.id;
    }
    if (provider.linkEnabled && !linked) {
      result.append(provider);
    }
  }
  return result;
}

void AccountSecurityPanelState::clearFlow() {
  pollTimer_.cancel();
  flow_.reset();
  flowPurpose_.clear();
}

QCoro::Task<void> AccountSecurityPanelState::load() {
  const QPointer<AccountSecurityPanelState> self(this);
  // A reload begun while load 3 waits makes the number 4, and the answer to 3 is then dropped.
  const int sequence = ++sequence_;
  pollTimer_.cancel();
  windowTimer_.cancel();
  loading_ = true;
  // This load takes over from a running flow or unlink, whose own code no longer passes the
  // sequence check and so cannot clear busy_.
  busy_ = false;
  clearFlow();
  errorText_.reset();
  emit changed();
  const std::shared_ptr<RemoteLoginService> service = service_;
  const QString accountId = accountId_;
  try {
    AccountDetails details = co_await service->getAccountDetails();
    if (!self || !current(sequence)) {
      co_return;
    }
    if (details.user.id != accountId) {
      // Caught below, so an answer for another account leaves no details and shows this text.
      throw RemoteSyncException::unreadable(QStringLiteral("계정이 변경되었습니다. 다시 로그인해 주세요."));
    }
    details_ = std::move(details);
    const QDateTime now = clock_();
    if (details_->recentAuthenticationUntil && *details_->recentAuthenticationUntil > now) {
      // Time alone changes fresh(), so a signal is needed when the window ends. With ten minutes
      // left the timer gets 600000 ms.
      const auto left = std::chrono::milliseconds(now.msecsTo(*details_->recentAuthenticationUntil));
      windowTimer_.arm(left, [self, sequence] {
        if (self && self->current(sequence)) {
          emit self->changed();
        }
      });
    }
  } catch (...) {
    if (!self || !current(sequence)) {
      co_return;
    }
    details_.reset();
    errorText_ = detached::textOf(std::current_exception());
  }
  loading_ = false;
  emit changed();
}

QCoro::Task<void> AccountSecurityPanelState::startFlow(QString provider, QString purpose) {
  if (!idle()) {
    co_return;
  }
  const QPointer<AccountSecurityPanelState> self(this);
  const int sequence = ++sequence_;
  busy_ = true;
  errorText_.reset();
  noticeText_.reset();
  emit changed();
  const std::shared_ptr<RemoteLoginService> service = service_;
  try {
    QCoro::Task<AccountAuthorization> starting =
        purpose == kLink ? service->startIdentityLink(provider) : service->startReauthentication(provider);
    AccountAuthorization authorization = co_await std::move(starting);
    if (!self || !current(sequence)) {
      co_return;
    }
    // Set before the browser opens: poll() needs it, and while it is held idle() is false, so no
    // second flow can start.
    flow_ = authorization;
    flowPurpose_ = purpose;
    emit changed();
    const bool opened = co_await service->openAccountAuthorization(authorization);
    if (self && current(sequence) && opened) {
      co_await poll(sequence);
    }
  } catch (...) {
    if (!self || !current(sequence)) {
      co_return;
    }
    busy_ = false;
    clearFlow();
    errorText_ = detached::textOf(std::current_exception());
    emit changed();
  }
}

QCoro::Task<void> AccountSecurityPanelState::poll(int sequence) {
  if (!flow_ || !current(sequence)) {
    co_return;
  }
  const QPointer<AccountSecurityPanelState> self(this);
  const AccountAuthorization flow = *flow_;
  const QString purpose = flowPurpose_;
  const std::shared_ptr<RemoteLoginService> service = service_;
  std::optional<AccountFlow> answer;
  std::exception_ptr failure;
  try {
    answer = co_await service->getAccountFlow(flow.id);
  } catch (...) {
    failure = std::current_exception();
  }
  // Failures pass this check too: an error from an abandoned flow must not show up over the newer
  // state.
  if (!self || !current(sequence)) {
    co_return;
  }
  if (failure) {
    // Polling stops after any failure. With a status such as 404 the flow is dropped; otherwise
    // flow_ stays, and clearing busy_ lets retry() poll it again.
    busy_ = false;
    if (endsTheFlow(failure)) {
      clearFlow();
    }
    errorText_ = detached::textOf(failure);
    emit changed();
    co_return;
  }
  if (answer->purpose != purpose) {
    clearFlow();
    busy_ = false;
    errorText_ = QStringLiteral("요청한 인증과 다른 응답입니다. 다시 시작해 주세요.");
  } else if (answer->status == QStringLiteral("complete")) {
    noticeText_ = purpose == kLink ? QStringLiteral("로그인 방법이 연결되었습니다.")
                                   : QStringLiteral("본인 확인이 완료되었습니다.");
    // load() takes a new number, clears the flow and busy_, and signals, so nothing is left to do
    // here. It leaves noticeText_ alone, which is why the notice can be set first.
    co_await load();
    co_return;
  } else if (answer->status == QStringLiteral("failed")) {
    clearFlow();
    busy_ = false;
    errorText_ = account_security_panel::flowFailure(answer->error);
  } else if (flow.expiresAt > clock_()) {
    // Any other status counts as pending until the flow expires. With an expiry of 12:10:00, a
    // pending answer at 12:09:59 arms one more poll for 12:10:01; if that is pending too, the flow
    // ends below, but a completion is still accepted.
    pollTimer_.arm(kFlowPollInterval, [self, sequence] {
      if (self) {
        detached::start(self->poll(sequence));
      }
    });
  } else {
    clearFlow();
    busy_ = false;
    errorText_ = QStringLiteral("인증 요청이 만료되었습니다. 다시 시작해 주세요.");
  }
  emit changed();
}

QCoro::Task<void> AccountSecurityPanelState::retry() {
  if (busy_) {
    co_return;
  }
  if (!flow_) {
    co_await load();
    co_return;
  }
  busy_ = true;
  emit changed();
  // Passes the present number, not a new one: poll() continues the held flow and returns at once
  // on a number that is not current.
  co_await poll(sequence_);
}

QCoro::Task<void> AccountSecurityPanelState::unlink(AccountIdentity identity) {
  if (!canUnlink()) {
    co_return;
  }
  const QPointer<AccountSecurityPanelState> self(this);
  const int sequence = ++sequence_;
  busy_ = true;
  emit changed();
  const std::shared_ptr<RemoteLoginService> service = service_;
  ConfirmationRequest request{identity.label + QStringLiteral(" 연결 해제"),
                              identity.label + QStringLiteral("로 더 이상 로그인할 수 없습니다."),
                              QStringLiteral("취소"), QStringLiteral("연결 해제"),
                              QStringLiteral("account-confirm-unlink")};
  // busy_ holds through the dialog, so the other actions stay off. No answer counts as a refusal,
  // like false.
  const std::optional<bool> answer = co_await confirm_(std::move(request));
  if (!self || !current(sequence)) {
    co_return;
  }
  if (answer == true) {
    try {
      co_await service->unlinkIdentity(identity.id);
      if (!self || !current(sequence)) {
        co_return;
      }
      noticeText_ = identity.label + QStringLiteral(" 연결을 해제했습니다.");
      co_await load();
      co_return;
    } catch (...) {
      if (!self || !current(sequence)) {
        co_return;
      }
      errorText_ = detached::textOf(std::current_exception());
    }
  }
  busy_ = false;
  emit changed();
}
