#include "app/account/billing_ledger.h"

#include <map>

std::shared_ptr<BillingLedger> billingLedgerOf(const std::shared_ptr<RemoteLoginService>& service) {
  struct Entry {
    std::weak_ptr<RemoteLoginService> service;
    std::shared_ptr<BillingLedger> ledger;
  };
  // By service; an entry whose service is gone goes at the next look-up, so
  // a new service at the same address never finds an old ledger.
  static std::map<const RemoteLoginService*, Entry> ledgers;
  for (auto it = ledgers.begin(); it != ledgers.end();) {
    it = it->second.service.expired() ? ledgers.erase(it) : std::next(it);
  }
  Entry& entry = ledgers[service.get()];
  if (!entry.ledger) {
    entry = Entry{service, std::make_shared<BillingLedger>()};
  }
  return entry.ledger;
}
