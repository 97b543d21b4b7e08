/*
 * Sends JSON requests to the sync service over HTTP and returns the answer, or a model read from
 * it, or throws a RemoteSyncException with a Korean message for the user. The construction
 * settings sit in one shared, immutable Config. A call packs its method, path and body into a
 * callable with requestOf(); sendWith() runs it, reports a rejected account through a callback and
 * throws for a status outside 200-299. httpError() picks the message by the service's error code
 * first and by the HTTP status second. Billing changes also pass through managementResponse(),
 * which drops an answer if the session changed during the wait.
 */
#include "app/access/service/sync_client.h"

#include <array>
#include <utility>

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <QUrlQuery>

#include "app/access/service/diary_api_http.h"
#include "app/access/service/expected_account_header.h"
#include "app/common/lenient_json.h"
#include "app/common/unicode_text.h"

namespace {

using namespace std::chrono_literals;

const QString kNetworkMessage =
    QStringLiteral("동기화 서버에 연결할 수 없습니다. 네트워크를 확인한 뒤 다시 시도해 주세요.");
const QString kUnreadableMessage =
    QStringLiteral("서버 응답을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요.");
const QString kUnreadableManagementMessage =
    QStringLiteral("서버의 계정·결제 응답을 읽을 수 없습니다. 다시 시도해 주세요.");
// Used when the client itself notices the change; the "account_changed" and "account_mismatch"
// entries below carry the same text for when the service reports it.
const QString kAccountChangedMessage =
    QStringLiteral("계정이 변경되었습니다. 로그인 상태를 다시 확인해 주세요.");

// A path identifier longer than this is refused before any request.
constexpr qsizetype kMaxRouteIdLength = 256;
// The service's retry-after hint is clamped to this many seconds.
constexpr int kMaxRetryAfterSeconds = 300;

// Both pointers refer to string literals, so the table owns nothing. httpError() compares the code
// as Latin-1 and decodes the message as UTF-8, so a new code has to stay plain ASCII.
struct CodeMessage {
  const char* code;
  const char* message;
};

// Tested in this order; a code that is not listed falls through to the status.
constexpr std::array kErrorCodeMessages{
    CodeMessage{"recent_authentication_required",
                "로그인 방법으로 본인 확인을 먼저 진행한 뒤 다시 시도해 주세요."},
    CodeMessage{"last_identity",
                "마지막 로그인 방법은 해제할 수 없습니다. 다른 방법을 먼저 연결해 주세요."},
    CodeMessage{"identity_in_use",
                "다른 Quillon 계정에 연결된 로그인 방법입니다. 계정은 자동으로 합칠 수 없습니다."},
    CodeMessage{"provider_already_linked",
                "이 제공자의 로그인 방법이 이미 연결되어 있습니다. 목록을 새로고침해 주세요."},
    CodeMessage{"identity_mismatch",
                "현재 Quillon 계정에 연결된 로그인 방법으로 본인 확인을 진행해 주세요."},
    CodeMessage{"provider_not_configured", "현재 서버에서 이 로그인 방법을 제공하지 않습니다."},
    CodeMessage{"invalid_flow",
                "인증 요청이 만료되었거나 이미 사용되었습니다. 다시 시작해 주세요."},
    CodeMessage{"configuration_required",
                "현재 서버에서 신규 결제를 받을 수 없습니다. 결제 운영 설정이 필요합니다."},
    CodeMessage{
        "billing_busy",
        "다른 결제 처리가 진행 중입니다. 이 요청은 아직 완료되지 않았습니다. 잠시 뒤 상태를 "
        "확인하고 같은 요청으로 다시 시도해 주세요."},
    CodeMessage{"invalid_plan",
                "현재 제공하지 않는 요금제입니다. 요금제 목록을 새로고침해 주세요."},
    CodeMessage{"catalog_changed",
                "요금제 버전 또는 금액이 변경되었습니다. 목록을 새로고침한 뒤 변경된 요금과 정책을 "
                "확인해 주세요."},
    CodeMessage{"invalid_payment_method", "사용 가능한 결제수단을 선택하거나 새로 등록해 주세요."},
    CodeMessage{"payment_method_in_use",
                "구독 또는 진행 중인 결제에 필요한 결제수단입니다. 다른 결제수단으로 먼저 변경해 "
                "주세요."},
    CodeMessage{"subscription_exists", "이미 구독이 있습니다. 현재 구독 상태를 새로고침해 주세요."},
    CodeMessage{"subscription_not_changeable", "현재 구독 상태에서는 요금제를 변경할 수 없습니다."},
    CodeMessage{"cycle_inflight",
                "관련 결제·환불을 처리 중입니다. 새 요청을 보내지 말고 상태를 확인해 주세요."},
    CodeMessage{"refund_inflight",
                "관련 결제·환불을 처리 중입니다. 새 요청을 보내지 말고 상태를 확인해 주세요."},
    CodeMessage{"idempotency_conflict",
                "기존 요청과 내용이 다릅니다. 최신 결제 상태를 확인해 주세요."},
    CodeMessage{"refund_disabled", "이 결제에 적용되는 정책에서 환불이 활성화되어 있지 않습니다."},
    CodeMessage{"partial_refund_disabled",
                "이 결제는 부분 환불을 지원하지 않습니다. 환불 가능한 전액을 확인해 주세요."},
    CodeMessage{"refund_exceeds_remaining",
                "환불 가능 잔액을 초과했습니다. 결제 내역을 새로고침해 주세요."},
    CodeMessage{"invalid_refund", "환불 금액과 사유를 확인해 주세요."},
    CodeMessage{"invalid_registration",
                "결제수단 등록 요청을 확인할 수 없습니다. 등록 상태를 새로고침해 주세요."},
    CodeMessage{"registration_exists",
                "이미 진행 중인 결제수단 등록이 있습니다. 구독·결제 상태를 새로고침해 기존 등록을 "
                "확인해 주세요."},
    CodeMessage{"account_changed", "계정이 변경되었습니다. 로그인 상태를 다시 확인해 주세요."},
    CodeMessage{"account_mismatch", "계정이 변경되었습니다. 로그인 상태를 다시 확인해 주세요."},
    CodeMessage{"quota_exceeded",
                "클라우드 사용 한도에 도달했습니다. 구독 상태와 사용 한도를 확인해 주세요."},
    CodeMessage{
        "subscription_required",
        "이 클라우드 기능에는 이용 권한이 필요합니다. 로컬 보관함은 계속 사용할 수 있습니다."},
    CodeMessage{"feature_unavailable",
                "현재 클라우드 구독에서 제공하지 않는 기능입니다. 로컬 보관함은 계속 사용할 수 "
                "있습니다."},
    CodeMessage{
        "payment_unverified",
        "결제 상태를 안전하게 확인할 수 없습니다. 새 결제를 보내지 말고 잠시 후 다시 확인해 "
        "주세요."},
    CodeMessage{
        "provider_unavailable",
        "결제 상태를 안전하게 확인할 수 없습니다. 새 결제를 보내지 말고 잠시 후 다시 확인해 "
        "주세요."},
    CodeMessage{
        "credential_binding_changed",
        "결제 상태를 안전하게 확인할 수 없습니다. 새 결제를 보내지 말고 잠시 후 다시 확인해 "
        "주세요."},
};

// Builds the failure for an answer that did arrive. The fixed false is the flag that sendWith()
// sets to true for a transport failure, where there is no status.
RemoteSyncException statusFailure(const QString& message, int status, RemoteSyncErrorKind kind,
                                  std::optional<int> retryAfter = std::nullopt) {
  return RemoteSyncException(message, status, false, retryAfter, kind);
}

// Carries status 401 and the authentication kind although no such answer came in, so callers can
// handle a change noticed locally like a 401 from the service.
RemoteSyncException accountChanged() {
  return RemoteSyncException(kAccountChangedMessage, 401, false, std::nullopt,
                             RemoteSyncErrorKind::authentication);
}

// The answer's body as JSON, or nothing when it cannot be decoded or parsed.
std::optional<Json> parsedBody(const ServiceAnswer& answer) {
  // Both the text decoding and the parsing sit inside the try, because an error answer need not be
  // JSON at all; a proxy may reply with an HTML page, for example.
  try {
    return json::parse(QByteArrayView(answer.text().toUtf8()));
  } catch (const FormatError&) {
    // Having no body is not an error here: httpError() then falls back to the HTTP status, and the
    // original failure is not replaced by a parse error.
    return std::nullopt;
  }
}

// Matches a single character, and has no anchors, so one hit anywhere in the id is enough. The set
// is slash, backslash, question mark, hash and the control ranges U+0000-U+001F and U+007F-U+009F.
// The pattern is compiled once, on first use.
const QRegularExpression& unsafeRouteId() {
  static const QRegularExpression pattern(
      QStringLiteral("[/\\\\?#\\x{0000}-\\x{001f}\\x{007f}-\\x{009f}]"));
  return pattern;
}

}  // namespace

namespace sync_client_detail {

// Unlike the helpers above, this has external linkage, so code outside this source file can raise
// the failure while the message text stays private here.
void throwUnreadableManagementAnswer() {
  throw RemoteSyncException::unreadable(kUnreadableManagementMessage);
}

}  // namespace sync_client_detail

RemoteSyncException SyncApiClient::accountChangedFailure() { return accountChanged(); }

// An id refused by routeId() or a scope that conflicts with the bound account throws before the
// diary object exists. The diary receives the given scope, else the bound account, else no
// account.
std::shared_ptr<DiaryApi> SyncApiClient::openDiary(
    const QString& workspaceId, const std::optional<QString>& accountScope) const {
  const QString id = routeId(workspaceId, QStringLiteral("workspaceId"));
  // The parameter hides the method of the same name, so the call needs the explicit this.
  std::optional<QString> account = this->accountScope(accountScope);
  return std::make_shared<HttpDiaryApi>(std::move(account), config_->sessionHeaders,
                                        config_->httpClient.data(), config_->origin, id);
}

// The comparison is exact and case-sensitive: "google" is returned unchanged, while "Google"
// throws an ArgumentError. startSocialLogin() calls this while filling the body, so an unknown
// provider fails before a request is made.
QString SyncApiClient::providerId(const QString& provider) {
  static const QStringList known{QStringLiteral("google"), QStringLiteral("kakao"),
                                 QStringLiteral("naver"), QStringLiteral("apple")};
  if (!known.contains(provider)) {
    throw ArgumentError(QStringLiteral("provider"), QStringLiteral("지원하는 로그인 제공자여야 합니다."),
                        provider);
  }
  return provider;
}

// Reads the login page address from the answer and refuses it unless it stays on the service's
// origin and has none of the listed credential names in its query. The checks run before the
// address is returned, so callers get no refused address to open.
AccountAuthorization SyncApiClient::authorizationFromResponse(const ServiceAnswer& answer,
                                                              const QUrl& origin,
                                                              const QString& idKey) {
  AccountAuthorization authorization =
      managementJson([&] { return AccountAuthorization::fromJson(body(answer), idKey); });
  const QUrl& address = authorization.authorizationUrl;
  // Scheme, host and port must all agree. port(-1) yields -1 when no port is written, so an origin
  // without a port does not match an address that spells out 443, even for https.
  const bool sameOrigin = address.scheme() == origin.scheme() && address.host() == origin.host() &&
                          address.port(-1) == origin.port(-1);
  bool carriesCredential = false;
  const QUrlQuery query(address);
  // Names are compared after percent-decoding, so "auth%4Bey" is seen as "authKey". The comparison
  // is case-sensitive, and the value does not matter: an empty one is refused too.
  for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
    carriesCredential = carriesCredential || name == QStringLiteral("sessionToken") ||
                        name == QStringLiteral("authorization") || name == QStringLiteral("bearer") ||
                        name == QStringLiteral("authKey");
  }
  if (!sameOrigin || carriesCredential) {
    throw RemoteSyncException::unreadable(
        QStringLiteral("서버의 인증 페이지 주소를 확인할 수 없습니다."));
  }
  return authorization;
}

// The parameters are taken by value because a coroutine keeps them in its own frame; references
// could dangle once the caller moves on. An unknown provider surfaces when the returned task is
// awaited, since the throw happens inside the coroutine.
QCoro::Task<AccountAuthorization> SyncApiClient::startSocialLogin(QString provider,
                                                                  QString codeChallenge,
                                                                  QString returnTo,
                                                                  QString state) const {
  Json body = Json::object();
  body["provider"] = providerId(provider).toStdString();
  body["returnTo"] = returnTo.toStdString();
  body["codeChallenge"] = codeChallenge.toStdString();
  body["state"] = state.toStdString();
  // Copied before the suspension, so the code after co_await reads no member and does not depend
  // on the client still existing.
  const QUrl origin = config_->origin;
  const ServiceAnswer answer = co_await writeResponse(
      QStringLiteral("POST"), QStringLiteral("/auth/social/start"), std::move(body));
  co_return authorizationFromResponse(answer, origin);
}

// QStringLiteral needs a string literal, so the build has to define the macro as a quoted string;
// otherwise this does not compile.
QUrl SyncApiClient::builtInOrigin() { return QUrl(QStringLiteral(KORVID_SERVICE_ORIGIN)); }

// Requests hold their own reference to this Config, so one that is still running keeps its limits
// and callbacks even after the client is destroyed. As the Config is const, a different account or
// origin needs a new client.
SyncApiClient::SyncApiClient(QNetworkAccessManager* httpClient, QUrl origin,
                             SessionHeaders sessionHeaders,
                             std::optional<QString> expectedAccountId,
                             AccountRejected onAccountRejected, SessionGeneration sessionGeneration,
                             SyncApiLimits limits)
    : config_(std::make_shared<const Config>(Config{
          httpClient, std::move(origin), std::move(sessionHeaders), std::move(expectedAccountId),
          std::move(onAccountRejected), std::move(sessionGeneration), limits})) {}

QUrl SyncApiClient::uri(const QString& path) const { return uriOf(*config_, path); }

HeaderMap SyncApiClient::headers(const HeaderMap& extra) const {
  return headersOf(*config_, extra);
}

// A path with a leading slash replaces any path the origin has. StrictMode does not repair
// malformed input, so variable parts such as an id with a space must go through encodeSegment()
// first.
QUrl SyncApiClient::uriOf(const Config& config, const QString& path) {
  return config.origin.resolved(QUrl(path, QUrl::StrictMode));
}

// Applied from general to specific: JSON defaults, session headers, the caller's extras, then the
// expected-account header. That one goes in last so that neither the session nor a caller's extra
// is applied over it.
HeaderMap SyncApiClient::headersOf(const Config& config, const HeaderMap& extra) {
  HeaderMap result{{QStringLiteral("Accept"), QStringLiteral("application/json")},
                   {QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
  if (config.sessionHeaders) {
    // Asked again for each request, so a renewed session is picked up without building a new
    // client.
    result.setAll(config.sessionHeaders());
  }
  result.setAll(extra);
  result.setAll(expected_account_header::expectedAccountHeader(config.expectedAccountId));
  return result;
}

// Sends nothing yet; it returns a callable that owns everything the request needs. URL and headers
// are worked out when the callable runs, so the session headers are those of that moment. The body
// is optional so that "no body" stays distinct from an empty one.
SyncApiClient::StartRequest SyncApiClient::requestOf(ConfigPtr config, QByteArray method,
                                                     QString path, HeaderMap extra,
                                                     std::optional<QByteArray> body) {
  return [config = std::move(config), method = std::move(method), path = std::move(path),
          extra = std::move(extra), body = std::move(body)]() -> QNetworkReply* {
    QNetworkRequest request(uriOf(*config, path));
    // A redirect would carry the session's headers to wherever it points; the
    // service answers directly, so a 3xx is an error answer like any other.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    const HeaderMap headers = headersOf(*config, extra);
    for (const auto& [name, value] : headers.entries()) {
      service_exchange::checkHeader(name, value);
      request.setRawHeader(name.toUtf8(), value.toUtf8());
    }
    // Looked up when the request starts rather than when the callable is made. A null manager
    // gives a null reply instead of being dereferenced.
    QNetworkAccessManager* httpClient = config->httpClient.data();
    if (!httpClient) {
      return nullptr;
    }
    // GET and DELETE pass no body and take the overload without one.
    return body ? httpClient->sendCustomRequest(request, method, *body)
                : httpClient->sendCustomRequest(request, method);
  };
}

QCoro::Task<ServiceAnswer> SyncApiClient::send(StartRequest request,
                                               std::chrono::milliseconds limit) const {
  return sendWith(config_, std::move(request), limit);
}

// Every request of this class ends up here. It is static and takes the Config by value, so it
// touches no member of the client while suspended. It returns for 200-299 and throws in all other
// cases.
QCoro::Task<ServiceAnswer> SyncApiClient::sendWith(ConfigPtr config, StartRequest request,
                                                   std::chrono::milliseconds limit) {
  ServiceAnswer answer;
  try {
    answer =
        co_await service_exchange::run(std::move(request), limit, config->limits.maxAnswerBytes);
  } catch (const ServiceTransportError&) {
    // No answer arrived, so there is no status and no retry hint, and the kind is network.
    throw RemoteSyncException(kNetworkMessage, std::nullopt, true, std::nullopt,
                              RemoteSyncErrorKind::network);
  } catch (const FormatError&) {
    // Only an answer past the size cap gets here: it cannot be read.
    throw RemoteSyncException::unreadable(kUnreadableMessage);
  }
  if (answer.status >= 200 && answer.status <= 299) {
    co_return answer;
  }
  // Only a client bound to an account reports a rejection. A 401 is enough by itself, but 403 and
  // 409 also stand for missing permission and ordinary conflicts, so those need a matching error
  // code: 409 with "account_changed" calls the callback, 409 with "catalog_changed" does not.
  const bool bound = config->expectedAccountId.has_value();
  if (bound && answer.status == 401 && config->onAccountRejected) {
    config->onAccountRejected();
  } else if (bound && (answer.status == 403 || answer.status == 409)) {
    const std::optional<QString> code = serverErrorCode(answer);
    if ((code == QStringLiteral("account_mismatch") || code == QStringLiteral("account_changed")) &&
        config->onAccountRejected) {
      config->onAccountRejected();
    }
  }
  // Thrown after the callback has returned, so whoever catches this can rely on the rejection
  // having been reported already.
  throw httpError(answer);
}

QCoro::Task<ServiceAnswer> SyncApiClient::get(QString path, HeaderMap extra) const {
  return sendWith(config_, requestOf(config_, "GET", std::move(path), std::move(extra), {}),
                  config_->limits.readLimit);
}

// Accepts just the three methods that carry a body, in upper case. This is not a coroutine, so a
// wrong method throws straight from the call and not when the task is awaited.
QCoro::Task<ServiceAnswer> SyncApiClient::writeResponse(QString method, QString path, Json body,
                                                        HeaderMap extra) const {
  if (method != QStringLiteral("POST") && method != QStringLiteral("PUT") &&
      method != QStringLiteral("PATCH")) {
    throw StateError(QStringLiteral("지원하지 않는 동기화 요청 방식입니다: ") + method);
  }
  return sendWith(config_,
                  requestOf(config_, method.toLatin1(), std::move(path), std::move(extra),
                            json::compactUtf8(body)),
                  config_->limits.writeLimit);
}

QCoro::Task<SyncWorkspace> SyncApiClient::write(QString path, Json body, HeaderMap extra) const {
  const ServiceAnswer answer = co_await writeResponse(QStringLiteral("POST"), std::move(path),
                                                      std::move(body), std::move(extra));
  // The class name is needed because the parameter called body hides the static method.
  co_return SyncWorkspace::fromJson(SyncApiClient::body(answer));
}

// Sends no body and waits under the read limit, not the write limit that writeResponse() uses.
QCoro::Task<ServiceAnswer> SyncApiClient::deleteResponse(QString path) const {
  return sendWith(config_, requestOf(config_, "DELETE", std::move(path), {}, {}),
                  config_->limits.readLimit);
}

QCoro::Task<void> SyncApiClient::deleteAt(QString path) const {
  (void)co_await deleteResponse(std::move(path));
}

Json SyncApiClient::body(const ServiceAnswer& answer) {
  return sync_models::decodeSyncObject(answer.text(), QStringLiteral("sync response"));
}

// Ties an answer to the session that asked for it by comparing the session's generation and
// headers before and after the wait. If the generation is 4 at the start and 5 when the answer
// arrives, the answer is discarded and the account-changed failure is thrown. The generation
// callback is called without a null test, so a client bound to an account must be given one.
QCoro::Task<ServiceAnswer> SyncApiClient::managementResponse(
    std::function<QCoro::Task<ServiceAnswer>()> request) const {
  const ConfigPtr config = config_;
  if (!config->expectedAccountId) {
    throw StateError(QStringLiteral("로그인 확인된 계정에 연결된 서비스가 필요합니다."));
  }
  const qint64 generation = config->sessionGeneration();
  const HeaderMap headers = config->sessionHeaders ? config->sessionHeaders() : HeaderMap();
  // Started after both snapshots are taken; the other way round, a change during the start of the
  // request would go unnoticed. If the request itself throws, that error leaves unchanged and the
  // comparison is skipped.
  ServiceAnswer answer = co_await request();
  const HeaderMap headersAfter = config->sessionHeaders ? config->sessionHeaders() : HeaderMap();
  if (config->sessionGeneration() != generation || !(headersAfter == headers)) {
    // Only the answer is dropped. The service may already have carried out the request, so callers
    // should read the current state again before repeating it.
    throw accountChanged();
  }
  co_return answer;
}

// Posts a billing change and decodes the new status only after managementResponse() has confirmed
// that the session is unchanged. The callable captures this, but it is invoked before the first
// suspension.
QCoro::Task<BillingStatus> SyncApiClient::billingMutation(QString path, Json body) const {
  // Built in a statement of its own: g++ 12 mishandles lambda captures inside
  // a co_await expression.
  std::function<QCoro::Task<ServiceAnswer>()> request = [this, path, body] {
    return writeResponse(QStringLiteral("POST"), path, body);
  };
  const ServiceAnswer answer = co_await managementResponse(std::move(request));
  co_return managementJson(
      [&answer] { return BillingStatus::fromJson(SyncApiClient::body(answer)); });
}

// With the client bound to A, scope B throws, and scope A or no scope gives A. An unbound client
// returns the scope as given, which may be nothing.
std::optional<QString> SyncApiClient::accountScope(const std::optional<QString>& scope) const {
  const auto& bound = config_->expectedAccountId;
  if (bound && scope && *scope != *bound) {
    throw accountChanged();
  }
  return scope ? scope : bound;
}

// Checks an id that will become one segment of a URL path and returns it unchanged and still
// unencoded. Length counts UTF-16 units: 256 pass, 257 do not. Spaces inside are accepted, spaces
// at the ends are not. "." and ".." are refused because URL resolution would remove them and lead
// to another route.
QString SyncApiClient::routeId(const QString& value, const QString& parameterName) {
  const bool safe = !value.isEmpty() && value.size() <= kMaxRouteIdLength &&
                    value == unicode_text::trimmedView(value) && value != QStringLiteral(".") &&
                    value != QStringLiteral("..") && !unsafeRouteId().match(value).hasMatch();
  if (!safe) {
    throw ArgumentError(parameterName, QStringLiteral("안전한 식별자여야 합니다."), value);
  }
  return value;
}

// Leaves the same characters bare as JavaScript's encodeURIComponent: letters, digits, "-_.~" and
// the five listed here. A slash becomes "%2F", so the value stays one segment. The result is
// ASCII, which makes the Latin-1 conversion lossless.
QString SyncApiClient::encodeSegment(const QString& value) {
  return QString::fromLatin1(QUrl::toPercentEncoding(value, "!*'()"));
}

// Reads "code" inside an "error" object, whereas serverErrorMessage() reads "error" itself as
// plain text. The two cover different answer shapes.
std::optional<QString> SyncApiClient::serverErrorCode(const ServiceAnswer& answer) {
  const std::optional<Json> body = parsedBody(answer);
  if (!body) {
    return std::nullopt;
  }
  return lenient::text(lenient::member(lenient::member(*body, "error"), "code"));
}

// A blank text counts as absent, so httpError() shows its own wording instead of an empty message.
std::optional<QString> SyncApiClient::serverErrorMessage(const ServiceAnswer& answer) {
  const std::optional<Json> body = parsedBody(answer);
  if (!body) {
    return std::nullopt;
  }
  const std::optional<QString> error = lenient::text(lenient::member(*body, "error"));
  if (!error || unicode_text::isBlank(*error)) {
    return std::nullopt;
  }
  return unicode_text::trimmed(*error);
}

// "120" gives 120, "900" is cut to 300 and "0" becomes 1, so a caller is not told to retry at
// once. Negative numbers, HTTP dates and numbers too large for 64 bits give nothing.
std::optional<int> SyncApiClient::retryAfterSeconds(const ServiceAnswer& answer) {
  const std::optional<QByteArray> header = answer.header("retry-after");
  if (!header) {
    return std::nullopt;
  }
  const QByteArray text = header->trimmed();
  bool ok = false;
  const qlonglong value = text.toLongLong(&ok);
  if (!ok || value < 0) {
    return std::nullopt;
  }
  if (value == 0) {
    return 1;
  }
  return static_cast<int>(std::min<qlonglong>(value, kMaxRetryAfterSeconds));
}

// Builds the exception and leaves the throwing to sendWith(). A listed code decides the message
// whatever the status is, and the status then decides the kind: "last_identity" with 409 is a
// conflict, with 403 a permission failure, otherwise a server failure.
RemoteSyncException SyncApiClient::httpError(const ServiceAnswer& answer) {
  const int status = answer.status;
  if (const std::optional<QString> code = serverErrorCode(answer)) {
    for (const CodeMessage& entry : kErrorCodeMessages) {
      if (*code == QLatin1String(entry.code)) {
        const RemoteSyncErrorKind kind = status == 409   ? RemoteSyncErrorKind::conflict
                                         : status == 403 ? RemoteSyncErrorKind::permission
                                                         : RemoteSyncErrorKind::server;
        return statusFailure(QString::fromUtf8(entry.message), status, kind);
      }
    }
  }
  switch (status) {
    // Here and for 422 the service's own text is shown if it has one, as it can name the exact
    // problem; the fixed text is the fallback.
    case 400:
      return statusFailure(
          serverErrorMessage(answer).value_or(QStringLiteral(
              "요청 형식을 확인해 주세요. 안전하지 않은 경로, 자료 형식 또는 크기 제한을 확인해야 "
              "합니다.")),
          400, RemoteSyncErrorKind::server);
    case 401:
      return statusFailure(
          QStringLiteral("로그인이 만료되었습니다. 로그인 상태를 다시 확인해 주세요."), 401,
          RemoteSyncErrorKind::authentication);
    case 403:
      return statusFailure(QStringLiteral("이 작업공간 또는 외부 연결에 대한 권한이 없습니다. "
                                          "목록을 새로고침하거나 권한을 확인해 주세요."),
                           403, RemoteSyncErrorKind::permission);
    // Shares the permission kind with 403, since the message covers both a missing item and one
    // this account cannot reach.
    case 404:
      return statusFailure(QStringLiteral("이 계정에서 요청한 작업공간, 자료 또는 외부 연결을 "
                                          "찾을 수 없습니다. 접근 권한을 확인해 주세요."),
                           404, RemoteSyncErrorKind::permission);
    case 409:
      return statusFailure(
          QStringLiteral("서버 자료가 변경되었습니다. 최신 상태를 확인한 뒤 다시 시도해 주세요."),
          409, RemoteSyncErrorKind::conflict);
    case 422:
      return statusFailure(serverErrorMessage(answer).value_or(QStringLiteral(
                               "현재 작업공간 상태에서는 이 작업을 적용할 수 없습니다. 최신 "
                               "상태를 확인해 주세요.")),
                           422, RemoteSyncErrorKind::server);
    // The sole status that reads the retry hint. With a hint of 120 the text says "120초 후" and the
    // exception carries 120; without one the text says "잠시 후". The braces keep the locals out of
    // the default case.
    case 429: {
      const std::optional<int> retryAfter = retryAfterSeconds(answer);
      const QString wait = retryAfter ? QString::number(*retryAfter) + QStringLiteral("초 후")
                                      : QStringLiteral("잠시 후");
      return statusFailure(
          QStringLiteral("요청이 너무 많습니다. ") + wait + QStringLiteral(" 다시 시도해 주세요."),
          429, RemoteSyncErrorKind::rateLimited, retryAfter);
    }
    // Also takes redirects, which are not followed, and 5xx answers. The status is passed on as
    // received.
    default:
      return statusFailure(
          QStringLiteral("서버에서 요청을 처리하지 못했습니다. 잠시 후 다시 시도해 주세요."),
          status, RemoteSyncErrorKind::server);
  }
}
