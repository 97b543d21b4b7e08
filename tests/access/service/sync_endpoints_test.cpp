/*
 * Runs the sync API client's calls against a fake HTTP service and checks both the requests it
 * sends and the models or failures it hands back. Several tests keep a table of cases whose calls
 * are wrapped by completion into one coroutine type; a loop registers a canned answer where one is
 * needed, drives the call with runTask and inspects the outcome. An answer has to be registered
 * before the call that wants it. The cases of a table share one fixture, so its recorded requests
 * and its rejection count add up across them. The last tests use answers too large to be read on
 * the calling thread and watch that the event loop keeps turning meanwhile.
 */
#include <functional>
#include <optional>
#include <thread>

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include "app/access/service/sync_api_client.h"
#include "fake_service.h"
#include "service_answers.h"
#include "sync_api_client_fixture.h"
#include "test_support.h"

namespace {

using sync_client_test::ClientFixture;
using sync_client_test::kAccountChanged;
using sync_client_test::kUnreadable;
using sync_client_test::ReadingWatch;
using sync_client_test::remoteFailureOf;
using test_support::FakeService;
using test_support::runTask;
namespace answers = service_answers;

// The text for billing, account flow and login provider answers that cannot be read. It is
// compared whole, so a change to the client's wording has to be made here too.
const QString kUnreadableManagement = QStringLiteral("서버의 계정·결제 응답을 읽을 수 없습니다. 다시 시도해 주세요.");
// The prompt tests put this id both in the request path and in the answer, because the client
// refuses a prompt that belongs to another workspace than the one asked for.
const QString kWorkspaceId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

// Awaits a call whatever it completes with.
template <typename T>
QCoro::Task<void> completion(QCoro::Task<T> task) {
  (void)co_await std::move(task);
}
// Overload resolution prefers this plain function over the template for a call that completes with
// nothing, so both kinds of call end up as the same task type and fit into Call.
QCoro::Task<void> completion(QCoro::Task<void> task) { co_await std::move(task); }

using Call = std::function<QCoro::Task<void>(const SyncApiClient&)>;

// Drives the call to its end and returns a copy of the Error it throws. An exception of another
// type is not caught here and fails the test by leaving it. A call that succeeds is reported as a
// failure too, so a caller can use the result without checking it.
template <typename Error>
Error failureOf(ClientFixture& fixture, const Call& call) {
  try {
    runTask(call(*fixture.client));
  } catch (const Error& e) {
    return e;
  }
  // ADD_FAILURE records the failure but lets the function run on. There is no Error to return at
  // this point, so the throw below ends the test.
  ADD_FAILURE() << "the call did not fail as expected";
  throw std::logic_error("no failure");
}

// Reads the canned answers straight through the model readers, with no client in between. When
// this test passes and an endpoint test fails, the cause is more likely the client than the answer
// it was fed.
TEST(ServiceAnswersKit, EveryAnswerPassesItsStrictReader) {
  // Nothing is requested from this address; it only gives the authorization answers an origin to
  // be built with.
  const QUrl origin(QStringLiteral("http://127.0.0.1:9"));
  EXPECT_EQ(RemoteAccount::fromJson(answers::account()).id, QStringLiteral("u1"));
  EXPECT_EQ(AccountDetails::fromJson(answers::accountDetails()).identities.size(), 1);
  EXPECT_EQ(AccountAuthorization::fromJson(answers::authorization(origin, QStringLiteral("f1"))).id,
            QStringLiteral("f1"));
  // Starting a payment method registration answers with the same shape as an authorization, but
  // its id sits under another member. The builder and the reader must be given the same member
  // name, or the reader looks for an id that is not there.
  EXPECT_EQ(AccountAuthorization::fromJson(
                answers::authorization(origin, QStringLiteral("r1"), QStringLiteral("registrationId")),
                QStringLiteral("registrationId"))
                .id,
            QStringLiteral("r1"));
  EXPECT_EQ(AccountFlow::fromJson(answers::flow(QStringLiteral("pending"), QStringLiteral("link"))).status,
            QStringLiteral("pending"));
  EXPECT_EQ(BillingCatalog::fromJson(answers::catalog()).plans.size(), 2);
  // The optional parts are filled in one status, so that a single read passes through the nested
  // readers for subscription, payment, payment method, operation and registration.
  Json status = answers::billingStatus();
  status["subscription"] = answers::subscription();
  status["payments"].push_back(answers::payment());
  status["paymentMethods"].push_back(answers::paymentMethod());
  status["operation"] = answers::operation(QStringLiteral("op1"), QStringLiteral("pending"));
  status["paymentMethodRegistration"] = answers::registration(QStringLiteral("r1"), QStringLiteral("processing"));
  const BillingStatus read = BillingStatus::fromJson(status);
  EXPECT_EQ(read.subscription->plan.id, QStringLiteral("pro"));
  EXPECT_EQ(read.payments[0].amount, 9900);
  EXPECT_EQ(PaymentMethodRegistration::fromJson(answers::registration(QStringLiteral("r1"), QStringLiteral("complete")))
                .status,
            QStringLiteral("complete"));
  // The plain catalog read above is not asked for policies; this variant has to yield them, and
  // the null check must stop the test before the pointer is followed.
  const BillingCatalog selling = BillingCatalog::fromJson(answers::catalogWithPolicies());
  ASSERT_NE(selling.policies, nullptr);
  EXPECT_TRUE(selling.policies->contains("planChange"));
  Json subscribed = answers::subscribedStatus();
  // The second argument marks the operation as made before a cancellation, and is read back below
  // as preCancellation.
  subscribed["inflightOperations"].push_back(answers::inflightOperation(QStringLiteral("i1"), true));
  const BillingStatus subscribedRead = BillingStatus::fromJson(subscribed);
  EXPECT_NE(subscribedRead.subscription->policies, nullptr);
  EXPECT_TRUE(subscribedRead.inflightOperations[0].preCancellation);
  EXPECT_EQ(subscribedRead.entitlements.source, QStringLiteral("subscription"));
  // The bodies are meant to be served one after another to a polling caller, so each of them has
  // to parse on its own and carry an operation.
  for (const QByteArray& body : answers::pendingThenPaid()) {
    EXPECT_TRUE(BillingStatus::fromJson(json::parse(body)).operation.has_value());
  }
  // Collecting the statuses and comparing the whole list checks their number and their order at
  // once: three bodies, going from pending through processing to complete.
  QStringList registrations;
  for (const QByteArray& body : answers::registrationToComplete(QStringLiteral("r1"))) {
    registrations.append(PaymentMethodRegistration::fromJson(json::parse(body)).status);
  }
  EXPECT_EQ(registrations,
            QStringList({QStringLiteral("pending"), QStringLiteral("processing"), QStringLiteral("complete")}));
  EXPECT_EQ(SyncWorkspace::fromJson(answers::workspace()).revision, 3);
  EXPECT_EQ(WorkspaceWritingPrompt::fromJson(answers::writingPrompt(kWorkspaceId)).workspaceId, kWorkspaceId);
  EXPECT_EQ(ConnectorConnection::fromJson(answers::connection()).clientName, QStringLiteral("Claude"));
  EXPECT_EQ(OrganizationSummary::fromJson(answers::organization()).role, QStringLiteral("owner"));
  EXPECT_EQ(OrganizationDetail::fromJson(answers::organizationDetail()).members.size(), 2);
  EXPECT_EQ(OrganizationInvitation::fromJson(answers::invitation(QStringLiteral("i1"), QStringLiteral("o1")), true)
                .organizationId,
            QStringLiteral("o1"));
  EXPECT_EQ(OrganizationMember::fromJson(answers::member(QStringLiteral("u2"), QStringLiteral("viewer"))).role,
            QStringLiteral("viewer"));
}

// What each endpoint sends, and that it reads the answer it gets.
TEST(SyncApiClientEndpoints, EachCallSendsItsRequestAndReadsItsAnswer) {
  // One endpoint call with what it has to send and what it is answered. The path is written as it
  // travels, already percent-encoded, and the name is there to tell which case failed.
  struct Case {
    const char* name;
    Call call;
    QByteArray method;
    QString path;
    QByteArray answer;  // the body of a 200 answer
    QByteArray body;    // the request body expected; empty for none
  };
  ClientFixture fixture(QStringLiteral("u1"));
  // Authorization answers are built on the fake service's own origin, because the client refuses
  // an authorization page that lies on any other one.
  const QUrl origin = fixture.service.origin();
  const QByteArray status = answers::text(answers::billingStatus());
  const QByteArray flowAuthorization = answers::text(answers::authorization(origin, QStringLiteral("f1")));
  const QString returnTo = QStringLiteral("https://service.example/app/?account=manage");
  // Paths show the encoding of ids: "f 1" becomes f%201 and "a/b" becomes a%2Fb, a single segment.
  // Bodies are compared byte for byte, so the order of the members counts as well as their values.
  // A POST with nothing to say expects "{}", while GET and DELETE expect no body.
  const QList<Case> cases{
      {"account details", [](const SyncApiClient& c) { return completion(c.getAccountDetails()); }, "GET",
       "/v1/account", answers::text(answers::accountDetails()), ""},
      {"flow", [](const SyncApiClient& c) { return completion(c.getAccountFlow(QStringLiteral("f 1"))); }, "GET",
       "/v1/account/flows/f%201", answers::text(answers::flow(QStringLiteral("complete"), QStringLiteral("link"))), ""},
      {"reauthenticate",
       [returnTo](const SyncApiClient& c) {
         // The provider travels in the body here, whereas linking an identity puts it in the path.
         return completion(c.startReauthentication(QStringLiteral("kakao"), returnTo));
       },
       "POST", "/v1/account/reauthenticate", flowAuthorization,
       R"({"provider":"kakao","returnTo":"https://service.example/app/?account=manage"})"},
      {"link",
       [returnTo](const SyncApiClient& c) {
         return completion(c.startIdentityLink(QStringLiteral("naver"), returnTo));
       },
       "POST", "/v1/account/identities/naver/link", flowAuthorization,
       R"({"returnTo":"https://service.example/app/?account=manage"})"},
      {"unlink", [](const SyncApiClient& c) { return completion(c.unlinkIdentity(QStringLiteral("i1"))); }, "DELETE",
       "/v1/account/identities/i1", "{}", ""},
      {"billing status", [](const SyncApiClient& c) { return completion(c.getBillingStatus()); }, "GET",
       "/v1/billing/status", status, ""},
      {"catalog", [](const SyncApiClient& c) { return completion(c.getBillingCatalog()); }, "GET",
       "/v1/billing/catalog", answers::text(answers::catalog()), ""},
      {"registration",
       [](const SyncApiClient& c) { return completion(c.getPaymentMethodRegistration(QStringLiteral("r1"))); }, "GET",
       "/v1/billing/payment-methods/registrations/r1",
       answers::text(answers::registration(QStringLiteral("r1"), QStringLiteral("processing"))), ""},
      {"start registration",
       [returnTo](const SyncApiClient& c) { return completion(c.startPaymentMethodRegistration(returnTo)); }, "POST",
       "/v1/billing/payment-methods/registration",
       answers::text(answers::authorization(origin, QStringLiteral("r2"), QStringLiteral("registrationId"))),
       R"({"returnTo":"https://service.example/app/?account=manage"})"},
      {"delete method", [](const SyncApiClient& c) { return completion(c.deletePaymentMethod(QStringLiteral("m1"))); },
       "DELETE", "/v1/billing/payment-methods/m1", status, ""},
      {"default method",
       [](const SyncApiClient& c) { return completion(c.setDefaultPaymentMethod(QStringLiteral("m1"))); }, "POST",
       "/v1/billing/payment-methods/m1/default", status, "{}"},
      {"subscribe",
       [](const SyncApiClient& c) {
         // The four arguments go into the body in the order in which they are passed, and none
         // into the path. The answer is a whole billing status, as for the other billing changes
         // in this table.
         return completion(
             c.createSubscription(QStringLiteral("pro"), 1, QStringLiteral("m1"), QStringLiteral("req-1")));
       },
       "POST", "/v1/billing/subscriptions", status,
       R"({"planId":"pro","expectedPlanVersion":1,"paymentMethodId":"m1","requestId":"req-1"})"},
      {"change plan",
       [](const SyncApiClient& c) {
         // The subscription id goes into the path and the rest into the body. The plan version is
         // passed before the request id but written after it, which the byte comparison holds
         // fast.
         return completion(
             c.changeSubscriptionPlan(QStringLiteral("s1"), QStringLiteral("max"), 2, QStringLiteral("req-2")));
       },
       "POST", "/v1/billing/subscriptions/s1/plan-change", status,
       R"({"planId":"max","requestId":"req-2","expectedPlanVersion":2})"},
      {"cancel",
       [](const SyncApiClient& c) {
         return completion(c.cancelSubscription(QStringLiteral("s1"), QStringLiteral("req-3")));
       },
       "POST", "/v1/billing/subscriptions/s1/cancel", status, R"({"requestId":"req-3"})"},
      {"refund",
       [](const SyncApiClient& c) {
         // The reason is trimmed before it is sent: the two spaces in front and the one behind are
         // gone from the expected body, while the space between the words stays.
         return completion(
             c.refundPayment(QStringLiteral("p1"), 5000, QStringLiteral("  중복 결제 "), QStringLiteral("req-4")));
       },
       "POST", "/v1/billing/payments/p1/refund", status, R"({"amount":5000,"reason":"중복 결제","requestId":"req-4"})"},
      {"get prompt", [](const SyncApiClient& c) { return completion(c.getWritingPrompt(kWorkspaceId)); }, "GET",
       "/v1/sync/workspaces/" + kWorkspaceId + "/writing-prompt",
       answers::list("writingPrompt", answers::writingPrompt(kWorkspaceId)), ""},
      {"save prompt",
       [](const SyncApiClient& c) {
         // The revision sent is the one the caller last knew, here 0. The answer carries the
         // revision after the save, which is 1.
         return completion(c.saveWritingPrompt(kWorkspaceId, 0, QStringLiteral("짧게 써 주세요")));
       },
       "PUT", "/v1/sync/workspaces/" + kWorkspaceId + "/writing-prompt",
       answers::list("writingPrompt", answers::writingPrompt(kWorkspaceId, QStringLiteral("짧게 써 주세요"), 1)),
       R"({"prompt":"짧게 써 주세요","expectedRevision":0})"},
      {"move vault",
       [](const SyncApiClient& c) {
         // The 7 is missing from the expected body because it travels in the If-Match header,
         // which is checked after the loop. The space in the vault id is encoded, not refused.
         return completion(c.moveWorkspaceToOrganization(QStringLiteral("w 1"), QStringLiteral("o1"), 7));
       },
       "POST", "/v1/sync/workspaces/w%201/organization", answers::text(answers::workspace()),
       R"({"organizationId":"o1"})"},
      {"organizations", [](const SyncApiClient& c) { return completion(c.listOrganizations()); }, "GET",
       "/v1/sync/organizations", answers::list("organizations", Json::array({answers::organization()})), ""},
      {"organization", [](const SyncApiClient& c) { return completion(c.getOrganization(QStringLiteral("a/b"))); },
       "GET", "/v1/sync/organizations/a%2Fb", answers::text(answers::organizationDetail()), ""},
      {"create organization",
       [](const SyncApiClient& c) { return completion(c.createOrganization(QStringLiteral("새 팀"))); }, "POST",
       "/v1/sync/organizations", answers::text(answers::organization()), R"({"name":"새 팀"})"},
      {"invitations", [](const SyncApiClient& c) { return completion(c.listOrganizationInvitations()); }, "GET",
       "/v1/sync/invitations",
       answers::list("invitations", Json::array({answers::invitation(QStringLiteral("i1"), QStringLiteral("o1"))})),
       ""},
      {"accept",
       [](const SyncApiClient& c) { return completion(c.acceptOrganizationInvitation(QStringLiteral("i1"))); }, "POST",
       "/v1/sync/invitations/i1/accept", answers::text(answers::organization()), "{}"},
      {"invite",
       [](const SyncApiClient& c) {
         return completion(c.inviteOrganizationMember(QStringLiteral("o1"), QStringLiteral("new@example.com")));
       },
       "POST", "/v1/sync/organizations/o1/invitations",
       answers::text(answers::invitation(QStringLiteral("i2"), QStringLiteral("o1"))),
       R"({"email":"new@example.com"})"},
      {"cancel invitation",
       [](const SyncApiClient& c) {
         // The answer has status 200 and an empty body, and the call still has to succeed.
         // Removing a member and revoking a connection are answered in the same way.
         return completion(c.cancelOrganizationInvitation(QStringLiteral("o1"), QStringLiteral("i1")));
       },
       "DELETE", "/v1/sync/organizations/o1/invitations/i1", "", ""},
      {"remove member",
       [](const SyncApiClient& c) {
         return completion(c.removeOrganizationMember(QStringLiteral("o1"), QStringLiteral("u2")));
       },
       "DELETE", "/v1/sync/organizations/o1/members/u2", "", ""},
      {"role",
       [](const SyncApiClient& c) {
         // Both ids are in the path, so the body holds nothing but the new role. The answer is the
         // changed member, not the whole organization.
         return completion(
             c.updateOrganizationMemberRole(QStringLiteral("o1"), QStringLiteral("u2"), QStringLiteral("viewer")));
       },
       "PATCH", "/v1/sync/organizations/o1/members/u2",
       answers::text(answers::member(QStringLiteral("u2"), QStringLiteral("viewer"))), R"({"role":"viewer"})"},
      {"connections", [](const SyncApiClient& c) { return completion(c.listConnections()); }, "GET",
       "/v1/sync/connections", answers::list("connections", Json::array({answers::connection()})), ""},
      {"revoke", [](const SyncApiClient& c) { return completion(c.revokeConnection(QStringLiteral("grant-1"))); },
       "DELETE", "/v1/sync/connections/grant-1", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer is registered under the method and path the case expects, so a call that goes
    // elsewhere does not find it.
    fixture.service.answerJson(c.method, c.path, 200, c.answer);
    // The recorded requests grow from case to case, so the count is taken just before the call.
    // One more afterwards means that the call sent exactly one request, with no retry and no extra
    // lookup.
    const qsizetype before = fixture.service.requests().size();
    EXPECT_NO_THROW(runTask(c.call(*fixture.client)));
    // This check is fatal because the lines below look at the last request. Without a new one they
    // would inspect the request of the case before, or an empty list in the first case.
    ASSERT_EQ(fixture.service.requests().size(), before + 1);
    const FakeService::Request& request = fixture.service.requests().last();
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.path, c.path);
    EXPECT_EQ(request.body, c.body);
    // The account the fixture was bound to and its token have to accompany every call in the
    // table, those on organizations and connections as well as those on billing.
    EXPECT_EQ(request.header("X-Korvid-Account"), "u1");
    EXPECT_EQ(request.header("Authorization"), "Bearer token-1");
  }
  // The move is the one case whose revision is sent as a header, so it is looked up among the
  // recorded requests once the loop is done. The 7 passed to the call must appear as it is,
  // without quotes around it.
  EXPECT_EQ(fixture.service.requestsTo("POST", QStringLiteral("/v1/sync/workspaces/w%201/organization"))
                .last()
                .header("If-Match"),
            "7");
  // A rejection would mean that the client took one of these answers as a refusal of the bound
  // account.
  EXPECT_EQ(fixture.rejections, 0);
}

TEST(SyncApiClientEndpoints, AnswersAreReadIntoTheirModelsInTheServiceOrder) {
  ClientFixture fixture(QStringLiteral("u1"));
  // The entries are given as b, then a. A reader that sorted them would put a first and fail the
  // check on connections[0].
  fixture.service.answerJson("GET", QStringLiteral("/v1/sync/connections"), 200,
                             answers::list("connections", Json::array({answers::connection(QStringLiteral("b")),
                                                                       answers::connection(QStringLiteral("a"))})));
  const QList<ConnectorConnection> connections = runTask(fixture.client->listConnections());
  ASSERT_EQ(connections.size(), 2);
  EXPECT_EQ(connections[0].id, QStringLiteral("b"));

  Json status = answers::billingStatus();
  // One payment of 9900 of which 5000 is already returned. The refund call hands back the whole
  // status, so the new refunded amount is read from this payment and not from a separate refund
  // record.
  status["payments"].push_back(answers::payment(QStringLiteral("p1"), 9900, 5000));
  fixture.service.answerJson("POST", QStringLiteral("/v1/billing/payments/p1/refund"), 200, answers::text(status));
  const BillingStatus refunded =
      runTask(fixture.client->refundPayment(QStringLiteral("p1"), 5000, QStringLiteral("사유"), QStringLiteral("req")));
  EXPECT_EQ(refunded.payments[0].refundedAmount, 5000);

  // The id arrives under registrationId, but the caller gets it as the plain id of the
  // authorization. If the client read this answer with the default member name, the call would
  // fail.
  fixture.service.answerJson("POST", QStringLiteral("/v1/billing/payment-methods/registration"), 200,
                             answers::text(answers::authorization(fixture.service.origin(), QStringLiteral("r9"),
                                                                  QStringLiteral("registrationId"))));
  const AccountAuthorization registration =
      runTask(fixture.client->startPaymentMethodRegistration(QStringLiteral("https://x/app/")));
  EXPECT_EQ(registration.id, QStringLiteral("r9"));

  fixture.service.answerJson("GET", QStringLiteral("/v1/sync/organizations/o1"), 200,
                             answers::text(answers::organizationDetail()));
  const OrganizationDetail detail = runTask(fixture.client->getOrganization(QStringLiteral("o1")));
  // The position matters here too: the second member of the answer has to be the second in the
  // model.
  EXPECT_EQ(detail.members[1].role, QStringLiteral("editor"));
}

// Arguments that may not be sent fail before any request, with the
// parameter's name where there is one.
TEST(SyncApiClientEndpoints, RefusesUnsafeArgumentsBeforeAnyRequest) {
  // An empty parameter expects an error without an argument name. An empty message means that the
  // text is not compared, as in the provider and plan version cases.
  struct Case {
    const char* name;
    Call call;
    QString parameter;
    QString message;
  };
  // Shared by the ids that are refused for their form, whichever parameter they were given for, so
  // the parameter name is what tells these cases apart.
  const QString unsafe = QStringLiteral("안전한 식별자여야 합니다.");
  const QString refund = QStringLiteral("환불 금액과 사유를 확인해 주세요.");
  const QString tooLong = QStringLiteral("문서 작성 지침은 UTF-8 16384바이트 이하여야 합니다.");
  // 5,461 three-byte syllables and two letters: one byte past the limit.
  const QString overLimit = QString(5461, QChar(0xAC00)) + QStringLiteral("ab");
  // Two rules for ids show here. Flow, billing, identity, connection and prompt ids refuse
  // separators such as a slash, though "f 1" with an inner space is sent elsewhere. Organization,
  // member, invitation and moved vault ids are encoded instead, and the cases below refuse them
  // when they are empty, "." or "..", which encoding would leave to change the meaning of the
  // path.
  const QList<Case> cases{
      {"flow slash", [](const SyncApiClient& c) { return completion(c.getAccountFlow(QStringLiteral("a/b"))); },
       "flowId", unsafe},
      {"reauth provider",
       [](const SyncApiClient& c) { return completion(c.startReauthentication(QStringLiteral("github"), QString())); },
       "provider", QString()},
      {"link provider",
       [](const SyncApiClient& c) { return completion(c.startIdentityLink(QStringLiteral("../x"), QString())); },
       "provider", QString()},
      {"unlink dots", [](const SyncApiClient& c) { return completion(c.unlinkIdentity(QStringLiteral(".."))); },
       "identityId", unsafe},
      {"registration empty",
       [](const SyncApiClient& c) { return completion(c.getPaymentMethodRegistration(QString())); }, "registrationId",
       unsafe},
      {"delete method", [](const SyncApiClient& c) { return completion(c.deletePaymentMethod(QStringLiteral("m?1"))); },
       "paymentMethodId", unsafe},
      {"default method",
       [](const SyncApiClient& c) { return completion(c.setDefaultPaymentMethod(QStringLiteral("."))); },
       "paymentMethodId", unsafe},
      // The order of checks: plan id, plan version, payment method, request id.
      {"subscribe plan first",
       [](const SyncApiClient& c) {
         // All four arguments are bad, so the name that is reported tells which check runs first.
         // The next three cases mend one argument at a time: the version is reported, then the
         // payment method, then the request id.
         return completion(c.createSubscription(QStringLiteral(" pro"), 0, QStringLiteral("/"), QString()));
       },
       "planId", unsafe},
      {"subscribe version",
       [](const SyncApiClient& c) {
         return completion(c.createSubscription(QStringLiteral("pro"), 0, QStringLiteral("/"), QString()));
       },
       "expectedPlanVersion", QString()},
      {"subscribe method",
       [](const SyncApiClient& c) {
         return completion(c.createSubscription(QStringLiteral("pro"), 1, QStringLiteral("/"), QString()));
       },
       "paymentMethodId", unsafe},
      {"subscribe request",
       [](const SyncApiClient& c) {
         return completion(c.createSubscription(QStringLiteral("pro"), 1, QStringLiteral("m1"), QString()));
       },
       "requestId", unsafe},
      // Subscription, plan, request id, then the version.
      {"change request before version",
       [](const SyncApiClient& c) {
         // Both the request id "#" and the version 0 are bad, and the request id is the one
         // reported. This is the other way round from creating a subscription, where the version
         // comes before the request id.
         return completion(
             c.changeSubscriptionPlan(QStringLiteral("s1"), QStringLiteral("max"), 0, QStringLiteral("#")));
       },
       "requestId", unsafe},
      {"change version",
       [](const SyncApiClient& c) {
         // With a good request id the check reaches the version. A negative version is refused
         // just as 0 is above.
         return completion(
             c.changeSubscriptionPlan(QStringLiteral("s1"), QStringLiteral("max"), -1, QStringLiteral("r")));
       },
       "expectedPlanVersion", QString()},
      {"change subscription",
       [](const SyncApiClient& c) {
         // Every argument is bad, and the subscription id is reported, which places its check
         // ahead of those for the plan, the request id and the version.
         return completion(c.changeSubscriptionPlan(QStringLiteral(".."), QStringLiteral("/"), 0, QString()));
       },
       "subscriptionId", unsafe},
      {"cancel request",
       [](const SyncApiClient& c) {
         // A space at the start is enough to refuse an id. It is not trimmed away, unlike the
         // space around a refund reason.
         return completion(c.cancelSubscription(QStringLiteral("s1"), QStringLiteral(" r")));
       },
       "requestId", unsafe},
      {"refund zero",
       [](const SyncApiClient& c) {
         // The payment id is bad as well, yet the amount and reason text is reported. The amount
         // is therefore checked before the id, and the error carries no parameter name because its
         // text covers two arguments.
         return completion(c.refundPayment(QStringLiteral(".."), 0, QStringLiteral("사유"), QStringLiteral("r")));
       },
       QString(), refund},
      {"refund blank reason",
       [](const SyncApiClient& c) {
         // Two spaces count as no reason at all, in keeping with the trimming that a reason gets
         // before it is sent.
         return completion(c.refundPayment(QStringLiteral("p1"), 10, QStringLiteral("  "), QStringLiteral("r")));
       },
       QString(), refund},
      {"refund payment",
       [](const SyncApiClient& c) {
         // A good amount and a good reason let the check get as far as the payment id.
         return completion(c.refundPayment(QStringLiteral("p/1"), 10, QStringLiteral("사유"), QStringLiteral("r")));
       },
       "paymentId", unsafe},
      {"prompt vault", [](const SyncApiClient& c) { return completion(c.getWritingPrompt(QStringLiteral("w/1"))); },
       "workspaceId", unsafe},
      {"prompt revision",
       [](const SyncApiClient& c) { return completion(c.saveWritingPrompt(kWorkspaceId, -1, QString())); }, "revision",
       QStringLiteral("0 이상이어야 합니다.")},
      {"prompt size",
       [overLimit](const SyncApiClient& c) { return completion(c.saveWritingPrompt(kWorkspaceId, 0, overLimit)); },
       QString(), tooLong},
      {"move vault dots",
       [](const SyncApiClient& c) {
         // In a path, ".." stands for the parent segment and percent-encoding does not change
         // dots, so this id is refused although one with a space is encoded and sent.
         return completion(c.moveWorkspaceToOrganization(QStringLiteral(".."), QStringLiteral("o1"), 1));
       },
       "workspaceId", unsafe},
      {"organization empty", [](const SyncApiClient& c) { return completion(c.getOrganization(QString())); },
       "organizationId", unsafe},
      {"accept dot",
       [](const SyncApiClient& c) { return completion(c.acceptOrganizationInvitation(QStringLiteral("."))); },
       "invitationId", unsafe},
      {"invite dots",
       [](const SyncApiClient& c) {
         return completion(c.inviteOrganizationMember(QStringLiteral(".."), QStringLiteral("a@b.c")));
       },
       "organizationId", unsafe},
      {"cancel invitation dots",
       [](const SyncApiClient& c) {
         // The organization id is good, so the error has to name the second id of the path.
         return completion(c.cancelOrganizationInvitation(QStringLiteral("o1"), QStringLiteral("..")));
       },
       "invitationId", unsafe},
      // A member id ".." would turn the removal into one of the organization.
      {"remove member dots",
       [](const SyncApiClient& c) {
         return completion(c.removeOrganizationMember(QStringLiteral("o1"), QStringLiteral("..")));
       },
       "userId", unsafe},
      {"role member empty",
       [](const SyncApiClient& c) {
         // An empty id would leave the path ending at the list of members, naming no one. The role
         // is a usable one, so that the id is the only thing to refuse.
         return completion(c.updateOrganizationMemberRole(QStringLiteral("o1"), QString(), QStringLiteral("owner")));
       },
       "userId", unsafe},
      {"revoke slash", [](const SyncApiClient& c) { return completion(c.revokeConnection(QStringLiteral("a/b"))); },
       "connectionId", unsafe},
  };
  ClientFixture fixture(QStringLiteral("u1"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // If the client sent the request instead of refusing it, no ArgumentError would come and
    // failureOf would end the whole test at this case.
    const ArgumentError error = failureOf<ArgumentError>(fixture, c.call);
    // Qt compares a null and an empty string as equal, so QString() in the table matches an error
    // without a name in either form.
    EXPECT_EQ(error.name(), c.parameter);
    if (!c.message.isEmpty()) {
      EXPECT_EQ(error.message(), c.message);
    }
  }
  // Checked once after the loop, which covers every case: a single request from any of them would
  // leave the list non-empty.
  EXPECT_TRUE(fixture.service.requests().isEmpty());
}

// The counterpart of the refusals above: values that lie just inside the limits have to reach the
// service unchanged.
TEST(SyncApiClientEndpoints, BoundariesThatAreSent) {
  ClientFixture fixture(QStringLiteral("u1"));
  // 5,461 three-byte syllables and one letter: exactly 16,384 bytes.
  const QString atLimit = QString(5461, QChar(0xAC00)) + QStringLiteral("a");
  const QString path = QStringLiteral("/v1/sync/workspaces/") + kWorkspaceId + QStringLiteral("/writing-prompt");
  fixture.service.answerJson("PUT", path, 200,
                             answers::list("writingPrompt", answers::writingPrompt(kWorkspaceId, atLimit, 1)));
  const WorkspaceWritingPrompt saved = runTask(fixture.client->saveWritingPrompt(kWorkspaceId, 0, atLimit));
  EXPECT_EQ(saved.revision, 1);
  // The prompt has to come back whole, so the limit must let these 16,384 bytes through in the
  // answer as well as in the request.
  EXPECT_EQ(saved.prompt, atLimit);

  // Three dots and a dot between letters stay ids; a slash is one encoded
  // segment where ids are only encoded.
  fixture.service.answerJson("GET", QStringLiteral("/v1/sync/organizations/..."), 200,
                             answers::text(answers::organizationDetail()));
  // Only "." and ".." have a meaning of their own in a path. Three dots are an ordinary name and
  // go out without any encoding.
  EXPECT_NO_THROW((void)runTask(fixture.client->getOrganization(QStringLiteral("..."))));
  // Status 204 means an answer without content, so the body is emptied explicitly instead of
  // leaving whatever a new Answer starts with.
  FakeService::Answer none;
  none.status = 204;
  none.body.clear();
  fixture.service.answer("DELETE", QStringLiteral("/v1/sync/organizations/o1/members/a.b%2Fc"), none);
  // The dot in "a.b/c" stays and the slash becomes %2F, which keeps the id within one segment. An
  // unencoded slash would address a path one level deeper.
  EXPECT_NO_THROW(runTask(fixture.client->removeOrganizationMember(QStringLiteral("o1"), QStringLiteral("a.b/c"))));
  EXPECT_EQ(fixture.service.requests().last().path, QStringLiteral("/v1/sync/organizations/o1/members/a.b%2Fc"));
}

TEST(SyncApiClientEndpoints, GuardedCallsNeedABoundAccountBeforeTheirOwnChecks) {
  // No account is given, so this client is unbound and a guarded call has to refuse to run.
  ClientFixture root;
  // The prefix "Bad state: " belongs to what text() returns, so it is part of the comparison.
  const QString needsAccount = QStringLiteral("Bad state: 로그인 확인된 계정에 연결된 서비스가 필요합니다.");
  // Checked inside the guard: the unbound client is refused first.
  const QList<Call> insideTheGuard{
      [](const SyncApiClient& c) { return completion(c.getAccountFlow(QStringLiteral(".."))); },
      [](const SyncApiClient& c) { return completion(c.unlinkIdentity(QString())); },
      [](const SyncApiClient& c) { return completion(c.startReauthentication(QStringLiteral("github"), QString())); },
      [](const SyncApiClient& c) { return completion(c.deletePaymentMethod(QStringLiteral("/"))); },
      [](const SyncApiClient& c) { return completion(c.getBillingStatus()); },
      [](const SyncApiClient& c) { return completion(c.getAccountDetails()); },
  };
  // Four of these calls also carry a bad argument, which a bound client reports as an
  // ArgumentError. Getting a StateError here shows that the guard comes before those checks; the
  // last two calls take no argument and show the guard alone.
  for (const Call& call : insideTheGuard) {
    EXPECT_EQ(failureOf<StateError>(root, call).text(), needsAccount);
  }
  // The billing mutations check their arguments before the guard.
  EXPECT_EQ(
      failureOf<ArgumentError>(
          root, [](const SyncApiClient& c) { return completion(c.setDefaultPaymentMethod(QStringLiteral(".."))); })
          .name(),
      QStringLiteral("paymentMethodId"));
  // With good arguments a billing change gets past its own checks and then meets the guard.
  // Together with the case above, this fixes the order: arguments first, account second.
  EXPECT_EQ(failureOf<StateError>(root,
                                  [](const SyncApiClient& c) {
                                    return completion(c.cancelSubscription(QStringLiteral("s1"), QStringLiteral("r1")));
                                  })
                .text(),
            needsAccount);
  // Neither kind of refusal may cost a request, whether it came from the guard or from an argument
  // check.
  EXPECT_TRUE(root.service.requests().isEmpty());
}

TEST(SyncApiClientEndpoints, AnswersForAnotherAccountVaultOrRegistrationAreRefused) {
  ClientFixture fixture(QStringLiteral("u1"));
  // The client is bound to u1, and the service answers well-formed details that belong to u2.
  fixture.service.answerJson("GET", QStringLiteral("/v1/account"), 200,
                             answers::text(answers::accountDetails(QStringLiteral("u2"))));
  RemoteSyncException failure = remoteFailureOf([&] { (void)runTask(fixture.client->getAccountDetails()); });
  EXPECT_EQ(failure.message(), kAccountChanged);
  // The service answered 200; the 401 is set by the client, so that an answer for somebody else is
  // handled like a lost login.
  EXPECT_EQ(failure.statusCode(), 401);
  EXPECT_EQ(failure.kind(), RemoteSyncErrorKind::authentication);
  // The mismatch is also reported as a rejection of the bound account, exactly once.
  EXPECT_EQ(fixture.rejections, 1);

  // A well-formed id that differs from the requested one, so the prompt reads without trouble and
  // it is the comparison of ids that refuses it.
  const QString other = QStringLiteral("11111111-2222-4333-8444-555555555555");
  fixture.service.answerJson("GET",
                             QStringLiteral("/v1/sync/workspaces/") + kWorkspaceId + QStringLiteral("/writing-prompt"),
                             200, answers::list("writingPrompt", answers::writingPrompt(other)));
  failure = remoteFailureOf([&] { (void)runTask(fixture.client->getWritingPrompt(kWorkspaceId)); });
  EXPECT_EQ(failure.message(),
            QStringLiteral("서버가 요청한 보관함과 다른 작성 지침을 반환했습니다. 다시 시도해 주세요."));
  // The HTTP exchange itself succeeded, so there is no status to report. Unlike the account
  // mismatch above, this failure is given no 401.
  EXPECT_EQ(failure.statusCode(), std::nullopt);
  EXPECT_FALSE(failure.retryable());

  // The status is complete, but for registration r2 instead of r1. Without the comparison, a
  // caller waiting for r1 would take it as done.
  fixture.service.answerJson("GET", QStringLiteral("/v1/billing/payment-methods/registrations/r1"), 200,
                             answers::text(answers::registration(QStringLiteral("r2"), QStringLiteral("complete"))));
  failure = remoteFailureOf([&] { (void)runTask(fixture.client->getPaymentMethodRegistration(QStringLiteral("r1"))); });
  EXPECT_EQ(failure.message(), QStringLiteral("요청한 결제수단 등록과 다른 응답입니다. 다시 확인해 주세요."));

  // An authorization page off the service's origin, or carrying a credential.
  const QList<QString> addresses{QStringLiteral("https://elsewhere.example/authorize"),
                                 fixture.service.origin().toString() + QStringLiteral("/authorize?sessionToken=x")};
  // The second address lies on the right origin and is refused for its sessionToken parameter, so
  // both the origin and the query have to be looked at. Both cases end in the same text.
  for (const QString& address : addresses) {
    // Starts from an answer that reads correctly and changes only the address, so nothing else in
    // it can be the cause of the refusal.
    Json authorization = answers::authorization(fixture.service.origin(), QStringLiteral("f1"));
    authorization["authorizationUrl"] = address.toStdString();
    fixture.service.answerJson("POST", QStringLiteral("/v1/account/identities/kakao/link"), 200,
                               answers::text(authorization));
    failure =
        remoteFailureOf([&] { (void)runTask(fixture.client->startIdentityLink(QStringLiteral("kakao"), QString())); });
    EXPECT_EQ(failure.message(), QStringLiteral("서버의 인증 페이지 주소를 확인할 수 없습니다."));
  }
}

// Each endpoint's own text for an answer that its reader refuses.
TEST(SyncApiClientEndpoints, UnreadableAnswersGetTheEndpointsOwnText) {
  struct Case {
    const char* name;
    Call call;
    QByteArray method;
    QString path;
    QByteArray answer;
    QString message;
  };
  // Most cases are JSON objects with a member that is missing or wrong, and get the endpoint's own
  // text. The last two are arrays where an object is expected, and get the general text instead.
  // One bad entry makes a whole list unreadable: the good connection beside the empty object is
  // not returned.
  const QList<Case> cases{
      {"connections not a list", [](const SyncApiClient& c) { return completion(c.listConnections()); }, "GET",
       "/v1/sync/connections", R"({"connections":{}})",
       "서버의 외부 연결 목록을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요."},
      {"one bad connection", [](const SyncApiClient& c) { return completion(c.listConnections()); }, "GET",
       "/v1/sync/connections", answers::list("connections", Json::array({answers::connection(), Json::object()})),
       "서버의 외부 연결 목록을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요."},
      {"organizations", [](const SyncApiClient& c) { return completion(c.listOrganizations()); }, "GET",
       "/v1/sync/organizations", R"({})", "서버의 조직 목록 응답을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요."},
      {"invitations without organization",
       [](const SyncApiClient& c) { return completion(c.listOrganizationInvitations()); }, "GET",
       "/v1/sync/invitations", answers::list("invitations", Json::array({answers::invitation(QStringLiteral("i1"))})),
       "서버의 조직 초대 목록 응답을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요."},
      {"organization", [](const SyncApiClient& c) { return completion(c.getOrganization(QStringLiteral("o1"))); },
       "GET", "/v1/sync/organizations/o1", answers::text(answers::organization()),
       "서버의 조직 응답을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요."},
      {"created organization",
       [](const SyncApiClient& c) { return completion(c.createOrganization(QStringLiteral("팀"))); }, "POST",
       "/v1/sync/organizations", R"({"id":"o1"})", "서버의 조직 응답을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요."},
      {"invited",
       [](const SyncApiClient& c) {
         // The answer is an invitation without an organization, which is refused for a new
         // invitation as it is for the invitations in a list.
         return completion(c.inviteOrganizationMember(QStringLiteral("o1"), QStringLiteral("a@b.c")));
       },
       "POST", "/v1/sync/organizations/o1/invitations", answers::text(answers::invitation(QStringLiteral("i1"))),
       "서버의 조직 초대 응답을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요."},
      {"member",
       [](const SyncApiClient& c) {
         // The role "admin" is sent without complaint, since the argument is not checked against
         // the known roles. It is the reader that refuses it when the member comes back.
         return completion(
             c.updateOrganizationMemberRole(QStringLiteral("o1"), QStringLiteral("u2"), QStringLiteral("admin")));
       },
       "PATCH", "/v1/sync/organizations/o1/members/u2",
       answers::text(answers::member(QStringLiteral("u2"), QStringLiteral("admin"))),
       "서버의 조직 구성원 응답을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요."},
      {"moved vault",
       [](const SyncApiClient& c) {
         // The answer holds an id and nothing more, which is not enough to build a workspace from.
         return completion(c.moveWorkspaceToOrganization(QStringLiteral("w1"), QStringLiteral("o1"), 3));
       },
       "POST", "/v1/sync/workspaces/w1/organization", R"({"id":"w1"})",
       "서버의 작업공간 응답을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요."},
      {"prompt missing", [](const SyncApiClient& c) { return completion(c.getWritingPrompt(kWorkspaceId)); }, "GET",
       "/v1/sync/workspaces/" + kWorkspaceId + "/writing-prompt", R"({})",
       "서버의 문서 작성 지침 응답을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요."},
      {"billing", [](const SyncApiClient& c) { return completion(c.getBillingStatus()); }, "GET", "/v1/billing/status",
       R"({"mode":"free"})", kUnreadableManagement},
      {"flow", [](const SyncApiClient& c) { return completion(c.getAccountFlow(QStringLiteral("f1"))); }, "GET",
       "/v1/account/flows/f1", R"({"status":"done","purpose":"link"})", kUnreadableManagement},
      {"not an object", [](const SyncApiClient& c) { return completion(c.getBillingCatalog()); }, "GET",
       "/v1/billing/catalog", "[]", kUnreadable},
      {"organization not an object",
       [](const SyncApiClient& c) { return completion(c.getOrganization(QStringLiteral("o1"))); }, "GET",
       "/v1/sync/organizations/o1", "[]", kUnreadable},
  };
  ClientFixture fixture(QStringLiteral("u1"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture.service.answerJson(c.method, c.path, 200, c.answer);
    const RemoteSyncException failure = remoteFailureOf([&] { runTask(c.call(*fixture.client)); });
    EXPECT_EQ(failure.message(), c.message);
    // The service did answer, with 200, so the failure carries no status code. It counts as the
    // server's fault and is not offered for a retry.
    EXPECT_EQ(failure.statusCode(), std::nullopt);
    EXPECT_FALSE(failure.retryable());
    EXPECT_EQ(failure.kind(), RemoteSyncErrorKind::server);
  }
}

// A list answer whose text cannot be taken (bytes that are not of its
// character set, a media type that does not parse) is as unreadable as one
// whose entries are wrong: the user gets the endpoint's own words, never the
// decoder's English.
TEST(SyncApiClientEndpoints, AListAnswerWhoseTextCannotBeTakenIsUnreadable) {
  // There is no method because these calls are all GET. The member is the name under which the
  // endpoint expects its list, and it is used to build the body.
  struct Case {
    const char* name;
    Call call;
    QString path;
    QByteArray member;
    QString message;
  };
  const QList<Case> cases{
      {"workspaces", [](const SyncApiClient& c) { return completion(c.listWorkspaces()); }, "/v1/sync/workspaces",
       "workspaces", "서버의 작업공간 목록 응답을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요."},
      {"connections", [](const SyncApiClient& c) { return completion(c.listConnections()); }, "/v1/sync/connections",
       "connections", "서버의 외부 연결 목록을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요."},
      {"organizations", [](const SyncApiClient& c) { return completion(c.listOrganizations()); },
       "/v1/sync/organizations", "organizations",
       "서버의 조직 목록 응답을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요."},
      {"invitations", [](const SyncApiClient& c) { return completion(c.listOrganizationInvitations()); },
       "/v1/sync/invitations", "invitations",
       "서버의 조직 초대 목록 응답을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요."},
      {"providers", [](const SyncApiClient& c) { return completion(c.listLoginProviders()); }, "/auth/providers",
       "providers", kUnreadableManagement},
  };
  // Three ways to spoil the text of an answer whose list is in order. The byte 0xFF occurs nowhere
  // in UTF-8. The other two bodies are clean JSON, and there it is the content type that does not
  // parse.
  const struct {
    const char* name;
    QByteArray contentType;
    QByteArray bodyEnd;  // after {"member":[]
  } texts[] = {
      {"bytes that are not UTF-8", "application/json", ",\"x\":\"\xff\"}"},
      {"a trailing semicolon", "application/json; charset=utf-8;", "}"},
      {"a parameter without a value", "application/json; charset", "}"},
  };
  // An unbound client is enough, since none of these list calls needs an account.
  ClientFixture fixture;
  for (const Case& c : cases) {
    for (const auto& text : texts) {
      SCOPED_TRACE(std::string(c.name) + ", " + text.name);
      FakeService::Answer answer;
      answer.headers = {{"Content-Type", text.contentType}};
      // For workspaces and the first text this gives {"workspaces":[],"x":"\xff"}, and for the
      // others {"workspaces":[]}. The list is valid and empty, so a reader that passed over the
      // damage would return no entries instead of failing.
      answer.body = "{\"" + c.member + "\":[]" + text.bodyEnd;
      fixture.service.answer("GET", c.path, answer);
      const RemoteSyncException failure = remoteFailureOf([&] { runTask(c.call(*fixture.client)); });
      EXPECT_EQ(failure.message(), c.message);
      EXPECT_EQ(failure.statusCode(), std::nullopt);
      EXPECT_FALSE(failure.retryable());
      EXPECT_EQ(failure.kind(), RemoteSyncErrorKind::server);
    }
  }
}

// A vault list may carry whole archives, whose checks take seconds: a large
// answer is read beside the window's thread, a small one at once, and either
// way its result or its failure comes back.
TEST(SyncApiClientEndpoints, LargeAnswersAreReadBesideTheWindowThread) {
  // The test's own thread stands in for the window's thread, as it is the one that awaits the
  // calls.
  const std::thread::id window = std::this_thread::get_id();
  // Reports which thread a reader runs on when it is told that the answer has the given size. No
  // bytes of that size are needed, because the stated number alone decides.
  const auto readerOf = [](qsizetype bytes) {
    std::function<std::thread::id()> read = [] { return std::this_thread::get_id(); };
    return runTask(sync_client_detail::readAnswer(bytes, std::move(read)));
  };
  // The bound itself still counts as small; one byte more moves the reading to another thread.
  EXPECT_EQ(readerOf(sync_client_detail::kInlineAnswerBytes), window);
  EXPECT_NE(readerOf(sync_client_detail::kInlineAnswerBytes + 1), window);
  // An exception thrown by a reader has to reach whoever awaits the answer, with its type and text
  // intact, even when it is thrown on another thread.
  std::function<int()> failing = []() -> int { throw RemoteSyncException::unreadable(QStringLiteral("읽기 실패")); };
  EXPECT_EQ(remoteFailureOf([&] { runTask(sync_client_detail::readAnswer(1 << 24, std::move(failing))); }).message(),
            QStringLiteral("읽기 실패"));

  // A list whose one vault carries an archive larger than the bound.
  const QByteArray note = QByteArray("# 회의\n").repeated(sync_client_detail::kInlineAnswerBytes / 8);
  // An archive with a single note. The manifest describes the source and the text bodies hold its
  // content under the same id, s1, so the two have to be kept in step.
  Json source = Json::object();
  source["id"] = "s1";
  source["title"] = "회의";
  source["asset"] = "s1.md";
  source["sourceKind"] = "note";
  // Digest and length are computed from the note itself, since an archive whose figures do not fit
  // its content is refused, as the last step of this test shows for the length.
  source["sha256"] = QCryptographicHash::hash(note, QCryptographicHash::Sha256).toHex().toStdString();
  source["byteLength"] = note.size();
  Json manifest = Json::object();
  manifest["sources"] = Json::array({source});
  manifest["events"] = Json::array();
  manifest["snapshotDate"] = "2024-05-01";
  manifest["scope"] = "personal";
  Json archive = Json::object();
  archive["manifest"] = manifest;
  archive["textBodies"] = Json::object();
  archive["textBodies"]["s1"] = note.toStdString();
  archive["attachmentBodies"] = Json::object();
  Json workspace = answers::workspace(QStringLiteral("w1"));
  workspace["archive"] = archive;
  const QByteArray large = answers::list("workspaces", Json::array({workspace}));
  // The note's line is nine bytes long and repeated once for every eight bytes of the bound. With
  // a bound of 65,536, for example, that makes 8,192 lines or 73,728 bytes, so the note alone is
  // already past it.
  ASSERT_GT(large.size(), sync_client_detail::kInlineAnswerBytes);

  ClientFixture fixture;
  fixture.service.answerJson("GET", QStringLiteral("/v1/sync/workspaces"), 200, large);
  const QList<SyncWorkspace> listed = runTask(fixture.client->listWorkspaces());
  ASSERT_EQ(listed.size(), 1);
  EXPECT_EQ(listed[0].id, QStringLiteral("w1"));
  // The count matches the one source in the manifest, so the archive was really read on the way
  // and not passed over.
  EXPECT_EQ(listed[0].documentCount, 1);

  QByteArray broken = large;
  // Puts a 1 in front of the length, so that 73728 would become 173728. The text is still valid
  // JSON of nearly the same size, and the failure comes from checking the archive against its
  // manifest.
  broken.replace("\"byteLength\":", "\"byteLength\":1");
  fixture.service.answerJson("GET", QStringLiteral("/v1/sync/workspaces"), 200, broken);
  EXPECT_EQ(remoteFailureOf([&] { runTask(fixture.client->listWorkspaces()); }).message(),
            QStringLiteral("서버의 작업공간 목록 응답을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요."));
}

// A single record or an error answer may be as large as a list: the event
// loop goes on while it is read, and what comes of it (the model, the failure
// with its text, the rejection of the bound account) is as for a small one.
TEST(SyncApiClientEndpoints, TheEventLoopTurnsWhileALargeRecordOrErrorIsRead) {
  ClientFixture fixture(QStringLiteral("u1"));
  Json detail = answers::organizationDetail();
  Json members = Json::array();
  // The number is chosen for size alone; numbering the ids lets the last member be checked, which
  // shows that the list was read to its end.
  for (int i = 0; i < 60000; ++i) {
    members.push_back(answers::member(QStringLiteral("user-%1").arg(i), QStringLiteral("viewer")));
  }
  detail["members"] = members;
  fixture.service.answerJson("GET", QStringLiteral("/v1/sync/organizations/o1"), 200, answers::text(detail));
  {
    // The watch is created after the answer has been built and registered, and lives only as long
    // as this block, so the turns it counts belong to this call.
    ReadingWatch watch;
    const OrganizationDetail read = runTask(fixture.client->getOrganization(QStringLiteral("o1")));
    EXPECT_EQ(read.members.size(), 60000);
    EXPECT_EQ(read.members.last().userId, QStringLiteral("user-59999"));
    // No turn at all would mean that the reading had blocked the thread the window runs on.
    EXPECT_GT(watch.turns, 0);
  }

  // A billing state with a long payment history, read under the guard.
  Json status = answers::billingStatus();
  for (int i = 0; i < 20000; ++i) {
    status["payments"].push_back(answers::payment(QStringLiteral("p%1").arg(i)));
  }
  fixture.service.answerJson("GET", QStringLiteral("/v1/billing/status"), 200, answers::text(status));
  {
    ReadingWatch watch;
    const BillingStatus read = runTask(fixture.client->getBillingStatus());
    EXPECT_EQ(read.payments.size(), 20000);
    EXPECT_GT(watch.turns, 0);
  }
  // The session moves on while it is read: the answer is no longer this
  // account's.
  {
    ReadingWatch watch;
    // Runs from the event loop while the answer is still being read, and so changes the session in
    // the middle of the call. Repeated turns set the same value again and do no harm.
    watch.onTurn = [&fixture] { fixture.generation = 4; };
    const RemoteSyncException failure = remoteFailureOf([&] { runTask(fixture.client->getBillingStatus()); });
    // The answer itself is fine and was accepted a moment ago. It is refused because the session
    // it was requested for is no longer the current one when the reading ends.
    EXPECT_EQ(failure.message(), kAccountChanged);
    EXPECT_EQ(failure.statusCode(), 401);
    EXPECT_EQ(failure.kind(), RemoteSyncErrorKind::authentication);
    EXPECT_GT(watch.turns, 0);
    // Goes back to the session the client was bound in; otherwise the guarded calls below would be
    // refused for the changed session and not for their answers.
    fixture.generation = 3;
  }

  // Large answers that do not read fail with the same words as small ones.
  Json padding = Json::array();
  // The same padding goes into the five bodies below, under a member that the readers have no use
  // for. It makes an answer large without changing why it fails.
  for (int i = 0; i < 60000; ++i) {
    padding.push_back(Json::object({{"n", i}, {"text", "채우기"}}));
  }
  // The plans are a text where a list is expected. The organization after it has an id and none of
  // its other members.
  Json notACatalog = Json::object();
  notACatalog["plans"] = "none";
  notACatalog["padding"] = padding;
  fixture.service.answerJson("GET", QStringLiteral("/v1/billing/catalog"), 200, answers::text(notACatalog));
  Json notAnOrganization = Json::object();
  notAnOrganization["id"] = "o2";
  notAnOrganization["padding"] = padding;
  fixture.service.answerJson("GET", QStringLiteral("/v1/sync/organizations/o2"), 200, answers::text(notAnOrganization));
  {
    // One watch spans both calls, so its count is the sum of their turns.
    ReadingWatch watch;
    EXPECT_EQ(remoteFailureOf([&] { runTask(fixture.client->getBillingCatalog()); }).message(),
              QStringLiteral("서버의 계정·결제 응답을 읽을 수 없습니다. 다시 시도해 주세요."));
    EXPECT_EQ(remoteFailureOf([&] { runTask(fixture.client->getOrganization(QStringLiteral("o2"))); }).message(),
              QStringLiteral("서버의 조직 응답을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요."));
    EXPECT_GT(watch.turns, 0);
  }

  // Error answers: the service's code and message, and the rejection of the
  // bound account, come through a large body as through a small one.
  Json taken = Json::object();
  // The padding sits inside the error object here, next to the code, so the code has to be found
  // within a large object.
  taken["error"] = Json::object({{"code", "subscription_exists"}, {"details", padding}});
  fixture.service.answerJson("POST", QStringLiteral("/v1/billing/subscriptions"), 409, answers::text(taken));
  Json mismatch = Json::object();
  mismatch["error"] = Json::object({{"code", "account_mismatch"}, {"details", padding}});
  fixture.service.answerJson("DELETE", QStringLiteral("/v1/sync/connections/c1"), 403, answers::text(mismatch));
  // This error is a plain text and not an object with a code. The spaces around it are there to be
  // trimmed before the text is shown.
  Json said = Json::object();
  said["error"] = QStringLiteral("  제목이 너무 깁니다.  ").toStdString();
  said["padding"] = padding;
  fixture.service.answerJson("POST", QStringLiteral("/v1/sync/organizations"), 400, answers::text(said));
  {
    ReadingWatch watch;
    RemoteSyncException failure = remoteFailureOf([&] {
      (void)runTask(
          fixture.client->createSubscription(QStringLiteral("pro"), 1, QStringLiteral("m1"), QStringLiteral("r1")));
    });
    EXPECT_EQ(failure.message(), QStringLiteral("이미 구독이 있습니다. 현재 구독 상태를 새로고침해 주세요."));
    EXPECT_EQ(failure.kind(), RemoteSyncErrorKind::conflict);
    EXPECT_EQ(failure.statusCode(), 409);
    failure = remoteFailureOf([&] { runTask(fixture.client->revokeConnection(QStringLiteral("c1"))); });
    // The text is the one for a changed account, but the kind is permission because the service
    // answered 403. When the client itself finds the mismatch, it reports authentication with 401.
    EXPECT_EQ(failure.message(), kAccountChanged);
    EXPECT_EQ(failure.kind(), RemoteSyncErrorKind::permission);
    // The count covers the whole test, so it also shows that the session change further up was not
    // counted as a rejection. Only the service's account_mismatch was.
    EXPECT_EQ(fixture.rejections, 1);
    failure = remoteFailureOf([&] { runTask(fixture.client->createOrganization(QStringLiteral("팀"))); });
    // Without a code to translate, the service's own words become the message, with the spaces on
    // both sides removed.
    EXPECT_EQ(failure.message(), QStringLiteral("제목이 너무 깁니다."));
    EXPECT_EQ(failure.statusCode(), 400);
    EXPECT_GT(watch.turns, 0);
  }
}

// The small counterpart of the error answers above: the same 409 has to give the same text, kind
// and status when the body is only a few bytes long.
TEST(SyncApiClientEndpoints, ErrorAnswersKeepTheirStatusAndCode) {
  ClientFixture fixture(QStringLiteral("u1"));
  fixture.service.answerJson("POST", QStringLiteral("/v1/billing/subscriptions"), 409,
                             R"({"error":{"code":"subscription_exists"}})");
  RemoteSyncException failure = remoteFailureOf([&] {
    (void)runTask(
        fixture.client->createSubscription(QStringLiteral("pro"), 1, QStringLiteral("m1"), QStringLiteral("r1")));
  });
  EXPECT_EQ(failure.message(), QStringLiteral("이미 구독이 있습니다. 현재 구독 상태를 새로고침해 주세요."));
  EXPECT_EQ(failure.kind(), RemoteSyncErrorKind::conflict);
  EXPECT_EQ(failure.statusCode(), 409);

  // The body is an object without any error in it, so the status is all there is to go by. The 404
  // is kept and counts as a matter of permission.
  fixture.service.answerJson("DELETE", QStringLiteral("/v1/sync/connections/c1"), 404, "{}");
  failure = remoteFailureOf([&] { runTask(fixture.client->revokeConnection(QStringLiteral("c1"))); });
  EXPECT_EQ(failure.statusCode(), 404);
  EXPECT_EQ(failure.kind(), RemoteSyncErrorKind::permission);
}

}  // namespace
