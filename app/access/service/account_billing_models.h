/*
 * Holds the plain value types that account and billing answers are read into, together with the
 * checks used to build them. Most types have a static fromJson; BillingPlanTerms and
 * BillingInflightOperation are filled by planTerms() and inflightOperation() instead. A reader
 * returns a complete value or throws, so the defaults on the members matter only for values built
 * by hand. Objects kept as JSON are shared and read-only, so copies of a value can point to the
 * same data.
 */
#pragma once

#include <memory>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "app/access/service/sync_models.h"
#include "app/common/json.h"

// The immutable terms of one plan, as sold or as subscribed.
struct BillingPlanTerms {
  qint64 amount = 0;  // KRW
  QString currency;   // always "KRW"
  QString id;
  QString interval;  // "month" or "year"
  QString name;
  qint64 version = 1;
};

// A payment that was sent to the payment provider and not settled yet.
struct BillingInflightOperation {
  // Unset when the answer gave null.
  std::optional<QDateTime> dispatchedAt;
  QString id;
  bool preCancellation = false;
  QString status;  // "dispatching", "unknown" or "manual_review"
};

// The checks of account and billing answers. Their messages name only the
// kind of fault ("Expected non-empty text."), never the member.
namespace account_billing_models {

// Returns the argument itself, which must stay alive; without [[nodiscard]] it can also be called
// just to check.
const Json& object(const Json& value);
[[nodiscard]] QString text(const Json& value);
// With nullable false the result is set whenever the call returns.
[[nodiscard]] std::optional<QDateTime> date(const Json& value, bool nullable = false);
// The error's own text or its "code"; other shapes give an unset value.
[[nodiscard]] std::optional<QString> safeError(const Json& value);
[[nodiscard]] QStringList configuration(const Json& value);
// A null pointer stands for a JSON null.
[[nodiscard]] std::shared_ptr<const Json> policies(const Json& value);
// The flag chooses between "planId", "planName", "planVersion" and the plain "id", "name",
// "version".
[[nodiscard]] BillingPlanTerms planTerms(const Json& object, bool subscription);
[[nodiscard]] QString mode(const Json& value);
[[nodiscard]] BillingInflightOperation inflightOperation(const Json& value);

// The in-place checks the readers repeat.
[[nodiscard]] std::optional<QString> optionalText(const Json& value);
[[nodiscard]] bool boolean(const Json& value);
const Json& array(const Json& value);
// Zero or more; throws on anything that is not an integer.
[[nodiscard]] qint64 amount(const Json& value);

}  // namespace account_billing_models

struct AccountIdentity {
  QString id;
  QString provider;
  QString label;
  // Unset for null, though a set value may be empty.
  std::optional<QString> email;

  [[nodiscard]] static AccountIdentity fromJson(const Json& value);
};

struct AccountProvider {
  QString id;
  QString label;
  bool loginEnabled = false;
  bool linkEnabled = false;

  [[nodiscard]] static AccountProvider fromJson(const Json& value);
};

struct AccountDetails {
  RemoteAccount user;
  QList<AccountIdentity> identities;
  QList<AccountProvider> providers;
  // Unset when the answer gave null.
  std::optional<QDateTime> recentAuthenticationUntil;

  [[nodiscard]] static AccountDetails fromJson(const Json& value);
};

// A browser step the user must complete.
struct AccountAuthorization {
  QString id;
  QUrl authorizationUrl;
  // Required in the answer, hence not optional.
  QDateTime expiresAt;

  // `idKey` names the member that holds the id: "flowId" or "registrationId".
  [[nodiscard]] static AccountAuthorization fromJson(const Json& value,
                                                     const QString& idKey = QStringLiteral("flowId"));
};

struct AccountFlow {
  QString status;  // "pending", "complete" or "failed"
  QString purpose;
  std::optional<QString> error;

  [[nodiscard]] static AccountFlow fromJson(const Json& value);
};

struct BillingPlan {
  QString id;
  // At least 1 once read.
  qint64 version = 1;
  QString name;
  qint64 amount = 0;
  QString interval;
  // Must be an object in the answer; null is refused, unlike for policies.
  std::shared_ptr<const Json> features;
  std::shared_ptr<const Json> limits;

  [[nodiscard]] static BillingPlan fromJson(const Json& value);
};

struct BillingSubscription {
  QString id;
  QString status;
  // Read from the subscription's own "plan..." members.
  BillingPlanTerms plan;
  std::shared_ptr<const Json> policies;  // null when none
  std::optional<QDateTime> currentPeriodStart;
  std::optional<QDateTime> currentPeriodEnd;
  bool cancelAtPeriodEnd = false;
  // When set, its id equals the answer's separate "pendingPlanId"; otherwise both were null.
  std::optional<BillingPlanTerms> pendingPlan;

  [[nodiscard]] static BillingSubscription fromJson(const Json& value);
};

struct BillingPayment {
  QString id;
  qint64 amount = 0;  // KRW
  QString status;
  std::optional<QDateTime> paidAt;
  // From 0 up to and including amount.
  qint64 refundedAmount = 0;
  // An https address without user information, or unset when null.
  std::optional<QUrl> receiptUrl;

  [[nodiscard]] static BillingPayment fromJson(const Json& value);
};

struct BillingPaymentMethod {
  QString id;
  QString label;
  bool isDefault = false;
  QString status;
  std::optional<QString> brand;
  // Exactly four digits 0 to 9 when set.
  std::optional<QString> last4;

  [[nodiscard]] static BillingPaymentMethod fromJson(const Json& value);
};

struct BillingOperation {
  QString id;
  // "pending", "unknown", "paid", "failed", "canceled", "succeeded" or "manual_review".
  QString status;

  [[nodiscard]] static BillingOperation fromJson(const Json& value);
};

struct BillingEntitlements {
  QString source;
  bool cloud = false;
  std::shared_ptr<const Json> features;
  std::shared_ptr<const Json> limits;
  std::optional<QDateTime> validUntil;

  [[nodiscard]] static BillingEntitlements fromJson(const Json& value);
};

struct PaymentMethodRegistration {
  QString id;
  // "pending", "processing", "complete", "failed", "expired" or "manual_review".
  QString status;
  std::optional<QString> paymentMethodId;
  std::optional<QDateTime> expiresAt;

  [[nodiscard]] static PaymentMethodRegistration fromJson(const Json& value);
};

struct BillingStatus {
  QString mode;  // "disabled", "test" or "live"
  bool salesEnabled = false;
  bool canChangePlan = false;
  std::optional<BillingSubscription> subscription;
  QList<BillingPaymentMethod> paymentMethods;
  QList<BillingPayment> payments;
  BillingEntitlements entitlements;
  bool canRefund = false;
  // Empty when the answer gave null; entries are never empty text.
  QStringList configurationRequired;
  std::shared_ptr<const Json> policies;  // null when none
  std::optional<BillingOperation> operation;
  std::optional<PaymentMethodRegistration> paymentMethodRegistration;
  // Also empty when the answer gave null.
  QList<BillingInflightOperation> inflightOperations;

  [[nodiscard]] static BillingStatus fromJson(const Json& value);
};

struct BillingCatalog {
  // The same three values as BillingStatus::mode.
  QString mode;
  bool salesEnabled = false;
  bool canChangePlan = false;
  QList<BillingPlan> plans;
  QStringList configurationRequired;
  std::shared_ptr<const Json> policies;  // null when none

  [[nodiscard]] static BillingCatalog fromJson(const Json& value);
};
