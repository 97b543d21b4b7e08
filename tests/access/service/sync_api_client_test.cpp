#include <memory>
#include <optional>

#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/common/lenient_json.h"
#include "app/access/service/expected_account_header.h"
#include "app/access/service/service_exchange.h"
#include "app/access/service/sync_api_client.h"
#include "fake_service.h"
#include "service_answers.h"
#include "sync_api_client_fixture.h"
#include "test_support.h"

// Reaches the client's request machinery, which the endpoint methods build on.
struct SyncApiClientProbe {
  static QUrl uri(const SyncApiClient& client, const QString& path) { return client.uri(path); }
  static HeaderMap headers(const SyncApiClient& client, const HeaderMap& extra = {}) { return client.headers(extra); }
  static QCoro::Task<ServiceAnswer> get(const SyncApiClient& client, QString path, HeaderMap extra = {}) {
    return client.get(std::move(path), std::move(extra));
  }
  static QCoro::Task<ServiceAnswer> writeResponse(const SyncApiClient& client, QString method, QString path,
                                                  Json body) {
    return client.writeResponse(std::move(method), std::move(path), std::move(body));
  }
  static QCoro::Task<SyncWorkspace> write(const SyncApiClient& client, QString path, Json body, HeaderMap extra) {
    return client.write(std::move(path), std::move(body), std::move(extra));
  }
  static QCoro::Task<void> deleteAt(const SyncApiClient& client, QString path) {
    return client.deleteAt(std::move(path));
  }
  static Json body(const ServiceAnswer& answer) { return SyncApiClient::body(answer); }
  static QCoro::Task<ServiceAnswer> managementGet(const SyncApiClient& client, QString path) {
    return client.managementResponse([&client, path] { return client.get(path); });
  }
  template <typename Reader>
  static auto managementJson(Reader&& read) {
    return SyncApiClient::managementJson(std::forward<Reader>(read));
  }
  static QCoro::Task<BillingStatus> billingMutation(const SyncApiClient& client, QString path, Json body) {
    return client.billingMutation(std::move(path), std::move(body));
  }
  static std::optional<QString> accountScope(const SyncApiClient& client, const std::optional<QString>& scope) {
    return client.accountScope(scope);
  }
  static std::optional<int> retryAfterSeconds(const ServiceAnswer& answer) {
    return SyncApiClient::retryAfterSeconds(answer);
  }
};

namespace {

using namespace std::chrono_literals;
using sync_client_test::ClientFixture;
using sync_client_test::kAccountChanged;
using sync_client_test::kUnreadable;
using sync_client_test::remoteFailureOf;
using test_support::FakeService;
using test_support::runTask;
using Probe = SyncApiClientProbe;

const QString kNetwork = QStringLiteral("동기화 서버에 연결할 수 없습니다. 네트워크를 확인한 뒤 다시 시도해 주세요.");
const QString kGenericServer = QStringLiteral("서버에서 요청을 처리하지 못했습니다. 잠시 후 다시 시도해 주세요.");

ServiceAnswer answerOf(int status, QByteArray body = "{}",
                       QList<QPair<QByteArray, QByteArray>> headers = {{"Content-Type", "application/json"}}) {
  ServiceAnswer answer;
  answer.status = status;
  answer.body = std::move(body);
  answer.headers = std::move(headers);
  return answer;
}

TEST(SyncApiClientErrors, StatusesAndCodesMapToTheirFailures) {
  struct Case {
    int status;
    QByteArray body;
    QString message;
    RemoteSyncErrorKind kind;
  };
  const QString badRequest =
      QStringLiteral("요청 형식을 확인해 주세요. 안전하지 않은 경로, 자료 형식 또는 크기 제한을 확인해야 합니다.");
  const QString exists = QStringLiteral("이미 구독이 있습니다. 현재 구독 상태를 새로고침해 주세요.");
  const QList<Case> cases{
      {300, "{}", kGenericServer, RemoteSyncErrorKind::server},
      {199, "{}", kGenericServer, RemoteSyncErrorKind::server},
      {400, "{}", badRequest, RemoteSyncErrorKind::server},
      {400, R"({"error":"   "})", badRequest, RemoteSyncErrorKind::server},
      {400, R"({"error":"  경로가 너무 깁니다 "})", QStringLiteral("경로가 너무 깁니다"), RemoteSyncErrorKind::server},
      {400, "not json", badRequest, RemoteSyncErrorKind::server},
      {401, "{}", QStringLiteral("로그인이 만료되었습니다. 로그인 상태를 다시 확인해 주세요."),
       RemoteSyncErrorKind::authentication},
      {403, "{}",
       QStringLiteral("이 작업공간 또는 외부 연결에 대한 권한이 없습니다. 목록을 새로고침하거나 "
                      "권한을 확인해 주세요."),
       RemoteSyncErrorKind::permission},
      {404, "{}",
       QStringLiteral("이 계정에서 요청한 작업공간, 자료 또는 외부 연결을 찾을 수 없습니다. 접근 "
                      "권한을 확인해 주세요."),
       RemoteSyncErrorKind::permission},
      {409, "{}", QStringLiteral("서버 자료가 변경되었습니다. 최신 상태를 확인한 뒤 다시 시도해 주세요."),
       RemoteSyncErrorKind::conflict},
      {422, "{}",
       QStringLiteral("현재 작업공간 상태에서는 이 작업을 적용할 수 없습니다. 최신 상태를 확인해 "
                      "주세요."),
       RemoteSyncErrorKind::server},
      {422, R"({"error":"보관함이 잠겨 있습니다."})", QStringLiteral("보관함이 잠겨 있습니다."),
       RemoteSyncErrorKind::server},
      {402, "{}", kGenericServer, RemoteSyncErrorKind::server},
      {503, "{}", kGenericServer, RemoteSyncErrorKind::server},
      // A code that is listed wins over the status; its kind follows the status.
      {409, R"({"error":{"code":"subscription_exists"}})", exists, RemoteSyncErrorKind::conflict},
      {400, R"({"error":{"code":"subscription_exists"}})", exists, RemoteSyncErrorKind::server},
      {403, R"({"error":{"code":"subscription_exists"}})", exists, RemoteSyncErrorKind::permission},
      {401, R"({"error":{"code":"account_changed"}})", kAccountChanged, RemoteSyncErrorKind::server},
      {429, R"({"error":{"code":"quota_exceeded"}})",
       QStringLiteral("클라우드 사용 한도에 도달했습니다. 구독 상태와 사용 한도를 확인해 주세요."),
       RemoteSyncErrorKind::server},
      {500, R"({"error":{"code":"credential_binding_changed"}})",
       QStringLiteral("결제 상태를 안전하게 확인할 수 없습니다. 새 결제를 보내지 말고 잠시 후 다시 "
                      "확인해 주세요."),
       RemoteSyncErrorKind::server},
      // An unknown or empty code falls through to the status.
      {409, R"({"error":{"code":"something_new"}})",
       QStringLiteral("서버 자료가 변경되었습니다. 최신 상태를 확인한 뒤 다시 시도해 주세요."),
       RemoteSyncErrorKind::conflict},
      {400, R"({"error":{"code":""}})", badRequest, RemoteSyncErrorKind::server},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    SCOPED_TRACE(c.body.toStdString());
    const RemoteSyncException failure = SyncApiClient::httpError(answerOf(c.status, c.body));
    EXPECT_EQ(failure.message(), c.message);
    EXPECT_EQ(failure.text(), c.message);
    EXPECT_EQ(failure.statusCode(), c.status);
    EXPECT_EQ(failure.kind(), c.kind);
    EXPECT_FALSE(failure.retryable());
    EXPECT_EQ(failure.retryAfterSeconds(), std::nullopt);
  }
}

TEST(SyncApiClientErrors, RetryAfterIsClampedToOneToThreeHundredSeconds) {
  struct Case {
    std::optional<QByteArray> header;
    std::optional<int> seconds;
    QString wait;
  };
  const QList<Case> cases{
      {"0", 1, QStringLiteral("1초 후")},
      {"7", 7, QStringLiteral("7초 후")},
      {" 42 ", 42, QStringLiteral("42초 후")},
      {"300", 300, QStringLiteral("300초 후")},
      {"999", 300, QStringLiteral("300초 후")},
      {"-5", std::nullopt, QStringLiteral("잠시 후")},
      {"1.5", std::nullopt, QStringLiteral("잠시 후")},
      {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt, QStringLiteral("잠시 후")},
      {"", std::nullopt, QStringLiteral("잠시 후")},
      {std::nullopt, std::nullopt, QStringLiteral("잠시 후")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header.value_or("(none)").toStdString());
    QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
    if (c.header) {
      headers.append({"Retry-After", *c.header});
    }
    const RemoteSyncException failure = SyncApiClient::httpError(answerOf(429, "{}", headers));
    EXPECT_EQ(failure.retryAfterSeconds(), c.seconds);
    EXPECT_EQ(failure.kind(), RemoteSyncErrorKind::rateLimited);
    EXPECT_EQ(failure.message(),
              QStringLiteral("요청이 너무 많습니다. ") + c.wait + QStringLiteral(" 다시 시도해 주세요."));
  }
  // The first header of the name counts, whatever its letter case.
  EXPECT_EQ(Probe::retryAfterSeconds(answerOf(429, "{}", {{"retry-after", "5"}, {"Retry-After", "9"}})), 5);
  EXPECT_EQ(toString(RemoteSyncErrorKind::rateLimited), QStringLiteral("RemoteSyncErrorKind.rateLimited"));
}

// A service (or a proxy before it) that sends the header twice: the first one
// counts, as it arrives over a real connection.
TEST(SyncApiClientErrors, OfTwoRetryAfterHeadersTheFirstCounts) {
  const struct {
    QByteArray first;
    QByteArray second;
    std::optional<int> seconds;
    QString wait;
  } cases[] = {
      {"7", "9", 7, QStringLiteral("7초 후")},
      {"9", "7", 9, QStringLiteral("9초 후")},
      {" 12 ", "Wed, 21 Oct 2015 07:28:00 GMT", 12, QStringLiteral("12초 후")},
      {"0", "60", 1, QStringLiteral("1초 후")},
      {"999", "5", 300, QStringLiteral("300초 후")},
      {"Wed, 21 Oct 2015 07:28:00 GMT", "9", std::nullopt, QStringLiteral("잠시 후")},
      {"-5", "9", std::nullopt, QStringLiteral("잠시 후")},
      {"soon", "9", std::nullopt, QStringLiteral("잠시 후")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.first + " / " + c.second).toStdString());
    ClientFixture fixture;
    FakeService::Answer busy;
    busy.status = 429;
    busy.headers = {{"Content-Type", "application/json"}, {"Retry-After", c.first}, {"retry-after", c.second}};
    fixture.service.answer("GET", QStringLiteral("/v1/sync/connections"), busy);
    const RemoteSyncException failure = remoteFailureOf([&] { runTask(fixture.client->listConnections()); });
    EXPECT_EQ(failure.statusCode(), 429);
    EXPECT_EQ(failure.kind(), RemoteSyncErrorKind::rateLimited);
    EXPECT_EQ(failure.retryAfterSeconds(), c.seconds);
    EXPECT_EQ(failure.message(),
              QStringLiteral("요청이 너무 많습니다. ") + c.wait + QStringLiteral(" 다시 시도해 주세요."));
  }
}

TEST(SyncApiClientRouteId, AcceptsOnlyIdentifiersThatStayOneSegment) {
  const QList<QString> accepted{QStringLiteral("a"),   QString(256, QLatin1Char('x')), QStringLiteral("..."),
                                QStringLiteral("a.b"), QStringLiteral("결제-1"),       QStringLiteral("id with space")};
  for (const QString& id : accepted) {
    EXPECT_EQ(SyncApiClient::routeId(id, QStringLiteral("paymentId")), id);
  }
  const QList<QString> refused{QString(),
                               QString(257, QLatin1Char('x')),
                               QStringLiteral(" a"),
                               QStringLiteral("a "),
                               QStringLiteral("."),
                               QStringLiteral(".."),
                               QStringLiteral("a/b"),
                               QStringLiteral("a\\b"),
                               QStringLiteral("a?b"),
                               QStringLiteral("a#b"),
                               QStringLiteral("a\tb"),
                               QStringLiteral("a") + QChar(0x85),
                               QChar(0xFEFF) + QStringLiteral("a"),
                               QStringLiteral("a") + QChar(0x7f),
                               QStringLiteral("a") + QChar(0)};
  for (const QString& id : refused) {
    SCOPED_TRACE(id.toStdString());
    try {
      (void)SyncApiClient::routeId(id, QStringLiteral("paymentId"));
      ADD_FAILURE() << "accepted";
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.name(), QStringLiteral("paymentId"));
      EXPECT_EQ(e.message(), QStringLiteral("안전한 식별자여야 합니다."));
      EXPECT_EQ(e.value(), id);
    }
  }
}

// Half a surrogate pair is no character: it cannot be encoded as the id it
// claims to be, and it must not hide a slash or a control character from the
// check. A whole pair (an emoji) is an id like any other.
TEST(SyncApiClientRouteId, HalfASurrogatePairIsRefusedWhateverFollowsIt) {
  const QChar high(0xD83D);
  const QChar low(0xDE00);
  EXPECT_EQ(SyncApiClient::routeId(QStringLiteral("a") + high + low, QStringLiteral("connectionId")),
            QStringLiteral("a") + high + low);
  const struct {
    const char* name;
    QString id;
  } hostile[] = {
      {"high then slash", QStringLiteral("a") + high + QStringLiteral("/b")},
      {"low then slash", QString(low) + QStringLiteral("/..")},
      {"high then question mark", QStringLiteral("a") + high + QStringLiteral("?x=1")},
      {"high then hash", QString(high) + QStringLiteral("#frag")},
      {"high then backslash", QString(high) + QStringLiteral("\\..")},
      {"high then CRLF", QString(high) + QStringLiteral("\r\nX-Other: 1")},
      {"high then U+0085", QStringLiteral("a") + high + QChar(0x85)},
      {"lone high at the end", QStringLiteral("payment-1") + high},
      {"lone low at the start", QString(low) + QStringLiteral("payment-1")},
      {"pair the wrong way round", QStringLiteral("a") + low + high + QStringLiteral("b")},
      {"two highs", QStringLiteral("a") + high + high + low},
  };
  for (const auto& c : hostile) {
    SCOPED_TRACE(c.name);
    try {
      (void)SyncApiClient::routeId(c.id, QStringLiteral("connectionId"));
      ADD_FAILURE() << "accepted";
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.name(), QStringLiteral("connectionId"));
      EXPECT_EQ(e.message(), QStringLiteral("안전한 식별자여야 합니다."));
      EXPECT_EQ(e.value(), c.id);
    }
    // An endpoint refuses it before any request.
    ClientFixture fixture;
    EXPECT_THROW(runTask(fixture.client->revokeConnection(c.id)), ArgumentError);
    EXPECT_TRUE(fixture.service.requests().isEmpty());
  }
}

// An address that spells out its scheme's default port has the origin of one
// that leaves it out; any other port, or the other scheme, is another origin.
TEST(SyncApiClientAuthorization, AnAddressIsOnTheServiceOriginWhateverSpellsItsDefaultPort) {
  struct Case {
    const char* service;
    const char* address;
    bool accepted;
  };
  const Case cases[] = {
      {"https://service.example", "https://service.example/authorize", true},
      {"https://service.example", "https://service.example:443/authorize", true},
      {"https://service.example:443", "https://service.example/authorize", true},
      {"https://service.example", "HTTPS://Service.Example:443/authorize", true},
      {"http://127.0.0.1", "http://127.0.0.1:80/authorize", true},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/authorize", true},
      {"https://service.example", "https://service.example:8443/authorize", false},
      {"https://service.example", "http://service.example:443/authorize", false},
      {"https://service.example", "http://service.example/authorize", false},
      {"https://service.example:80", "https://service.example/authorize", false},
      {"http://127.0.0.1:8080", "http://127.0.0.1/authorize", false},
      {"https://service.example", "https://service.example.evil/authorize", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.service) + " " + c.address);
    const QUrl service(QString::fromLatin1(c.service));
    Json authorization = service_answers::authorization(service, QStringLiteral("f1"));
    authorization["authorizationUrl"] = c.address;
    const ServiceAnswer answer{200, {{"Content-Type", "application/json"}}, service_answers::text(authorization)};
    try {
      const AccountAuthorization read =
          SyncApiClient::authorizationFromResponse(answer, service, QStringLiteral("flowId"));
      EXPECT_TRUE(c.accepted);
      EXPECT_EQ(read.authorizationUrl, QUrl(QString::fromLatin1(c.address)));
    } catch (const RemoteSyncException& e) {
      EXPECT_FALSE(c.accepted);
      EXPECT_EQ(e.message(), QStringLiteral("서버의 인증 페이지 주소를 확인할 수 없습니다."));
    }
    EXPECT_EQ(
        service_exchange::originText(QUrl(QString::fromLatin1(c.address))) == service_exchange::originText(service),
        c.accepted);
  }
}

TEST(SyncApiClientRequests, HeadersFollowTheirOrderAndLaterEntriesReplaceEarlierOnes) {
  ClientFixture root;
  const HeaderMap plain = Probe::headers(*root.client);
  const QList<QPair<QString, QString>> expected{{QStringLiteral("Accept"), QStringLiteral("application/json")},
                                                {QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                                                {QStringLiteral("Authorization"), QStringLiteral("Bearer token-1")}};
  EXPECT_EQ(plain.entries(), expected);

  ClientFixture bound(QStringLiteral("account-a"));
  const HeaderMap extra{{QStringLiteral("If-Match"), QStringLiteral("7")},
                        {QStringLiteral("Accept"), QStringLiteral("text/plain")},
                        {QStringLiteral("X-Korvid-Account"), QStringLiteral("someone-else")}};
  const QList<QPair<QString, QString>> expectedBound{
      {QStringLiteral("Accept"), QStringLiteral("text/plain")},
      {QStringLiteral("Content-Type"), QStringLiteral("application/json")},
      {QStringLiteral("Authorization"), QStringLiteral("Bearer token-1")},
      {QStringLiteral("If-Match"), QStringLiteral("7")},
      {QStringLiteral("X-Korvid-Account"), QStringLiteral("account-a")}};
  EXPECT_EQ(Probe::headers(*bound.client, extra).entries(), expectedBound);

  EXPECT_TRUE(expected_account_header::expectedAccountHeader(std::nullopt).isEmpty());
}

TEST(SyncApiClientRequests, AddressesKeepEncodedSegments) {
  ClientFixture fixture;
  const QString path =
      QStringLiteral("/v1/sync/organizations/") + SyncApiClient::encodeSegment(QStringLiteral("a/b c!~*'()가"));
  EXPECT_EQ(Probe::uri(*fixture.client, path).toString(QUrl::FullyEncoded),
            fixture.service.origin().toString() + QStringLiteral("/v1/sync/organizations/a%2Fb%20c!~*'()%EA%B0%80"));
}

TEST(SyncApiClientRequests, SendsTheHeadersAndBodyAndAcceptsEvery2xx) {
  ClientFixture fixture(QStringLiteral("account-a"));
  fixture.service.answerJson("GET", QStringLiteral("/v1/sync/connections"), 200, R"({"connections":[]})");
  fixture.service.answerJson("PATCH", QStringLiteral("/v1/sync/organizations/o/members/u"), 201, R"({"ok":true})");
  FakeService::Answer empty;
  empty.status = 204;
  empty.body.clear();
  fixture.service.answer("DELETE", QStringLiteral("/v1/sync/connections/c1"), empty);

  const ServiceAnswer list = runTask(Probe::get(*fixture.client, QStringLiteral("/v1/sync/connections")));
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(Probe::body(list), Json::parse(R"({"connections":[]})"));

  Json role = Json::object();
  role["role"] = "editor";
  const ServiceAnswer patched = runTask(Probe::writeResponse(
      *fixture.client, QStringLiteral("PATCH"), QStringLiteral("/v1/sync/organizations/o/members/u"), role));
  EXPECT_EQ(patched.status, 201);
  runTask(Probe::deleteAt(*fixture.client, QStringLiteral("/v1/sync/connections/c1")));

  ASSERT_EQ(fixture.service.requests().size(), 3);
  const FakeService::Request& get = fixture.service.requests()[0];
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.header("Content-Type"), "application/json");
  EXPECT_EQ(get.header("Accept"), "application/json");
  EXPECT_EQ(get.header("Authorization"), "Bearer token-1");
  EXPECT_EQ(get.header("X-Korvid-Account"), "account-a");
  const FakeService::Request& patch = fixture.service.requests()[1];
  EXPECT_EQ(patch.method, "PATCH");
  EXPECT_EQ(patch.body, R"({"role":"editor"})");
  EXPECT_EQ(fixture.service.requests()[2].method, "DELETE");
}

TEST(SyncApiClientRequests, AnswersAreFetchedAndReadIntoTheirModels) {
  ClientFixture fixture;
  fixture.service.answerJson("GET", QStringLiteral("/v1/sync/organizations"), 200,
                             R"({"organizations":[{"id":"o1","name":"팀","role":"owner","memberCount":3}]})");
  fixture.service.answerJson("POST", QStringLiteral("/v1/sync/workspaces/w1/organization"), 200,
                             R"({"id":"w1","name":"보관함","revision":8,"updatedAt":"2026-01-02T00:00:00Z",
          "documentCount":0,"organizationId":"o1","organizationName":"팀"})");

  const Json list = Probe::body(runTask(Probe::get(*fixture.client, QStringLiteral("/v1/sync/organizations"))));
  const OrganizationSummary organization = OrganizationSummary::fromJson(lenient::member(list, "organizations")[0]);
  EXPECT_EQ(organization.name, QStringLiteral("팀"));
  EXPECT_EQ(organization.memberCount, 3);

  Json body = Json::object();
  body["organizationId"] = "o1";
  const SyncWorkspace moved =
      runTask(Probe::write(*fixture.client, QStringLiteral("/v1/sync/workspaces/w1/organization"), body,
                           HeaderMap{{QStringLiteral("If-Match"), QStringLiteral("7")}}));
  EXPECT_EQ(moved.revision, 8);
  EXPECT_EQ(moved.organizationId, QStringLiteral("o1"));
  EXPECT_EQ(fixture.service.requests().last().header("If-Match"), "7");
}

TEST(SyncApiClientRequests, ARequestOutlivesItsClient) {
  ClientFixture fixture;
  FakeService::Answer slow;
  slow.delay = 30ms;
  fixture.service.answer("GET", QStringLiteral("/health"), slow);
  auto task = Probe::get(*fixture.client, QStringLiteral("/health"));
  fixture.client.reset();
  EXPECT_EQ(runTask(std::move(task)).status, 200);
}

TEST(SyncApiClientRequests, RefusesOtherWriteMethodsAndUnsafeHeaderValues) {
  ClientFixture fixture;
  try {
    (void)Probe::writeResponse(*fixture.client, QStringLiteral("GET"), QStringLiteral("/x"), Json::object());
    ADD_FAILURE() << "accepted";
  } catch (const StateError& e) {
    EXPECT_EQ(e.text(), QStringLiteral("Bad state: 지원하지 않는 동기화 요청 방식입니다: GET"));
  }
  fixture.session = HeaderMap{{QStringLiteral("Authorization"), QStringLiteral("Bearer a\r\nX-Evil: 1")}};
  EXPECT_THROW(runTask(Probe::get(*fixture.client, QStringLiteral("/v1/sync/connections"))), ArgumentError);
  EXPECT_TRUE(fixture.service.requests().isEmpty());
}

TEST(SyncApiClientTransport, ATimedOutRequestFailsAsNetworkAndItsLateAnswerIsIgnored) {
  SyncApiLimits limits;
  limits.readLimit = 50ms;
  ClientFixture fixture(QStringLiteral("account-a"), limits);
  FakeService::Answer slow;
  slow.status = 401;
  slow.delay = 300ms;
  fixture.service.answer("GET", QStringLiteral("/v1/billing/status"), slow);

  const RemoteSyncException failure =
      remoteFailureOf([&] { runTask(Probe::get(*fixture.client, QStringLiteral("/v1/billing/status"))); });
  EXPECT_EQ(failure.message(), kNetwork);
  EXPECT_EQ(failure.statusCode(), std::nullopt);
  EXPECT_TRUE(failure.retryable());
  EXPECT_EQ(failure.kind(), RemoteSyncErrorKind::network);
  // The late 401 reaches nobody: the account is not rejected.
  test_support::processEventsFor(400ms);
  EXPECT_EQ(fixture.rejections, 0);
}

TEST(SyncApiClientTransport, NoConnectionAndAClosedHttpClientFailAsNetwork) {
  ClientFixture fixture;
  auto refused = std::make_unique<FakeService>();
  const QUrl closedOrigin = refused->origin();
  refused.reset();
  QNetworkAccessManager http;
  SyncApiClient client(
      &http, closedOrigin, [] { return HeaderMap(); }, std::nullopt, {}, [] { return qint64{0}; });
  const RemoteSyncException noConnection =
      remoteFailureOf([&] { runTask(Probe::get(client, QStringLiteral("/health"))); });
  EXPECT_EQ(noConnection.message(), kNetwork);
  EXPECT_TRUE(noConnection.retryable());

  fixture.http.reset();
  const RemoteSyncException closed =
      remoteFailureOf([&] { runTask(Probe::get(*fixture.client, QStringLiteral("/health"))); });
  EXPECT_EQ(closed.kind(), RemoteSyncErrorKind::network);
}

TEST(SyncApiClientTransport, AnAnswerCutOffInTheMiddleIsATransportFailure) {
  ClientFixture fixture;
  FakeService::Answer cut;
  cut.body = R"({"organizations":[]})";
  cut.cutShort = true;
  fixture.service.answer("GET", QStringLiteral("/v1/sync/organizations"), cut);
  const RemoteSyncException failure =
      remoteFailureOf([&] { runTask(Probe::get(*fixture.client, QStringLiteral("/v1/sync/organizations"))); });
  EXPECT_EQ(failure.message(), kNetwork);
  EXPECT_EQ(failure.kind(), RemoteSyncErrorKind::network);
}

// A self-signed certificate for 127.0.0.1 that nothing trusts unless a test
// adds it.
constexpr char kLoopbackCertificate[] = R"(-----BEGIN CERTIFICATE-----
MIIBjzCCATagAwIBAgIUNyp64PepU9+3mMoPyUEx/ItCQtgwCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxNDE0MjAzNVoYDzIxMjYxMTIw
MTQyMDM1WjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAARWPsN9CA3x/jWs6kSwydMQ/JUku1BiO0G/rsar6V94vIGiThTjpZ6P
zE36jX8BPcFXJ/nhN5aGG2rGNW35vnhno2QwYjAdBgNVHQ4EFgQU76LbmcLF7/E6
ZJh11qCvTOU9mIowHwYDVR0jBBgwFoAU76LbmcLF7/E6ZJh11qCvTOU9mIowDwYD
VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0cAMEQC
ICRK7na5nAYu4gcyAgt0aZLOkTMkDi7sJuj6MALOYBc7AiBVA4EOy8fBVfymfJkW
MuhVa4TZd1GnhOa/wfcx4g6xAw==
-----END CERTIFICATE-----
)";
constexpr char kLoopbackKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgxR1eX5nrEtWW8L/E
VWVC0rxnSujqYyW6HStEj8RmI7qhRANCAARWPsN9CA3x/jWs6kSwydMQ/JUku1Bi
O0G/rsar6V94vIGiThTjpZ6PzE36jX8BPcFXJ/nhN5aGG2rGNW35vnhn
-----END PRIVATE KEY-----
)";

TEST(SyncApiClientTransport, AnUntrustedCertificateIsATransportFailure) {
  if (!QSslSocket::supportsSsl()) {
    GTEST_SKIP() << "no TLS backend";
  }
  const QSslCertificate certificate(QByteArray(kLoopbackCertificate), QSsl::Pem);
  const QSslKey key(QByteArray(kLoopbackKey), QSsl::Ec, QSsl::Pem);
  ASSERT_FALSE(certificate.isNull());
  ASSERT_FALSE(key.isNull());
  FakeService service(certificate, key);
  service.answerJson("GET", QStringLiteral("/health"), 200, "{}");
  const auto clientFor = [&](QNetworkAccessManager& http) {
    return SyncApiClient(
        &http, service.origin(), [] { return HeaderMap(); }, std::nullopt, {}, [] { return qint64{0}; });
  };

  QNetworkAccessManager untrusting;
  const SyncApiClient client = clientFor(untrusting);
  const RemoteSyncException failure = remoteFailureOf([&] { runTask(Probe::get(client, QStringLiteral("/health"))); });
  EXPECT_EQ(failure.message(), kNetwork);
  EXPECT_TRUE(service.requests().isEmpty());

  // The same server is reached once its certificate is trusted, so the
  // failure above was the verification.
  struct DefaultConfiguration {
    ~DefaultConfiguration() { QSslConfiguration::setDefaultConfiguration(original); }
    const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
  } restore;
  QSslConfiguration trusting = restore.original;
  trusting.addCaCertificate(certificate);
  QSslConfiguration::setDefaultConfiguration(trusting);
  QNetworkAccessManager trustingHttp;
  const SyncApiClient trusted = clientFor(trustingHttp);
  EXPECT_EQ(runTask(Probe::get(trusted, QStringLiteral("/health"))).status, 200);
}

TEST(SyncApiClientTransport, RedirectsAreErrorAnswersAndAreNotFollowed) {
  ClientFixture fixture;
  FakeService::Answer moved;
  moved.status = 302;
  moved.headers = {{"Location", (fixture.service.origin().toString() + "/elsewhere").toUtf8()}};
  fixture.service.answer("GET", QStringLiteral("/v1/account"), moved);
  const RemoteSyncException failure =
      remoteFailureOf([&] { runTask(Probe::get(*fixture.client, QStringLiteral("/v1/account"))); });
  EXPECT_EQ(failure.statusCode(), 302);
  EXPECT_EQ(failure.message(), kGenericServer);
  EXPECT_EQ(fixture.service.requests().size(), 1);
}

TEST(SyncApiClientTransport, AnAnswerPastTheByteCapIsUnreadable) {
  SyncApiLimits limits;
  limits.maxAnswerBytes = 64 * 1024;
  ClientFixture fixture(std::nullopt, limits);
  FakeService::Answer big;
  big.body = "[" + QByteArray(256 * 1024, ' ') + "]";
  FakeService::Answer streamed = big;
  streamed.chunked = true;
  FakeService::Answer fits;
  fits.body = "{" + QByteArray(60 * 1024, ' ') + "}";
  fixture.service.answer("GET", QStringLiteral("/declared"), big);
  fixture.service.answer("GET", QStringLiteral("/streamed"), streamed);
  fixture.service.answer("GET", QStringLiteral("/fits"), fits);

  for (const QString& path : {QStringLiteral("/declared"), QStringLiteral("/streamed")}) {
    SCOPED_TRACE(path.toStdString());
    const RemoteSyncException failure = remoteFailureOf([&] { runTask(Probe::get(*fixture.client, path)); });
    EXPECT_EQ(failure.message(), kUnreadable);
    EXPECT_EQ(failure.statusCode(), std::nullopt);
    EXPECT_FALSE(failure.retryable());
    EXPECT_EQ(failure.kind(), RemoteSyncErrorKind::server);
  }
  EXPECT_EQ(runTask(Probe::get(*fixture.client, QStringLiteral("/fits"))).body.size(), fits.body.size());
}

TEST(SyncApiClientAccount, RejectionsOfTheBoundAccountRunTheCallback) {
  struct Case {
    bool bound;
    int status;
    QByteArray body;
    int rejections;
    QString message;
  };
  const QList<Case> cases{
      {true, 401, "{}", 1, QStringLiteral("로그인이 만료되었습니다. 로그인 상태를 다시 확인해 주세요.")},
      {false, 401, "{}", 0, QStringLiteral("로그인이 만료되었습니다. 로그인 상태를 다시 확인해 주세요.")},
      {true, 403, R"({"error":{"code":"account_mismatch"}})", 1, kAccountChanged},
      {false, 403, R"({"error":{"code":"account_mismatch"}})", 0, kAccountChanged},
      {true, 409, R"({"error":{"code":"account_changed"}})", 1, kAccountChanged},
      {true, 409, R"({"error":{"code":"subscription_exists"}})", 0,
       QStringLiteral("이미 구독이 있습니다. 현재 구독 상태를 새로고침해 주세요.")},
      {true, 403, "not json", 0,
       QStringLiteral("이 작업공간 또는 외부 연결에 대한 권한이 없습니다. 목록을 새로고침하거나 "
                      "권한을 확인해 주세요.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    SCOPED_TRACE(c.body.toStdString());
    ClientFixture fixture(c.bound ? std::optional<QString>(QStringLiteral("a")) : std::nullopt);
    fixture.service.answerJson("GET", QStringLiteral("/v1/sync/workspaces"), c.status, c.body);
    const RemoteSyncException failure =
        remoteFailureOf([&] { runTask(Probe::get(*fixture.client, QStringLiteral("/v1/sync/workspaces"))); });
    EXPECT_EQ(fixture.rejections, c.rejections);
    EXPECT_EQ(failure.message(), c.message);
    EXPECT_EQ(failure.statusCode(), c.status);
  }
}

TEST(SyncApiClientAccount, AccountScopeMustBeTheBoundAccount) {
  ClientFixture root;
  EXPECT_EQ(Probe::accountScope(*root.client, std::nullopt), std::nullopt);
  EXPECT_EQ(Probe::accountScope(*root.client, QStringLiteral("b")), QStringLiteral("b"));
  ClientFixture bound(QStringLiteral("a"));
  EXPECT_EQ(Probe::accountScope(*bound.client, std::nullopt), QStringLiteral("a"));
  EXPECT_EQ(Probe::accountScope(*bound.client, QStringLiteral("a")), QStringLiteral("a"));
  const RemoteSyncException failure =
      remoteFailureOf([&] { (void)Probe::accountScope(*bound.client, QStringLiteral("b")); });
  EXPECT_EQ(failure.message(), kAccountChanged);
  EXPECT_EQ(failure.statusCode(), 401);
  EXPECT_EQ(failure.kind(), RemoteSyncErrorKind::authentication);
}

TEST(SyncApiClientManagement, NeedsABoundAccountAndAnUnchangedSession) {
  ClientFixture root;
  try {
    runTask(Probe::managementGet(*root.client, QStringLiteral("/v1/account")));
    ADD_FAILURE() << "accepted";
  } catch (const StateError& e) {
    EXPECT_EQ(e.text(), QStringLiteral("Bad state: 로그인 확인된 계정에 연결된 서비스가 필요합니다."));
  }
  EXPECT_TRUE(root.service.requests().isEmpty());

  ClientFixture bound(QStringLiteral("a"));
  FakeService::Answer slow;
  slow.delay = 50ms;
  bound.service.answer("GET", QStringLiteral("/v1/account"), slow);
  EXPECT_EQ(runTask(Probe::managementGet(*bound.client, QStringLiteral("/v1/account"))).status, 200);

  // The user signs in again while the request runs.
  QTimer::singleShot(10ms, [&] { ++bound.generation; });
  RemoteSyncException moved =
      remoteFailureOf([&] { runTask(Probe::managementGet(*bound.client, QStringLiteral("/v1/account"))); });
  EXPECT_EQ(moved.message(), kAccountChanged);
  EXPECT_EQ(moved.statusCode(), 401);
  EXPECT_EQ(moved.kind(), RemoteSyncErrorKind::authentication);

  QTimer::singleShot(10ms, [&] {
    bound.session = HeaderMap{{QStringLiteral("Authorization"), QStringLiteral("Bearer token-2")}};
  });
  moved = remoteFailureOf([&] { runTask(Probe::managementGet(*bound.client, QStringLiteral("/v1/account"))); });
  EXPECT_EQ(moved.message(), kAccountChanged);
  EXPECT_EQ(bound.rejections, 0);
}

TEST(SyncApiClientManagement, ReaderFailuresBecomeTheUnreadableManagementAnswer) {
  const RemoteSyncException format = remoteFailureOf(
      [] { (void)Probe::managementJson([] { return AccountFlow::fromJson(Json::parse(R"({"status":1})")); }); });
  EXPECT_EQ(format.message(), QStringLiteral("서버의 계정·결제 응답을 읽을 수 없습니다. 다시 시도해 주세요."));
  EXPECT_EQ(format.statusCode(), std::nullopt);
  EXPECT_EQ(format.kind(), RemoteSyncErrorKind::server);
  // The body's own failure passes unchanged.
  const RemoteSyncException notObject =
      remoteFailureOf([] { (void)Probe::managementJson([] { return Probe::body(answerOf(200, "[]")); }); });
  EXPECT_EQ(notObject.message(), kUnreadable);
}

TEST(SyncApiClientManagement, BillingMutationPostsAndReadsTheBillingState) {
  ClientFixture fixture(QStringLiteral("a"));
  fixture.service.answerJson("POST", QStringLiteral("/v1/billing/subscriptions/s1/cancel"), 200,
                             R"({"mode":"test","salesEnabled":true,"canChangePlan":false,"paymentMethods":[],
          "payments":[],"entitlements":{"source":"free","cloud":false,"features":{},"limits":{}},
          "canRefund":false})");
  Json body = Json::object();
  body["requestId"] = "r1";
  const BillingStatus status =
      runTask(Probe::billingMutation(*fixture.client, QStringLiteral("/v1/billing/subscriptions/s1/cancel"), body));
  EXPECT_EQ(status.mode, QStringLiteral("test"));
  EXPECT_TRUE(status.salesEnabled);
  ASSERT_EQ(fixture.service.requests().size(), 1);
  EXPECT_EQ(fixture.service.requests()[0].body, R"({"requestId":"r1"})");

  fixture.service.answerJson("POST", QStringLiteral("/v1/billing/subscriptions/s1/cancel"), 200, R"({"mode":"free"})");
  const RemoteSyncException failure = remoteFailureOf([&] {
    runTask(Probe::billingMutation(*fixture.client, QStringLiteral("/v1/billing/subscriptions/s1/cancel"), body));
  });
  EXPECT_EQ(failure.message(), QStringLiteral("서버의 계정·결제 응답을 읽을 수 없습니다. 다시 시도해 주세요."));
}

TEST(ServiceAnswerText, DecodesByTheContentType) {
  const QByteArray korean = "{\"a\":\"\xea\xb0\x80\"}";
  struct Case {
    std::optional<QByteArray> contentType;
    QByteArray body;
    std::optional<QString> text;  // none: FormatError
  };
  const QList<Case> cases{
      {"application/json", korean, QString::fromUtf8(korean)},
      {"application/json; charset=utf-8", korean, QString::fromUtf8(korean)},
      {"Application/JSON", korean, QString::fromUtf8(korean)},
      {"text/plain; charset=\"UTF-8\"", korean, QString::fromUtf8(korean)},
      {"text/plain", korean, QString::fromLatin1(korean)},
      {std::nullopt, korean, QString::fromLatin1(korean)},
      {"application/json; charset=no-such-charset", korean, QString::fromLatin1(korean)},
      {"application/json", "{\"a\":\"\xff\"}", std::nullopt},
      {"application/json; charset=utf-8", "\xc3", std::nullopt},
      {"not a media type", korean, std::nullopt},
      {"application/json; charset", korean, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contentType.value_or("(none)").toStdString());
    QList<QPair<QByteArray, QByteArray>> headers;
    if (c.contentType) {
      headers.append({"Content-Type", *c.contentType});
    }
    const ServiceAnswer answer = answerOf(200, c.body, headers);
    if (c.text) {
      EXPECT_EQ(answer.text(), *c.text);
    } else {
      EXPECT_THROW((void)answer.text(), FormatError);
    }
  }
  // A body that cannot be decoded is unreadable as an answer too, but a
  // format error, not a service failure, until a reader maps it.
  EXPECT_THROW((void)Probe::body(answerOf(200, "\xff")), FormatError);
}

TEST(DecodeSyncObject, OnlyAJsonObjectIsAnAnswer) {
  EXPECT_EQ(sync_models::decodeSyncObject(QStringLiteral("{}"), QStringLiteral("sync response")), Json::object());
  for (const QString& body : {QStringLiteral("[]"), QStringLiteral("null"), QStringLiteral("{"), QStringLiteral(""),
                              QStringLiteral("\"x\"")}) {
    SCOPED_TRACE(body.toStdString());
    const RemoteSyncException failure =
        remoteFailureOf([&] { (void)sync_models::decodeSyncObject(body, QStringLiteral("sync response")); });
    EXPECT_EQ(failure.message(), kUnreadable);
    EXPECT_EQ(failure.statusCode(), std::nullopt);
    EXPECT_FALSE(failure.retryable());
    EXPECT_EQ(failure.retryAfterSeconds(), std::nullopt);
    EXPECT_EQ(failure.kind(), RemoteSyncErrorKind::server);
  }
}

}  // namespace
