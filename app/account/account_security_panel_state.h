#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "app/access/service/account_billing_models.h"
#include "app/account/account_clock.h"
#include "app/account/confirmation.h"
#include "app/account/one_shot_timer.h"

class RemoteLoginService;

namespace account_security_panel {

// The text for a failed account flow, by its error code.
[[nodiscard]] QString flowFailure(const std::optional<QString>& code);

}  // namespace account_security_panel

// The sign-in methods of the signed-in account: its identities, a browser
// flow that links a provider or confirms the user again, and unlinking, which
// the service allows only inside a recent re-authentication window. Every step
// records the request sequence and applies its result only while it holds.
class AccountSecurityPanelState final : public QObject {
  Q_OBJECT

 public:
  AccountSecurityPanelState(std::shared_ptr<RemoteLoginService> service, QString accountId, Confirm confirm,
                            AccountClock clock = account_clock::system(), QObject* parent = nullptr);
  ~AccountSecurityPanelState() override;

  // The page rebuilt the panel: another account or service starts over.
  void setInputs(std::shared_ptr<RemoteLoginService> service, QString accountId);

  [[nodiscard]] const std::optional<AccountDetails>& details() const { return details_; }
  [[nodiscard]] const std::optional<AccountAuthorization>& flow() const { return flow_; }
  [[nodiscard]] const QString& flowPurpose() const { return flowPurpose_; }
  [[nodiscard]] const std::optional<QString>& errorText() const { return errorText_; }
  [[nodiscard]] const std::optional<QString>& noticeText() const { return noticeText_; }
  [[nodiscard]] bool loading() const { return loading_; }
  [[nodiscard]] bool busy() const { return busy_; }
  [[nodiscard]] const QString& accountId() const { return accountId_; }

  // Inside the recent re-authentication window, now.
  [[nodiscard]] bool fresh() const;
  // Nothing runs: refresh, "본인 확인" and the link buttons may start.
  [[nodiscard]] bool idle() const { return !loading_ && !busy_ && !flow_; }
  [[nodiscard]] bool canUnlink() const;
  [[nodiscard]] bool canLink() const { return idle() && fresh(); }
  // The tooltip of "연결 해제".
  [[nodiscard]] QString unlinkTooltip() const;
  // "본인 확인" is offered for an identity of this provider.
  [[nodiscard]] bool offersReauthentication(const QString& provider) const;
  // Providers that may be linked and are not yet, in the service's order.
  [[nodiscard]] QList<AccountProvider> linkableProviders() const;

  [[nodiscard]] QCoro::Task<void> load();
  // `purpose` is "link" or "reauth".
  [[nodiscard]] QCoro::Task<void> startFlow(QString provider, QString purpose);
  [[nodiscard]] QCoro::Task<void> unlink(AccountIdentity identity);
  // "다시 확인": loads without a flow, polls the flow with one.
  [[nodiscard]] QCoro::Task<void> retry();

  // The flow poll and the end of the re-authentication window; tests fire
  // them.
  [[nodiscard]] OneShotTimer& pollTimer() { return pollTimer_; }
  [[nodiscard]] OneShotTimer& windowTimer() { return windowTimer_; }

 signals:
  void changed();

 private:
  [[nodiscard]] bool current(int sequence) const { return sequence == sequence_; }
  [[nodiscard]] QCoro::Task<void> poll(int sequence);
  void clearFlow();

  std::shared_ptr<RemoteLoginService> service_;
  QString accountId_;
  Confirm confirm_;
  AccountClock clock_;
  std::optional<AccountDetails> details_;
  std::optional<AccountAuthorization> flow_;
  QString flowPurpose_;
  std::optional<QString> errorText_;
  std::optional<QString> noticeText_;
  bool loading_ = true;
  bool busy_ = false;
  int sequence_ = 0;
  OneShotTimer pollTimer_;
  OneShotTimer windowTimer_;
};
