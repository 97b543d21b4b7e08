#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include "app/common/json.h"
#include "app/common/off_thread.h"
#include "app/access/local/diary_api.h"
#include "app/access/service/account_billing_models.h"
#include "app/access/service/header_map.h"
#include "app/access/service/remote_sync_exception.h"
#include "app/access/service/service_exchange.h"
#include "app/access/service/sync_models.h"

// Time limits and the answer size cap of one client. Tests shorten them.
struct SyncApiLimits {
  // GET and DELETE.
  std::chrono::milliseconds readLimit = std::chrono::seconds(15);
  // POST, PUT and PATCH.
  std::chrono::milliseconds writeLimit = std::chrono::seconds(120);
  qint64 maxAnswerBytes = service_exchange::kMaxAnswerBytes;
};

// The app's one client of the online service's HTTP JSON API. It builds every
// request (address, headers, JSON body, time limit), accepts any 2xx answer and
// turns everything else into a RemoteSyncException with a Korean message. Only
// the session service makes one.
class SyncApiClient final {
 public:
  using SessionHeaders = std::function<HeaderMap()>;
  using SessionGeneration = std::function<qint64()>;
  using AccountRejected = std::function<void()>;

  // The origin that production builds talk to.
  [[nodiscard]] static QUrl builtInOrigin();

  // `httpClient` is shared and owned elsewhere; requests fail as transport
  // failures once it is gone. `onAccountRejected` may be empty.
  SyncApiClient(QNetworkAccessManager* httpClient, QUrl origin, SessionHeaders sessionHeaders,
                std::optional<QString> expectedAccountId, AccountRejected onAccountRejected,
                SessionGeneration sessionGeneration, SyncApiLimits limits = {});

  [[nodiscard]] const QUrl& origin() const { return config_->origin; }
  [[nodiscard]] const std::optional<QString>& expectedAccountId() const { return config_->expectedAccountId; }

  // The failure for an answer outside 200..299. The session service uses it
  // for the answers it reads itself.
  [[nodiscard]] static RemoteSyncException httpError(const ServiceAnswer& answer);

  // The value when it may stand in a request path as one segment; otherwise
  // ArgumentError naming `parameterName`.
  [[nodiscard]] static QString routeId(const QString& value, const QString& parameterName);
  // One path segment, percent-encoded: letters, digits and -_.!~*'() stay.
  [[nodiscard]] static QString encodeSegment(const QString& value);
  // `value` as one encoded path segment after routeId's check.
  [[nodiscard]] static QString routeSegment(const QString& value, const QString& parameterName);
  // `value` as one encoded path segment. Only an empty, "." or ".." value is
  // refused (with routeId's failure): those would change the address's path.
  [[nodiscard]] static QString pathSegment(const QString& value, const QString& parameterName);
  // The failure of a request for another account than the bound one.
  [[nodiscard]] static RemoteSyncException accountChangedFailure();

  // The transport of one server vault; sends nothing. The vault id must be a
  // safe route id ("workspaceId"); the account scope is settled as for any
  // request of this client.
  [[nodiscard]] std::shared_ptr<DiaryApi> openDiary(const QString& workspaceId,
                                                    const std::optional<QString>& accountScope) const;

  // Starts a sign-in at one of the service's providers: the answer's
  // authorization address must lie on the service's origin and carry no
  // credential in its query.
  [[nodiscard]] QCoro::Task<AccountAuthorization> startSocialLogin(QString provider, QString codeChallenge,
                                                                   QString returnTo, QString state) const;

  // The account's server vaults, in the service's order. The account scope is
  // settled before the request and sent as the account header.
  [[nodiscard]] QCoro::Task<QList<SyncWorkspace>> listWorkspaces(
      std::optional<QString> accountScope = std::nullopt) const;

  // The service's sign-in providers, in its order.
  [[nodiscard]] QCoro::Task<QList<AccountProvider>> listLoginProviders() const;

  // Account management. Each works only on an account-bound client and
  // refuses an answer that arrives after the session changed.
  // The details' user must be the bound account; otherwise the rejection
  // callback runs and the call fails with the account-changed failure.
  [[nodiscard]] QCoro::Task<AccountDetails> getAccountDetails() const;
  [[nodiscard]] QCoro::Task<AccountFlow> getAccountFlow(QString flowId) const;
  [[nodiscard]] QCoro::Task<AccountAuthorization> startReauthentication(QString provider, QString returnTo) const;
  [[nodiscard]] QCoro::Task<AccountAuthorization> startIdentityLink(QString provider, QString returnTo) const;
  [[nodiscard]] QCoro::Task<void> unlinkIdentity(QString identityId) const;

  // Billing, account-bound as above.
  [[nodiscard]] QCoro::Task<BillingStatus> getBillingStatus() const;
  [[nodiscard]] QCoro::Task<BillingCatalog> getBillingCatalog() const;
  // The registration's id must be the requested one.
  [[nodiscard]] QCoro::Task<PaymentMethodRegistration> getPaymentMethodRegistration(QString registrationId) const;
  [[nodiscard]] QCoro::Task<AccountAuthorization> startPaymentMethodRegistration(QString returnTo) const;
  [[nodiscard]] QCoro::Task<BillingStatus> deletePaymentMethod(QString paymentMethodId) const;
  [[nodiscard]] QCoro::Task<BillingStatus> setDefaultPaymentMethod(QString paymentMethodId) const;
  [[nodiscard]] QCoro::Task<BillingStatus> createSubscription(QString planId, qint64 expectedPlanVersion,
                                                              QString paymentMethodId, QString requestId) const;
  [[nodiscard]] QCoro::Task<BillingStatus> changeSubscriptionPlan(QString subscriptionId, QString planId,
                                                                  qint64 expectedPlanVersion, QString requestId) const;
  [[nodiscard]] QCoro::Task<BillingStatus> cancelSubscription(QString subscriptionId, QString requestId) const;
  // `amount` in KRW, above 0; the reason is sent trimmed and must not be blank.
  [[nodiscard]] QCoro::Task<BillingStatus> refundPayment(QString paymentId, qint64 amount, QString reason,
                                                         QString requestId) const;

  // Server vaults' writing prompts; the answer must be the requested vault's.
  [[nodiscard]] QCoro::Task<WorkspaceWritingPrompt> getWritingPrompt(QString workspaceId) const;
  // `prompt` is at most 16,384 UTF-8 bytes; `expectedRevision` at least 0.
  [[nodiscard]] QCoro::Task<WorkspaceWritingPrompt> saveWritingPrompt(QString workspaceId, qint64 expectedRevision,
                                                                      QString prompt) const;
  // Sent with the vault's revision as "If-Match".
  [[nodiscard]] QCoro::Task<SyncWorkspace> moveWorkspaceToOrganization(QString workspaceId, QString organizationId,
                                                                       qint64 revision) const;

  // Organizations, members and invitations.
  [[nodiscard]] QCoro::Task<QList<OrganizationSummary>> listOrganizations() const;
  [[nodiscard]] QCoro::Task<OrganizationDetail> getOrganization(QString organizationId) const;
  [[nodiscard]] QCoro::Task<OrganizationSummary> createOrganization(QString name) const;
  [[nodiscard]] QCoro::Task<QList<OrganizationInvitation>> listOrganizationInvitations() const;
  [[nodiscard]] QCoro::Task<OrganizationSummary> acceptOrganizationInvitation(QString invitationId) const;
  [[nodiscard]] QCoro::Task<OrganizationInvitation> inviteOrganizationMember(QString organizationId,
                                                                             QString email) const;
  [[nodiscard]] QCoro::Task<void> cancelOrganizationInvitation(QString organizationId, QString invitationId) const;
  [[nodiscard]] QCoro::Task<void> removeOrganizationMember(QString organizationId, QString userId) const;
  [[nodiscard]] QCoro::Task<OrganizationMember> updateOrganizationMemberRole(QString organizationId, QString userId,
                                                                             QString role) const;

  // External AI clients' grants to the service's MCP endpoint.
  [[nodiscard]] QCoro::Task<QList<ConnectorConnection>> listConnections() const;
  [[nodiscard]] QCoro::Task<void> revokeConnection(QString connectionId) const;

  // The provider when it is one the service signs in with; otherwise
  // ArgumentError for "provider".
  [[nodiscard]] static QString providerId(const QString& provider);
  // The answer as an authorization whose address is safe to open: on `origin`,
  // without "sessionToken", "authorization", "bearer" or "authKey" in its query.
  [[nodiscard]] static AccountAuthorization authorizationFromResponse(const ServiceAnswer& answer, const QUrl& origin,
                                                                      const QString& idKey = QStringLiteral("flowId"));
  // The expected plan version, when above 0; otherwise ArgumentError.
  [[nodiscard]] static qint64 planVersion(qint64 version);
  // The expected revision, when at least 0; otherwise ArgumentError.
  [[nodiscard]] static qint64 revision(qint64 revision);

 private:
  // Tests reach the request machinery through it.
  friend struct SyncApiClientProbe;

  struct Config {
    QPointer<QNetworkAccessManager> httpClient;
    QUrl origin;
    SessionHeaders sessionHeaders;
    std::optional<QString> expectedAccountId;
    AccountRejected onAccountRejected;
    SessionGeneration sessionGeneration;
    SyncApiLimits limits;
  };
  using ConfigPtr = std::shared_ptr<const Config>;
  // A request started inside send(): the headers are taken when it starts.
  using StartRequest = service_exchange::StartRequest;

  [[nodiscard]] QUrl uri(const QString& path) const;
  [[nodiscard]] HeaderMap headers(const HeaderMap& extra = {}) const;

  [[nodiscard]] QCoro::Task<ServiceAnswer> send(StartRequest request, std::chrono::milliseconds limit) const;
  [[nodiscard]] QCoro::Task<ServiceAnswer> get(QString path, HeaderMap extra = {}) const;
  // `method` is POST, PUT or PATCH; anything else is a StateError.
  [[nodiscard]] QCoro::Task<ServiceAnswer> writeResponse(QString method, QString path, Json body,
                                                         HeaderMap extra = {}) const;
  // POST, the answer read as a vault description.
  [[nodiscard]] QCoro::Task<SyncWorkspace> write(QString path, Json body, HeaderMap extra = {}) const;
  [[nodiscard]] QCoro::Task<ServiceAnswer> deleteResponse(QString path) const;
  [[nodiscard]] QCoro::Task<void> deleteAt(QString path) const;

  // The answer's text as a JSON object, or the unreadable-answer failure.
  [[nodiscard]] static Json body(const ServiceAnswer& answer);
  // The answer's "writingPrompt", which must be the requested vault's.
  [[nodiscard]] static WorkspaceWritingPrompt writingPromptFromResponse(const ServiceAnswer& answer,
                                                                        const QString& workspaceId);

  // Runs an account-management request and refuses its answer when the
  // session changed while it ran.
  [[nodiscard]] QCoro::Task<ServiceAnswer> managementResponse(
      std::function<QCoro::Task<ServiceAnswer>()> request) const;
  // The same, the answer then read by `read` through managementJson, beside
  // the window's thread when it is large. A session that changed while the
  // answer was read refuses it as well.
  template <typename T>
  [[nodiscard]] QCoro::Task<T> managementRead(std::function<QCoro::Task<ServiceAnswer>()> request,
                                              std::function<T(const ServiceAnswer&)> read) const;
  // The session a management request starts in: its generation and headers.
  struct SessionMark {
    qint64 generation = 0;
    HeaderMap headers;
  };
  [[nodiscard]] static SessionMark sessionMark(const ConfigPtr& config);
  [[nodiscard]] static bool sessionUnchanged(const ConfigPtr& config, const SessionMark& mark);
  // Runs a reader on a management answer; its format errors become the
  // Korean unreadable-answer failure.
  template <typename Reader>
  [[nodiscard]] static auto managementJson(Reader&& read) -> decltype(read());
  [[nodiscard]] QCoro::Task<BillingStatus> billingMutation(QString path, Json body) const;
  // The GET or DELETE of a guarded request, its path made when it starts
  // (inside the guard), so that an unbound client is refused before the
  // path's own checks.
  [[nodiscard]] std::function<QCoro::Task<ServiceAnswer>()> getRequest(std::function<QString()> path) const;
  [[nodiscard]] std::function<QCoro::Task<ServiceAnswer>()> deleteRequest(std::function<QString()> path) const;
  [[nodiscard]] QCoro::Task<AccountAuthorization> managementAuthorization(
      std::function<QString()> path, std::function<Json()> body, QString idKey = QStringLiteral("flowId")) const;

  // The account a request acts for: the given scope, or the bound account.
  [[nodiscard]] std::optional<QString> accountScope(const std::optional<QString>& scope) const;

  // httpError with the answer's body already parsed (none when it does not
  // parse), so that a large error answer is parsed once.
  [[nodiscard]] static RemoteSyncException httpErrorFor(const ServiceAnswer& answer, const std::optional<Json>& body);
  [[nodiscard]] static std::optional<int> retryAfterSeconds(const ServiceAnswer& answer);

  [[nodiscard]] static QCoro::Task<ServiceAnswer> sendWith(ConfigPtr config, StartRequest request,
                                                           std::chrono::milliseconds limit);
  [[nodiscard]] static QUrl uriOf(const Config& config, const QString& path);
  [[nodiscard]] static HeaderMap headersOf(const Config& config, const HeaderMap& extra);
  // The request for one exchange, with the headers of this moment.
  [[nodiscard]] static StartRequest requestOf(ConfigPtr config, QByteArray method, QString path, HeaderMap extra,
                                              std::optional<QByteArray> body);

  ConfigPtr config_;
};

namespace sync_client_detail {
[[noreturn]] void throwUnreadableManagementAnswer();

// Answers longer than this are read beside the window's thread: a vault list
// may carry whole archives, whose checks take seconds, and a single record or
// an error answer may be as large.
inline constexpr qsizetype kInlineAnswerBytes = 256 * 1024;

// The threads that read large answers, of the service client and of server
// vaults alike. Reading ends on its own, so a pool of the machine's cores
// serves them all.
[[nodiscard]] QThreadPool& answerReaders();

// Runs `read` at once for an answer of at most kInlineAnswerBytes, else on one
// of answerReaders() (which then drops what `read` holds) while the event loop
// goes on; its result or its failure comes back either way. The caller checks
// that what it applies the result to is still there.
template <typename T>
QCoro::Task<T> readAnswer(qsizetype bytes, std::function<T()> read) {
  if (bytes <= kInlineAnswerBytes) {
    co_return read();
  }
  OffThread<T> reading(std::move(read), &answerReaders());
  T value = co_await reading;
  co_return value;
}
}  // namespace sync_client_detail

template <typename Reader>
auto SyncApiClient::managementJson(Reader&& read) -> decltype(read()) {
  try {
    return read();
  } catch (const RemoteSyncException&) {
    throw;
  } catch (const FormatError&) {
    sync_client_detail::throwUnreadableManagementAnswer();
  } catch (const nlohmann::json::exception&) {
    sync_client_detail::throwUnreadableManagementAnswer();
  }
}
