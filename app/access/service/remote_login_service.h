#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include "app/common/url_launcher.h"
#include "app/access/local/diary_api.h"
#include "app/access/service/account_billing_models.h"
#include "app/access/service/sync_api_client.h"
#include "app/access/service/sync_models.h"
#include "engine/binary_messenger.h"

// Time limits of the session's own requests and of the browser sign-in.
struct RemoteLoginLimits {
  std::chrono::milliseconds sessionRequest = std::chrono::seconds(5);
  std::chrono::milliseconds codeExchange = std::chrono::seconds(30);
  std::chrono::milliseconds browserReturn = std::chrono::seconds(300);
};

// Where the service and Google's sign-in live, and who the app is to Google.
struct RemoteLoginSettings {
  QUrl origin;
  QString googleClientId;
  QUrl googleAuthorizationOrigin;

  // The build's own settings.
  [[nodiscard]] static RemoteLoginSettings builtIn();
};

// The app's one object for the online service: the signed-in session (the
// token in memory, its copy kept by the runner through korvid/session, and a
// generation that makes stale work harmless), the browser sign-in, sign-out,
// the transport of server vaults, and the service client every screen uses.
// The root instance belongs to the app shell; account-bound instances share
// its session.
class RemoteLoginService final : public std::enable_shared_from_this<RemoteLoginService> {
 public:
  RemoteLoginService(engine::BinaryMessenger& messenger, RemoteLoginSettings settings,
                     UrlLauncher launcher = UrlLauncher(), RemoteLoginLimits limits = {});
  ~RemoteLoginService();
  RemoteLoginService(const RemoteLoginService&) = delete;
  RemoteLoginService& operator=(const RemoteLoginService&) = delete;

  // Scheme, "://", host, and ":" with the port when the origin names one.
  [[nodiscard]] QString serverOrigin() const;
  [[nodiscard]] const QString& googleClientId() const;
  [[nodiscard]] const std::optional<QString>& accountId() const { return accountId_; }

  // An instance bound to one account (see the class comment). An empty id is
  // an ArgumentError; another id on a bound instance a StateError.
  [[nodiscard]] std::shared_ptr<RemoteLoginService> forAccount(const QString& accountId,
                                                               std::function<void()> onAccountRejected = {});

  [[nodiscard]] QCoro::Task<std::optional<RemoteAccount>> currentAccount();
  [[nodiscard]] QCoro::Task<void> signOut(std::optional<QString> accountId = std::nullopt);
  // Ends the root: the session moves on and the HTTP client closes.
  void close();
  // The service client's limits for every instance of the session whose
  // client is made from now on.
  void setSyncLimits(SyncApiLimits limits);

  // Signs in in the default browser; completes once the new session is
  // stored, or quietly when another attempt or a sign-out took over.
  [[nodiscard]] QCoro::Task<void> startProviderLogin(QString providerId);
  // What the sign-in screen says for a failure of startProviderLogin: the
  // service's own message, the sign-in's own Korean words, or plain Korean
  // where the failure carries an internal or English text (a bad state, a
  // transport failure, an unreadable answer, the runner's refusal to keep
  // the token).
  [[nodiscard]] static QString signInFailureText(const std::exception_ptr& failure);

  [[nodiscard]] QCoro::Task<QList<AccountProvider>> listLoginProviders();
  [[nodiscard]] QCoro::Task<QList<SyncWorkspace>> listWorkspaces(std::optional<QString> accountScope = std::nullopt);

  // Forwarders to this instance's service client. The account and billing
  // ones need an account-bound instance; the three that start a browser page
  // return there through accountReturnTo().
  [[nodiscard]] QCoro::Task<QList<ConnectorConnection>> listConnections();
  [[nodiscard]] QCoro::Task<void> revokeConnection(QString connectionId);
  [[nodiscard]] QCoro::Task<WorkspaceWritingPrompt> getWritingPrompt(QString workspaceId);
  [[nodiscard]] QCoro::Task<WorkspaceWritingPrompt> saveWritingPrompt(QString workspaceId, qint64 expectedRevision,
                                                                      QString prompt);
  [[nodiscard]] QCoro::Task<QList<OrganizationSummary>> listOrganizations();
  [[nodiscard]] QCoro::Task<OrganizationDetail> getOrganization(QString organizationId);
  [[nodiscard]] QCoro::Task<OrganizationSummary> createOrganization(QString name);
  [[nodiscard]] QCoro::Task<QList<OrganizationInvitation>> listOrganizationInvitations();
  [[nodiscard]] QCoro::Task<OrganizationSummary> acceptOrganizationInvitation(QString invitationId);
  [[nodiscard]] QCoro::Task<OrganizationInvitation> inviteOrganizationMember(QString organizationId, QString email);
  [[nodiscard]] QCoro::Task<void> cancelOrganizationInvitation(QString organizationId, QString invitationId);
  [[nodiscard]] QCoro::Task<void> removeOrganizationMember(QString organizationId, QString userId);
  [[nodiscard]] QCoro::Task<OrganizationMember> updateOrganizationMemberRole(QString organizationId, QString userId,
                                                                             QString role);
  [[nodiscard]] QCoro::Task<SyncWorkspace> moveWorkspaceToOrganization(QString workspaceId, QString organizationId,
                                                                       qint64 revision);
  [[nodiscard]] QCoro::Task<AccountDetails> getAccountDetails();
  [[nodiscard]] QCoro::Task<AccountFlow> getAccountFlow(QString flowId);
  [[nodiscard]] QCoro::Task<AccountAuthorization> startReauthentication(QString providerId);
  [[nodiscard]] QCoro::Task<AccountAuthorization> startIdentityLink(QString providerId);
  [[nodiscard]] QCoro::Task<void> unlinkIdentity(QString identityId);
  [[nodiscard]] QCoro::Task<BillingStatus> getBillingStatus();
  [[nodiscard]] QCoro::Task<BillingCatalog> getBillingCatalog();
  [[nodiscard]] QCoro::Task<PaymentMethodRegistration> getPaymentMethodRegistration(QString registrationId);
  [[nodiscard]] QCoro::Task<AccountAuthorization> startPaymentMethodRegistration();
  [[nodiscard]] QCoro::Task<BillingStatus> deletePaymentMethod(QString paymentMethodId);
  [[nodiscard]] QCoro::Task<BillingStatus> setDefaultPaymentMethod(QString paymentMethodId);
  [[nodiscard]] QCoro::Task<BillingStatus> createSubscription(QString planId, qint64 expectedPlanVersion,
                                                              QString paymentMethodId, QString requestId);
  [[nodiscard]] QCoro::Task<BillingStatus> changeSubscriptionPlan(QString subscriptionId, QString planId,
                                                                  qint64 expectedPlanVersion, QString requestId);
  [[nodiscard]] QCoro::Task<BillingStatus> cancelSubscription(QString subscriptionId, QString requestId);
  [[nodiscard]] QCoro::Task<BillingStatus> refundPayment(QString paymentId, qint64 amount, QString reason,
                                                         QString requestId);

  [[nodiscard]] QUrl accountReturnTo() const;
  [[nodiscard]] QCoro::Task<bool> openAccountAuthorization(AccountAuthorization authorization);
  [[nodiscard]] std::shared_ptr<DiaryApi> openDiary(const QString& workspaceId,
                                                    const std::optional<QString>& accountScope = std::nullopt);

  // This instance's service client: the root session's headers, and on a bound
  // instance its account header and rejection callback.
  [[nodiscard]] const SyncApiClient& sync();

  // The root's session, shared by every instance bound from it.
  struct SessionState;

 private:
  RemoteLoginService(std::shared_ptr<SessionState> session, QString accountId, std::function<void()> onAccountRejected);

  std::shared_ptr<SessionState> session_;
  std::optional<QString> accountId_;
  std::function<void()> onAccountRejected_;
  std::unique_ptr<SyncApiClient> sync_;
};

namespace remote_login_detail {

// Secure random bytes in unpadded base64url.
[[nodiscard]] QString randomUrlSafe(int bytes);
// The S256 code challenge of a verifier.
[[nodiscard]] QString codeChallenge(const QString& verifier);

}  // namespace remote_login_detail
