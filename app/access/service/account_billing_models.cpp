/*
 * Turns JSON answers about accounts and billing into typed values, giving up on the whole answer
 * by throwing at the first member that breaks a rule. Small checks in the namespace each take one
 * JSON value and either hand back a usable result or fail. The fromJson readers fetch members by
 * name, pass them through those checks and call one another for nested objects, with BillingStatus
 * gathering the most parts. Only a complete value is returned, and no mutable state is kept here
 * between calls.
 */
#include "app/access/service/account_billing_models.h"

#include <QRegularExpression>

#include "app/common/errors.h"
#include "app/common/iso_date.h"
#include "app/common/lenient_json.h"
#include "app/common/strict_json.h"

using lenient::member;
using strict_json::fromJsonString;

// The account and billing checks name the kind of fault only, never the member:
// their message texts are fixed as they stand. Lookups, integers, dates and
// text crossing are the shared readers'.
namespace account_billing_models {

namespace {

// Being [[noreturn]], it lets a check use its value right after the failing branch, as amount()
// does when it dereferences its optional.
[[noreturn]] void fail(const char* message) { throw FormatError(QString::fromUtf8(message)); }

// The comparison is exact, so "Live" does not match "live"; a caller that wants case ignored must
// lower the value first, as checkedUrl() does.
bool isOneOf(const QString& value, std::initializer_list<const char*> allowed) {
  for (const char* entry : allowed) {
    if (value == QLatin1String(entry)) {
      return true;
    }
  }
  return false;
}

// An address with an authority part and no user information, whose scheme
// (compared in lower case) is one of the allowed ones.
std::optional<QUrl> checkedUrl(const QString& text, std::initializer_list<const char*> schemes) {
  // Strict mode makes malformed text invalid, where the tolerant default would try to repair it.
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() ||
      !isOneOf(url.scheme().toLower(), schemes)) {
    return std::nullopt;
  }
  // QUrl folds an empty user information ("https://@host") away; it is still one.
  const qsizetype authority = text.indexOf(QStringLiteral("//"));
  const qsizetype authorityEnd = text.indexOf(QRegularExpression(QStringLiteral("[/?#]")), authority + 2);
  // Without a closing delimiter the length is -1, which makes mid() take the rest of the text.
  if (text.mid(authority + 2, authorityEnd < 0 ? -1 : authorityEnd - authority - 2).contains(QLatin1Char('@'))) {
    return std::nullopt;
  }
  return url;
}

// Fails on a JSON null, unlike policies(), which accepts one; use it for members that must be
// objects.
std::shared_ptr<const Json> frozenObject(const Json& value) { return strict_json::freezeJsonValue(object(value)); }

}  // namespace

// Returns its own argument, not a copy, so the JSON passed in must outlive every use of the
// result.
const Json& object(const Json& value) {
  if (!value.is_object()) {
    fail("Expected an object.");
  }
  return value;
}

// Emptiness is tested on the stored string before it is converted, so required names, ids and
// statuses cannot come through blank.
QString text(const Json& value) {
  if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
    fail("Expected non-empty text.");
  }
  return fromJsonString(value);
}

// Null is accepted only on request, and an empty string fails either way because text() runs
// first. With nullable false a returned optional is therefore set, which AccountAuthorization
// relies on.
std::optional<QDateTime> date(const Json& value, bool nullable) {
  if (nullable && value.is_null()) {
    return std::nullopt;
  }
  const std::optional<QDateTime> parsed = iso_date::parseIsoDateTime(text(value), false);
  if (!parsed) {
    fail("Invalid date.");
  }
  return parsed;
}

// Takes a string as it is, even an empty one, and otherwise only a textual "code". From
// {"code":"denied","detail":"x"} just "denied" is kept; other error members are dropped and an
// unusable shape gives no error text instead of failing.
std::optional<QString> safeError(const Json& value) {
  if (value.is_string()) {
    return fromJsonString(value);
  }
  if (const Json& code = member(value, "code"); code.is_string()) {
    return fromJsonString(code);
  }
  return std::nullopt;
}

// Null means nothing is missing and gives an empty list. One empty or non-text entry fails the
// whole list.
QStringList configuration(const Json& value) {
  QStringList result;
  if (value.is_null()) {
    return result;
  }
  for (const Json& entry : array(value)) {
    result.append(text(entry));
  }
  return result;
}

// Checks the parts named below but keeps the whole object, so members without a check here are
// passed on as they came. Null gives a null pointer, which users of the result must test for.
std::shared_ptr<const Json> policies(const Json& value) {
  if (value.is_null()) {
    return nullptr;
  }
  const Json& all = object(value);
  // Each of these may be null, but a value of any other kind than an object fails.
  for (const char* name : {"cancel", "refund", "retry", "expiry", "planChange"}) {
    if (const Json& policy = member(all, name); !policy.is_null()) {
      (void)object(policy);
    }
  }
  // Here amount() serves purely as a check for non-negative integers: [60, 300] passes, while [60,
  // -1] fails. Null delays are skipped.
  if (const Json& delays = member(member(all, "retry"), "delaysSeconds"); !delays.is_null()) {
    for (const Json& delay : array(delays)) {
      (void)amount(delay);
    }
  }
  return strict_json::freezeJsonValue(all);
}

// Reads the same terms in two spellings: a plan has "id", "name" and "version", while a
// subscription carries them beside its own id as "planId", "planName" and "planVersion". Interval,
// currency and amount are spelled alike in both. The caller must already have checked that the
// terms are an object.
BillingPlanTerms planTerms(const Json& terms, bool subscription) {
  const char* idKey = subscription ? "planId" : "id";
  const char* nameKey = subscription ? "planName" : "name";
  const char* versionKey = subscription ? "planVersion" : "version";
  const QString interval = text(member(terms, "interval"));
  const Json& version = member(terms, versionKey);
  const Json& currency = member(terms, "currency");
  const std::optional<std::int64_t> versionNumber = lenient::integer(version);
  // Versions start at 1, so 0 fails. The currency is compared as a JSON value, so null and "krw"
  // fail like any other mismatch, and all these faults share one message.
  if (!versionNumber || *versionNumber < 1 || currency != "KRW" || !isOneOf(interval, {"month", "year"})) {
    fail("Invalid immutable plan terms.");
  }
  BillingPlanTerms result;
  result.interval = interval;
  result.version = *versionNumber;
  result.currency = QStringLiteral("KRW");
  result.id = text(member(terms, idKey));
  result.name = text(member(terms, nameKey));
  result.amount = amount(member(terms, "amount"));
  return result;
}

// An empty or non-text mode fails in text() with that message; an unknown word fails with the one
// below.
QString mode(const Json& value) {
  const QString result = text(value);
  if (!isOneOf(result, {"disabled", "test", "live"})) {
    fail("Invalid billing mode.");
  }
  return result;
}

// The dispatch time may be null, but the status must be one of the three and preCancellation a
// real boolean.
BillingInflightOperation inflightOperation(const Json& value) {
  const Json& operation = object(value);
  BillingInflightOperation result;
  result.status = text(member(operation, "status"));
  if (!isOneOf(result.status, {"dispatching", "unknown", "manual_review"})) {
    fail("Invalid in-flight payment status.");
  }
  result.id = text(member(operation, "id"));
  result.dispatchedAt = date(member(operation, "dispatchedAt"), true);
  result.preCancellation = boolean(member(operation, "preCancellation"));
  return result;
}

// Differs from text() in that an empty string passes and gives a set but empty optional; only null
// gives an unset one.
std::optional<QString> optionalText(const Json& value) {
  if (value.is_null()) {
    return std::nullopt;
  }
  if (!value.is_string()) {
    fail("Expected text.");
  }
  return fromJsonString(value);
}

// Nothing is coerced: 0, 1, "true" and null all fail, so a null flag is not quietly read as false.
bool boolean(const Json& value) {
  if (!value.is_boolean()) {
    fail("Expected a boolean.");
  }
  return value.get<bool>();
}

// Null fails too, so a caller that allows a null list must test for it before calling, as
// configuration() does. Like object(), it returns its argument by reference.
const Json& array(const Json& value) {
  if (!value.is_array()) {
    fail("Expected a list.");
  }
  return value;
}

// Zero passes and -1 fails. The same rule covers prices, refunds and retry delays.
qint64 amount(const Json& value) {
  const std::optional<std::int64_t> number = lenient::integer(value);
  if (!number || *number < 0) {
    fail("Expected a non-negative integer amount.");
  }
  return *number;
}

}  // namespace account_billing_models

using namespace account_billing_models;

// The "linkedAt" member must be a valid date although it is not kept, so a bad or null one still
// rejects the identity. The email may be null.
AccountIdentity AccountIdentity::fromJson(const Json& value) {
  const Json& identity = object(value);
  AccountIdentity result;
  result.id = text(member(identity, "id"));
  result.provider = text(member(identity, "provider"));
  result.label = text(member(identity, "label"));
  result.email = optionalText(member(identity, "email"));
  (void)date(member(identity, "linkedAt"));
  return result;
}

// Both flags are required and independent; neither is derived from the other.
AccountProvider AccountProvider::fromJson(const Json& value) {
  const Json& provider = object(value);
  AccountProvider result;
  result.id = text(member(provider, "id"));
  result.label = text(member(provider, "label"));
  result.loginEnabled = boolean(member(provider, "loginEnabled"));
  result.linkEnabled = boolean(member(provider, "linkEnabled"));
  return result;
}

// Both lists must be present as arrays but may be empty. One bad entry rejects the complete
// account, since nothing catches its exception here.
AccountDetails AccountDetails::fromJson(const Json& value) {
  const Json& details = object(value);
  AccountDetails result;
  result.user = RemoteAccount::fromJson(member(details, "user"));
  for (const Json& entry : array(member(details, "identities"))) {
    result.identities.append(AccountIdentity::fromJson(entry));
  }
  for (const Json& entry : array(member(details, "providers"))) {
    result.providers.append(AccountProvider::fromJson(entry));
  }
  result.recentAuthenticationUntil = date(member(details, "recentAuthenticationUntil"), true);
  return result;
}

// The id member's name comes from the caller, which lets one reader serve different kinds of
// browser step.
AccountAuthorization AccountAuthorization::fromJson(const Json& value, const QString& idKey) {
  const Json& authorization = object(value);
  AccountAuthorization result;
  // Plain http is allowed here, unlike for receipt addresses, which must be https.
  const std::optional<QUrl> url = checkedUrl(text(member(authorization, "authorizationUrl")), {"https", "http"});
  if (!url) {
    fail("Invalid authorization URL.");
  }
  result.authorizationUrl = *url;
  result.id = text(member(authorization, idKey.toStdString()));
  // The dereference holds because date() without nullable either returns a set value or throws.
  result.expiresAt = *date(member(authorization, "expiresAt"));
  return result;
}

// The status is a closed set, while the purpose may be any non-empty text. The error is read
// whatever the status is.
AccountFlow AccountFlow::fromJson(const Json& value) {
  const Json& flow = object(value);
  AccountFlow result;
  result.status = text(member(flow, "status"));
  if (!isOneOf(result.status, {"pending", "complete", "failed"})) {
    fail("Invalid account flow status.");
  }
  result.purpose = text(member(flow, "purpose"));
  result.error = safeError(member(flow, "error"));
  return result;
}

// Borrows planTerms() for the shared rules and copies the result over. The currency is checked
// there but not kept, as only "KRW" gets through.
BillingPlan BillingPlan::fromJson(const Json& value) {
  const Json& plan = object(value);
  const BillingPlanTerms terms = planTerms(plan, false);
  BillingPlan result;
  result.id = terms.id;
  result.version = terms.version;
  result.name = terms.name;
  result.amount = terms.amount;
  result.interval = terms.interval;
  result.features = frozenObject(member(plan, "features"));
  result.limits = frozenObject(member(plan, "limits"));
  return result;
}

// The current plan's terms lie flat in the subscription object, whereas a pending plan is a nested
// object with a plan's own spelling; hence the two different flags to planTerms().
BillingSubscription BillingSubscription::fromJson(const Json& value) {
  const Json& subscription = object(value);
  BillingSubscription result;
  if (const Json& pending = member(subscription, "pendingPlan"); !pending.is_null()) {
    result.pendingPlan = planTerms(object(pending), false);
  }
  const std::optional<QString> pendingPlanId = optionalText(member(subscription, "pendingPlanId"));
  const std::optional<QString> pendingId =
      result.pendingPlan ? std::optional<QString>(result.pendingPlan->id) : std::nullopt;
  // The separate id and the nested plan must agree: both null, or the same id. A pendingPlanId of
  // "pro" fails beside a null plan as well as beside a plan whose id is "basic".
  if (pendingPlanId != pendingId) {
    fail("Pending plan snapshot does not match.");
  }
  result.id = text(member(subscription, "id"));
  result.status = text(member(subscription, "status"));
  result.plan = planTerms(subscription, true);
  // The qualified name is needed because the data member policies hides the function of that name
  // inside this class.
  result.policies = account_billing_models::policies(member(subscription, "policies"));
  // Either end of the period may be null independently of the other.
  result.currentPeriodStart = date(member(subscription, "currentPeriodStart"), true);
  result.currentPeriodEnd = date(member(subscription, "currentPeriodEnd"), true);
  result.cancelAtPeriodEnd = boolean(member(subscription, "cancelAtPeriodEnd"));
  return result;
}

// Money is checked before the descriptive members, so a payment with a bad currency or refund
// fails on that first.
BillingPayment BillingPayment::fromJson(const Json& value) {
  const Json& payment = object(value);
  if (member(payment, "currency") != "KRW") {
    fail("Invalid payment currency.");
  }
  BillingPayment result;
  result.amount = account_billing_models::amount(member(payment, "amount"));
  result.refundedAmount = account_billing_models::amount(member(payment, "refundedAmount"));
  // A full refund is allowed: 10000 of 10000 passes, 10001 of 10000 fails.
  if (result.refundedAmount > result.amount) {
    fail("Refund exceeds payment.");
  }
  // Only null means there is no receipt. An empty string is a set optional, reaches checkedUrl()
  // and fails there for want of a host.
  if (const std::optional<QString> receipt = optionalText(member(payment, "receiptUrl"))) {
    result.receiptUrl = checkedUrl(*receipt, {"https"});
    if (!result.receiptUrl) {
      fail("Invalid receipt URL.");
    }
  }
  result.id = text(member(payment, "id"));
  result.status = text(member(payment, "status"));
  result.paidAt = date(member(payment, "paidAt"), true);
  return result;
}

BillingPaymentMethod BillingPaymentMethod::fromJson(const Json& value) {
  const Json& method = object(value);
  // Runs before anything is copied, so an answer holding one of these names is refused as a whole
  // instead of having the secret ignored. The names are looked for on the method object itself.
  for (const char* key :
       {"billingKey", "billingKeyCiphertext", "authKey", "cardNumber", "customerKey", "sessionToken", "accessToken"}) {
    if (lenient::has(method, key)) {
      fail("Payment method response contains credentials.");
    }
  }
  BillingPaymentMethod result;
  result.last4 = optionalText(member(method, "last4"));
  // The \z matches only at the very end, where $ would also accept a line break after the digits.
  // So "1234" passes, while "123" and "1234" plus a newline fail. Being static, the pattern is
  // built once.
  static const QRegularExpression fourDigits(QStringLiteral(R"(^[0-9]{4}\z)"));
  if (result.last4 && !fourDigits.match(*result.last4).hasMatch()) {
    fail("Invalid masked card number.");
  }
  result.id = text(member(method, "id"));
  result.label = text(member(method, "label"));
  result.isDefault = boolean(member(method, "isDefault"));
  result.status = text(member(method, "status"));
  result.brand = optionalText(member(method, "brand"));
  return result;
}

// This set is not the in-flight one: settled words such as "paid" are valid here, but
// "dispatching" is not.
BillingOperation BillingOperation::fromJson(const Json& value) {
  const Json& operation = object(value);
  BillingOperation result;
  result.status = text(member(operation, "status"));
  if (!isOneOf(result.status, {"pending", "unknown", "paid", "failed", "canceled", "succeeded", "manual_review"})) {
    fail("Invalid financial operation status.");
  }
  result.id = text(member(operation, "id"));
  return result;
}

// Features and limits are required objects, and only validUntil may be null.
BillingEntitlements BillingEntitlements::fromJson(const Json& value) {
  const Json& entitlements = object(value);
  BillingEntitlements result;
  result.source = text(member(entitlements, "source"));
  result.cloud = boolean(member(entitlements, "cloud"));
  result.features = frozenObject(member(entitlements, "features"));
  result.limits = frozenObject(member(entitlements, "limits"));
  result.validUntil = date(member(entitlements, "validUntil"), true);
  return result;
}

// The payment method id and the expiry may be null under any status; no rule here ties them to
// "complete" or "expired".
PaymentMethodRegistration PaymentMethodRegistration::fromJson(const Json& value) {
  const Json& registration = object(value);
  PaymentMethodRegistration result;
  result.status = text(member(registration, "status"));
  if (!isOneOf(result.status, {"pending", "processing", "complete", "failed", "expired", "manual_review"})) {
    fail("Invalid registration status.");
  }
  result.id = text(member(registration, "id"));
  result.paymentMethodId = optionalText(member(registration, "paymentMethodId"));
  result.expiresAt = date(member(registration, "expiresAt"), true);
  return result;
}

// Builds the full billing view from the other readers, so a fault in any nested part rejects the
// whole status. The subscription, operation and registration may be null and then stay unset,
// while the entitlements are required.
BillingStatus BillingStatus::fromJson(const Json& value) {
  const Json& status = object(value);
  BillingStatus result;
  result.mode = account_billing_models::mode(member(status, "mode"));
  result.salesEnabled = boolean(member(status, "salesEnabled"));
  result.canChangePlan = boolean(member(status, "canChangePlan"));
  if (const Json& subscription = member(status, "subscription"); !subscription.is_null()) {
    result.subscription = BillingSubscription::fromJson(subscription);
  }
  for (const Json& entry : array(member(status, "paymentMethods"))) {
    result.paymentMethods.append(BillingPaymentMethod::fromJson(entry));
  }
  for (const Json& entry : array(member(status, "payments"))) {
    result.payments.append(BillingPayment::fromJson(entry));
  }
  result.entitlements = BillingEntitlements::fromJson(member(status, "entitlements"));
  result.canRefund = boolean(member(status, "canRefund"));
  result.configurationRequired = configuration(member(status, "configurationRequired"));
  result.policies = account_billing_models::policies(member(status, "policies"));
  if (const Json& operation = member(status, "operation"); !operation.is_null()) {
    result.operation = BillingOperation::fromJson(operation);
  }
  if (const Json& registration = member(status, "paymentMethodRegistration"); !registration.is_null()) {
    result.paymentMethodRegistration = PaymentMethodRegistration::fromJson(registration);
  }
  // Null counts as an empty list here, whereas null payment methods or payments fail.
  if (const Json& inflight = member(status, "inflightOperations"); !inflight.is_null()) {
    for (const Json& entry : array(inflight)) {
      result.inflightOperations.append(inflightOperation(entry));
    }
  }
  return result;
}

// Follows the same mode, flag, configuration and policy rules as BillingStatus, but with the plans
// on offer in place of one account's data. An empty plan list is accepted.
BillingCatalog BillingCatalog::fromJson(const Json& value) {
  const Json& catalog = object(value);
  BillingCatalog result;
  result.mode = account_billing_models::mode(member(catalog, "mode"));
  result.salesEnabled = boolean(member(catalog, "salesEnabled"));
  result.canChangePlan = boolean(member(catalog, "canChangePlan"));
  for (const Json& entry : array(member(catalog, "plans"))) {
    result.plans.append(BillingPlan::fromJson(entry));
  }
  result.configurationRequired = configuration(member(catalog, "configurationRequired"));
  result.policies = account_billing_models::policies(member(catalog, "policies"));
  return result;
}
