/*
 * Runs the billing side of an account: it loads catalog and status, decides which actions may be
 * offered, and carries out subscriptions, plan changes, refunds, card registrations and
 * cancellations. Asynchronous steps remember the sequence_ value they began with and drop their
 * result once load(), cancelSubscription() or the destructor has raised it. Fresh statuses pass
 * through acceptStatus(), which also settles the ledger. The ledger keeps a request id per action,
 * so repeating an action whose outcome is open goes out under the same id. One timer serves both
 * polls, for operations and for registrations.
 */
#include "app/account/billing_panel_state.h"

#include <chrono>

#include <QPointer>
#include <QSet>

#include "app/common/argument_refusal.h"
#include "app/common/detached.h"
#include "app/common/lenient_json.h"
#include "app/access/service/remote_login_service.h"
#include "app/access/service/remote_sync_exception.h"
#include "app/account/billing_panel_text.h"

namespace {

using namespace std::chrono_literals;

// While the service has not settled an operation it is asked again this often.
constexpr auto kOperationPollInterval = 3s;
// A registration the user is still entering in the browser, and one the
// provider is working on (slower: the user has nothing left to do).
constexpr auto kRegistrationPollInterval = 2s;
constexpr auto kProcessingPollInterval = 5s;

const QString kManualReviewText = QStringLiteral(
    "카드 발급 결과를 확정할 수 없어 운영자 확인이 필요합니다. Quillon 결제수단에 연결된 것으로 "
    "처리하지 않았으며 이번 등록 과정에서 결제를 요청하지 않았습니다. 필요하면 이전 건과 별개로 새 "
    "카드 등록을 진행할 수 있습니다.");
const QString kCheckedNotice = QStringLiteral("서버에서 최신 상태를 확인했습니다.");
// Added only to failures that refused() does not recognise, where the request may have been
// carried out and a resend is kept ready.
const QString kUnsettledSuffix = QStringLiteral(
    "\n서버 처리 여부가 불명확할 수 있습니다. 새 요청을 만들지 않고 상태를 확인하거나 동일 요청으로 "
    "다시 확인하세요.");
const QString kBack = QStringLiteral("돌아가기");
const QString kConfirmKey = QStringLiteral("billing-confirm-action");

// The error must not be null, since rethrowing a null exception_ptr is undefined. A failure
// without a status gives an empty optional, which equals no code, so the comparisons in the
// callers are simply false.
std::optional<int> statusOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const RemoteSyncException& e) {
    return e.statusCode();
  } catch (...) {
    return std::nullopt;
  }
}

// A value the client may not send (an id the service gave that fails the
// identifier rule): the call stopped before any request went out.
bool stoppedBeforeSending(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ArgumentRefusal&) {
    return true;
  } catch (...) {
    return false;
  }
}

// The action was not carried out, because the service refused it or because
// it never reached the service, so the next attempt is a new request.
bool refused(const std::exception_ptr& error) {
  // A failure outside this list, such as a 500 or a lost connection, leaves the outcome open.
  // Adding a code here makes sendMutation() drop the request id, so it must be one that proves
  // nothing was carried out.
  const std::optional<int> status = statusOf(error);
  return status == 400 || status == 403 || status == 404 || status == 409 || status == 422 ||
         stoppedBeforeSending(error);
}

// The service will not know this registration better later.
bool givesUpRegistration(const std::exception_ptr& error) {
  // Other failures, a 500 for example, keep the registration so that recheckRegistration() can ask
  // about it again.
  const std::optional<int> status = statusOf(error);
  return status == 400 || status == 403 || status == 404 || status == 409;
}

bool ended(const BillingSubscription& subscription) {
  return subscription.status == u"canceled" || subscription.status == u"expired";
}

// Returns a reference, so the JSON null used when there are no policies is static and outlives the
// call.
const Json& policy(const std::shared_ptr<const Json>& policies, std::string_view name) {
  static const Json none;
  return policies ? lenient::member(*policies, name) : none;
}

// The type is checked first because get_ref throws on a value that is not a string; a missing or
// malformed policy thus counts as no match.
bool isText(const Json& value, std::string_view expected) {
  return value.is_string() && value.get_ref<const std::string&>() == expected;
}

}  // namespace

// A null ledger is replaced by a private one; passing a shared ledger lets a rebuilt panel go on
// with the same request ids. Loading starts here, so the first changed() is emitted before a
// listener can connect, and a view has to read the state once after construction.
BillingPanelState::BillingPanelState(std::shared_ptr<RemoteLoginService> service, QString accountId, Dialogs dialogs,
                                     UrlLauncher launcher, AccountClock clock, std::shared_ptr<BillingLedger> ledger,
                                     QObject* parent)
    : QObject(parent),
      service_(std::move(service)),
      accountId_(std::move(accountId)),
      dialogs_(std::move(dialogs)),
      launcher_(std::move(launcher)),
      clock_(std::move(clock)),
      ledger_(ledger ? std::move(ledger) : std::make_shared<BillingLedger>()) {
  detached::start(load());
}

// A QPointer turns null only in the QObject destructor, which runs after the members here are
// gone. Raising the number first makes a coroutine resumed in between stop at its sequence check.
BillingPanelState::~BillingPanelState() {
  ++sequence_;
  timer_.cancel();
}

// Setting the same service and account again does nothing, so a running action is not disturbed.
// On a real change, load() raises sequence_ before it first suspends, which silences whatever was
// still running for the account before.
void BillingPanelState::setInputs(std::shared_ptr<RemoteLoginService> service, QString accountId) {
  if (service == service_ && accountId == accountId_) {
    return;
  }
  service_ = std::move(service);
  accountId_ = std::move(accountId);
  catalog_.reset();
  status_.reset();
  operation_.reset();
  noticeText_.reset();
  selectedMethodId_.reset();
  // Request ids, a waiting resend and ended registrations belong to the account before and must
  // not be applied to the new one. The old ledger object is replaced, not emptied, because others
  // may share it.
  ledger_ = std::make_shared<BillingLedger>();
  manualReviewId_.reset();
  // Nothing of the account before is kept on screen.
  errorText_.reset();
  detached::start(load());
}

// Only looks the id up; unlike takeRequestId() it leaves the ledger unchanged when the action has
// none.
std::optional<QString> BillingPanelState::requestIdOf(const QString& actionKey) const {
  const auto found = ledger_->requestIds.constFind(actionKey);
  if (found == ledger_->requestIds.constEnd()) {
    return std::nullopt;
  }
  return *found;
}

// Returns the id already stored for the action, or makes and stores one. With the key
// "subscribe:p1:m2", a second attempt after a lost answer gets the first id again; only after the
// key is removed does the next attempt count as a new request.
QString BillingPanelState::takeRequestId(const QString& actionKey) {
  auto found = ledger_->requestIds.find(actionKey);
  if (found == ledger_->requestIds.end()) {
    found = ledger_->requestIds.insert(actionKey, billing_panel::requestId());
  }
  return *found;
}

// ---- Gates

bool BillingPanelState::modeMismatch() const { return catalog_ && status_ && catalog_->mode != status_->mode; }

// The weaker of the two gates. It leaves out unresolved operations and a waiting resend, so the
// user can still stop the renewal while the outcome of a charge is open.
bool BillingPanelState::cancelBlocked() const { return loading_ || busy_ || registration_ || modeMismatch(); }

bool BillingPanelState::unresolved() const { return operation_ && billing_panel::unresolved(operation_->status); }

// Gate for the actions other than cancelling: while an earlier request may still take effect, no
// new one is started beside it.
bool BillingPanelState::blocked() const { return cancelBlocked() || unresolved() || ledger_->pendingRetry; }

// Catalog and status must both be loaded, agree on the mode and both allow sales. Callers rely on
// this: after a true result they read status_ and catalog_ without checking them again.
bool BillingPanelState::salesOpen() const {
  return catalog_ && status_ && !modeMismatch() && catalog_->salesEnabled && status_->salesEnabled;
}

bool BillingPanelState::newSubscriptionPossible() const {
  return status_ && (!status_->subscription || ended(*status_->subscription));
}

// Anything the user may still need to see or finish counts, including a resend that only the
// ledger knows of, so closed sales do not hide it.
bool BillingPanelState::hasHistory() const {
  const bool reported =
      status_ && (status_->subscription || !status_->paymentMethods.isEmpty() || !status_->payments.isEmpty() ||
                  !status_->inflightOperations.isEmpty() || status_->paymentMethodRegistration);
  return reported || operation_ || registration_ || ledger_->pendingRetry;
}

// With sales closed and no history, an error or a mode mismatch still keeps the panel visible.
// During the first load nothing is known yet and reloadingShown_ is false, so it stays hidden
// until the answers arrive.
bool BillingPanelState::hidden() const {
  return !salesOpen() && !hasHistory() && !errorText_ && !modeMismatch() && !(loading_ && reloadingShown_);
}

QList<BillingPaymentMethod> BillingPanelState::activeMethods() const {
  QList<BillingPaymentMethod> result;
  if (!status_) {
    return result;
  }
  for (const BillingPaymentMethod& method : status_->paymentMethods) {
    if (method.status == u"active") {
      result.append(method);
    }
  }
  return result;
}

// Needs a running subscription that is not already set to end, and a cancel policy whose mode is
// exactly "period_end", because the confirmation text promises that the paid period is kept.
bool BillingPanelState::offersCancel() const {
  if (!status_ || !status_->subscription) {
    return false;
  }
  const BillingSubscription& subscription = *status_->subscription;
  return !subscription.cancelAtPeriodEnd &&
         isText(lenient::member(policy(subscription.policies, "cancel"), "mode"), "period_end") &&
         status_->mode != u"disabled" && !ended(subscription);
}

bool BillingPanelState::offersDefault(const BillingPaymentMethod& method) const {
  return offersDelete(method) && !method.isDefault;
}

bool BillingPanelState::offersDelete(const BillingPaymentMethod& method) const {
  return status_ && status_->mode != u"disabled" && method.status == u"active";
}

bool BillingPanelState::offersSubscribe() const { return salesOpen() && newSubscriptionPossible(); }

// The catalog's policies are required because subscribe() quotes them in its confirmation; it
// checks the same three values again before it goes on.
bool BillingPanelState::canSubscribe() const {
  return !blocked() && selectedMethodId_ && catalog_ && catalog_->policies;
}

bool BillingPanelState::offersPlanChange() const {
  if (!salesOpen() || !status_->subscription) {
    return false;
  }
  const BillingSubscription& subscription = *status_->subscription;
  // Status and catalog must both permit the change, and the policy must be "next_cycle", as
  // changePlan() tells the user that the change starts at the next payment date without a prorated
  // charge.
  return (subscription.status == u"active" || subscription.status == u"past_due") && status_->canChangePlan &&
         catalog_->canChangePlan &&
         isText(lenient::member(policy(catalog_->policies, "planChange"), "mode"), "next_cycle") &&
         !subscription.cancelAtPeriodEnd;
}

bool BillingPanelState::canChangePlanTo(const BillingPlan& plan) const {
  if (blocked() || !status_ || !status_->subscription) {
    return false;
  }
  const BillingSubscription& subscription = *status_->subscription;
  // A change that is already scheduled is not offered twice: on plan A with B pending, A and B are
  // refused and C is accepted.
  const bool pending = subscription.pendingPlan && subscription.pendingPlan->id == plan.id;
  return plan.id != subscription.plan.id && !pending;
}

// Compares amounts as well as status: a payment of 10000 with 3000 refunded and status
// "partially_refunded" is still offered, while one with 10000 refunded is not.
bool BillingPanelState::offersRefund(const BillingPayment& payment) const {
  return status_ && status_->canRefund && payment.refundedAmount < payment.amount &&
         (payment.status == u"paid" || payment.status == u"partially_refunded");
}

// Keeps the catalog's order and appends what only the status names: [a, b] and [b, c, c] give [a,
// b, c]. Repeats inside the catalog's own list are left as they are.
QStringList BillingPanelState::configurationRequired() const {
  QStringList items;
  if (catalog_) {
    items = catalog_->configurationRequired;
  }
  if (status_) {
    // The service's lists can be long: what was seen is looked up in a set,
    // not in the list that is being built.
    QSet<QString> seen(items.cbegin(), items.cend());
    for (const QString& item : status_->configurationRequired) {
      if (!seen.contains(item)) {
        seen.insert(item);
        items.append(item);
      }
    }
  }
  return items;
}

// The id is not checked against the active methods here; the next acceptStatus() replaces it if it
// is not among them.
void BillingPanelState::selectMethod(const QString& methodId) {
  if (blocked() || selectedMethodId_ == methodId) {
    return;
  }
  selectedMethodId_ = methodId;
  emit changed();
}

// ---- Loading and accepting a status

QCoro::Task<void> BillingPanelState::load() {
  const QPointer<BillingPanelState> self(this);
  // Raising the number makes earlier loads, polls and open dialogs drop their results when they
  // resume.
  const int sequence = ++sequence_;
  timer_.cancel();
  // A panel on screen (with the error of the load before, say) stays there
  // while it reloads: hidden, it would take the keyboard on its refresh
  // button and the page's place with it. What the load brings decides after.
  reloadingShown_ = !hidden();
  loading_ = true;
  // An action overtaken by this load returns early at its sequence check and never clears busy_
  // itself, so it is cleared here.
  busy_ = false;
  registration_.reset();
  errorText_.reset();
  emit changed();
  // The local copy keeps the service alive and the same across the suspensions, even if
  // setInputs() replaces service_ meanwhile.
  const std::shared_ptr<RemoteLoginService> service = service_;
  try {
    // Both requests run from the moment they are made.
    QCoro::Task<BillingCatalog> catalogRequest = service->getBillingCatalog();
    QCoro::Task<BillingStatus> statusRequest = service->getBillingStatus();
    // Both requests are awaited even when the first has failed, and only then is the outcome
    // judged. If both fail, the catalog's error is the one shown.
    std::exception_ptr failure;
    std::optional<BillingCatalog> catalog;
    std::optional<BillingStatus> status;
    try {
      catalog = co_await std::move(catalogRequest);
    } catch (...) {
      failure = std::current_exception();
    }
    try {
      status = co_await std::move(statusRequest);
    } catch (...) {
      failure = failure ? failure : std::current_exception();
    }
    // self is tested before current(), which would otherwise be called on a deleted object.
    if (!self || !current(sequence)) {
      co_return;
    }
    if (failure) {
      std::rethrow_exception(failure);
    }
    // Reached only when both answers arrived, so a failed reload leaves the earlier catalog and
    // status in place and adds the error text.
    catalog_ = std::move(catalog);
    acceptStatus(std::move(*status));
    scheduleOperationPoll(sequence);
    const std::optional<PaymentMethodRegistration>& registration = status_->paymentMethodRegistration;
    // Takes up a registration begun earlier, for instance before the panel was rebuilt. Those in
    // settledRegistrations have ended on this side, and the service may list them as pending for a
    // while yet.
    if (registration && (registration->status == u"pending" || registration->status == u"processing") &&
        !ledger_->settledRegistrations.contains(registration->id)) {
      // The shared timer may just have been armed for the operation poll; the registration poll
      // takes it over.
      timer_.cancel();
      // Its expiry comes from the registration's own answers.
      registration_ = PolledRegistration{registration->id, std::nullopt};
      busy_ = true;
      detached::start(pollRegistration(sequence));
    }
  } catch (...) {
    if (!self || !current(sequence)) {
      co_return;
    }
    errorText_ = detached::textOf(std::current_exception());
  }
  if (!self || !current(sequence)) {
    co_return;
  }
  loading_ = false;
  emit changed();
}

// Replaces the status and brings what depends on it into line: the manual review mark, the
// operation line, the ledger and the selected method. It does not emit changed(); the callers do
// that once their own fields are set.
void BillingPanelState::acceptStatus(BillingStatus status, bool acceptOperation) {
  status_ = std::move(status);
  const std::optional<PaymentMethodRegistration>& registration = status_->paymentMethodRegistration;
  if (registration && registration->status == u"manual_review") {
    manualReviewId_ = registration->id;
    errorText_ = kManualReviewText;
  } else {
    manualReviewId_.reset();
  }
  // While a resend waits, an operation in the status is not adopted, as it need not belong to that
  // request. A status without an operation leaves the present one standing.
  if (acceptOperation && status_->operation && !ledger_->pendingRetry) {
    operation_ = status_->operation;
    if (!billing_panel::unresolved(operation_->status)) {
      // The operation has settled, so its action gives up the request id and doing the same thing
      // again becomes a new request. take() also removes the link between operation and action.
      const std::optional<QString> key = ledger_->actionByOperation.contains(operation_->id)
                                             ? std::optional(ledger_->actionByOperation.take(operation_->id))
                                             : std::nullopt;
      if (key) {
        ledger_->requestIds.remove(*key);
      }
    }
  }
  // The user's choice stands while that method is active. Otherwise the default is chosen, or
  // failing that the first active one: with m1 deleted and m2 and m3 active, m3 is selected if it
  // is the default, else m2. With no active method the selection is empty.
  const QList<BillingPaymentMethod> active = activeMethods();
  for (const BillingPaymentMethod& method : active) {
    if (method.id == selectedMethodId_) {
      return;
    }
  }
  selectedMethodId_.reset();
  for (const BillingPaymentMethod& method : active) {
    if (method.isDefault) {
      selectedMethodId_ = method.id;
    }
  }
  if (!selectedMethodId_ && !active.isEmpty()) {
    selectedMethodId_ = active.first().id;
  }
}

// ---- Mutations

QCoro::Task<void> BillingPanelState::subscribe(BillingPlan plan) {
  if (!selectedMethodId_ || !catalog_ || !catalog_->policies) {
    co_return;
  }
  const QString methodId = *selectedMethodId_;
  const QString title = plan.name + QStringLiteral(" 정기결제 신청");
  const QString body = billing_panel::money(plan.amount) + QStringLiteral("원(KRW)이 지금 결제되며 이후 ") +
                       (plan.interval == u"month" ? QStringLiteral("매월") : QStringLiteral("매년")) +
                       QStringLiteral(" 같은 요금제의 정기결제가 진행됩니다.\n") +
                       billing_panel::policyText(catalog_->policies.get()) +
                       QStringLiteral("\n서버가 결제 승인을 확인한 뒤 클라우드 구독이 적용됩니다.");
  const std::shared_ptr<RemoteLoginService> service = service_;
  // Two layers: the outer function binds the request id once, and the step it returns can be
  // called again later, sending identical arguments under that same id. The values are captured by
  // copy because the step may outlive this coroutine in the ledger.
  MakeStep makeStep = [service, plan, methodId](const QString& requestId) -> SendStep {
    return [service, plan, methodId, requestId] {
      return service->createSubscription(plan.id, plan.version, methodId, requestId);
    };
  };
  const QString key = QStringLiteral("subscribe:") + plan.id + u':' + methodId;
  co_await confirmMutation(key, title, body, std::move(makeStep));
}

QCoro::Task<void> BillingPanelState::changePlan(BillingPlan plan) {
  if (!status_ || !status_->subscription) {
    co_return;
  }
  const QString subscriptionId = status_->subscription->id;
  const QString body = plan.name + u' ' + billing_panel::money(plan.amount) + QStringLiteral("원 / ") +
                       billing_panel::intervalWord(plan.interval) +
                       QStringLiteral("로 다음 결제일부터 변경합니다. 현재 이용기간에는 비례 청구하지 않습니다.");
  const std::shared_ptr<RemoteLoginService> service = service_;
  MakeStep makeStep = [service, plan, subscriptionId](const QString& requestId) -> SendStep {
    return [service, plan, subscriptionId, requestId] {
      return service->changeSubscriptionPlan(subscriptionId, plan.id, plan.version, requestId);
    };
  };
  const QString key = QStringLiteral("plan:") + subscriptionId + u':' + plan.id;
  co_await confirmMutation(key, QStringLiteral("다음 결제일부터 요금제 변경"), body, std::move(makeStep));
}

QCoro::Task<void> BillingPanelState::deleteMethod(BillingPaymentMethod method) {
  const std::shared_ptr<RemoteLoginService> service = service_;
  // This service call takes no request id, so the parameter is unused; confirmMutation() still
  // records one under the action key.
  MakeStep makeStep = [service, id = method.id](const QString&) -> SendStep {
    return [service, id] { return service->deletePaymentMethod(id); };
  };
  co_await confirmMutation(QStringLiteral("delete:") + method.id, QStringLiteral("결제수단 삭제"),
                           QStringLiteral("진행 중인 결제 또는 구독에 필요한 결제수단은 삭제할 수 없습니다. 먼저 다른 "
                                          "결제수단을 등록·선택해야 합니다."),
                           std::move(makeStep));
}

QCoro::Task<void> BillingPanelState::makeDefault(BillingPaymentMethod method) {
  const std::shared_ptr<RemoteLoginService> service = service_;
  MakeStep makeStep = [service, id = method.id](const QString&) -> SendStep {
    return [service, id] { return service->setDefaultPaymentMethod(id); };
  };
  co_await confirmMutation(QStringLiteral("default:") + method.id, QStringLiteral("기본 결제수단 변경"),
                           QStringLiteral("향후 정기결제에 사용할 기본 결제수단을 변경합니다."), std::move(makeStep));
}

// Common path of the confirmed actions: close the gate, ask the user, then send. The arguments are
// taken by value because the coroutine outlives the caller's expression while the dialog is open.
QCoro::Task<void> BillingPanelState::confirmMutation(QString actionKey, QString title, QString body,
                                                     MakeStep makeStep) {
  if (blocked()) {
    co_return;
  }
  const QPointer<BillingPanelState> self(this);
  // The number is read, not raised: blocked() has already ruled out a load, a registration and an
  // unsettled operation.
  const int sequence = sequence_;
  busy_ = true;
  errorText_.reset();
  noticeText_.reset();
  operation_.reset();
  emit changed();
  ConfirmationRequest request{std::move(title), std::move(body), kBack, QStringLiteral("확인 후 진행"), kConfirmKey};
  const std::optional<bool> answer = co_await dialogs_.confirm(std::move(request));
  if (!self || !current(sequence)) {
    co_return;
  }
  // An empty answer counts as a no. The id is taken only after a yes, so a declined dialog leaves
  // nothing in the ledger.
  if (answer == true) {
    SendStep step = makeStep(takeRequestId(actionKey));
    co_await sendMutation(actionKey, std::move(step), sequence);
    if (!self || !current(sequence)) {
      co_return;
    }
  }
  busy_ = false;
  emit changed();
}

// Sends one step and files its outcome; callers set busy_ before and clear it after. There are
// three endings: refused, which frees the request id; unclear, which keeps the step for a resend;
// and answered, which goes through acceptStatus().
QCoro::Task<void> BillingPanelState::sendMutation(QString actionKey, SendStep step, int sequence) {
  const QPointer<BillingPanelState> self(this);
  std::optional<BillingStatus> answer;
  std::exception_ptr failure;
  try {
    QCoro::Task<BillingStatus> sending = step();
    answer = co_await std::move(sending);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || !current(sequence)) {
    co_return;
  }
  if (failure) {
    operation_.reset();
    if (refused(failure)) {
      errorText_ = detached::textOf(failure);
      ledger_->pendingRetry.reset();
      ledger_->requestIds.remove(actionKey);
    } else {
      errorText_ = detached::textOf(failure) + kUnsettledSuffix;
      // The stored step already contains its request id, so resending it repeats the request
      // instead of making another. Until it is resolved, blocked() stays true.
      ledger_->pendingRetry = BillingLedger::PendingRetry{actionKey, std::move(step)};
    }
    emit changed();
    co_return;
  }
  // Must come before acceptStatus(), which ignores the operation in the answer while a resend is
  // waiting.
  ledger_->pendingRetry.reset();
  // Copied first, because the answer is moved away on the next line.
  const std::optional<BillingOperation> carried = answer->operation;
  acceptStatus(std::move(*answer));
  // The action is still open, so its id stays, and the link lets a later poll release it when this
  // operation settles.
  if (unresolved() && carried) {
    ledger_->actionByOperation.insert(carried->id, actionKey);
  }
  if (!unresolved()) {
    ledger_->requestIds.remove(actionKey);
  }
  noticeText_.reset();
  if (!carried) {
    noticeText_ = kCheckedNotice;
  }
  // A settled charge or refund keeps its line; other actions only need the
  // fact that the service has the newest state.
  const bool keepsLine =
      actionKey.startsWith(QStringLiteral("subscribe:")) || actionKey.startsWith(QStringLiteral("refund:"));
  // For example, a settled "default:" action drops its operation line and shows only the notice,
  // whereas "subscribe:" and "refund:" keep the line.
  if (!keepsLine && !unresolved()) {
    operation_.reset();
    noticeText_ = kCheckedNotice;
  }
  scheduleOperationPoll(sequence);
  emit changed();
}

// blocked() cannot be the gate here, since the waiting resend itself makes it true.
QCoro::Task<void> BillingPanelState::retrySameMutation() {
  if (busy_ || !ledger_->pendingRetry) {
    co_return;
  }
  const QPointer<BillingPanelState> self(this);
  const int sequence = sequence_;
  busy_ = true;
  errorText_.reset();
  emit changed();
  // The ledger's entry stays in place while the resend runs; sendMutation() then clears it or, if
  // the outcome is unclear again, stores it anew with the same id.
  const BillingLedger::PendingRetry retry = *ledger_->pendingRetry;
  co_await sendMutation(retry.actionKey, retry.step, sequence);
  if (!self || !current(sequence)) {
    co_return;
  }
  busy_ = false;
  emit changed();
}

QCoro::Task<void> BillingPanelState::cancelSubscription() {
  if (cancelBlocked() || !status_ || !status_->subscription) {
    co_return;
  }
  const QPointer<BillingPanelState> self(this);
  const QString subscriptionId = status_->subscription->id;
  // Counted before the dialog opens, since these payments may still be approved after the renewal
  // has been stopped.
  const qsizetype inflight = status_->inflightOperations.size();
  // Its own step: whatever poll or load is still running falls silent.
  const int sequence = ++sequence_;
  timer_.cancel();
  busy_ = true;
  errorText_.reset();
  noticeText_.reset();
  emit changed();
  QString text = QStringLiteral(
      "기간 종료 후 자동 갱신을 중단합니다. 이미 결제한 이용기간은 유지되며 결제 환불과는 "
      "별개입니다. 이미 전송된 결제의 확인은 계속되지만 해지가 확인된 뒤에는 새 갱신 결제를 요청하지 "
      "않습니다.");
  if (inflight > 0) {
    text += QStringLiteral("\n현재 전송된 결제 ") + QString::number(inflight) +
            QStringLiteral("건은 갱신 중단과 별개로 승인 결과가 확정될 수 있습니다.");
  }
  ConfirmationRequest request{QStringLiteral("다음 정기결제 중단"), text, kBack, QStringLiteral("갱신 중단 요청"),
                              kConfirmKey};
  const std::optional<bool> answer = co_await dialogs_.confirm(std::move(request));
  if (!self || !current(sequence)) {
    co_return;
  }
  if (answer == true) {
    const QString key = QStringLiteral("cancel:") + subscriptionId;
    // An unconfirmed earlier attempt left its id under this key, so asking again repeats the same
    // cancellation request.
    const QString requestId = takeRequestId(key);
    const std::shared_ptr<RemoteLoginService> service = service_;
    try {
      BillingStatus status = co_await service->cancelSubscription(subscriptionId, requestId);
      if (!self || !current(sequence)) {
        co_return;
      }
      // The operation in this answer is not adopted, so a charge still being settled keeps its
      // line and its ledger entry.
      acceptStatus(std::move(status), false);
      const std::optional<BillingSubscription>& subscription = status_->subscription;
      // A successful call is not proof enough: the returned status must show the same subscription
      // with its end set. Otherwise the id is kept and the user is asked to check again.
      if (subscription && subscription->id == subscriptionId && subscription->cancelAtPeriodEnd) {
        ledger_->requestIds.remove(key);
        noticeText_ = subscription->status == u"canceled" ? QStringLiteral("구독 종료와 갱신 중단을 확인했습니다.")
                                                          : QStringLiteral("기간 종료 후 갱신 중단이 예약되었습니다.");
      } else {
        noticeText_ = QStringLiteral("갱신 중단이 아직 확인되지 않았습니다. 구독 상태를 다시 확인해 주세요.");
      }
    } catch (...) {
      if (!self || !current(sequence)) {
        co_return;
      }
      errorText_ = detached::textOf(std::current_exception()) +
                   QStringLiteral(
                       "\n갱신 중단이 확인되기 전에는 해지 완료로 처리하지 않습니다. 다시 요청하면 같은 "
                       "해지 요청 ID로 확인합니다.");
    }
  }
  busy_ = false;
  // The operation poll was stopped above, so it is resumed here, also when the user declined.
  scheduleOperationPoll(sequence);
  emit changed();
}

QCoro::Task<void> BillingPanelState::refund(BillingPayment payment) {
  if (blocked() || !status_ || !status_->canRefund) {
    co_return;
  }
  const QPointer<BillingPanelState> self(this);
  const int sequence = sequence_;
  // The most that can still be given back: 10000 paid with 3000 refunded leaves 7000.
  const qint64 refundable = payment.amount - payment.refundedAmount;
  // Only a JSON true allows partial refunds; a missing or different value means the whole
  // remaining amount or nothing.
  const bool partial = lenient::member(policy(status_->policies, "refund"), "partial") == true;
  busy_ = true;
  errorText_.reset();
  noticeText_.reset();
  operation_.reset();
  emit changed();
  RefundRequest request{payment.id, refundable, partial};
  const std::optional<RefundAnswer> answer = co_await dialogs_.askRefund(std::move(request));
  if (!self || !current(sequence)) {
    co_return;
  }
  // The dialog answers only a whole amount it allows and a reason; a view
  // that did not is not trusted with a refund.
  const bool valid = answer && answer->amount >= 1 && answer->amount <= refundable &&
                     (partial || answer->amount == refundable) && !answer->reason.isEmpty();
  // With 7000 refundable, 7000 passes, 0 and 7001 fail, and 2000 passes only if partial refunds
  // are allowed. An empty reason fails too.
  if (valid) {
    // Amount and reason are part of the key, so a different amount or reason is a separate request
    // with its own id, while repeating the same refund after an unclear answer reuses the first.
    const QString key =
        QStringLiteral("refund:") + payment.id + u':' + QString::number(answer->amount) + u':' + answer->reason;
    const QString requestId = takeRequestId(key);
    const std::shared_ptr<RemoteLoginService> service = service_;
    SendStep step = [service, id = payment.id, amount = answer->amount, reason = answer->reason, requestId] {
      return service->refundPayment(id, amount, reason, requestId);
    };
    co_await sendMutation(key, std::move(step), sequence);
    if (!self || !current(sequence)) {
      co_return;
    }
  }
  busy_ = false;
  emit changed();
}

void BillingPanelState::openReceipt(const BillingPayment& payment) {
  if (!payment.receiptUrl) {
    return;
  }
  // A launcher that throws and one that returns false end in the same message.
  bool opened = false;
  try {
    opened = launcher_(*payment.receiptUrl);
  } catch (...) {
    opened = false;
  }
  if (!opened) {
    errorText_ = QStringLiteral("영수증 페이지를 열지 못했습니다. 다시 시도해 주세요.");
    emit changed();
  }
}

// ---- Operation poll

void BillingPanelState::scheduleOperationPoll(int sequence) {
  // Cancelling first keeps at most one poll waiting, and stops the old one when the operation no
  // longer needs it.
  timer_.cancel();
  if (!operation_ || (operation_->status != u"pending" && operation_->status != u"unknown")) {
    return;
  }
  const QPointer<BillingPanelState> self(this);
  // The callback may fire after the panel is gone, hence the QPointer; pollOperation() checks the
  // sequence itself.
  timer_.arm(kOperationPollInterval, [self, sequence] {
    if (self) {
      detached::start(self->pollOperation(sequence));
    }
  });
}

QCoro::Task<void> BillingPanelState::pollOperation(int sequence) {
  if (!current(sequence)) {
    co_return;
  }
  const QPointer<BillingPanelState> self(this);
  const std::shared_ptr<RemoteLoginService> service = service_;
  try {
    BillingStatus status = co_await service->getBillingStatus();
    if (!self || !current(sequence)) {
      co_return;
    }
    acceptStatus(std::move(status));
    scheduleOperationPoll(sequence);
  } catch (...) {
    if (!self || !current(sequence)) {
      co_return;
    }
    // A failure does not arm the timer again, so polling pauses with the error on screen until a
    // later step, such as load(), schedules it.
    errorText_ = detached::textOf(std::current_exception());
  }
  emit changed();
}

// ---- Payment method registration

QCoro::Task<void> BillingPanelState::registerMethod() {
  if (blocked() || !status_ || !catalog_ || !status_->salesEnabled || !catalog_->salesEnabled) {
    co_return;
  }
  const QPointer<BillingPanelState> self(this);
  const int sequence = sequence_;
  busy_ = true;
  errorText_.reset();
  noticeText_.reset();
  emit changed();
  if (manualReviewId_) {
    ConfirmationRequest request{
        QStringLiteral("새 카드 등록"),
        QStringLiteral("이전 카드 발급 결과는 확정되지 않았고 Quillon 결제수단에 연결되지 "
                       "않았습니다. 새 카드를 등록해도 이전 발급 결과가 정리되는 것은 아닙니다. 카드 "
                       "등록 자체로 구독 결제를 요청하지 않습니다."),
        kBack, QStringLiteral("별도로 새 카드 등록"), kConfirmKey};
    const std::optional<bool> answer = co_await dialogs_.confirm(std::move(request));
    if (!self || !current(sequence)) {
      co_return;
    }
    if (answer != true) {
      busy_ = false;
      // The text was cleared when the action began; declining puts the manual review notice back.
      errorText_ = kManualReviewText;
      emit changed();
      co_return;
    }
  }
  const std::shared_ptr<RemoteLoginService> service = service_;
  // The registration whose page is being opened.
  std::optional<QString> opening;
  try {
    AccountAuthorization authorization = co_await service->startPaymentMethodRegistration();
    if (!self || !current(sequence)) {
      co_return;
    }
    // From here registration_ keeps the other actions blocked. The expiry is remembered in case
    // the poll answers carry none.
    registration_ = PolledRegistration{authorization.id, authorization.expiresAt};
    manualReviewId_.reset();
    emit changed();
    // Set only while the page is being opened, so a failure of the start call, which has no
    // registration to end, adds nothing to the ledger.
    opening = authorization.id;
    const bool opened = co_await service->openAccountAuthorization(authorization);
    opening.reset();
    if (self && current(sequence) && opened) {
      co_await pollRegistration(sequence);
    }
  } catch (...) {
    if (!self || !current(sequence)) {
      co_return;
    }
    // A registration whose page never opened has ended here: the service
    // lists it as pending until it expires, and no load takes it up again.
    if (opening) {
      ledger_->settledRegistrations.insert(*opening);
    }
    registration_.reset();
    busy_ = false;
    errorText_ = detached::textOf(std::current_exception());
    emit changed();
  }
}

QCoro::Task<void> BillingPanelState::recheckRegistration() {
  // Applies when a failed poll cleared busy_ but kept the registration; while polling goes on,
  // busy_ is set and a second chain cannot start.
  if (busy_ || !registration_) {
    co_return;
  }
  busy_ = true;
  emit changed();
  co_await pollRegistration(sequence_);
}

// Closes a registration for good on this side: its id goes into the ledger first, so a later load
// does not take it up again while the service still lists it.
void BillingPanelState::endRegistration(const QString& id, QString error) {
  ledger_->settledRegistrations.insert(id);
  registration_.reset();
  busy_ = false;
  errorText_ = std::move(error);
  emit changed();
}

QCoro::Task<void> BillingPanelState::pollRegistration(int sequence) {
  if (!registration_ || !current(sequence)) {
    co_return;
  }
  const QPointer<BillingPanelState> self(this);
  // A copy, because registration_ can be reset or replaced while the request is under way.
  const PolledRegistration polled = *registration_;
  const std::shared_ptr<RemoteLoginService> service = service_;
  try {
    PaymentMethodRegistration answer = co_await service->getPaymentMethodRegistration(polled.id);
    if (!self || !current(sequence)) {
      co_return;
    }
    if (answer.id != polled.id) {
      throw RemoteSyncException::unreadable(QStringLiteral("요청한 결제수단 등록과 다른 응답입니다."));
    }
    if (answer.status == u"complete" && answer.paymentMethodId) {
      // Recorded before load(), whose status might still list the registration as processing and
      // would start polling it again. load() does not clear the notice, so the success message
      // stays.
      ledger_->settledRegistrations.insert(answer.id);
      noticeText_ = QStringLiteral("결제수단 등록이 완료되었습니다.");
      co_await load();
      co_return;
    }
    if (answer.status == u"failed" || answer.status == u"expired") {
      endRegistration(answer.id, QStringLiteral("결제수단을 등록하지 못했습니다. 등록 화면에서 다시 진행해 주세요."));
      co_return;
    }
    if (answer.status == u"manual_review") {
      manualReviewId_ = answer.id;
      endRegistration(answer.id, kManualReviewText);
      co_return;
    }
    // The newest expiry wins, else the last known one is used. A registration taken up by load()
    // starts without any, so its first answer has to supply it.
    const std::optional<QDateTime> expiresAt = answer.expiresAt ? answer.expiresAt : polled.expiresAt;
    if (!expiresAt) {
      throw RemoteSyncException::unreadable(
          QStringLiteral("서버의 결제수단 등록 만료 시간을 확인할 수 없습니다. 다시 확인해 주세요."));
    }
    registration_->expiresAt = expiresAt;
    // Expiry ends only a pending registration, and the exact moment counts as expired: with an
    // expiry of 12:00:00, a check at 12:00:00 ends it.
    if (answer.status == u"pending" && *expiresAt <= clock_()) {
      endRegistration(answer.id, QStringLiteral("결제수단 등록 요청이 만료되었습니다. 다시 시작해 주세요."));
      co_return;
    }
    // The provider may take past the page's expiry to issue a card it has
    // already been given, so a processing registration is asked on.
    const auto interval = answer.status == u"processing" ? kProcessingPollInterval : kRegistrationPollInterval;
    timer_.arm(interval, [self, sequence] {
      if (self) {
        detached::start(self->pollRegistration(sequence));
      }
    });
  } catch (...) {
    if (!self || !current(sequence)) {
      co_return;
    }
    // After a final refusal the registration is dropped and the other actions open again.
    // Otherwise it stays and keeps them blocked, but with busy_ cleared the user can recheck it.
    if (givesUpRegistration(std::current_exception())) {
      registration_.reset();
    }
    busy_ = false;
    errorText_ = detached::textOf(std::current_exception());
    emit changed();
  }
}
