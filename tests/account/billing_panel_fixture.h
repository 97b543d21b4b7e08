#pragma once

#include <memory>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QUrl>

#include "account_service_fixture.h"
#include "app/account/billing_panel_state.h"
#include "service_answers.h"
#include "test_support.h"

namespace billing_test {

inline const QDateTime kNow = QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);
inline const QString kStatus = QStringLiteral("/v1/billing/status");
inline const QString kCatalog = QStringLiteral("/v1/billing/catalog");

inline QString iso(const QDateTime& time) { return time.toUTC().toString(Qt::ISODateWithMs); }

// The billing panel's state over the fake service: its questions answered by
// the test, receipts recorded, "now" on a clock the test moves. By default
// the catalog sells under policies and the account holds one default card
// and no subscription.
struct BillingFixture {
  BillingFixture() {
    answerCatalog(service_answers::catalogWithPolicies());
    Json status = service_answers::billingStatus();
    status["paymentMethods"].push_back(service_answers::paymentMethod());
    answerStatus(status);
  }

  void answerCatalog(const Json& catalog) {
    account.fake.answerJson("GET", kCatalog, 200, service_answers::text(catalog));
  }
  void answerStatus(const Json& status) { account.fake.answerJson("GET", kStatus, 200, service_answers::text(status)); }

  BillingPanelState::Dialogs dialogs() {
    BillingPanelState::Dialogs result;
    result.confirm = [this](ConfirmationRequest request) -> QCoro::Task<std::optional<bool>> {
      asked.append(request);
      co_return answer;
    };
    result.askRefund = [this](RefundRequest request) -> QCoro::Task<std::optional<RefundAnswer>> {
      refundsAsked.append(request);
      co_return refundAnswer;
    };
    return result;
  }

  void open() {
    state = std::make_unique<BillingPanelState>(
        account.service, QStringLiteral("u1"), dialogs(), UrlLauncher([this](const QUrl& address) {
          receipts.append(address);
          return browserOpens;
        }),
        [this] { return now; }, ledger);
    ASSERT_TRUE(test_support::waitUntil([&] { return !state->loading(); }));
  }

  // The JSON bodies of the requests for one path.
  QList<Json> bodiesTo(const QByteArray& method, const QString& path) const {
    QList<Json> bodies;
    for (const auto& request : account.fake.requestsTo(method, path)) {
      bodies.append(json::parse(request.body));
    }
    return bodies;
  }

  test_support::AccountServiceFixture account;
  QDateTime now = kNow;
  // What the panels of the account share; `open` gives it to each.
  std::shared_ptr<BillingLedger> ledger = std::make_shared<BillingLedger>();
  std::unique_ptr<BillingPanelState> state;
  QList<ConfirmationRequest> asked;
  std::optional<bool> answer = true;
  QList<RefundRequest> refundsAsked;
  std::optional<RefundAnswer> refundAnswer;
  QList<QUrl> receipts;
  bool browserOpens = true;
};

}  // namespace billing_test
