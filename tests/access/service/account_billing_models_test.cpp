/*
 * Feeds JSON documents to the readers of billing and account models and checks both the values
 * they produce and the exact message of each failure. The table-driven tests take a valid document
 * from a small builder, read it once as it is, then hand it to expectViolations with named edits,
 * the message each edit must cause, and the reader to run. Where one edit breaks two members, the
 * expected message settles which check comes first. The message constants are shared between
 * tests, so rewording one in the readers affects several tables together.
 */
#include <gtest/gtest.h>

#include "app/access/service/account_billing_models.h"
#include "local_time_zone.h"
#include "model_test_support.h"

namespace {

using model_tests::expectViolations;
using model_tests::formatErrorOf;
using model_tests::parse;

// One message covers null, a missing member and an empty string, so a row expecting it does not
// tell these apart.
const QString kText = QStringLiteral("Expected non-empty text.");
const QString kObject = QStringLiteral("Expected an object.");
const QString kList = QStringLiteral("Expected a list.");
const QString kBoolean = QStringLiteral("Expected a boolean.");
// Also the answer to an absent amount: erasing refundedAmount and a retry delay of -1 both end
// here.
const QString kAmount = QStringLiteral("Expected a non-negative integer amount.");
// Belongs to members that may be null: brand null is read, while brand 5 fails with this text.
const QString kOptionalText = QStringLiteral("Expected text.");
// Version, currency and interval share this message, so the case name in a table is what tells
// which term was broken.
const QString kTerms = QStringLiteral("Invalid immutable plan terms.");

TEST(AccountBillingChecks, DatesErrorsAndConfiguration) {
  using namespace account_billing_models;
  // The accepted spellings are a bare day, a space between day and time, and "T" with a zone.
  for (const char* good : {"2026-03-01", "2026-03-01 09:30:00", "2026-03-01T09:30:00Z"}) {
    SCOPED_TRACE(good);
    EXPECT_TRUE(date(Json(good)).has_value());
  }
  // The second argument lets null through as "no date"; without it, as on the next line, null is
  // refused like missing text.
  EXPECT_EQ(date(Json(nullptr), true), std::nullopt);
  EXPECT_EQ(formatErrorOf([] { return date(Json(nullptr)); }), kText);
  EXPECT_EQ(formatErrorOf([] { return date(Json("")); }), kText);
  // A non-empty string passes the text check and fails only when it is read as a date, hence the
  // other message.
  EXPECT_EQ(formatErrorOf([] { return date(Json("03/01/2026")); }), QStringLiteral("Invalid date."));

  // An empty text is still a value here: an optional holding nothing would not compare equal to
  // QString(). Only a shape without a readable code, such as a number or a code that is not a
  // string, gives nullopt, and none of these inputs throws.
  EXPECT_EQ(safeError(Json("")), QString());
  EXPECT_EQ(safeError(parse(R"({"code":"expired"})")), QStringLiteral("expired"));
  EXPECT_EQ(safeError(parse(R"({"code":1})")), std::nullopt);
  EXPECT_EQ(safeError(Json(3)), std::nullopt);

  // Null stands for an empty list, but an empty object does not, and an empty name inside the list
  // is refused too.
  EXPECT_TRUE(configuration(Json(nullptr)).isEmpty());
  EXPECT_EQ(configuration(parse(R"(["toss"])")), QStringList({QStringLiteral("toss")}));
  EXPECT_EQ(formatErrorOf([] { return configuration(parse(R"({})")); }), kList);
  EXPECT_EQ(formatErrorOf([] { return configuration(parse(R"([""])")); }), kText);

  // "live" is accepted here and "test" in validStatus; "prod" is proper text, so it gets past the
  // text check and fails on the mode itself.
  EXPECT_EQ(mode(Json("live")), QStringLiteral("live"));
  EXPECT_EQ(formatErrorOf([] { return mode(Json("")); }), kText);
  EXPECT_EQ(formatErrorOf([] { return mode(Json("prod")); }), QStringLiteral("Invalid billing mode."));
}

TEST(AccountBillingChecks, PoliciesKeepUnknownMembers) {
  using account_billing_models::policies;
  EXPECT_EQ(policies(Json(nullptr)), nullptr);
  // The sections the reader knows are checked for their shape, while "note" is unknown to it and
  // must come through untouched.
  const auto kept = policies(parse(R"({"refund":{"days":7},"retry":{"delaysSeconds":[0,60]},"note":3})"));
  // Policies may be absent as a null pointer, so the test has to stop here before it dereferences
  // one.
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ((*kept)["note"], 3);
  EXPECT_EQ(formatErrorOf([] { return policies(parse("[]")); }), kObject);
  EXPECT_EQ(formatErrorOf([] { return policies(parse(R"({"planChange":true})")); }), kObject);
  EXPECT_EQ(formatErrorOf([] { return policies(parse(R"({"retry":{"delaysSeconds":{}}})")); }), kList);
  // The 5 is a valid delay and the -1 after it is not, so the check has to go past the first
  // element.
  EXPECT_EQ(formatErrorOf([] { return policies(parse(R"({"retry":{"delaysSeconds":[5,-1]}})")); }), kAmount);
  // Null is allowed both for a whole section and for the delay list inside one; the refusals above
  // concern other types.
  EXPECT_NE(policies(parse(R"({"cancel":null,"retry":{"delaysSeconds":null}})")), nullptr);
}

// Each call parses a new document, so a test may edit what it gets without touching another test's
// copy.
Json validPlan() {
  return parse(R"({"id":"pro","name":"프로","version":2,"amount":9900,"currency":"KRW",
                   "interval":"month","features":{"cloud":true},"limits":{"bytes":1}})");
}

// The valid plan is read first, so a failure in the table below comes from the edit and not from
// the starting document.
TEST(BillingPlanReader, PlanTermsCheckTheirOrder) {
  const BillingPlan plan = BillingPlan::fromJson(validPlan());
  EXPECT_EQ(plan.version, 2);
  EXPECT_EQ(plan.amount, 9900);
  EXPECT_EQ((*plan.features)["cloud"], true);
  // The rows rely on each edit starting from an unbroken document: if the missing interval of the
  // first row carried over, the version 0 row would report kText instead of kTerms. Version 1.0 is
  // refused although it is a whole number, since a JSON fraction is not taken for an integer. A
  // missing currency reports kTerms, unlike a missing interval, which reports kText.
  expectViolations(validPlan(),
                   {{"interval missing before version",
                     [](Json& v) {
                       // Two faults at once: version 0 alone gives kTerms, so getting kText shows
                       // that the interval is required as text before the terms are judged.
                       v.erase("interval");
                       v["version"] = 0;
                     },
                     kText},
                    {"version 0", [](Json& v) { v["version"] = 0; }, kTerms},
                    {"version fraction", [](Json& v) { v["version"] = 1.0; }, kTerms},
                    {"currency missing", [](Json& v) { v.erase("currency"); }, kTerms},
                    {"currency other", [](Json& v) { v["currency"] = "USD"; }, kTerms},
                    {"interval other", [](Json& v) { v["interval"] = "week"; }, kTerms},
                    {"id", [](Json& v) { v["id"] = ""; }, kText},
                    {"name", [](Json& v) { v.erase("name"); }, kText},
                    {"amount", [](Json& v) { v["amount"] = -1; }, kAmount},
                    {"features", [](Json& v) { v.erase("features"); }, kObject},
                    {"limits", [](Json& v) { v["limits"] = "x"; }, kObject}},
                   [](const Json& v) { return BillingPlan::fromJson(v); });
}

// The current plan lies flat in this document as planId, planName, planVersion and the price
// members. There is no pending plan, and the null currentPeriodEnd is valid.
Json validSubscription() {
  return parse(R"({"id":"s1","status":"active","planId":"pro","planName":"프로","planVersion":1,
                   "amount":9900,"currency":"KRW","interval":"year","cancelAtPeriodEnd":false,
                   "currentPeriodStart":"2026-01-01T00:00:00Z","currentPeriodEnd":null})");
}

// A pending plan and its id belong together: both absent, as in the valid document, or both
// present with the same id.
TEST(BillingSubscriptionReader, PendingPlanMustMatchItsId) {
  const BillingSubscription subscription = BillingSubscription::fromJson(validSubscription());
  // The flat members are gathered into one plan: planId "pro" becomes plan.id, and the
  // subscription's interval becomes the plan's.
  EXPECT_EQ(subscription.plan.id, QStringLiteral("pro"));
  EXPECT_EQ(subscription.plan.interval, QStringLiteral("year"));
  EXPECT_EQ(subscription.pendingPlan, std::nullopt);
  EXPECT_EQ(subscription.currentPeriodEnd, std::nullopt);

  Json pending = validSubscription();
  // This snapshot has no features or limits and is still accepted, while BillingPlan::fromJson
  // refuses a plan without them. Reading pending plans with the full plan reader would break this
  // case.
  pending["pendingPlan"] = parse(R"({"id":"max","name":"맥스","version":1,"amount":19900,
                                     "currency":"KRW","interval":"month"})");
  // Equal to the id inside the snapshot; the "other id" row below changes only this side to "pro".
  pending["pendingPlanId"] = "max";
  EXPECT_EQ(BillingSubscription::fromJson(pending).pendingPlan->amount, 19900);

  // The first three rows break the pair in each direction: id alone, plan alone, and two ids that
  // differ. A wrong type on either side is reported as a type error, not as a mismatch.
  expectViolations(pending,
                   {{"pending id without plan", [](Json& v) { v.erase("pendingPlan"); },
                     QStringLiteral("Pending plan snapshot does not match.")},
                    {"plan without id", [](Json& v) { v.erase("pendingPlanId"); },
                     QStringLiteral("Pending plan snapshot does not match.")},
                    {"other id", [](Json& v) { v["pendingPlanId"] = "pro"; },
                     QStringLiteral("Pending plan snapshot does not match.")},
                    {"pending plan not object", [](Json& v) { v["pendingPlan"] = "max"; }, kObject},
                    {"pending id type", [](Json& v) { v["pendingPlanId"] = 1; }, kOptionalText},
                    {"status", [](Json& v) { v["status"] = ""; }, kText},
                    {"planVersion", [](Json& v) { v["planVersion"] = 0; }, kTerms},
                    {"policies", [](Json& v) { v["policies"] = 1; }, kObject},
                    {"period", [](Json& v) { v["currentPeriodStart"] = "then"; }, QStringLiteral("Invalid date.")},
                    {"cancelAtPeriodEnd", [](Json& v) { v.erase("cancelAtPeriodEnd"); }, kBoolean}},
                   [](const Json& v) { return BillingSubscription::fromJson(v); });
}

// The refund equals the whole amount, so the document sits on the limit: 1000 of 1000 is accepted
// and 1001 is the smallest refund that is too large.
Json validPayment() {
  return parse(R"({"id":"p1","amount":1000,"refundedAmount":1000,"currency":"KRW","status":"paid",
                   "paidAt":"2026-01-01T00:00:00Z","receiptUrl":"https://pay.example/r/1"})");
}

TEST(BillingPaymentReader, ALocalTimeTheClockSkipsKeepsItsMoment) {
  // 02:00 to 03:00 is skipped in Berlin that night: 02:30 is read with the
  // offset before the skip, and so is 01:30 UTC, shown as 03:30.
  const LocalTimeZone berlin("Europe/Berlin");
  // Berlin is one hour ahead of UTC before the change and two hours after it: 02:30 less one hour
  // is 01:30 UTC, and 01:30 plus two hours is 03:30 on the local clock.
  const QDateTime moment(QDate(2026, 3, 29), QTime(1, 30), Qt::UTC);
  // Neither text names a zone, so both are read as local time; the second also leaves out the
  // seconds.
  for (const char* text : {"2026-03-29T02:30:00", "2026-03-29 02:30"}) {
    SCOPED_TRACE(text);
    Json value = validPayment();
    value["paidAt"] = text;
    const BillingPayment payment = BillingPayment::fromJson(value);
    // The lines below dereference the optional, and an invalid date-time would make their
    // comparisons meaningless, so the test stops here if either is the case.
    ASSERT_TRUE(payment.paidAt && payment.paidAt->isValid());
    EXPECT_EQ(*payment.paidAt, moment);
    // The comparison above is about the moment; this one is about what a user in that zone is
    // shown.
    EXPECT_EQ(payment.paidAt->toLocalTime().time(), QTime(3, 30));
  }
}

TEST(BillingPaymentReader, RefundsReceiptsAndCurrency) {
  const BillingPayment payment = BillingPayment::fromJson(validPayment());
  EXPECT_EQ(payment.refundedAmount, 1000);
  EXPECT_EQ(payment.receiptUrl->host(), QStringLiteral("pay.example"));
  const QString receipt = QStringLiteral("Invalid receipt URL.");
  // A receipt address needs the https scheme, a host after "//" and no user part. An "@" with
  // nothing before it counts as a user part too, so looking only for a non-empty user name would
  // let that row through.
  expectViolations(
      validPayment(),
      {{"currency before amount",
        [](Json& v) {
          // Both members are wrong, and the currency message must win: the amount is not judged
          // before the currency is known to be right.
          v["currency"] = "USD";
          v["amount"] = -1;
        },
        QStringLiteral("Invalid payment currency.")},
       {"refund too large", [](Json& v) { v["refundedAmount"] = 1001; }, QStringLiteral("Refund exceeds payment.")},
       {"refund missing", [](Json& v) { v.erase("refundedAmount"); }, kAmount},
       {"http receipt", [](Json& v) { v["receiptUrl"] = "http://pay.example/r/1"; }, receipt},
       {"no authority", [](Json& v) { v["receiptUrl"] = "https:pay.example/r/1"; }, receipt},
       {"user info", [](Json& v) { v["receiptUrl"] = "https://me@pay.example/r/1"; }, receipt},
       {"empty user info", [](Json& v) { v["receiptUrl"] = "https://@pay.example/r/1"; }, receipt},
       {"receipt type", [](Json& v) { v["receiptUrl"] = 1; }, kOptionalText},
       {"id", [](Json& v) { v.erase("id"); }, kText},
       {"paidAt", [](Json& v) { v["paidAt"] = ""; }, kText}},
      [](const Json& v) { return BillingPayment::fromJson(v); });
  Json upper = validPayment();
  // URL schemes do not depend on case, so the check that turns http away must still let this
  // spelling pass.
  upper["receiptUrl"] = "HTTPS://pay.example/r/1";
  EXPECT_NO_THROW((void)BillingPayment::fromJson(upper));
}

Json validMethod() {
  return parse(R"({"id":"m1","label":"카드","isDefault":true,"status":"active","brand":null,"last4":"4242"})");
}

TEST(BillingPaymentMethodReader, RefusesCredentialsAndUnmaskedNumbers) {
  EXPECT_EQ(BillingPaymentMethod::fromJson(validMethod()).last4, QStringLiteral("4242"));
  const QString credentials = QStringLiteral("Payment method response contains credentials.");
  const QString masked = QStringLiteral("Invalid masked card number.");
  // The mere presence of a credential member is refused, whatever it holds: null for cardNumber
  // and the number 1 for accessToken fail alike. The last4 rows ask for exactly four characters,
  // digits only.
  expectViolations(validMethod(),
                   {{"cardNumber null", [](Json& v) { v["cardNumber"] = nullptr; }, credentials},
                    {"billingKey",
                     [](Json& v) {
                       // The empty id would give kText by itself, so the credentials message shows
                       // that this check runs before the ordinary members are read.
                       v["billingKey"] = "k";
                       v["id"] = "";
                     },
                     credentials},
                    {"accessToken", [](Json& v) { v["accessToken"] = 1; }, credentials},
                    {"three digits", [](Json& v) { v["last4"] = "424"; }, masked},
                    {"letter", [](Json& v) { v["last4"] = "42a2"; }, masked},
                    // "$" would also match before a final line feed.
                    {"digits and a line feed", [](Json& v) { v["last4"] = "4242\n"; }, masked},
                    {"isDefault", [](Json& v) { v["isDefault"] = "true"; }, kBoolean},
                    {"brand", [](Json& v) { v["brand"] = 5; }, kOptionalText}},
                   [](const Json& v) { return BillingPaymentMethod::fromJson(v); });
}

// Holds what a status cannot do without. Payments is present though empty because a missing list
// is refused, while the subscription, the operation and other optional parts are left out.
Json validStatus() {
  return parse(R"({"mode":"test","salesEnabled":true,"canChangePlan":true,"paymentMethods":[],
                   "payments":[],"canRefund":false,
                   "entitlements":{"source":"free","cloud":false,"features":{},"limits":{},"validUntil":null}})");
}

TEST(BillingStatusReader, OptionalPartsReadAsEmptyAndNestedFailuresFailTheWhole) {
  const BillingStatus minimal = BillingStatus::fromJson(validStatus());
  // An absent optional list reads as empty and an absent optional object as nullopt, so callers
  // need not tell "absent" from "none" for the lists.
  EXPECT_TRUE(minimal.inflightOperations.isEmpty());
  EXPECT_TRUE(minimal.configurationRequired.isEmpty());
  EXPECT_EQ(minimal.policies, nullptr);
  EXPECT_EQ(minimal.operation, std::nullopt);
  EXPECT_EQ(minimal.paymentMethodRegistration, std::nullopt);
  EXPECT_EQ(minimal.subscription, std::nullopt);

  // Fills in the optional parts so that the rows below have something nested to break.
  Json full = validStatus();
  full["payments"].push_back(validPayment());
  full["paymentMethods"].push_back(validMethod());
  full["subscription"] = validSubscription();
  // Operations, registrations and in-flight payments each have their own status words and their
  // own message; "done" is refused for the first two and "pending" for the last.
  full["operation"] = parse(R"({"id":"op","status":"succeeded"})");
  full["paymentMethodRegistration"] =
      parse(R"({"id":"r1","status":"processing","paymentMethodId":null,"expiresAt":null})");
  full["inflightOperations"] =
      parse(R"([{"id":"f1","status":"manual_review","dispatchedAt":null,"preCancellation":false}])");
  full["configurationRequired"] = parse(R"(["provider"])");
  const BillingStatus status = BillingStatus::fromJson(full);
  EXPECT_EQ(status.payments.size(), 1);
  EXPECT_EQ(status.operation->status, QStringLiteral("succeeded"));
  EXPECT_EQ(status.inflightOperations[0].status, QStringLiteral("manual_review"));

  // A nested failure keeps its own words and gets no path: a refund of 5000 against a payment of
  // 1000 reports the same text as the payment reader alone. One bad payment therefore fails the
  // whole status. An in-flight list may be missing, but an object in its place is refused.
  expectViolations(
      full,
      {{"mode", [](Json& v) { v["mode"] = "beta"; }, QStringLiteral("Invalid billing mode.")},
       {"salesEnabled text", [](Json& v) { v["salesEnabled"] = "true"; }, kBoolean},
       {"payments missing", [](Json& v) { v.erase("payments"); }, kList},
       {"entitlements missing", [](Json& v) { v.erase("entitlements"); }, kObject},
       {"bad payment inside", [](Json& v) { v["payments"][0]["refundedAmount"] = 5000; },
        QStringLiteral("Refund exceeds payment.")},
       {"entitlement features", [](Json& v) { v["entitlements"].erase("features"); }, kObject},
       {"canRefund", [](Json& v) { v.erase("canRefund"); }, kBoolean},
       {"operation status", [](Json& v) { v["operation"]["status"] = "done"; },
        QStringLiteral("Invalid financial operation status.")},
       {"registration status", [](Json& v) { v["paymentMethodRegistration"]["status"] = "done"; },
        QStringLiteral("Invalid registration status.")},
       {"inflight status", [](Json& v) { v["inflightOperations"][0]["status"] = "pending"; },
        QStringLiteral("Invalid in-flight payment status.")},
       {"inflight boolean", [](Json& v) { v["inflightOperations"][0].erase("preCancellation"); }, kBoolean},
       {"inflight list", [](Json& v) { v["inflightOperations"] = Json::object(); }, kList}},
      [](const Json& v) { return BillingStatus::fromJson(v); });
}

TEST(BillingCatalogReader, ReadsPlansInOrder) {
  Json catalog = parse(R"({"mode":"live","salesEnabled":false,"canChangePlan":false,"plans":[]})");
  catalog["plans"].push_back(validPlan());
  // The two plans differ only in their id, which is enough to tell by index whether the order was
  // kept.
  Json second = validPlan();
  second["id"] = "max";
  catalog["plans"].push_back(second);
  const BillingCatalog read = BillingCatalog::fromJson(catalog);
  ASSERT_EQ(read.plans.size(), 2);
  EXPECT_EQ(read.plans[1].id, QStringLiteral("max"));
  // The broken plan is the second one, so a reader that checked only the first would not pass.
  expectViolations(catalog,
                   {{"plans", [](Json& v) { v.erase("plans"); }, kList},
                    {"plan", [](Json& v) { v["plans"][1].erase("features"); }, kObject}},
                   [](const Json& v) { return BillingCatalog::fromJson(v); });
}

TEST(AccountReaders, DetailsIdentitiesProvidersFlowsAndAuthorizations) {
  const Json details = parse(R"({"user":{"id":"u1"},"identities":[{"id":"i1","provider":"kakao",
      "label":"카카오","email":null,"linkedAt":"2026-01-01"}],
      "providers":[{"id":"google","label":"Google","loginEnabled":true,"linkEnabled":false}],
      "recentAuthenticationUntil":null})");
  const AccountDetails read = AccountDetails::fromJson(details);
  EXPECT_EQ(read.user.id, QStringLiteral("u1"));
  EXPECT_EQ(read.providers[0].loginEnabled, true);
  // The user's failure names its path, "user.id", unlike the general messages of the other rows.
  // Linking dates are required, while the null email and the null recentAuthenticationUntil of the
  // valid document are accepted.
  expectViolations(
      details,
      {{"user", [](Json& v) { v["user"]["id"] = 1; }, QStringLiteral("user.id must be a non-empty string.")},
       {"identities", [](Json& v) { v["identities"] = nullptr; }, kList},
       {"linkedAt", [](Json& v) { v["identities"][0].erase("linkedAt"); }, kText},
       {"identity email", [](Json& v) { v["identities"][0]["email"] = 1; }, kOptionalText},
       {"provider boolean", [](Json& v) { v["providers"][0].erase("linkEnabled"); }, kBoolean},
       {"recent", [](Json& v) { v["recentAuthenticationUntil"] = "later"; }, QStringLiteral("Invalid date.")}},
      [](const Json& v) { return AccountDetails::fromJson(v); });

  // An error object without a readable code does not make the flow fail: the error is just absent.
  // An empty text, on the next line, is kept as an empty error.
  EXPECT_EQ(AccountFlow::fromJson(parse(R"({"status":"failed","purpose":"link","error":{"reason":1}})")).error,
            std::nullopt);
  EXPECT_EQ(AccountFlow::fromJson(parse(R"({"status":"failed","purpose":"link","error":""})")).error, QString());
  EXPECT_EQ(formatErrorOf([] { return AccountFlow::fromJson(parse(R"({"status":"done","purpose":"x"})")); }),
            QStringLiteral("Invalid account flow status."));

  // Plain http with a port is accepted here, on a loopback address, whereas a receipt address must
  // be https.
  const Json authorization = parse(R"({"authorizationUrl":"http://127.0.0.1:8080/auth?x=1",
                                      "registrationId":"r1","expiresAt":"2026-01-01T00:00:00Z"})");
  // The second argument names the member that holds the id, so one reader serves answers that call
  // it differently.
  const AccountAuthorization read2 = AccountAuthorization::fromJson(authorization, QStringLiteral("registrationId"));
  EXPECT_EQ(read2.id, QStringLiteral("r1"));
  EXPECT_EQ(read2.authorizationUrl.port(), 8080);
  const QString invalid = QStringLiteral("Invalid authorization URL.");
  // An ftp scheme, a user part or a missing host is refused; "https:/x" has a path but no host.
  expectViolations(authorization,
                   {{"ftp", [](Json& v) { v["authorizationUrl"] = "ftp://host/x"; }, invalid},
                    {"user info", [](Json& v) { v["authorizationUrl"] = "https://a:b@host/x"; }, invalid},
                    {"no authority", [](Json& v) { v["authorizationUrl"] = "https:/x"; }, invalid},
                    {"id", [](Json& v) { v.erase("registrationId"); }, kText},
                    {"expiresAt missing", [](Json& v) { v.erase("expiresAt"); }, kText}},
                   [](const Json& v) { return AccountAuthorization::fromJson(v, QStringLiteral("registrationId")); });
  // Without the argument the reader looks for its default member name, which this document lacks,
  // so the id counts as missing text.
  EXPECT_EQ(formatErrorOf([&] { return AccountAuthorization::fromJson(authorization); }), kText);
}

}  // namespace
