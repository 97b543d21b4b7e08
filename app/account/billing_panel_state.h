#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include "app/access/service/account_billing_models.h"
#include "app/account/account_clock.h"
#include "app/account/billing_ledger.h"
#include "app/account/confirmation.h"
#include "app/account/one_shot_timer.h"
#include "app/common/url_launcher.h"

class RemoteLoginService;

// What the refund dialog is opened with, and what it answers.
struct RefundRequest {
  QString paymentId;
  qint64 refundable = 0;
  // Otherwise the amount stays at the whole refundable sum.
  bool partialAllowed = false;
};
struct RefundAnswer {
  qint64 amount = 0;
  QString reason;  // trimmed, non-empty
};
// None when the user went back.
using AskRefund = std::function<QCoro::Task<std::optional<RefundAnswer>>(RefundRequest)>;

// The account's cloud subscription, payment methods and payments as the
// service reports them, and the actions that change them. Every action that
// can charge, change a plan, stop renewal or refund carries a client request
// id that is reused until the service has settled that action, so a resend
// after a lost answer can never charge twice. Every step records the request
// sequence and applies its result only while it still holds.
class BillingPanelState final : public QObject {
  Q_OBJECT

 public:
  struct Dialogs {
    Confirm confirm;
    AskRefund askRefund;
  };

  // A panel built again for the same account and bound service is given the
  // ledger of the one before; without one it starts its own.
  BillingPanelState(std::shared_ptr<RemoteLoginService> service, QString accountId, Dialogs dialogs,
                    UrlLauncher launcher = UrlLauncher(), AccountClock clock = account_clock::system(),
                    std::shared_ptr<BillingLedger> ledger = nullptr, QObject* parent = nullptr);
  ~BillingPanelState() override;

  // The page rebuilt the panel: another account or service starts over.
  void setInputs(std::shared_ptr<RemoteLoginService> service, QString accountId);

  [[nodiscard]] const std::optional<BillingCatalog>& catalog() const { return catalog_; }
  [[nodiscard]] const std::optional<BillingStatus>& status() const { return status_; }
  [[nodiscard]] const std::optional<BillingOperation>& shownOperation() const { return operation_; }
  [[nodiscard]] const std::optional<QString>& selectedMethodId() const { return selectedMethodId_; }
  [[nodiscard]] const std::optional<QString>& errorText() const { return errorText_; }
  [[nodiscard]] const std::optional<QString>& noticeText() const { return noticeText_; }
  [[nodiscard]] bool loading() const { return loading_; }
  [[nodiscard]] bool busy() const { return busy_; }
  [[nodiscard]] bool retryPending() const { return ledger_->pendingRetry.has_value(); }
  [[nodiscard]] bool registrationPolled() const { return registration_.has_value(); }
  [[nodiscard]] const std::optional<QString>& manualReviewId() const { return manualReviewId_; }
  [[nodiscard]] const QString& accountId() const { return accountId_; }
  // The request id an action would send now, if it has one.
  [[nodiscard]] std::optional<QString> requestIdOf(const QString& actionKey) const;

  // Gates.
  [[nodiscard]] bool modeMismatch() const;
  [[nodiscard]] bool cancelBlocked() const;
  [[nodiscard]] bool unresolved() const;
  [[nodiscard]] bool blocked() const;
  [[nodiscard]] bool salesOpen() const;
  [[nodiscard]] bool newSubscriptionPossible() const;
  [[nodiscard]] bool hasHistory() const;
  // The panel shows nothing at all; a reload keeps a panel that was shown.
  [[nodiscard]] bool hidden() const;
  [[nodiscard]] bool canRefresh() const { return !loading_ && !busy_ && !registration_; }

  // What the panel offers, by object.
  [[nodiscard]] QList<BillingPaymentMethod> activeMethods() const;
  [[nodiscard]] bool offersCancel() const;
  [[nodiscard]] bool offersDefault(const BillingPaymentMethod& method) const;
  [[nodiscard]] bool offersDelete(const BillingPaymentMethod& method) const;
  [[nodiscard]] bool offersSubscribe() const;
  [[nodiscard]] bool canSubscribe() const;
  [[nodiscard]] bool offersPlanChange() const;
  [[nodiscard]] bool canChangePlanTo(const BillingPlan& plan) const;
  [[nodiscard]] bool offersRefund(const BillingPayment& payment) const;
  // "운영 설정 필요: " items: the catalog's, then the status's not seen before.
  [[nodiscard]] QStringList configurationRequired() const;

  void selectMethod(const QString& methodId);

  [[nodiscard]] QCoro::Task<void> load();
  [[nodiscard]] QCoro::Task<void> subscribe(BillingPlan plan);
  [[nodiscard]] QCoro::Task<void> changePlan(BillingPlan plan);
  [[nodiscard]] QCoro::Task<void> deleteMethod(BillingPaymentMethod method);
  [[nodiscard]] QCoro::Task<void> makeDefault(BillingPaymentMethod method);
  [[nodiscard]] QCoro::Task<void> retrySameMutation();
  [[nodiscard]] QCoro::Task<void> cancelSubscription();
  [[nodiscard]] QCoro::Task<void> refund(BillingPayment payment);
  void openReceipt(const BillingPayment& payment);
  [[nodiscard]] QCoro::Task<void> registerMethod();
  // "결제수단 등록 상태 다시 확인".
  [[nodiscard]] QCoro::Task<void> recheckRegistration();

  // The operation and registration polls share this slot; tests fire it.
  [[nodiscard]] OneShotTimer& timer() { return timer_; }

 signals:
  void changed();

 private:
  using SendStep = BillingLedger::SendStep;
  using MakeStep = std::function<SendStep(const QString& requestId)>;
  struct PolledRegistration {
    QString id;
    std::optional<QDateTime> expiresAt;
  };

  [[nodiscard]] bool current(int sequence) const { return sequence == sequence_; }
  void acceptStatus(BillingStatus status, bool acceptOperation = true);
  // The request id of an action key, minted on its first confirmed attempt.
  QString takeRequestId(const QString& actionKey);
  [[nodiscard]] QCoro::Task<void> confirmMutation(QString actionKey, QString title, QString body, MakeStep makeStep);
  [[nodiscard]] QCoro::Task<void> sendMutation(QString actionKey, SendStep step, int sequence);
  void scheduleOperationPoll(int sequence);
  [[nodiscard]] QCoro::Task<void> pollOperation(int sequence);
  [[nodiscard]] QCoro::Task<void> pollRegistration(int sequence);
  void endRegistration(const QString& id, QString error);

  std::shared_ptr<RemoteLoginService> service_;
  QString accountId_;
  Dialogs dialogs_;
  UrlLauncher launcher_;
  AccountClock clock_;

  std::optional<BillingCatalog> catalog_;
  std::optional<BillingStatus> status_;
  std::optional<BillingOperation> operation_;
  std::optional<QString> selectedMethodId_;
  std::optional<QString> errorText_;
  std::optional<QString> noticeText_;
  bool loading_ = true;
  bool busy_ = false;
  // The load running started while the panel was on screen.
  bool reloadingShown_ = false;
  int sequence_ = 0;
  OneShotTimer timer_;
  std::shared_ptr<BillingLedger> ledger_;
  std::optional<PolledRegistration> registration_;
  std::optional<QString> manualReviewId_;
};
