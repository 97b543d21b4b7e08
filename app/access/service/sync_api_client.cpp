// Long: one method per service endpoint (account, billing, organizations, workspaces), each a short request and its
// answer check.
#include "app/access/service/sync_api_client.h"

#include <array>
#include <utility>

#include <QNetworkReply>
#include <QNetworkRequest>

#include <QUrlQuery>

#include "app/common/argument_refusal.h"
#include "app/common/lenient_json.h"
#include "app/common/unicode_text.h"
#include "app/access/service/expected_account_header.h"
#include "app/access/service/http_diary_api.h"

namespace {

using namespace std::chrono_literals;

const QString kNetworkMessage =
    QStringLiteral("동기화 서버에 연결할 수 없습니다. 네트워크를 확인한 뒤 다시 시도해 주세요.");
const QString kUnreadableMessage = QStringLiteral("서버 응답을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요.");
const QString kUnreadableManagementMessage =
    QStringLiteral("서버의 계정·결제 응답을 읽을 수 없습니다. 다시 시도해 주세요.");
const QString kAccountChangedMessage = QStringLiteral("계정이 변경되었습니다. 로그인 상태를 다시 확인해 주세요.");

// A path identifier longer than this is refused before any request.
constexpr qsizetype kMaxRouteIdLength = 256;
// The service's retry-after hint is clamped to this many seconds.
constexpr int kMaxRetryAfterSeconds = 300;

struct CodeMessage {
  const char* code;
  const char* message;
};

// Tested in this order; a code that is not listed falls through to the status.
constexpr std::array kErrorCodeMessages{
    CodeMessage{"recent_authentication_required", "로그인 방법으로 본인 확인을 먼저 진행한 뒤 다시 시도해 주세요."},
    CodeMessage{"last_identity", "마지막 로그인 방법은 해제할 수 없습니다. 다른 방법을 먼저 연결해 주세요."},
    CodeMessage{"identity_in_use", "다른 Quillon 계정에 연결된 로그인 방법입니다. 계정은 자동으로 합칠 수 없습니다."},
    CodeMessage{"provider_already_linked",
                "이 제공자의 로그인 방법이 이미 연결되어 있습니다. 목록을 새로고침해 주세요."},
    CodeMessage{"identity_mismatch", "현재 Quillon 계정에 연결된 로그인 방법으로 본인 확인을 진행해 주세요."},
    CodeMessage{"provider_not_configured", "현재 서버에서 이 로그인 방법을 제공하지 않습니다."},
    CodeMessage{"invalid_flow", "인증 요청이 만료되었거나 이미 사용되었습니다. 다시 시작해 주세요."},
    CodeMessage{"configuration_required", "현재 서버에서 신규 결제를 받을 수 없습니다. 결제 운영 설정이 필요합니다."},
    CodeMessage{"billing_busy",
                "다른 결제 처리가 진행 중입니다. 이 요청은 아직 완료되지 않았습니다. 잠시 뒤 상태를 "
                "확인하고 같은 요청으로 다시 시도해 주세요."},
    CodeMessage{"invalid_plan", "현재 제공하지 않는 요금제입니다. 요금제 목록을 새로고침해 주세요."},
    CodeMessage{"catalog_changed",
                "요금제 버전 또는 금액이 변경되었습니다. 목록을 새로고침한 뒤 변경된 요금과 정책을 "
                "확인해 주세요."},
    CodeMessage{"invalid_payment_method", "사용 가능한 결제수단을 선택하거나 새로 등록해 주세요."},
    CodeMessage{"payment_method_in_use",
                "구독 또는 진행 중인 결제에 필요한 결제수단입니다. 다른 결제수단으로 먼저 변경해 "
                "주세요."},
    CodeMessage{"subscription_exists", "이미 구독이 있습니다. 현재 구독 상태를 새로고침해 주세요."},
    CodeMessage{"subscription_not_changeable", "현재 구독 상태에서는 요금제를 변경할 수 없습니다."},
    CodeMessage{"cycle_inflight", "관련 결제·환불을 처리 중입니다. 새 요청을 보내지 말고 상태를 확인해 주세요."},
    CodeMessage{"refund_inflight", "관련 결제·환불을 처리 중입니다. 새 요청을 보내지 말고 상태를 확인해 주세요."},
    CodeMessage{"idempotency_conflict", "기존 요청과 내용이 다릅니다. 최신 결제 상태를 확인해 주세요."},
    CodeMessage{"refund_disabled", "이 결제에 적용되는 정책에서 환불이 활성화되어 있지 않습니다."},
    CodeMessage{"partial_refund_disabled",
                "이 결제는 부분 환불을 지원하지 않습니다. 환불 가능한 전액을 확인해 주세요."},
    CodeMessage{"refund_exceeds_remaining", "환불 가능 잔액을 초과했습니다. 결제 내역을 새로고침해 주세요."},
    CodeMessage{"invalid_refund", "환불 금액과 사유를 확인해 주세요."},
    CodeMessage{"invalid_registration", "결제수단 등록 요청을 확인할 수 없습니다. 등록 상태를 새로고침해 주세요."},
    CodeMessage{"registration_exists",
                "이미 진행 중인 결제수단 등록이 있습니다. 구독·결제 상태를 새로고침해 기존 등록을 "
                "확인해 주세요."},
    CodeMessage{"account_changed", "계정이 변경되었습니다. 로그인 상태를 다시 확인해 주세요."},
    CodeMessage{"account_mismatch", "계정이 변경되었습니다. 로그인 상태를 다시 확인해 주세요."},
    CodeMessage{"quota_exceeded", "클라우드 사용 한도에 도달했습니다. 구독 상태와 사용 한도를 확인해 주세요."},
    CodeMessage{"subscription_required",
                "이 클라우드 기능에는 이용 권한이 필요합니다. 로컬 보관함은 계속 사용할 수 있습니다."},
    CodeMessage{"feature_unavailable",
                "현재 클라우드 구독에서 제공하지 않는 기능입니다. 로컬 보관함은 계속 사용할 수 "
                "있습니다."},
    CodeMessage{"payment_unverified",
                "결제 상태를 안전하게 확인할 수 없습니다. 새 결제를 보내지 말고 잠시 후 다시 확인해 "
                "주세요."},
    CodeMessage{"provider_unavailable",
                "결제 상태를 안전하게 확인할 수 없습니다. 새 결제를 보내지 말고 잠시 후 다시 확인해 "
                "주세요."},
    CodeMessage{"credential_binding_changed",
                "결제 상태를 안전하게 확인할 수 없습니다. 새 결제를 보내지 말고 잠시 후 다시 확인해 "
                "주세요."},
};

RemoteSyncException statusFailure(const QString& message, int status, RemoteSyncErrorKind kind,
                                  std::optional<int> retryAfter = std::nullopt) {
  return RemoteSyncException(message, status, false, retryAfter, kind);
}

RemoteSyncException accountChanged() {
  return RemoteSyncException(kAccountChangedMessage, 401, false, std::nullopt, RemoteSyncErrorKind::authentication);
}

// The answer's body as JSON, or nothing when it cannot be decoded or parsed.
std::optional<Json> parsedBody(const ServiceAnswer& answer) {
  try {
    return sync_models::parseAnswerText(answer.text());
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

const QString kUnreadableWorkspacesMessage =
    QStringLiteral("서버의 작업공간 목록 응답을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요.");
const QString kUnreadableWorkspaceMessage =
    QStringLiteral("서버의 작업공간 응답을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요.");
const QString kUnreadablePromptMessage =
    QStringLiteral("서버의 문서 작성 지침 응답을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요.");
const QString kUnreadableOrganizationsMessage =
    QStringLiteral("서버의 조직 목록 응답을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요.");
const QString kUnreadableOrganizationMessage =
    QStringLiteral("서버의 조직 응답을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요.");
const QString kUnreadableInvitationsMessage =
    QStringLiteral("서버의 조직 초대 목록 응답을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요.");
const QString kUnreadableInvitationMessage =
    QStringLiteral("서버의 조직 초대 응답을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요.");
const QString kUnreadableMemberMessage =
    QStringLiteral("서버의 조직 구성원 응답을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요.");
const QString kUnreadableConnectionsMessage =
    QStringLiteral("서버의 외부 연결 목록을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요.");

// A writing prompt is sent only up to this many UTF-8 bytes.
constexpr qsizetype kMaxWritingPromptBytes = 16384;

// The answer's text as a JSON object, or the unreadable-answer failure.
Json answerObject(const ServiceAnswer& answer) {
  return sync_models::decodeSyncObject(answer.text(), QStringLiteral("sync response"));
}

// Reads the answer as a billing state.
std::function<BillingStatus(const ServiceAnswer&)> billingStatusReader() {
  return [](const ServiceAnswer& answer) { return BillingStatus::fromJson(answerObject(answer)); };
}

// The array `member` of the answer, every entry read in order. Text that
// cannot be taken, a missing array or a bad entry fails the whole list with
// `unreadable`: the decoder's own English never reaches a screen.
template <typename Read>
auto readList(const ServiceAnswer& answer, const char* member, const QString& unreadable, Read read)
    -> QList<decltype(read(Json()))> {
  QList<decltype(read(Json()))> result;
  try {
    const Json object = answerObject(answer);
    const Json& entries = lenient::member(object, member);
    if (!entries.is_array()) {
      throw RemoteSyncException::unreadable(unreadable);
    }
    for (const Json& entry : entries) {
      result.append(read(entry));
    }
  } catch (const FormatError&) {
    throw RemoteSyncException::unreadable(unreadable);
  }
  return result;
}

// readList beside the window's thread when the answer is large. The answer
// goes along, so that its bytes are dropped there too.
template <typename Read>
auto readListAside(ServiceAnswer answer, const char* member, QString unreadable, Read read)
    -> QCoro::Task<QList<decltype(read(Json()))>> {
  using List = QList<decltype(read(Json()))>;
  const qsizetype bytes = answer.body.size();
  std::function<List()> reading = [answer = std::move(answer), member, unreadable = std::move(unreadable), read] {
    return readList(answer, member, unreadable, read);
  };
  List list = co_await sync_client_detail::readAnswer(bytes, std::move(reading));
  co_return list;
}

// One model read from the answer; every format error, also of the text
// itself, becomes `unreadable`. Service failures raised inside pass unchanged.
template <typename Read>
auto readModel(const ServiceAnswer& answer, const QString& unreadable, Read read) -> decltype(read(Json())) {
  try {
    return read(answerObject(answer));
  } catch (const FormatError&) {
    throw RemoteSyncException::unreadable(unreadable);
  }
}

// `read` of the answer, beside the window's thread when the answer is large.
// The answer goes along, so that its bytes are dropped there too.
template <typename T>
QCoro::Task<T> readAside(ServiceAnswer answer, std::function<T(const ServiceAnswer&)> read) {
  const qsizetype bytes = answer.body.size();
  std::function<T()> reading = [answer = std::move(answer), read = std::move(read)] { return read(answer); };
  T value = co_await sync_client_detail::readAnswer(bytes, std::move(reading));
  co_return value;
}

// readModel beside the window's thread when the answer is large.
template <typename Read>
auto readModelAside(ServiceAnswer answer, QString unreadable, Read read) -> QCoro::Task<decltype(read(Json()))> {
  using Model = decltype(read(Json()));
  std::function<Model(const ServiceAnswer&)> reading = [unreadable = std::move(unreadable),
                                                        read](const ServiceAnswer& answer) {
    return readModel(answer, unreadable, read);
  };
  Model model = co_await readAside(std::move(answer), std::move(reading));
  co_return model;
}

// The refusal of an answer outside 200..299: the service's error code, which
// decides whether the bound account was rejected, and the failure.
struct Refusal {
  std::optional<QString> code;
  RemoteSyncException failure;
};

// The service's error code: {"error": {"code": text}}.
std::optional<QString> serverErrorCode(const std::optional<Json>& body) {
  if (!body) {
    return std::nullopt;
  }
  return lenient::text(lenient::member(lenient::member(*body, "error"), "code"));
}

// The service's error message: {"error": text}, trimmed, when not blank.
std::optional<QString> serverErrorMessage(const std::optional<Json>& body) {
  if (!body) {
    return std::nullopt;
  }
  const std::optional<QString> error = lenient::text(lenient::member(*body, "error"));
  if (!error || unicode_text::isBlank(*error)) {
    return std::nullopt;
  }
  return unicode_text::trimmed(*error);
}

Json jsonText(const QString& value) { return value.toStdString(); }

// A path identifier must not hold "/", "\\", "?", "#" or a control character
// (U+0000..U+001F, U+007F..U+009F), nor half a surrogate pair: that is no
// character, would not be encoded as the id it claims to be, and a regular
// expression engine that checks UTF-16 gives up on such text without looking
// at the rest of it. Scanned by hand, unit by unit, for that reason.
bool isUnsafeRouteId(QStringView value) {
  for (qsizetype at = 0; at < value.size(); ++at) {
    const char16_t c = value[at].unicode();
    if (c == u'/' || c == u'\\' || c == u'?' || c == u'#' || unicode_text::isControlCharacter(c)) {
      return true;
    }
    if (QChar::isHighSurrogate(c)) {
      if (at + 1 >= value.size() || !QChar::isLowSurrogate(value[at + 1].unicode())) {
        return true;
      }
      ++at;
    } else if (QChar::isLowSurrogate(c)) {
      return true;
    }
  }
  return false;
}

}  // namespace

namespace sync_client_detail {

void throwUnreadableManagementAnswer() { throw RemoteSyncException::unreadable(kUnreadableManagementMessage); }

QThreadPool& answerReaders() {
  static QThreadPool pool;
  return pool;
}

}  // namespace sync_client_detail

RemoteSyncException SyncApiClient::accountChangedFailure() { return accountChanged(); }

std::shared_ptr<DiaryApi> SyncApiClient::openDiary(const QString& workspaceId,
                                                   const std::optional<QString>& accountScope) const {
  const QString id = routeId(workspaceId, QStringLiteral("workspaceId"));
  std::optional<QString> account = this->accountScope(accountScope);
  return std::make_shared<HttpDiaryApi>(std::move(account), config_->sessionHeaders, config_->httpClient.data(),
                                        config_->origin, id);
}

QString SyncApiClient::providerId(const QString& provider) {
  static const QStringList known{QStringLiteral("google"), QStringLiteral("kakao"), QStringLiteral("naver"),
                                 QStringLiteral("apple")};
  if (!known.contains(provider)) {
    throw ArgumentRefusal(QStringLiteral("provider"), QStringLiteral("지원하는 로그인 제공자여야 합니다."), provider);
  }
  return provider;
}

AccountAuthorization SyncApiClient::authorizationFromResponse(const ServiceAnswer& answer, const QUrl& origin,
                                                              const QString& idKey) {
  AccountAuthorization authorization =
      managementJson([&] { return AccountAuthorization::fromJson(body(answer), idKey); });
  const QUrl& address = authorization.authorizationUrl;
  const bool sameOrigin = service_exchange::originText(address) == service_exchange::originText(origin);
  bool carriesCredential = false;
  const QUrlQuery query(address);
  for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
    carriesCredential = carriesCredential || name == QStringLiteral("sessionToken") ||
                        name == QStringLiteral("authorization") || name == QStringLiteral("bearer") ||
                        name == QStringLiteral("authKey");
  }
  if (!sameOrigin || carriesCredential) {
    throw RemoteSyncException::unreadable(QStringLiteral("서버의 인증 페이지 주소를 확인할 수 없습니다."));
  }
  return authorization;
}

QCoro::Task<QList<SyncWorkspace>> SyncApiClient::listWorkspaces(std::optional<QString> accountScope) const {
  const HeaderMap extra = expected_account_header::expectedAccountHeader(this->accountScope(accountScope));
  ServiceAnswer answer = co_await get(QStringLiteral("/v1/sync/workspaces"), extra);
  QList<SyncWorkspace> workspaces =
      co_await readListAside(std::move(answer), "workspaces", kUnreadableWorkspacesMessage, &SyncWorkspace::fromJson);
  co_return workspaces;
}

QCoro::Task<QList<AccountProvider>> SyncApiClient::listLoginProviders() const {
  ServiceAnswer answer = co_await get(QStringLiteral("/auth/providers"));
  std::function<QList<AccountProvider>(const ServiceAnswer&)> read = [](const ServiceAnswer& answer) {
    return managementJson([&answer] {
      const Json object = sync_models::decodeSyncObject(answer.text(), QStringLiteral("sync response"));
      const Json& providers = lenient::member(object, "providers");
      if (!providers.is_array()) {
        throw FormatError(QStringLiteral("providers must be a list."));
      }
      QList<AccountProvider> result;
      for (const Json& entry : providers) {
        result.append(AccountProvider::fromJson(entry));
      }
      return result;
    });
  };
  QList<AccountProvider> providers = co_await readAside(std::move(answer), std::move(read));
  co_return providers;
}

QCoro::Task<AccountAuthorization> SyncApiClient::startSocialLogin(QString provider, QString codeChallenge,
                                                                  QString returnTo, QString state) const {
  Json body = Json::object();
  body["provider"] = providerId(provider).toStdString();
  body["returnTo"] = returnTo.toStdString();
  body["codeChallenge"] = codeChallenge.toStdString();
  body["state"] = state.toStdString();
  const QUrl origin = config_->origin;
  ServiceAnswer answer =
      co_await writeResponse(QStringLiteral("POST"), QStringLiteral("/auth/social/start"), std::move(body));
  std::function<AccountAuthorization(const ServiceAnswer&)> read = [origin](const ServiceAnswer& answer) {
    return authorizationFromResponse(answer, origin);
  };
  AccountAuthorization authorization = co_await readAside(std::move(answer), std::move(read));
  co_return authorization;
}

std::function<QCoro::Task<ServiceAnswer>()> SyncApiClient::getRequest(std::function<QString()> path) const {
  return [this, path = std::move(path)] { return get(path()); };
}

std::function<QCoro::Task<ServiceAnswer>()> SyncApiClient::deleteRequest(std::function<QString()> path) const {
  return [this, path = std::move(path)] { return deleteResponse(path()); };
}

QCoro::Task<AccountAuthorization> SyncApiClient::managementAuthorization(std::function<QString()> path,
                                                                         std::function<Json()> body,
                                                                         QString idKey) const {
  const QUrl origin = config_->origin;
  std::function<QCoro::Task<ServiceAnswer>()> request = [this, path = std::move(path), body = std::move(body)] {
    // The path first: its checks come before the body's.
    QString target = path();
    return writeResponse(QStringLiteral("POST"), std::move(target), body());
  };
  std::function<AccountAuthorization(const ServiceAnswer&)> read = [origin, idKey](const ServiceAnswer& answer) {
    return authorizationFromResponse(answer, origin, idKey);
  };
  AccountAuthorization authorization = co_await managementRead(std::move(request), std::move(read));
  co_return authorization;
}

qint64 SyncApiClient::planVersion(qint64 version) {
  if (version <= 0) {
    throw ArgumentRefusal(QStringLiteral("expectedPlanVersion"), QStringLiteral("1 이상이어야 합니다."),
                          QString::number(version));
  }
  return version;
}

qint64 SyncApiClient::revision(qint64 revision) {
  if (revision < 0) {
    throw ArgumentRefusal(QStringLiteral("revision"), QStringLiteral("0 이상이어야 합니다."),
                          QString::number(revision));
  }
  return revision;
}

QString SyncApiClient::routeSegment(const QString& value, const QString& parameterName) {
  return encodeSegment(routeId(value, parameterName));
}

QString SyncApiClient::pathSegment(const QString& value, const QString& parameterName) {
  if (value.isEmpty() || value == QStringLiteral(".") || value == QStringLiteral("..")) {
    (void)routeId(value, parameterName);
  }
  return encodeSegment(value);
}

QCoro::Task<AccountDetails> SyncApiClient::getAccountDetails() const {
  const ConfigPtr config = config_;
  std::function<QString()> path = [] { return QStringLiteral("/v1/account"); };
  std::function<AccountDetails(const ServiceAnswer&)> read = [](const ServiceAnswer& answer) {
    return AccountDetails::fromJson(SyncApiClient::body(answer));
  };
  AccountDetails details = co_await managementRead(getRequest(std::move(path)), std::move(read));
  if (details.user.id != config->expectedAccountId) {
    if (config->onAccountRejected) {
      config->onAccountRejected();
    }
    throw accountChanged();
  }
  co_return details;
}

QCoro::Task<AccountFlow> SyncApiClient::getAccountFlow(QString flowId) const {
  std::function<QString()> path = [flowId] {
    return QStringLiteral("/v1/account/flows/") + routeSegment(flowId, QStringLiteral("flowId"));
  };
  std::function<AccountFlow(const ServiceAnswer&)> read = [](const ServiceAnswer& answer) {
    return AccountFlow::fromJson(SyncApiClient::body(answer));
  };
  AccountFlow flow = co_await managementRead(getRequest(std::move(path)), std::move(read));
  co_return flow;
}

QCoro::Task<AccountAuthorization> SyncApiClient::startReauthentication(QString provider, QString returnTo) const {
  std::function<QString()> path = [] { return QStringLiteral("/v1/account/reauthenticate"); };
  std::function<Json()> body = [provider, returnTo] {
    Json object = Json::object();
    object["provider"] = jsonText(providerId(provider));
    object["returnTo"] = jsonText(returnTo);
    return object;
  };
  AccountAuthorization authorization = co_await managementAuthorization(std::move(path), std::move(body));
  co_return authorization;
}

QCoro::Task<AccountAuthorization> SyncApiClient::startIdentityLink(QString provider, QString returnTo) const {
  std::function<QString()> path = [provider] {
    return QStringLiteral("/v1/account/identities/") + providerId(provider) + QStringLiteral("/link");
  };
  std::function<Json()> body = [returnTo] {
    Json object = Json::object();
    object["returnTo"] = jsonText(returnTo);
    return object;
  };
  AccountAuthorization authorization = co_await managementAuthorization(std::move(path), std::move(body));
  co_return authorization;
}

QCoro::Task<void> SyncApiClient::unlinkIdentity(QString identityId) const {
  std::function<QString()> path = [identityId] {
    return QStringLiteral("/v1/account/identities/") + routeSegment(identityId, QStringLiteral("identityId"));
  };
  (void)co_await managementResponse(deleteRequest(std::move(path)));
}

QCoro::Task<BillingStatus> SyncApiClient::getBillingStatus() const {
  std::function<QString()> path = [] { return QStringLiteral("/v1/billing/status"); };
  BillingStatus status = co_await managementRead(getRequest(std::move(path)), billingStatusReader());
  co_return status;
}

QCoro::Task<BillingCatalog> SyncApiClient::getBillingCatalog() const {
  std::function<QString()> path = [] { return QStringLiteral("/v1/billing/catalog"); };
  std::function<BillingCatalog(const ServiceAnswer&)> read = [](const ServiceAnswer& answer) {
    return BillingCatalog::fromJson(SyncApiClient::body(answer));
  };
  BillingCatalog catalog = co_await managementRead(getRequest(std::move(path)), std::move(read));
  co_return catalog;
}

QCoro::Task<PaymentMethodRegistration> SyncApiClient::getPaymentMethodRegistration(QString registrationId) const {
  std::function<QString()> path = [registrationId] {
    return QStringLiteral("/v1/billing/payment-methods/registrations/") +
           routeSegment(registrationId, QStringLiteral("registrationId"));
  };
  std::function<PaymentMethodRegistration(const ServiceAnswer&)> read = [](const ServiceAnswer& answer) {
    return PaymentMethodRegistration::fromJson(SyncApiClient::body(answer));
  };
  PaymentMethodRegistration registration = co_await managementRead(getRequest(std::move(path)), std::move(read));
  if (registration.id != registrationId) {
    throw RemoteSyncException::unreadable(
        QStringLiteral("요청한 결제수단 등록과 다른 응답입니다. 다시 확인해 주세요."));
  }
  co_return registration;
}

QCoro::Task<AccountAuthorization> SyncApiClient::startPaymentMethodRegistration(QString returnTo) const {
  std::function<QString()> path = [] { return QStringLiteral("/v1/billing/payment-methods/registration"); };
  std::function<Json()> body = [returnTo] {
    Json object = Json::object();
    object["returnTo"] = jsonText(returnTo);
    return object;
  };
  const QString idKey = QStringLiteral("registrationId");
  AccountAuthorization authorization = co_await managementAuthorization(std::move(path), std::move(body), idKey);
  co_return authorization;
}

QCoro::Task<BillingStatus> SyncApiClient::deletePaymentMethod(QString paymentMethodId) const {
  std::function<QString()> path = [paymentMethodId] {
    return QStringLiteral("/v1/billing/payment-methods/") +
           routeSegment(paymentMethodId, QStringLiteral("paymentMethodId"));
  };
  BillingStatus status = co_await managementRead(deleteRequest(std::move(path)), billingStatusReader());
  co_return status;
}

QCoro::Task<BillingStatus> SyncApiClient::setDefaultPaymentMethod(QString paymentMethodId) const {
  const QString path = QStringLiteral("/v1/billing/payment-methods/") +
                       routeSegment(paymentMethodId, QStringLiteral("paymentMethodId")) + QStringLiteral("/default");
  BillingStatus status = co_await billingMutation(path, Json::object());
  co_return status;
}

QCoro::Task<BillingStatus> SyncApiClient::createSubscription(QString planId, qint64 expectedPlanVersion,
                                                             QString paymentMethodId, QString requestId) const {
  Json body = Json::object();
  body["planId"] = jsonText(routeId(planId, QStringLiteral("planId")));
  body["expectedPlanVersion"] = planVersion(expectedPlanVersion);
  body["paymentMethodId"] = jsonText(routeId(paymentMethodId, QStringLiteral("paymentMethodId")));
  body["requestId"] = jsonText(routeId(requestId, QStringLiteral("requestId")));
  const QString path = QStringLiteral("/v1/billing/subscriptions");
  BillingStatus status = co_await billingMutation(path, std::move(body));
  co_return status;
}

QCoro::Task<BillingStatus> SyncApiClient::changeSubscriptionPlan(QString subscriptionId, QString planId,
                                                                 qint64 expectedPlanVersion, QString requestId) const {
  const QString path = QStringLiteral("/v1/billing/subscriptions/") +
                       routeSegment(subscriptionId, QStringLiteral("subscriptionId")) + QStringLiteral("/plan-change");
  Json body = Json::object();
  body["planId"] = jsonText(routeId(planId, QStringLiteral("planId")));
  body["requestId"] = jsonText(routeId(requestId, QStringLiteral("requestId")));
  body["expectedPlanVersion"] = planVersion(expectedPlanVersion);
  BillingStatus status = co_await billingMutation(path, std::move(body));
  co_return status;
}

QCoro::Task<BillingStatus> SyncApiClient::cancelSubscription(QString subscriptionId, QString requestId) const {
  const QString path = QStringLiteral("/v1/billing/subscriptions/") +
                       routeSegment(subscriptionId, QStringLiteral("subscriptionId")) + QStringLiteral("/cancel");
  Json body = Json::object();
  body["requestId"] = jsonText(routeId(requestId, QStringLiteral("requestId")));
  BillingStatus status = co_await billingMutation(path, std::move(body));
  co_return status;
}

QCoro::Task<BillingStatus> SyncApiClient::refundPayment(QString paymentId, qint64 amount, QString reason,
                                                        QString requestId) const {
  const QString trimmedReason = unicode_text::trimmed(reason);
  if (amount <= 0 || trimmedReason.isEmpty()) {
    throw ArgumentRefusal(QString(), QStringLiteral("환불 금액과 사유를 확인해 주세요."), QString::number(amount));
  }
  const QString path = QStringLiteral("/v1/billing/payments/") + routeSegment(paymentId, QStringLiteral("paymentId")) +
                       QStringLiteral("/refund");
  Json body = Json::object();
  body["amount"] = amount;
  body["reason"] = jsonText(trimmedReason);
  body["requestId"] = jsonText(routeId(requestId, QStringLiteral("requestId")));
  BillingStatus status = co_await billingMutation(path, std::move(body));
  co_return status;
}

QCoro::Task<WorkspaceWritingPrompt> SyncApiClient::getWritingPrompt(QString workspaceId) const {
  const QString path = QStringLiteral("/v1/sync/workspaces/") +
                       routeSegment(workspaceId, QStringLiteral("workspaceId")) + QStringLiteral("/writing-prompt");
  ServiceAnswer answer = co_await get(path);
  std::function<WorkspaceWritingPrompt(const ServiceAnswer&)> read = [workspaceId](const ServiceAnswer& answer) {
    return writingPromptFromResponse(answer, workspaceId);
  };
  WorkspaceWritingPrompt prompt = co_await readAside(std::move(answer), std::move(read));
  co_return prompt;
}

QCoro::Task<WorkspaceWritingPrompt> SyncApiClient::saveWritingPrompt(QString workspaceId, qint64 expectedRevision,
                                                                     QString prompt) const {
  const QString path = QStringLiteral("/v1/sync/workspaces/") +
                       routeSegment(workspaceId, QStringLiteral("workspaceId")) + QStringLiteral("/writing-prompt");
  Json body = Json::object();
  body["prompt"] = jsonText(prompt);
  body["expectedRevision"] = revision(expectedRevision);
  if (prompt.toUtf8().size() > kMaxWritingPromptBytes) {
    throw ArgumentRefusal(QString(), QStringLiteral("문서 작성 지침은 UTF-8 16384바이트 이하여야 합니다."), QString());
  }
  ServiceAnswer answer = co_await writeResponse(QStringLiteral("PUT"), path, std::move(body));
  std::function<WorkspaceWritingPrompt(const ServiceAnswer&)> read = [workspaceId](const ServiceAnswer& answer) {
    return writingPromptFromResponse(answer, workspaceId);
  };
  WorkspaceWritingPrompt saved = co_await readAside(std::move(answer), std::move(read));
  co_return saved;
}

WorkspaceWritingPrompt SyncApiClient::writingPromptFromResponse(const ServiceAnswer& answer,
                                                                const QString& workspaceId) {
  WorkspaceWritingPrompt prompt = readModel(answer, kUnreadablePromptMessage, [](const Json& object) {
    return WorkspaceWritingPrompt::fromJson(lenient::member(object, "writingPrompt"));
  });
  if (prompt.workspaceId != workspaceId) {
    throw RemoteSyncException::unreadable(
        QStringLiteral("서버가 요청한 보관함과 다른 작성 지침을 반환했습니다. 다시 시도해 주세요."));
  }
  return prompt;
}

QCoro::Task<SyncWorkspace> SyncApiClient::moveWorkspaceToOrganization(QString workspaceId, QString organizationId,
                                                                      qint64 revision) const {
  const QString path = QStringLiteral("/v1/sync/workspaces/") +
                       pathSegment(workspaceId, QStringLiteral("workspaceId")) + QStringLiteral("/organization");
  Json body = Json::object();
  body["organizationId"] = jsonText(organizationId);
  const HeaderMap extra{{QStringLiteral("If-Match"), QString::number(revision)}};
  try {
    SyncWorkspace workspace = co_await write(path, std::move(body), extra);
    co_return workspace;
  } catch (const FormatError&) {
    throw RemoteSyncException::unreadable(kUnreadableWorkspaceMessage);
  }
}

QCoro::Task<QList<OrganizationSummary>> SyncApiClient::listOrganizations() const {
  ServiceAnswer answer = co_await get(QStringLiteral("/v1/sync/organizations"));
  QList<OrganizationSummary> organizations = co_await readListAside(
      std::move(answer), "organizations", kUnreadableOrganizationsMessage, &OrganizationSummary::fromJson);
  co_return organizations;
}

QCoro::Task<OrganizationDetail> SyncApiClient::getOrganization(QString organizationId) const {
  const QString path =
      QStringLiteral("/v1/sync/organizations/") + pathSegment(organizationId, QStringLiteral("organizationId"));
  ServiceAnswer answer = co_await get(path);
  OrganizationDetail detail =
      co_await readModelAside(std::move(answer), kUnreadableOrganizationMessage, &OrganizationDetail::fromJson);
  co_return detail;
}

QCoro::Task<OrganizationSummary> SyncApiClient::createOrganization(QString name) const {
  Json body = Json::object();
  body["name"] = jsonText(name);
  ServiceAnswer answer =
      co_await writeResponse(QStringLiteral("POST"), QStringLiteral("/v1/sync/organizations"), std::move(body));
  OrganizationSummary created =
      co_await readModelAside(std::move(answer), kUnreadableOrganizationMessage, &OrganizationSummary::fromJson);
  co_return created;
}

QCoro::Task<QList<OrganizationInvitation>> SyncApiClient::listOrganizationInvitations() const {
  ServiceAnswer answer = co_await get(QStringLiteral("/v1/sync/invitations"));
  const auto read = [](const Json& entry) { return OrganizationInvitation::fromJson(entry, true); };
  QList<OrganizationInvitation> invitations =
      co_await readListAside(std::move(answer), "invitations", kUnreadableInvitationsMessage, read);
  co_return invitations;
}

QCoro::Task<OrganizationSummary> SyncApiClient::acceptOrganizationInvitation(QString invitationId) const {
  const QString path = QStringLiteral("/v1/sync/invitations/") +
                       pathSegment(invitationId, QStringLiteral("invitationId")) + QStringLiteral("/accept");
  ServiceAnswer answer = co_await writeResponse(QStringLiteral("POST"), path, Json::object());
  OrganizationSummary joined =
      co_await readModelAside(std::move(answer), kUnreadableOrganizationMessage, &OrganizationSummary::fromJson);
  co_return joined;
}

QCoro::Task<OrganizationInvitation> SyncApiClient::inviteOrganizationMember(QString organizationId,
                                                                            QString email) const {
  const QString path = QStringLiteral("/v1/sync/organizations/") +
                       pathSegment(organizationId, QStringLiteral("organizationId")) + QStringLiteral("/invitations");
  Json body = Json::object();
  body["email"] = jsonText(email);
  ServiceAnswer answer = co_await writeResponse(QStringLiteral("POST"), path, std::move(body));
  const auto read = [](const Json& object) { return OrganizationInvitation::fromJson(object, true); };
  OrganizationInvitation invitation = co_await readModelAside(std::move(answer), kUnreadableInvitationMessage, read);
  co_return invitation;
}

QCoro::Task<void> SyncApiClient::cancelOrganizationInvitation(QString organizationId, QString invitationId) const {
  const QString path = QStringLiteral("/v1/sync/organizations/") +
                       pathSegment(organizationId, QStringLiteral("organizationId")) + QStringLiteral("/invitations/") +
                       pathSegment(invitationId, QStringLiteral("invitationId"));
  co_await deleteAt(path);
}

QCoro::Task<void> SyncApiClient::removeOrganizationMember(QString organizationId, QString userId) const {
  const QString path = QStringLiteral("/v1/sync/organizations/") +
                       pathSegment(organizationId, QStringLiteral("organizationId")) + QStringLiteral("/members/") +
                       pathSegment(userId, QStringLiteral("userId"));
  co_await deleteAt(path);
}

QCoro::Task<OrganizationMember> SyncApiClient::updateOrganizationMemberRole(QString organizationId, QString userId,
                                                                            QString role) const {
  const QString path = QStringLiteral("/v1/sync/organizations/") +
                       pathSegment(organizationId, QStringLiteral("organizationId")) + QStringLiteral("/members/") +
                       pathSegment(userId, QStringLiteral("userId"));
  Json body = Json::object();
  body["role"] = jsonText(role);
  ServiceAnswer answer = co_await writeResponse(QStringLiteral("PATCH"), path, std::move(body));
  OrganizationMember member =
      co_await readModelAside(std::move(answer), kUnreadableMemberMessage, &OrganizationMember::fromJson);
  co_return member;
}

QCoro::Task<QList<ConnectorConnection>> SyncApiClient::listConnections() const {
  ServiceAnswer answer = co_await get(QStringLiteral("/v1/sync/connections"));
  QList<ConnectorConnection> connections = co_await readListAside(
      std::move(answer), "connections", kUnreadableConnectionsMessage, &ConnectorConnection::fromJson);
  co_return connections;
}

QCoro::Task<void> SyncApiClient::revokeConnection(QString connectionId) const {
  const QString path =
      QStringLiteral("/v1/sync/connections/") + routeSegment(connectionId, QStringLiteral("connectionId"));
  co_await deleteAt(path);
}

QUrl SyncApiClient::builtInOrigin() { return QUrl(QStringLiteral(KORVID_SERVICE_ORIGIN)); }

SyncApiClient::SyncApiClient(QNetworkAccessManager* httpClient, QUrl origin, SessionHeaders sessionHeaders,
                             std::optional<QString> expectedAccountId, AccountRejected onAccountRejected,
                             SessionGeneration sessionGeneration, SyncApiLimits limits)
    : config_(std::make_shared<const Config>(Config{httpClient, std::move(origin), std::move(sessionHeaders),
                                                    std::move(expectedAccountId), std::move(onAccountRejected),
                                                    std::move(sessionGeneration), limits})) {}

QUrl SyncApiClient::uri(const QString& path) const { return uriOf(*config_, path); }

HeaderMap SyncApiClient::headers(const HeaderMap& extra) const { return headersOf(*config_, extra); }

QUrl SyncApiClient::uriOf(const Config& config, const QString& path) {
  return config.origin.resolved(QUrl(path, QUrl::StrictMode));
}

HeaderMap SyncApiClient::headersOf(const Config& config, const HeaderMap& extra) {
  HeaderMap result{{QStringLiteral("Accept"), QStringLiteral("application/json")},
                   {QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
  if (config.sessionHeaders) {
    result.setAll(config.sessionHeaders());
  }
  result.setAll(extra);
  result.setAll(expected_account_header::expectedAccountHeader(config.expectedAccountId));
  return result;
}

SyncApiClient::StartRequest SyncApiClient::requestOf(ConfigPtr config, QByteArray method, QString path, HeaderMap extra,
                                                     std::optional<QByteArray> body) {
  return [config = std::move(config), method = std::move(method), path = std::move(path), extra = std::move(extra),
          body = std::move(body)]() -> QNetworkReply* {
    return service_exchange::sendRequest(config->httpClient.data(), method, uriOf(*config, path),
                                         headersOf(*config, extra), body);
  };
}

QCoro::Task<ServiceAnswer> SyncApiClient::send(StartRequest request, std::chrono::milliseconds limit) const {
  return sendWith(config_, std::move(request), limit);
}

QCoro::Task<ServiceAnswer> SyncApiClient::sendWith(ConfigPtr config, StartRequest request,
                                                   std::chrono::milliseconds limit) {
  ServiceAnswer answer;
  try {
    answer = co_await service_exchange::run(std::move(request), limit, config->limits.maxAnswerBytes);
  } catch (const ServiceTransportError&) {
    throw RemoteSyncException(kNetworkMessage, std::nullopt, true, std::nullopt, RemoteSyncErrorKind::network);
  } catch (const FormatError&) {
    // Only an answer past the size cap gets here: it cannot be read.
    throw RemoteSyncException::unreadable(kUnreadableMessage);
  }
  if (answer.status >= 200 && answer.status <= 299) {
    co_return answer;
  }
  // The error answer is read (beside the window's thread when it is large)
  // before the rejection callback runs, then the failure is thrown.
  const int status = answer.status;
  const qsizetype bytes = answer.body.size();
  std::function<Refusal()> read = [answer = std::move(answer)] {
    const std::optional<Json> body = parsedBody(answer);
    return Refusal{serverErrorCode(body), httpErrorFor(answer, body)};
  };
  const Refusal refusal = co_await sync_client_detail::readAnswer(bytes, std::move(read));
  const bool bound = config->expectedAccountId.has_value();
  if (bound && status == 401 && config->onAccountRejected) {
    config->onAccountRejected();
  } else if (bound && (status == 403 || status == 409)) {
    if ((refusal.code == QStringLiteral("account_mismatch") || refusal.code == QStringLiteral("account_changed")) &&
        config->onAccountRejected) {
      config->onAccountRejected();
    }
  }
  throw refusal.failure;
}

QCoro::Task<ServiceAnswer> SyncApiClient::get(QString path, HeaderMap extra) const {
  return sendWith(config_, requestOf(config_, "GET", std::move(path), std::move(extra), {}), config_->limits.readLimit);
}

QCoro::Task<ServiceAnswer> SyncApiClient::writeResponse(QString method, QString path, Json body,
                                                        HeaderMap extra) const {
  if (method != QStringLiteral("POST") && method != QStringLiteral("PUT") && method != QStringLiteral("PATCH")) {
    throw StateError(QStringLiteral("지원하지 않는 동기화 요청 방식입니다: ") + method);
  }
  return sendWith(config_,
                  requestOf(config_, method.toLatin1(), std::move(path), std::move(extra), json::compactUtf8(body)),
                  config_->limits.writeLimit);
}

QCoro::Task<SyncWorkspace> SyncApiClient::write(QString path, Json body, HeaderMap extra) const {
  ServiceAnswer answer =
      co_await writeResponse(QStringLiteral("POST"), std::move(path), std::move(body), std::move(extra));
  const qsizetype bytes = answer.body.size();
  std::function<SyncWorkspace()> read = [answer = std::move(answer)] {
    return SyncWorkspace::fromJson(SyncApiClient::body(answer));
  };
  SyncWorkspace workspace = co_await sync_client_detail::readAnswer(bytes, std::move(read));
  co_return workspace;
}

QCoro::Task<ServiceAnswer> SyncApiClient::deleteResponse(QString path) const {
  return sendWith(config_, requestOf(config_, "DELETE", std::move(path), {}, {}), config_->limits.readLimit);
}

QCoro::Task<void> SyncApiClient::deleteAt(QString path) const { (void)co_await deleteResponse(std::move(path)); }

Json SyncApiClient::body(const ServiceAnswer& answer) { return answerObject(answer); }

SyncApiClient::SessionMark SyncApiClient::sessionMark(const ConfigPtr& config) {
  return {config->sessionGeneration ? config->sessionGeneration() : 0,
          config->sessionHeaders ? config->sessionHeaders() : HeaderMap()};
}

bool SyncApiClient::sessionUnchanged(const ConfigPtr& config, const SessionMark& mark) {
  const SessionMark now = sessionMark(config);
  return now.generation == mark.generation && now.headers == mark.headers;
}

QCoro::Task<ServiceAnswer> SyncApiClient::managementResponse(
    std::function<QCoro::Task<ServiceAnswer>()> request) const {
  const ConfigPtr config = config_;
  if (!config->expectedAccountId) {
    throw StateError(QStringLiteral("로그인 확인된 계정에 연결된 서비스가 필요합니다."));
  }
  const SessionMark mark = sessionMark(config);
  ServiceAnswer answer = co_await request();
  if (!sessionUnchanged(config, mark)) {
    throw accountChanged();
  }
  co_return answer;
}

template <typename T>
QCoro::Task<T> SyncApiClient::managementRead(std::function<QCoro::Task<ServiceAnswer>()> request,
                                             std::function<T(const ServiceAnswer&)> read) const {
  const ConfigPtr config = config_;
  // The session as the guard finds it when the request starts.
  const SessionMark mark = sessionMark(config);
  ServiceAnswer answer = co_await managementResponse(std::move(request));
  const qsizetype bytes = answer.body.size();
  std::function<T()> reading = [answer = std::move(answer), read = std::move(read)] {
    return managementJson([&] { return read(answer); });
  };
  std::optional<T> value;
  std::exception_ptr failure;
  try {
    T readValue = co_await sync_client_detail::readAnswer(bytes, std::move(reading));
    value.emplace(std::move(readValue));
  } catch (...) {
    failure = std::current_exception();
  }
  // A large answer is read while the event loop goes on: the session may have
  // changed meanwhile, and then the answer is no longer the caller's.
  if (!sessionUnchanged(config, mark)) {
    throw accountChanged();
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
  co_return std::move(*value);
}

QCoro::Task<BillingStatus> SyncApiClient::billingMutation(QString path, Json body) const {
  // Built in a statement of its own: g++ 12 mishandles lambda captures inside
  // a co_await expression.
  std::function<QCoro::Task<ServiceAnswer>()> request = [this, path, body] {
    return writeResponse(QStringLiteral("POST"), path, body);
  };
  BillingStatus status = co_await managementRead(std::move(request), billingStatusReader());
  co_return status;
}

std::optional<QString> SyncApiClient::accountScope(const std::optional<QString>& scope) const {
  const auto& bound = config_->expectedAccountId;
  if (bound && scope && *scope != *bound) {
    throw accountChanged();
  }
  return scope ? scope : bound;
}

QString SyncApiClient::routeId(const QString& value, const QString& parameterName) {
  const bool safe = !value.isEmpty() && value.size() <= kMaxRouteIdLength &&
                    value == unicode_text::trimmedView(value) && value != QStringLiteral(".") &&
                    value != QStringLiteral("..") && !isUnsafeRouteId(value);
  if (!safe) {
    throw ArgumentRefusal(parameterName, QStringLiteral("안전한 식별자여야 합니다."), value);
  }
  return value;
}

QString SyncApiClient::encodeSegment(const QString& value) {
  return QString::fromLatin1(QUrl::toPercentEncoding(value, "!*'()"));
}

std::optional<int> SyncApiClient::retryAfterSeconds(const ServiceAnswer& answer) {
  const std::optional<QByteArray> header = answer.header("retry-after");
  if (!header) {
    return std::nullopt;
  }
  // The HTTP client joins a header sent more than once into one value, the
  // values in the order they came, each after the first behind ", ". The
  // first one counts: it ends where the first ", " begins. A single value
  // holds ", " only when it is a date, which counts as no value either way.
  const qsizetype joint = header->indexOf(", ");
  const QByteArray text = (joint < 0 ? *header : header->left(joint)).trimmed();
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

RemoteSyncException SyncApiClient::httpError(const ServiceAnswer& answer) {
  return httpErrorFor(answer, parsedBody(answer));
}

RemoteSyncException SyncApiClient::httpErrorFor(const ServiceAnswer& answer, const std::optional<Json>& body) {
  const int status = answer.status;
  if (const std::optional<QString> code = serverErrorCode(body)) {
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
    case 400:
      return statusFailure(serverErrorMessage(body).value_or(QStringLiteral(
                               "요청 형식을 확인해 주세요. 안전하지 않은 경로, 자료 형식 또는 크기 제한을 확인해야 "
                               "합니다.")),
                           400, RemoteSyncErrorKind::server);
    case 401:
      return statusFailure(QStringLiteral("로그인이 만료되었습니다. 로그인 상태를 다시 확인해 주세요."), 401,
                           RemoteSyncErrorKind::authentication);
    case 403:
      return statusFailure(QStringLiteral("이 작업공간 또는 외부 연결에 대한 권한이 없습니다. "
                                          "목록을 새로고침하거나 권한을 확인해 주세요."),
                           403, RemoteSyncErrorKind::permission);
    case 404:
      return statusFailure(QStringLiteral("이 계정에서 요청한 작업공간, 자료 또는 외부 연결을 "
                                          "찾을 수 없습니다. 접근 권한을 확인해 주세요."),
                           404, RemoteSyncErrorKind::permission);
    case 409:
      return statusFailure(QStringLiteral("서버 자료가 변경되었습니다. 최신 상태를 확인한 뒤 다시 시도해 주세요."), 409,
                           RemoteSyncErrorKind::conflict);
    case 422:
      return statusFailure(serverErrorMessage(body).value_or(
                               QStringLiteral("현재 작업공간 상태에서는 이 작업을 적용할 수 없습니다. 최신 "
                                              "상태를 확인해 주세요.")),
                           422, RemoteSyncErrorKind::server);
    case 429: {
      const std::optional<int> retryAfter = retryAfterSeconds(answer);
      const QString wait =
          retryAfter ? QString::number(*retryAfter) + QStringLiteral("초 후") : QStringLiteral("잠시 후");
      return statusFailure(QStringLiteral("요청이 너무 많습니다. ") + wait + QStringLiteral(" 다시 시도해 주세요."),
                           429, RemoteSyncErrorKind::rateLimited, retryAfter);
    }
    default:
      return statusFailure(QStringLiteral("서버에서 요청을 처리하지 못했습니다. 잠시 후 다시 시도해 주세요."), status,
                           RemoteSyncErrorKind::server);
  }
}
