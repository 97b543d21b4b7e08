/*
 * Checks the billing panel's texts and its state object against a fake HTTP service. The text
 * tests call formatting functions directly; the state tests store answers, open the state, run its
 * actions as coroutines to their end and compare the gates, the texts and the requests sent.
 * Request ids run through most of it: an action's id is kept under a key while its result is
 * unsettled, so that a retry repeats the same request, and is dropped once the result is known.
 * Polling is driven by firing the state's timer by hand and moving the fixture's clock, and an
 * answer has to be stored before the call that asks for it.
 */
#include <chrono>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "local_time_zone.h"
#include "app/account/billing_panel_state.h"
#include "app/account/billing_panel_text.h"
#include "billing_panel_fixture.h"

namespace {

using namespace std::chrono_literals;
using billing_test::BillingFixture;
using billing_test::iso;
using billing_test::kCatalog;
using billing_test::kNow;
using billing_test::kStatus;
using test_support::runTask;
using test_support::waitUntil;
namespace answers = service_answers;

// Subscribing posts here, so the number of POST requests on this path is the number of charges
// asked for.
const QString kSubscriptions = QStringLiteral("/v1/billing/subscriptions");
const QString kRegistration = QStringLiteral("/v1/billing/payment-methods/registration");
// r1 is the registration id that RegistrationFixture::answerStart hands out, so this is the path
// its polls go to.
const QString kRegistrationR1 = QStringLiteral("/v1/billing/payment-methods/registrations/r1");
// Added behind the failure's own text when the result of an action is unknown. It begins with a
// line break for that reason, and the tests look for it at the end of the error.
const QString kUnsettled = QStringLiteral(
    "\n서버 처리 여부가 불명확할 수 있습니다. 새 요청을 만들지 않고 상태를 확인하거나 동일 요청으로 "
    "다시 확인하세요.");
// The whole error text while a registration awaits an operator; the tests compare it in full, not
// as an ending.
const QString kManualReview = QStringLiteral(
    "카드 발급 결과를 확정할 수 없어 운영자 확인이 필요합니다. Quillon 결제수단에 연결된 것으로 "
    "처리하지 않았으며 이번 등록 과정에서 결제를 요청하지 않았습니다. 필요하면 이전 건과 별개로 새 "
    "카드 등록을 진행할 수 있습니다.");

// Read from the same JSON the fake catalog is built from, so its id, version and price match what
// the state has loaded.
BillingPlan proPlan() { return BillingPlan::fromJson(answers::plan()); }

// The key an unsettled subscription is kept under: action, plan id and payment method id. m1 is
// the card the fixture's status holds.
QString subscribeKey() { return QStringLiteral("subscribe:pro:m1"); }

// The id as the service received it, to be compared with the one the state kept or with that of
// another request.
QString requestIdOf(const Json& body) { return QString::fromStdString(body["requestId"].get<std::string>()); }

using TimeZone = LocalTimeZone;

// ---- Texts

TEST(BillingPanelText, MoneyDatesAndStatusWords) {
  // Covers both sides of each point where a comma appears: 999 has none and 1,000 has one. The
  // sign does not count as a digit, so -999 stays without a comma as well.
  const QList<std::pair<qint64, QString>> amounts{
      {0, QStringLiteral("0")},
      {999, QStringLiteral("999")},
      {1000, QStringLiteral("1,000")},
      {9900, QStringLiteral("9,900")},
      {100000, QStringLiteral("100,000")},
      {1000000, QStringLiteral("1,000,000")},
      {12345678, QStringLiteral("12,345,678")},
      {-1000, QStringLiteral("-1,000")},
      {-999, QStringLiteral("-999")},
      {std::numeric_limits<qint64>::max(), QStringLiteral("9,223,372,036,854,775,807")},
      // Its magnitude has no qint64: negating it would overflow.
      {std::numeric_limits<qint64>::min(), QStringLiteral("-9,223,372,036,854,775,808")},
  };
  for (const auto& [amount, text] : amounts) {
    EXPECT_EQ(billing_panel::money(amount), text) << amount;
  }
  // A date that is not known reads as "being checked" and not as an empty text.
  EXPECT_EQ(billing_panel::date(std::nullopt), QStringLiteral("확인 중"));
  {
    // The block limits the zone to this one check, so the texts below do not depend on it.
    const TimeZone seoul("Asia/Seoul");
    // Past midnight in Seoul; the fraction of a second is not shown.
    const QDateTime utc(QDate(2026, 12, 31), QTime(15, 4, 5, 678), Qt::UTC);
    // Seoul is nine hours ahead of UTC: 15:04:05 becomes 00:04:05 of the next day, which here also
    // moves the month and the year.
    EXPECT_EQ(billing_panel::date(utc), QStringLiteral("2027-01-01 00:04:05"));
  }
  // "trialing" has no word of its own and comes back unchanged, so a status the app does not know
  // still shows something.
  const QList<std::pair<QString, QString>> labels{
      {QStringLiteral("active"), QStringLiteral("사용 중")},
      {QStringLiteral("paid"), QStringLiteral("결제 완료")},
      {QStringLiteral("pending"), QStringLiteral("확인 중")},
      {QStringLiteral("processing"), QStringLiteral("처리 중")},
      {QStringLiteral("unknown"), QStringLiteral("결과 확인 필요")},
      {QStringLiteral("failed"), QStringLiteral("실패")},
      {QStringLiteral("canceled"), QStringLiteral("취소됨")},
      {QStringLiteral("expired"), QStringLiteral("만료됨")},
      {QStringLiteral("past_due"), QStringLiteral("결제 지연")},
      {QStringLiteral("partially_refunded"), QStringLiteral("부분 환불")},
      {QStringLiteral("refunded"), QStringLiteral("환불 완료")},
      {QStringLiteral("delete_pending"), QStringLiteral("삭제 처리 중")},
      {QStringLiteral("deleted"), QStringLiteral("삭제됨")},
      {QStringLiteral("manual_review"), QStringLiteral("운영자 확인 필요")},
      {QStringLiteral("trialing"), QStringLiteral("trialing")},
  };
  for (const auto& [value, label] : labels) {
    EXPECT_EQ(billing_panel::statusLabel(value), label) << value.toStdString();
  }
  // Sources behave as the statuses do: one without a word of its own, such as "free", is shown as
  // it came.
  EXPECT_EQ(billing_panel::sourceLabel(QStringLiteral("subscription")), QStringLiteral("클라우드 구독"));
  EXPECT_EQ(billing_panel::sourceLabel(QStringLiteral("free")), QStringLiteral("free"));
  EXPECT_EQ(billing_panel::intervalWord(QStringLiteral("month")), QStringLiteral("월"));
  EXPECT_EQ(billing_panel::intervalWord(QStringLiteral("year")), QStringLiteral("년"));
}

TEST(BillingPanelText, ValuesKeepTheirOrderAndNestedValuesReadAsCompactJson) {
  // Mixes keys that have a label with keys that do not: "agent", "regions" and "note" keep their
  // names. true and false become words, text loses its quotes, and arrays, objects and null are
  // written as JSON. The pairs follow the order of the document and are not sorted.
  const Json map = Json::parse(
      R"({"workspaces":3,"cloud":true,"agent":false,"agentStorageBytes":1048576,
          "organizations":1,"regions":["kr","jp"],"quota":{"a":1},"note":"베타","ratio":1.5,"x":null})");
  EXPECT_EQ(billing_panel::values(map),
            QStringLiteral("생성 보관함 수: 3 · 클라우드: 허용 · agent: 미제공 · "
                           "개인 AI 저장공간(바이트): 1048576 · 생성 조직 수: 1 · "
                           "regions: [\"kr\",\"jp\"] · quota: {\"a\":1} · note: 베타 · ratio: 1.5 · "
                           "x: null"));
  // No values give an empty text, without a stray separator.
  EXPECT_EQ(billing_panel::values(Json::object()), QString());
}

TEST(BillingPanelText, PolicyLinesInTheirOrder) {
  struct Case {
    const char* policies;
    QString text;
  };
  // The part that two cases share; what follows it depends on whether a grace period is given.
  const QString retry = QStringLiteral("결제 실패 시 재시도 간격(초): 86400, 259200");
  // The first case has all four parts, one line for each. A part that is absent gives no line and
  // no blank one. Cancelling with the mode "immediate" has no line either, and a retry needs its
  // delays: a grace period alone gives nothing.
  const QList<Case> cases{
      {R"({"cancel":{"mode":"period_end"},"refund":{"enabled":true,"partial":true},
          "retry":{"delaysSeconds":[86400,259200],"graceSeconds":604800},
          "expiry":{"mode":"deny_cloud"}})",
       QStringLiteral("해지는 기간 종료 후 갱신 중단이며 이미 결제한 이용기간은 유지됩니다.\n"
                      "환불은 설정된 정책과 관리자 확인을 거쳐 처리되며, 부분 환불을 허용합니다.\n") +
           retry +
           QStringLiteral(" · 유예기간 604800초.\n설정된 유예·이용기간이 끝나면 클라우드 접근이 제한될 수 "
                          "있습니다. 로컬 보관함에는 적용되지 않습니다.")},
      {R"({"refund":{"enabled":true}})",
       QStringLiteral("환불은 설정된 정책과 관리자 확인을 거쳐 처리되며, 전액 환불만 허용합니다.")},
      {R"({"refund":{"enabled":false},"cancel":{"mode":"immediate"}})",
       QStringLiteral("현재 환불 요청이 활성화되어 있지 않습니다.")},
      // No grace period: the line ends after the delays, never "null초".
      {R"({"retry":{"delaysSeconds":[86400,259200]}})", retry + QStringLiteral(".")},
      {R"({"retry":{"delaysSeconds":[60],"graceSeconds":null}})", QStringLiteral("결제 실패 시 재시도 간격(초): 60.")},
      {R"({"retry":{"graceSeconds":60},"planChange":{"mode":"next_cycle"}})", QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.policies);
    const Json policies = Json::parse(c.policies);
    EXPECT_EQ(billing_panel::policyText(&policies), c.text);
  }
  // A null pointer stands for a catalog without policies and gives an empty text.
  EXPECT_EQ(billing_panel::policyText(nullptr), QString());
}

// An id is 24 bytes in the URL alphabet of Base64. 24 bytes are 192 bits, at 6 bits a character
// exactly 32 characters, so no padding sign is needed.
TEST(BillingPanelText, RequestIdsAndRefundAmounts) {
  const QString first = billing_panel::requestId();
  EXPECT_EQ(first.size(), 32);
  for (const QChar c : first) {
    EXPECT_TRUE(c.isLetterOrNumber() || c == u'-' || c == u'_') << first.toStdString();
  }
  // Two calls in a row must differ, since the same id would make two actions look like one
  // request.
  EXPECT_NE(billing_panel::requestId(), first);
  EXPECT_EQ(QByteArray::fromBase64(first.toLatin1(), QByteArray::Base64UrlEncoding).size(), 24);

  // The range is 1 to the refundable sum, here 4900, with both ends allowed. Only plain digits
  // count: a sign, a decimal point, an exponent or a thousands separator is refused rather than
  // interpreted.
  const QList<std::pair<QString, std::optional<qint64>>> amounts{
      {QStringLiteral("1"), 1},
      {QStringLiteral("4900"), 4900},
      {QStringLiteral("0"), std::nullopt},
      {QStringLiteral("4901"), std::nullopt},
      {QStringLiteral("-1"), std::nullopt},
      {QStringLiteral("1.5"), std::nullopt},
      {QStringLiteral("1e3"), std::nullopt},
      {QStringLiteral(""), std::nullopt},
      {QStringLiteral("4,900"), std::nullopt},
      {QStringLiteral("abc"), std::nullopt},
      // Pasted with what the app counts as blank around it, a byte order mark
      // among it; a blank inside the digits is no integer.
      {QStringLiteral(" 12 "), 12},
      {QStringLiteral("\uFEFF4900"), 4900},
      {QStringLiteral("\u00A0\uFEFF100\u2028\uFEFF"), 100},
      {QStringLiteral("4\u00A0900"), std::nullopt},
      {QStringLiteral("\uFEFF"), std::nullopt},
  };
  for (const auto& [text, amount] : amounts) {
    EXPECT_EQ(billing_panel::refundAmount(text, 4900), amount) << text.toStdString();
  }
}

// ---- Gates and selection

TEST(BillingPanelState, GatesFollowModeSalesOperationAndRegistration) {
  // setUp changes the good catalog and status in place before they are stored, so a case names
  // just what differs from a panel that sells.
  struct Case {
    const char* name;
    std::function<void(Json& catalog, Json& status)> setUp;
    bool modeMismatch, cancelBlocked, unresolved, blocked, salesOpen, hidden;
  };
  // Sales need both the catalog and the status to allow them. Differing modes block everything,
  // stopping the renewal included, while an unresolved operation blocks new actions but not the
  // stop. "manual_review" counts as unresolved just as "pending" does. The panel hides when sales
  // are closed and nothing is held; with a card still held, closed sales leave it visible.
  const QList<Case> cases{
      {"selling", [](Json&, Json&) {}, false, false, false, false, true, false},
      {"modes differ", [](Json&, Json& s) { s["mode"] = "live"; }, true, true, false, true, false, false},
      {"sales closed, nothing held",
       [](Json& c, Json& s) {
         c["salesEnabled"] = false;
         s["paymentMethods"] = Json::array();
       },
       false, false, false, false, false, true},
      {"status closes sales", [](Json&, Json& s) { s["salesEnabled"] = false; }, false, false, false, false, false,
       false},
      {"pending operation",
       [](Json&, Json& s) { s["operation"] = answers::operation(QStringLiteral("op1"), QStringLiteral("pending")); },
       false, false, true, true, true, false},
      {"manual review",
       [](Json&, Json& s) {
         s["operation"] = answers::operation(QStringLiteral("op1"), QStringLiteral("manual_review"));
       },
       false, false, true, true, true, false},
      {"settled operation",
       [](Json&, Json& s) { s["operation"] = answers::operation(QStringLiteral("op1"), QStringLiteral("paid")); },
       false, false, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BillingFixture f;
    Json catalog = answers::catalogWithPolicies();
    Json status = answers::billingStatus();
    status["paymentMethods"].push_back(answers::paymentMethod());
    c.setUp(catalog, status);
    f.answerCatalog(catalog);
    f.answerStatus(status);
    f.open();
    EXPECT_EQ(f.state->modeMismatch(), c.modeMismatch);
    EXPECT_EQ(f.state->cancelBlocked(), c.cancelBlocked);
    EXPECT_EQ(f.state->unresolved(), c.unresolved);
    EXPECT_EQ(f.state->blocked(), c.blocked);
    EXPECT_EQ(f.state->salesOpen(), c.salesOpen);
    EXPECT_EQ(f.state->hidden(), c.hidden);
    // Refreshing stays possible in all of these cases, as it is the way out of a blocked state.
    EXPECT_EQ(f.state->canRefresh(), true);
  }
}

// The service may list many settings it still needs: the line takes the
// catalog's, repeats and all, then the status's that neither the catalog nor
// the status named before, in their order, in one pass over both lists.
TEST(BillingPanelState, TheSettingsStillNeededAreTheCatalogsThenTheStatussNewOnes) {
  // Large enough that comparing every item with every one before it would
  // not end in any test run.
  constexpr int kItems = 100000;
  // 100,000 items in each of three roles. Looking items up by comparing them with all earlier ones
  // would take billions of comparisons.
  BillingFixture f;
  Json catalog = answers::catalogWithPolicies();
  Json status = answers::billingStatus();
  catalog["configurationRequired"] = Json::array();
  status["configurationRequired"] = Json::array();
  QStringList expected;
  for (int n = 0; n < kItems; ++n) {
    const std::string own = "toss.key." + std::to_string(n);
    catalog["configurationRequired"].push_back(own);
    expected.append(QString::fromStdString(own));
  }
  // The catalog may name one twice: both stay.
  catalog["configurationRequired"].push_back("toss.key.0");
  // The repeat is expected at the end of the catalog's part, behind the item numbered 99,999.
  expected.append(QStringLiteral("toss.key.0"));
  for (int n = 0; n < kItems; ++n) {
    // The catalog's, a new one, and that new one again.
    const std::string fresh = "webhook." + std::to_string(kItems - n);
    // 7 and 100,000 share no factor, so the steps of 7 name each of the catalog's items exactly
    // once, in a mixed order: 0, 7, 14 and so on, and after wrapping at n = 14,286 item 2. None of
    // them may appear again in the result.
    status["configurationRequired"].push_back("toss.key." + std::to_string(n * 7 % kItems));
    status["configurationRequired"].push_back(fresh);
    status["configurationRequired"].push_back(fresh);
    // Expected once although the status names it twice. The numbers count down from 100,000, so a
    // result that was sorted would not match.
    expected.append(QString::fromStdString(fresh));
  }
  f.answerCatalog(catalog);
  f.answerStatus(status);
  f.open();
  // Both answers must have been read; otherwise the comparison below would fail without telling
  // that the load was the cause.
  ASSERT_TRUE(f.state->status() && f.state->catalog());
  EXPECT_EQ(f.state->configurationRequired(), expected);

  // Only the status names some.
  catalog["configurationRequired"] = Json::array();
  // With an empty catalog list the status's own repeats are still dropped: a, b, a, b gives a, b.
  status["configurationRequired"] = Json::array({"a", "b", "a", "b"});
  f.answerCatalog(catalog);
  f.answerStatus(status);
  runTask(f.state->load());
  EXPECT_FALSE(f.state->errorText());
  EXPECT_EQ(f.state->configurationRequired(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

// "pending" and "unknown" can settle by themselves and are asked about again after three seconds.
// "manual_review" is unresolved as well but waits for a person, so asking again would not help,
// and "failed" is already settled.
TEST(BillingPanelState, ManualReviewIsNeverPolledButPendingIsEveryThreeSeconds) {
  for (const char* status : {"pending", "unknown", "manual_review", "failed"}) {
    SCOPED_TRACE(status);
    BillingFixture f;
    Json value = answers::billingStatus();
    value["operation"] = answers::operation(QStringLiteral("op1"), QString::fromLatin1(status));
    f.answerStatus(value);
    f.open();
    const bool polled = QByteArray(status) == "pending" || QByteArray(status) == "unknown";
    EXPECT_EQ(f.state->timer().isArmed(), polled);
    if (polled) {
      EXPECT_EQ(f.state->timer().delay(), 3s);
    }
  }
}

// The choice is made anew with each status: an active method chosen before stays, otherwise the
// last active default is taken, otherwise the first active method.
TEST(BillingPanelState, SelectionKeepsAnActiveChoiceElseTheLastDefaultElseTheFirst) {
  // Builds one payment method; the status is set afterwards, since an inactive method must not be
  // selected even if it is the default.
  auto method = [](const char* id, bool isDefault, const char* status = "active") {
    Json value = answers::paymentMethod(QString::fromLatin1(id), isDefault);
    value["status"] = status;
    return value;
  };
  struct Case {
    const char* name;
    Json methods;
    std::optional<QString> selected;
  };
  // In the last case m1, m3 and m4 are all marked as default. m4 has expired and drops out, and of
  // the other two the later one, m3, wins.
  const QList<Case> cases{
      {"none", Json::array(), std::nullopt},
      {"none active", Json::array({method("m1", true, "deleted")}), std::nullopt},
      {"no default", Json::array({method("m1", false), method("m2", false)}), QStringLiteral("m1")},
      {"last active default",
       Json::array({method("m1", true), method("m2", false), method("m3", true), method("m4", true, "expired")}),
       QStringLiteral("m3")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BillingFixture f;
    Json status = answers::billingStatus();
    status["paymentMethods"] = c.methods;
    f.answerStatus(status);
    f.open();
    EXPECT_EQ(f.state->selectedMethodId(), c.selected);
  }

  // A later status marking another method default keeps a choice that is
  // still active, and drops it once it is not.
  BillingFixture f;
  Json status = answers::billingStatus();
  status["paymentMethods"] = Json::array({method("m1", false), method("m2", false)});
  f.answerStatus(status);
  f.open();
  // Neither method is a default, so the first one is taken. This is the choice the next two loads
  // have to keep and then drop.
  ASSERT_EQ(f.state->selectedMethodId(), QStringLiteral("m1"));
  status["paymentMethods"] = Json::array({method("m1", false), method("m2", true)});
  f.answerStatus(status);
  runTask(f.state->load());
  EXPECT_EQ(f.state->selectedMethodId(), QStringLiteral("m1"));
  status["paymentMethods"] = Json::array({method("m1", false, "deleted"), method("m2", true)});
  f.answerStatus(status);
  runTask(f.state->load());
  EXPECT_EQ(f.state->selectedMethodId(), QStringLiteral("m2"));
}

// A first load that fails leaves no status to judge by, so the panel must stay visible to show the
// error and must still offer a refresh.
TEST(BillingPanelState, AFailedFirstLoadShowsItsTextAndKeepsNothing) {
  BillingFixture f;
  f.account.fake.answerJson("GET", kStatus, 503, "{}");
  f.open();
  EXPECT_TRUE(f.state->errorText().has_value());
  EXPECT_FALSE(f.state->status());
  EXPECT_FALSE(f.state->hidden());
  EXPECT_TRUE(f.state->canRefresh());
  // An unreadable status keeps the last good one on screen.
  f.answerStatus(answers::billingStatus());
  // This load succeeds and gives the state a good status, which the next answer must not wipe out.
  runTask(f.state->load());
  ASSERT_TRUE(f.state->status());
  // Arrives with 200 but holds just the mode, so it fails when it is read and not on the way.
  f.account.fake.answerJson("GET", kStatus, 200, R"({"mode":"test"})");
  runTask(f.state->load());
  EXPECT_TRUE(f.state->errorText().has_value());
  EXPECT_TRUE(f.state->status());
}

// ---- Subscribe, request ids and the operation poll

TEST(BillingPanelState, SubscribeConfirmsWithThePlanTermsAndPolicies) {
  // Going back on the question must leave no trace: no request, no request id in the ledger, and
  // the panel not busy.
  BillingFixture f;
  f.open();
  f.answer = false;
  runTask(f.state->subscribe(proPlan()));
  ASSERT_EQ(f.asked.size(), 1);
  EXPECT_EQ(f.asked[0].title, QStringLiteral("프로 정기결제 신청"));
  // The text is the price and interval, then the policy lines, then the remark on approval. Its
  // two ends are checked here; the policy lines have a test of their own.
  EXPECT_TRUE(f.asked[0].text.startsWith(
      QStringLiteral("9,900원(KRW)이 지금 결제되며 이후 매월 같은 요금제의 정기결제가 진행됩니다.\n"
                     "해지는 기간 종료 후")));
  EXPECT_TRUE(f.asked[0].text.endsWith(QStringLiteral("\n서버가 결제 승인을 확인한 뒤 클라우드 구독이 적용됩니다.")));
  EXPECT_EQ(f.asked[0].confirmLabel, QStringLiteral("확인 후 진행"));
  EXPECT_EQ(f.asked[0].confirmKey, QStringLiteral("billing-confirm-action"));
  EXPECT_TRUE(f.account.fake.requestsTo("POST", kSubscriptions).isEmpty());
  EXPECT_FALSE(f.state->requestIdOf(subscribeKey()));
  EXPECT_FALSE(f.state->busy());

  // Without policies in the catalog nothing is asked.
  f.answerCatalog(answers::catalog());
  // The stored catalog takes effect with this load and not before.
  runTask(f.state->load());
  runTask(f.state->subscribe(proPlan()));
  // Still the one question from above: without policies there are no terms to agree to, so
  // subscribing stops before it asks.
  EXPECT_EQ(f.asked.size(), 1);
}

TEST(BillingPanelState, APendingChargeIsPolledUntilPaidThenItsRequestIdIsDropped) {
  BillingFixture f;
  f.open();
  // The answers of a charge that is pending at first and paid in the end. The first one answers
  // the charge itself, and the whole list then answers the polls.
  const QList<QByteArray> sequence = answers::pendingThenPaid();
  f.account.fake.answerJson("POST", kSubscriptions, 200, sequence[0]);
  runTask(f.state->subscribe(proPlan()));
  const QList<Json> sent = f.bodiesTo("POST", kSubscriptions);
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0]["planId"], "pro");
  EXPECT_EQ(sent[0]["expectedPlanVersion"], 1);
  // m1 was not passed in; it is the method the state selected from the status.
  EXPECT_EQ(sent[0]["paymentMethodId"], "m1");
  // While the charge is pending the state keeps the very id that was sent.
  EXPECT_EQ(f.state->requestIdOf(subscribeKey()), requestIdOf(sent[0]));
  ASSERT_TRUE(f.state->shownOperation());
  EXPECT_EQ(f.state->shownOperation()->status, QStringLiteral("pending"));
  // The notice of success must wait, since the answer came but the charge is not settled.
  EXPECT_FALSE(f.state->noticeText());
  EXPECT_TRUE(f.state->blocked());
  ASSERT_TRUE(f.state->timer().isArmed());
  EXPECT_EQ(f.state->timer().delay(), 3s);

  f.account.fake.answerInTurn("GET", kStatus, sequence);
  f.state->timer().fire();
  // Two requests: the load in open() and this poll. The service records a request before the state
  // has taken its answer, so the timer being armed again is waited for separately.
  ASSERT_TRUE(waitUntil([&] { return f.account.fake.requestsTo("GET", kStatus).size() == 2; }));
  ASSERT_TRUE(waitUntil([&] { return f.state->timer().isArmed(); }));
  EXPECT_EQ(f.state->shownOperation()->status, QStringLiteral("pending"));
  // The second poll gets the last answer of the sequence, which reports the charge as paid.
  f.state->timer().fire();
  ASSERT_TRUE(waitUntil([&] { return f.state->shownOperation()->status == u"paid"; }));
  // A settled charge keeps its line; nothing is polled any more.
  EXPECT_FALSE(f.state->timer().isArmed());
  // Once the charge is settled its id must go, or the next subscription would be sent as a repeat
  // of this one.
  EXPECT_FALSE(f.state->requestIdOf(subscribeKey()));
  EXPECT_FALSE(f.state->blocked());
}

// What decides is whether the service has surely not acted. A refusal settles the matter and frees
// the panel; anything else leaves the result open, so the request is kept for a resend and new
// actions are blocked.
TEST(BillingPanelState, ARefusedActionDropsItsRequestIdAnUnsettledOneKeepsItForTheRetry) {
  struct Case {
    int status;  // 0: the connection is cut mid-answer
    bool refused;
  };
  // 400, 403, 404, 409 and 422 are refusals. 401, 429, 503 and a cut connection are not, as none
  // of them tells what became of the charge.
  const QList<Case> cases{{400, true},  {403, true},  {404, true},  {409, true}, {422, true},
                          {401, false}, {429, false}, {503, false}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    BillingFixture f;
    f.open();
    // For the cut connection the answer starts as a good one, 200 with the beginning of a JSON
    // text, and then breaks off, so the status code alone must not count as success.
    test_support::FakeService::Answer failing;
    failing.status = c.status == 0 ? 200 : c.status;
    failing.body = c.status == 0 ? QByteArray(R"({"mode":)") : QByteArray("{}");
    failing.cutShort = c.status == 0;
    f.account.fake.answer("POST", kSubscriptions, failing);
    runTask(f.state->subscribe(proPlan()));
    ASSERT_TRUE(f.state->errorText());
    EXPECT_FALSE(f.state->busy());
    EXPECT_EQ(f.state->errorText()->endsWith(kUnsettled), !c.refused);
    EXPECT_EQ(f.state->retryPending(), !c.refused);
    EXPECT_EQ(f.state->requestIdOf(subscribeKey()).has_value(), !c.refused);
    EXPECT_EQ(f.state->blocked(), !c.refused);
    // Taken from the request itself, because after a refusal the state no longer has the id.
    const QString firstId = requestIdOf(f.bodiesTo("POST", kSubscriptions).last());

    if (c.refused) {
      runTask(f.state->subscribe(proPlan()));
      ASSERT_EQ(f.account.fake.requestsTo("POST", kSubscriptions).size(), 2);
      // After a refusal the same action is a new request, so it must carry a new id.
      EXPECT_NE(requestIdOf(f.bodiesTo("POST", kSubscriptions).last()), firstId);
      continue;
    }
    // A new attempt is not possible; stop renewal stays so.
    runTask(f.state->subscribe(proPlan()));
    // Still the first request alone: while the result is open, subscribing again sends nothing, or
    // a second charge could come of it.
    EXPECT_EQ(f.account.fake.requestsTo("POST", kSubscriptions).size(), 1);
    EXPECT_FALSE(f.state->cancelBlocked());
    // The retry resends the very same request; its answer settles it.
    Json paid = answers::billingStatus();
    paid["paymentMethods"].push_back(answers::paymentMethod());
    paid["operation"] = answers::operation(QStringLiteral("op9"), QStringLiteral("paid"));
    // Replaces the failing answer on the same path, so the resend gets through.
    f.account.fake.answerJson("POST", kSubscriptions, 200, answers::text(paid));
    runTask(f.state->retrySameMutation());
    ASSERT_EQ(f.account.fake.requestsTo("POST", kSubscriptions).size(), 2);
    // The same id shows that this is a repeat of the first request and not another charge.
    EXPECT_EQ(requestIdOf(f.bodiesTo("POST", kSubscriptions).last()), firstId);
    EXPECT_FALSE(f.state->retryPending());
    EXPECT_FALSE(f.state->errorText());
    EXPECT_FALSE(f.state->requestIdOf(subscribeKey()));
    EXPECT_EQ(f.state->shownOperation()->status, QStringLiteral("paid"));
  }
}

// An id the service gave that may not go into a request stops the action
// before anything is sent: that is a refusal in its own words, with no
// resend to wait for and nothing blocked.
TEST(BillingPanelState, AnActionStoppedBeforeSendingIsARefusalWithoutAResend) {
  // Picks the method to call. `remove` stands for deleting a payment method, as `delete` is a
  // reserved word.
  enum class Action { remove, makeDefault, refund };
  struct Case {
    const char* name;
    std::string methodId;
    std::string paymentId;
    Action action;
  };
  // These ids would change the address they are put into: a slash adds a path segment, a question
  // mark starts the query and ".." steps up one level. The id of 300 characters is refused for its
  // length.
  const QList<Case> cases{
      {"delete of a method id with a slash", "m/1", "p1", Action::remove},
      {"default of a method id with a slash", "m/1", "p1", Action::makeDefault},
      {"delete of a method id of 300 characters", std::string(300, 'm'), "p1", Action::remove},
      {"refund of a payment id with a slash", "m1", "p/1", Action::refund},
      {"refund of a payment id with a question mark", "m1", "p?1", Action::refund},
      {"delete of the method id \"..\"", "..", "p1", Action::remove},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BillingFixture f;
    Json status = answers::subscribedStatus();
    status["paymentMethods"] = Json::array({answers::paymentMethod(QString::fromStdString(c.methodId), false)});
    status["payments"] = Json::array({answers::payment(QString::fromStdString(c.paymentId))});
    f.answerStatus(status);
    // The refund asks for an amount and a reason before it builds the request, so without an
    // answer here it would end earlier and not reach the check of the id.
    f.refundAnswer = RefundAnswer{9900, QStringLiteral("중복 결제")};
    f.open();
    ASSERT_TRUE(f.state->status());
    // A copy, so the methods and payments passed to the actions do not depend on what the state
    // does with its own status.
    const BillingStatus shown = *f.state->status();
    const qsizetype before = f.account.fake.requests().size();
    QString key;
    // Each action has its own form of key. That of a refund also holds the amount and the reason,
    // so the same payment with another amount is another request.
    switch (c.action) {
      case Action::remove:
        runTask(f.state->deleteMethod(shown.paymentMethods.first()));
        key = QStringLiteral("delete:") + shown.paymentMethods.first().id;
        break;
      case Action::makeDefault:
        runTask(f.state->makeDefault(shown.paymentMethods.first()));
        key = QStringLiteral("default:") + shown.paymentMethods.first().id;
        break;
      case Action::refund:
        runTask(f.state->refund(shown.payments.first()));
        key = QStringLiteral("refund:") + shown.payments.first().id + QStringLiteral(":9900:중복 결제");
        break;
    }
    // Nothing at all went out, not even a request on another path.
    EXPECT_EQ(f.account.fake.requests().size(), before);
    EXPECT_EQ(f.state->errorText(), QStringLiteral("안전한 식별자여야 합니다."));
    EXPECT_FALSE(f.state->retryPending());
    // The id made for the action must not stay behind, since there is nothing to send again.
    EXPECT_FALSE(f.state->requestIdOf(key));
    EXPECT_FALSE(f.state->busy());
    EXPECT_FALSE(f.state->blocked());
    // Everything else stays offered.
    runTask(f.state->cancelSubscription());
    // Stopping the renewal still goes through, which shows in practice that the refusal left
    // nothing blocked.
    EXPECT_EQ(f.account.fake.requestsTo("POST", QStringLiteral("/v1/billing/subscriptions/s1/cancel")).size(), 1);
  }
}

// A panel made again with the ledger of the one before goes on where it
// left: only the resend of the unsettled charge, under its request id.
// Another ledger starts empty.
TEST(BillingPanelState, APanelMadeAgainWithTheLedgerResumesItsUnsettledRequests) {
  BillingFixture f;
  f.open();
  f.account.fake.answerJson("POST", kSubscriptions, 503, "{}");
  runTask(f.state->subscribe(proPlan()));
  ASSERT_TRUE(f.state->retryPending());
  // Read before the state is destroyed, to be compared with what the next one finds.
  const std::optional<QString> requestId = f.state->requestIdOf(subscribeKey());
  ASSERT_TRUE(requestId);
  // Destroys the state while the fixture goes on holding the ledger, the one thing the next state
  // shares with it.
  f.state.reset();

  Json status = answers::billingStatus();
  status["paymentMethods"].push_back(answers::paymentMethod());
  // The service reports a paid operation, but nothing ties it to the unsettled charge, so it must
  // not be taken as that charge's result.
  status["operation"] = answers::operation(QStringLiteral("op1"), QStringLiteral("paid"));
  f.answerStatus(status);
  f.open();
  // This can come from the ledger alone: the new state has sent nothing, and the status says
  // nothing of a retry.
  EXPECT_TRUE(f.state->retryPending());
  EXPECT_TRUE(f.state->blocked());
  EXPECT_FALSE(f.state->shownOperation());
  EXPECT_EQ(f.state->requestIdOf(subscribeKey()), requestId);
  runTask(f.state->subscribe(proPlan()));
  // The block also holds in the new state: a fresh subscription is not sent beside the unsettled
  // one.
  EXPECT_EQ(f.account.fake.requestsTo("POST", kSubscriptions).size(), 1);
  f.account.fake.answerJson("POST", kSubscriptions, 200, answers::text(status));
  runTask(f.state->retrySameMutation());
  const QList<Json> sent = f.bodiesTo("POST", kSubscriptions);
  ASSERT_EQ(sent.size(), 2);
  // The second request carries the id that the first state made.
  EXPECT_EQ(requestIdOf(sent[1]), *requestId);
  EXPECT_FALSE(f.state->retryPending());
  EXPECT_FALSE(f.state->requestIdOf(subscribeKey()));

  // With an empty ledger the fixture is otherwise the same, so what was resumed above was kept
  // nowhere else.
  f.ledger = std::make_shared<BillingLedger>();
  f.open();
  EXPECT_FALSE(f.state->retryPending());
  EXPECT_FALSE(f.state->requestIdOf(subscribeKey()));
}

// The same rule within one panel: a paid operation found by a load must not end the wait for the
// retry, because it may belong to another charge.
TEST(BillingPanelState, ALoadDoesNotTakeAnOperationWhileARetryIsPending) {
  BillingFixture f;
  f.open();
  f.account.fake.answerJson("POST", kSubscriptions, 503, "{}");
  runTask(f.state->subscribe(proPlan()));
  ASSERT_TRUE(f.state->retryPending());
  Json status = answers::billingStatus();
  status["paymentMethods"].push_back(answers::paymentMethod());
  status["operation"] = answers::operation(QStringLiteral("op1"), QStringLiteral("paid"));
  f.answerStatus(status);
  runTask(f.state->load());
  EXPECT_TRUE(f.state->retryPending());
  EXPECT_FALSE(f.state->shownOperation());
  EXPECT_TRUE(f.state->blocked());
}

// A charge or a refund keeps its settled line on screen; deleting a method and changing the plan
// show the general notice instead, whether or not the answer brings an operation.
TEST(BillingPanelState, OtherActionsReplaceASettledAnswerWithTheNotice) {
  BillingFixture f;
  Json status = answers::subscribedStatus();
  status["paymentMethods"].push_back(answers::paymentMethod(QStringLiteral("m2"), false));
  f.answerStatus(status);
  f.answerCatalog(answers::catalogWithPolicies());
  f.open();
  // A copy of m2, since the answer to the deletion replaces the status it was listed in.
  const BillingPaymentMethod second = f.state->status()->paymentMethods[1];
  // Deleting answered without an operation.
  f.account.fake.answerJson("DELETE", QStringLiteral("/v1/billing/payment-methods/m2"), 200,
                            answers::text(answers::subscribedStatus()));
  runTask(f.state->deleteMethod(second));
  EXPECT_EQ(f.asked.last().title, QStringLiteral("결제수단 삭제"));
  EXPECT_EQ(f.state->noticeText(), QStringLiteral("서버에서 최신 상태를 확인했습니다."));
  EXPECT_FALSE(f.state->shownOperation());
  // The deletion was confirmed, so its id is dropped under the key made of the action and the
  // method's id.
  EXPECT_FALSE(f.state->requestIdOf(QStringLiteral("delete:m2")));
  // A plan change answered as succeeded: its line is replaced too.
  Json succeeded = answers::subscribedStatus();
  succeeded["operation"] = answers::operation(QStringLiteral("op2"), QStringLiteral("succeeded"));
  const QString planChange = QStringLiteral("/v1/billing/subscriptions/s1/plan-change");
  f.account.fake.answerJson("POST", planChange, 200, answers::text(succeeded));
  // The second plan of the catalog, with the id "max", as the request further down shows.
  const BillingPlan max = f.state->catalog()->plans[1];
  ASSERT_TRUE(f.state->offersPlanChange());
  ASSERT_TRUE(f.state->canChangePlanTo(max));
  EXPECT_FALSE(f.state->canChangePlanTo(proPlan()));
  runTask(f.state->changePlan(max));
  EXPECT_EQ(f.asked.last().text,
            QStringLiteral("max 19,900원 / 월로 다음 결제일부터 변경합니다. 현재 이용기간에는 비례 청구하지 "
                           "않습니다."));
  const QList<Json> sent = f.bodiesTo("POST", planChange);
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0]["planId"], "max");
  EXPECT_EQ(requestIdOf(sent[0]).size(), 32);
  // The answer did bring an operation, "succeeded", yet no line is left for it.
  EXPECT_FALSE(f.state->shownOperation());
  EXPECT_EQ(f.state->noticeText(), QStringLiteral("서버에서 최신 상태를 확인했습니다."));
}

// ---- Stop renewal

TEST(BillingPanelState, StopRenewalKeepsItsRequestIdUntilTheAnswerConfirmsIt) {
  // Stopping the renewal follows rules of its own: a good answer does not settle it, a refusal
  // does not drop its id, and an unresolved operation does not block it.
  BillingFixture f;
  Json status = answers::subscribedStatus();
  // One payment already under way. The question has to mention it, with the count of 1, because
  // stopping the renewal does not call it back.
  status["inflightOperations"].push_back(answers::inflightOperation(QStringLiteral("i1"), true));
  status["operation"] = answers::operation(QStringLiteral("op1"), QStringLiteral("manual_review"));
  f.answerStatus(status);
  f.open();
  ASSERT_TRUE(f.state->blocked());
  ASSERT_FALSE(f.state->cancelBlocked());
  const QString path = QStringLiteral("/v1/billing/subscriptions/s1/cancel");
  // Not yet confirmed: the same id goes again.
  f.account.fake.answerJson("POST", path, 200, answers::text(answers::subscribedStatus()));
  // The answer is a 200, but its subscription does not say that it ends with the period, so the
  // stop is not taken as done.
  runTask(f.state->cancelSubscription());
  ASSERT_EQ(f.asked.size(), 1);
  EXPECT_EQ(f.asked[0].title, QStringLiteral("다음 정기결제 중단"));
  EXPECT_TRUE(f.asked[0].text.endsWith(
      QStringLiteral("\n현재 전송된 결제 1건은 갱신 중단과 별개로 승인 결과가 확정될 수 있습니다.")));
  EXPECT_EQ(f.asked[0].confirmLabel, QStringLiteral("갱신 중단 요청"));
  EXPECT_EQ(f.state->noticeText(),
            QStringLiteral("갱신 중단이 아직 확인되지 않았습니다. 구독 상태를 다시 확인해 주세요."));
  // The answer's operation is not taken: the manual-review line stays.
  EXPECT_EQ(f.state->shownOperation()->status, QStringLiteral("manual_review"));
  const QString firstId = requestIdOf(f.bodiesTo("POST", path)[0]);
  EXPECT_EQ(f.state->requestIdOf(QStringLiteral("cancel:s1")), firstId);
  // A failure keeps it too, and sets no retry.
  f.account.fake.answerJson("POST", path, 409, "{}");
  // 409 would drop the id of a subscription request. Here it stays, and no resend is offered:
  // asking again is itself the repeat.
  runTask(f.state->cancelSubscription());
  EXPECT_TRUE(f.state->errorText()->endsWith(
      QStringLiteral("\n갱신 중단이 확인되기 전에는 해지 완료로 처리하지 않습니다. 다시 요청하면 같은 해지 요청 ID로 "
                     "확인합니다.")));
  EXPECT_FALSE(f.state->retryPending());
  EXPECT_EQ(requestIdOf(f.bodiesTo("POST", path)[1]), firstId);
  // Confirmed: the id is dropped.
  Json confirmed = answers::subscribedStatus();
  // This field of the answered subscription is what confirms the stop, not the status code.
  confirmed["subscription"]["cancelAtPeriodEnd"] = true;
  f.account.fake.answerJson("POST", path, 200, answers::text(confirmed));
  runTask(f.state->cancelSubscription());
  // The third request and still the first id: all three are the same request to stop.
  EXPECT_EQ(requestIdOf(f.bodiesTo("POST", path)[2]), firstId);
  EXPECT_EQ(f.state->noticeText(), QStringLiteral("기간 종료 후 갱신 중단이 예약되었습니다."));
  EXPECT_FALSE(f.state->requestIdOf(QStringLiteral("cancel:s1")));
  // With the stop scheduled there is nothing left to cancel, so the action is no longer offered.
  EXPECT_FALSE(f.state->offersCancel());
  EXPECT_FALSE(f.state->busy());
}

// ---- Refund and receipts

TEST(BillingPanelState, RefundSendsTheAnsweredAmountAndReason) {
  BillingFixture f;
  Json status = answers::subscribedStatus();
  // 9,900 were paid and 5,000 are already refunded, so 4,900 remain. The question must offer that
  // sum and not the full price.
  status["payments"] = Json::array({answers::payment(QStringLiteral("p1"), 9900, 5000)});
  status["payments"][0]["status"] = "partially_refunded";
  f.answerStatus(status);
  f.open();
  const BillingPayment payment = f.state->status()->payments[0];
  ASSERT_TRUE(f.state->offersRefund(payment));
  // Going back sends nothing.
  runTask(f.state->refund(payment));
  ASSERT_EQ(f.refundsAsked.size(), 1);
  EXPECT_EQ(f.refundsAsked[0].paymentId, QStringLiteral("p1"));
  EXPECT_EQ(f.refundsAsked[0].refundable, 4900);
  EXPECT_TRUE(f.refundsAsked[0].partialAllowed);
  const QString path = QStringLiteral("/v1/billing/payments/p1/refund");
  EXPECT_TRUE(f.account.fake.requestsTo("POST", path).isEmpty());
  // An amount beyond the refundable sum is never sent, whatever answers it.
  f.refundAnswer = RefundAnswer{4901, QStringLiteral("중복 결제")};
  runTask(f.state->refund(payment));
  EXPECT_TRUE(f.account.fake.requestsTo("POST", path).isEmpty());
  Json refunded = status;
  refunded["operation"] = answers::operation(QStringLiteral("op3"), QStringLiteral("succeeded"));
  f.account.fake.answerJson("POST", path, 200, answers::text(refunded));
  f.refundAnswer = RefundAnswer{4000, QStringLiteral("중복 결제")};
  runTask(f.state->refund(payment));
  const QList<Json> sent = f.bodiesTo("POST", path);
  // Three refunds were tried and one was sent: the other two ended at the question and at the
  // amount.
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0]["amount"], 4000);
  EXPECT_EQ(sent[0]["reason"], "중복 결제");
  EXPECT_EQ(requestIdOf(sent[0]).size(), 32);
  // A settled refund keeps its line.
  EXPECT_EQ(f.state->shownOperation()->status, QStringLiteral("succeeded"));

  // A payment refunded in full offers nothing.
  BillingPayment done = payment;
  done.status = QStringLiteral("refunded");
  // Just the status of the copy was changed. By its amounts 4,900 would still be open, so it is
  // the status that withdraws the offer.
  EXPECT_FALSE(f.state->offersRefund(done));
}

// Receipts go through the launcher given to the state, recorded in `receipts`, while sign-in and
// registration pages go through the account service and are recorded in `account.opened`.
TEST(BillingPanelState, AReceiptTheBrowserCannotOpenSaysSo) {
  BillingFixture f;
  f.answerStatus(answers::subscribedStatus());
  f.open();
  const BillingPayment payment = f.state->status()->payments[0];
  f.state->openReceipt(payment);
  ASSERT_EQ(f.receipts.size(), 1);
  EXPECT_EQ(f.receipts[0], QUrl(QStringLiteral("https://pay.example/receipts/p1")));
  EXPECT_FALSE(f.state->errorText());
  f.browserOpens = false;
  f.state->openReceipt(payment);
  // The address was handed over as before; the launcher's false answer is what turns into the
  // error.
  EXPECT_EQ(f.state->errorText(), QStringLiteral("영수증 페이지를 열지 못했습니다. 다시 시도해 주세요."));
  EXPECT_FALSE(f.state->busy());
}

// ---- Registration

struct RegistrationFixture : BillingFixture {
  // Answers the start of registration r1. The expiry given here is the one the state falls back on
  // when a poll's answer has none.
  void answerStart(const QDateTime& expiresAt) {
    account.fake.answerJson("POST", kRegistration, 200,
                            answers::text(answers::authorization(account.fake.origin(), QStringLiteral("r1"),
                                                                 QStringLiteral("registrationId"), iso(expiresAt))));
  }
  // Answers the polls of r1. Without expiresAt the answer carries no expiry, so the state depends
  // on the one from the start.
  void answerRegistration(const QString& status, std::optional<QDateTime> expiresAt = std::nullopt) {
    Json value = answers::registration(QStringLiteral("r1"), status);
    if (expiresAt) {
      value["expiresAt"] = iso(*expiresAt).toStdString();
    }
    account.fake.answerJson("GET", kRegistrationR1, 200, answers::text(value));
  }
  // Counts the first poll too, which registerMethod makes by itself without the timer.
  int polls() const { return int(account.fake.requestsTo("GET", kRegistrationR1).size()); }
};

// The delay follows the answer: two seconds after the first poll and five once the service is
// processing. As long as it is polled the panel stays busy, and neither a refresh nor stopping the
// renewal is possible.
TEST(BillingPanelState, ARegistrationIsPolledEveryTwoThenFiveSecondsUntilComplete) {
  RegistrationFixture f;
  f.open();
  f.answerStart(kNow.addSecs(600));
  f.account.fake.answerInTurn("GET", kRegistrationR1,
                              answers::registrationToComplete(QStringLiteral("r1"), iso(kNow.addSecs(600))));
  runTask(f.state->registerMethod());
  // The registration page is opened by the account service's launcher, so the one for receipts
  // must stay unused.
  EXPECT_EQ(f.receipts.size(), 0);
  ASSERT_EQ(f.account.opened.size(), 1);
  EXPECT_EQ(f.polls(), 1);
  EXPECT_TRUE(f.state->registrationPolled());
  EXPECT_TRUE(f.state->busy());
  EXPECT_FALSE(f.state->canRefresh());
  EXPECT_TRUE(f.state->cancelBlocked());
  EXPECT_EQ(f.state->timer().delay(), 2s);
  f.state->timer().fire();
  ASSERT_TRUE(waitUntil([&] { return f.polls() == 2 && f.state->timer().isArmed(); }));
  // Processing goes on past the expiry, every five seconds.
  f.now = kNow.addSecs(900);
  // The clock stands at 900 seconds and the registration expired at 600, yet the timer is still
  // armed, since the card may already be on its way.
  EXPECT_EQ(f.state->timer().delay(), 5s);
  Json withNewCard = answers::billingStatus();
  withNewCard["paymentMethods"].push_back(answers::paymentMethod());
  withNewCard["paymentMethods"].push_back(answers::paymentMethod(QStringLiteral("m2"), false));
  // Stored before the last poll, because completion reloads the status at once and must find the
  // new card there.
  f.answerStatus(withNewCard);
  f.state->timer().fire();
  ASSERT_TRUE(waitUntil([&] { return !f.state->registrationPolled() && !f.state->loading(); }));
  EXPECT_EQ(f.polls(), 3);
  EXPECT_EQ(f.state->noticeText(), QStringLiteral("결제수단 등록이 완료되었습니다."));
  EXPECT_FALSE(f.state->busy());
  // Two methods show that the reload took place, as the status loaded by open() held one.
  EXPECT_EQ(f.state->status()->paymentMethods.size(), 2);
}

TEST(BillingPanelState, CompleteWithoutAMethodKeepsPollingAndAPendingOnePastExpiryEnds) {
  RegistrationFixture f;
  f.open();
  f.answerStart(kNow.addSecs(600));
  // Says complete but names no payment method, so there is nothing to show yet and polling goes
  // on.
  f.answerRegistration(QStringLiteral("complete"));
  runTask(f.state->registerMethod());
  EXPECT_TRUE(f.state->registrationPolled());
  EXPECT_EQ(f.state->timer().delay(), 2s);
  // The expiry known from the start holds; pending past it ends the flow.
  f.answerRegistration(QStringLiteral("pending"));
  // Exactly the expiry given at the start. The answer above has none of its own, and the instant
  // itself already counts as expired.
  f.now = kNow.addSecs(600);
  f.state->timer().fire();
  ASSERT_TRUE(waitUntil([&] { return !f.state->registrationPolled(); }));
  EXPECT_EQ(f.state->errorText(), QStringLiteral("결제수단 등록 요청이 만료되었습니다. 다시 시작해 주세요."));
  EXPECT_FALSE(f.state->busy());
  EXPECT_FALSE(f.state->timer().isArmed());
  // The service still lists it pending: a load does not take it up again.
  Json status = answers::billingStatus();
  status["paymentMethods"].push_back(answers::paymentMethod());
  status["paymentMethodRegistration"] = answers::registration(QStringLiteral("r1"), QStringLiteral("pending"));
  f.answerStatus(status);
  runTask(f.state->load());
  EXPECT_FALSE(f.state->registrationPolled());
  // One poll from the start and one from the timer; the load added none, although the status lists
  // r1 as pending.
  EXPECT_EQ(f.polls(), 2);
}

// A registration that the status lists as open is taken up by the load and polled at once. This
// state did not start it and so has no expiry to fall back on.
TEST(BillingPanelState, ALoadResumesAnOpenRegistrationWithItsOwnExpiry) {
  RegistrationFixture f;
  Json status = answers::billingStatus();
  status["paymentMethodRegistration"] = answers::registration(QStringLiteral("r1"), QStringLiteral("processing"));
  f.answerStatus(status);
  // No expiry in the answer and none known: the poll cannot go on.
  f.answerRegistration(QStringLiteral("pending"));
  f.open();
  // Waits for the end of the poll that follows the load; open() waits for the load alone.
  ASSERT_TRUE(waitUntil([&] { return !f.state->busy(); }));
  EXPECT_EQ(f.polls(), 1);
  EXPECT_EQ(f.state->errorText(),
            QStringLiteral("서버의 결제수단 등록 만료 시간을 확인할 수 없습니다. 다시 확인해 주세요."));
  // Kept for the re-check, which polls at once.
  EXPECT_TRUE(f.state->registrationPolled());
  f.answerRegistration(QStringLiteral("pending"), kNow.addSecs(60));
  runTask(f.state->recheckRegistration());
  // The second poll came from the re-check itself, as no timer was fired. Its answer has an expiry
  // 60 seconds ahead, so polling can go on.
  EXPECT_EQ(f.polls(), 2);
  EXPECT_TRUE(f.state->timer().isArmed());
  EXPECT_TRUE(f.state->busy());
}

// 404 means there is no such registration to ask about, so it is given up. After 503 it is kept
// for a re-check, though the panel is no longer busy.
TEST(BillingPanelState, PollFailuresGiveUpOnlyForRefusals) {
  for (const int status : {404, 503}) {
    SCOPED_TRACE(status);
    RegistrationFixture f;
    f.open();
    f.answerStart(kNow.addSecs(600));
    f.account.fake.answerJson("GET", kRegistrationR1, status, "{}");
    runTask(f.state->registerMethod());
    EXPECT_TRUE(f.state->errorText());
    EXPECT_FALSE(f.state->busy());
    EXPECT_EQ(f.state->registrationPolled(), status != 404);
  }
}

TEST(BillingPanelState, ManualReviewAsksBeforeASeparateCard) {
  RegistrationFixture f;
  f.open();
  f.answerStart(kNow.addSecs(600));
  f.answerRegistration(QStringLiteral("manual_review"));
  runTask(f.state->registerMethod());
  // The review waits for an operator, so it ends the polling, but its id is kept to put the
  // question before the next registration.
  EXPECT_FALSE(f.state->registrationPolled());
  EXPECT_EQ(f.state->manualReviewId(), QStringLiteral("r1"));
  EXPECT_EQ(f.state->errorText(), kManualReview);
  // The first registration asked nothing; the question belongs to the state after a review.
  EXPECT_TRUE(f.asked.isEmpty());
  // Going back restores the text and sends nothing.
  f.answer = false;
  runTask(f.state->registerMethod());
  ASSERT_EQ(f.asked.size(), 1);
  EXPECT_EQ(f.asked[0].title, QStringLiteral("새 카드 등록"));
  EXPECT_EQ(f.asked[0].confirmLabel, QStringLiteral("별도로 새 카드 등록"));
  EXPECT_EQ(f.state->errorText(), kManualReview);
  // Still the request of the first registration, so going back started no second card.
  EXPECT_EQ(f.account.fake.requestsTo("POST", kRegistration).size(), 1);
  EXPECT_FALSE(f.state->busy());
  // A status still reporting the review brings its text back after a load.
  Json status = answers::billingStatus();
  status["paymentMethods"].push_back(answers::paymentMethod());
  status["paymentMethodRegistration"] = answers::registration(QStringLiteral("r1"), QStringLiteral("manual_review"));
  f.answerStatus(status);
  runTask(f.state->load());
  EXPECT_EQ(f.state->errorText(), kManualReview);
  // Going on starts a new registration, which clears the review.
  f.answer = true;
  // The fixture hands out r1 for the new registration as well, so the answer on that path has to
  // change before it is started.
  f.answerRegistration(QStringLiteral("pending"), kNow.addSecs(600));
  runTask(f.state->registerMethod());
  EXPECT_EQ(f.account.fake.requestsTo("POST", kRegistration).size(), 2);
  // The new start clears the review even though its registration has the same id as the old one.
  EXPECT_FALSE(f.state->manualReviewId());
  EXPECT_TRUE(f.state->registrationPolled());
}

TEST(BillingPanelState, ABrowserThatCannotOpenTheRegistrationPollsNothing) {
  RegistrationFixture f;
  f.open();
  f.answerStart(kNow.addSecs(600));
  f.account.browserOpens = false;
  runTask(f.state->registerMethod());
  EXPECT_EQ(f.state->errorText(), QStringLiteral("인증 페이지를 열지 못했습니다. 다시 시도해 주세요."));
  EXPECT_FALSE(f.state->registrationPolled());
  // Without a page nobody can finish the registration, so not even the first poll is made.
  EXPECT_EQ(f.polls(), 0);
  EXPECT_FALSE(f.state->busy());
  // The service lists the registration whose page never opened as pending
  // until it expires: a load leaves it be, and a new one can start.
  Json status = answers::billingStatus();
  status["paymentMethods"].push_back(answers::paymentMethod());
  status["paymentMethodRegistration"] = answers::registration(QStringLiteral("r1"), QStringLiteral("pending"));
  f.answerStatus(status);
  runTask(f.state->load());
  EXPECT_FALSE(f.state->registrationPolled());
  EXPECT_FALSE(f.state->busy());
  EXPECT_TRUE(f.state->canRefresh());
  EXPECT_FALSE(f.state->blocked());
  // The load saw r1 as pending and still did not poll it. If it had, the panel would be busy and
  // no new card could be registered until the expiry.
  EXPECT_EQ(f.polls(), 0);
  f.account.browserOpens = true;
  f.answerRegistration(QStringLiteral("pending"), kNow.addSecs(600));
  runTask(f.state->registerMethod());
  EXPECT_EQ(f.account.fake.requestsTo("POST", kRegistration).size(), 2);
  // r1 is polled now although the load left it aside, because a new start has handed it out.
  EXPECT_TRUE(f.state->registrationPolled());
}

// ---- Stale answers

TEST(BillingPanelState, AnswersAfterAnAccountChangeOrDisposalChangeNothing) {
  // An answer may arrive when nobody waits for it any more: first after the account has changed,
  // then after the state itself is gone.
  BillingFixture f;
  f.open();
  // A load of the first account still on its way when the page moves on.
  Json first = answers::subscribedStatus();
  // A pending operation and a subscription, neither of which the second account has, so anything
  // taken from this late answer would show.
  first["operation"] = answers::operation(QStringLiteral("op1"), QStringLiteral("pending"));
  test_support::FakeService::Answer slow;
  slow.body = answers::text(first);
  slow.delay = 200ms;
  f.account.fake.answer("GET", kStatus, slow);
  // A QCoro task starts running when it is called, so the request is on its way while the test
  // goes on. The task is kept to be finished further down.
  QCoro::Task<void> stale = f.state->load();

  BillingFixture other;
  Json second = answers::billingStatus();
  second["mode"] = "live";
  other.answerStatus(second);
  Json otherCatalog = answers::catalogWithPolicies();
  // Both answers of the second account say "live", so its modes agree and differ from the first
  // account's, which makes the source of the shown status visible.
  otherCatalog["mode"] = "live";
  other.answerCatalog(otherCatalog);
  // Moves the state to the other service and user, which starts a load of its own while the slow
  // one is still open.
  f.state->setInputs(other.account.service, QStringLiteral("u2"));
  ASSERT_TRUE(waitUntil([&] { return !f.state->loading(); }));
  // Runs the first load to its end. Its answer reaches the state after the second account is
  // shown, and the checks below must still find the second account alone.
  runTask(std::move(stale));
  EXPECT_EQ(f.state->status()->mode, QStringLiteral("live"));
  EXPECT_FALSE(f.state->shownOperation());
  // The late answer holds a pending operation; had it been taken, the timer would be armed to poll
  // it.
  EXPECT_FALSE(f.state->timer().isArmed());
  EXPECT_FALSE(f.state->status()->subscription);

  // A charge answered after the panel is gone.
  BillingFixture gone;
  gone.open();
  test_support::FakeService::Answer charge;
  charge.body = answers::pendingThenPaid()[0];
  charge.delay = 100ms;
  gone.account.fake.answer("POST", kSubscriptions, charge);
  QCoro::Task<void> subscribing = gone.state->subscribe(proPlan());
  // Destroys the state before the event loop runs again, so the charge, delayed by 100
  // milliseconds, cannot have been answered yet.
  gone.state.reset();
  // Lets the coroutine go on after its state is gone. It has to notice that and end without
  // touching the state.
  runTask(std::move(subscribing));
  EXPECT_EQ(gone.account.fake.requestsTo("POST", kSubscriptions).size(), 1);
}

}  // namespace
