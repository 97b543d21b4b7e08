#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include "app/access/service/account_billing_models.h"

class RemoteLoginService;

// What one account's billing actions have sent and not yet seen settled: the
// request id of each action, the action behind each operation the service
// carried, the one resend waiting for the user, and the card registrations
// that ended here. It belongs to the account and its bound service rather
// than to a panel: a panel built again for them goes on with the same ids,
// so a resend after a lost answer still cannot charge twice.
struct BillingLedger {
  // One mutation call with its request id in it.
  using SendStep = std::function<QCoro::Task<BillingStatus>()>;
  struct PendingRetry {
    QString actionKey;
    SendStep step;
  };

  QHash<QString, QString> requestIds;         // by action key
  QHash<QString, QString> actionByOperation;  // operation id -> action key
  std::optional<PendingRetry> pendingRetry;
  QSet<QString> settledRegistrations;
};

// The ledger of the account an account-bound service serves: one for each
// such service, which lives as long as the service does.
[[nodiscard]] std::shared_ptr<BillingLedger> billingLedgerOf(const std::shared_ptr<RemoteLoginService>& service);
