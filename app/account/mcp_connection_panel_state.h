#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include "app/access/service/sync_models.h"
#include "app/account/mcp_connection_service.h"
#include "app/account/mcp_providers.h"
#include "app/common/text_clipboard.h"
#include "app/common/url_launcher.h"

class RemoteLoginService;

// What the account page hands the AI connections panel: the service bound to
// the signed-in account, and that account's id.
struct McpConnectionPanelConfig {
  std::shared_ptr<RemoteLoginService> service;
  QString accountId;
};

// The service's addresses the panel shows and checks.
struct McpEndpoints {
  // Scheme, host and port of the service.
  QString origin;

  // The origin with the path and no query or fragment.
  [[nodiscard]] QUrl endpoint(const QString& path) const;
  [[nodiscard]] QUrl healthUri() const { return endpoint(QStringLiteral("/health")); }
  // The MCP endpoint, shown and copied.
  [[nodiscard]] QString address() const { return endpoint(QStringLiteral("/mcp")).toString(); }
};

// The grants of one account, in the order the service listed them.
struct McpGrantSnapshot {
  QString accountId;
  QString accountEmail;
  QList<ConnectorConnection> connections;
};

// The grants no longer belong to the panel's account.
class McpAccountChangedException final : public std::exception {
 public:
  [[nodiscard]] const char* what() const noexcept override { return "MCP grant account changed"; }
};

// One grant load: the list shows it while it runs and once it ended, and a
// re-confirmation may wait for it.
class McpGrantLoad final : public QObject {
  Q_OBJECT

 public:
  enum class Status { loading, loaded, accountChanged, failed };

  [[nodiscard]] Status status() const { return status_; }
  // Set once loaded.
  [[nodiscard]] const std::optional<McpGrantSnapshot>& snapshot() const { return snapshot_; }
  // The snapshot once the load ends, or its failure.
  [[nodiscard]] QCoro::Task<McpGrantSnapshot> result();

  // Runs the load into this object.
  [[nodiscard]] static QCoro::Task<void> run(std::shared_ptr<McpGrantLoad> load, QCoro::Task<McpGrantSnapshot> task);

 signals:
  void finished();

 private:
  Status status_ = Status::loading;
  std::optional<McpGrantSnapshot> snapshot_;
  std::exception_ptr error_;
};

// The AI connections panel without its widgets: the provider connects, the
// health check, the MCP address and the account's grants with their
// revocation. Every wait re-checks that the panel is still shown, and anything
// about grants that its service and account are unchanged.
class McpConnectionPanelState final : public QObject {
  Q_OBJECT

 public:
  // Asks whether the grant of this client may be revoked; the view opens the
  // question without a nested event loop and answers when it closes.
  using ConfirmRevoke = std::function<QCoro::Task<bool>(QString clientName)>;

  McpConnectionPanelState(McpConnectionPanelConfig config, TextClipboard& clipboard, UrlLauncher launcher,
                          ConfirmRevoke confirmRevoke,
                          std::chrono::milliseconds checkLimit = McpConnectionService::kCheckLimit,
                          QObject* parent = nullptr);
  ~McpConnectionPanelState() override;

  [[nodiscard]] const McpConnectionPanelConfig& config() const { return config_; }
  [[nodiscard]] const McpEndpoints& endpoints() const { return endpoints_; }
  // None while the check runs.
  [[nodiscard]] const std::optional<McpServerAvailability>& availability() const { return availability_; }
  [[nodiscard]] const std::shared_ptr<McpGrantLoad>& grants() const { return grants_; }
  [[nodiscard]] const std::optional<QString>& revokingConnectionId() const { return revokingConnectionId_; }
  [[nodiscard]] const std::optional<QString>& copyingAddress() const { return copyingAddress_; }
  [[nodiscard]] const std::optional<QString>& actionError() const { return actionError_; }
  [[nodiscard]] const std::optional<QString>& connectingProviderId() const { return connectingProviderId_; }
  [[nodiscard]] const std::optional<McpProvider>& providerFailure() const { return providerFailure_; }
  [[nodiscard]] const std::optional<QString>& providerError() const { return providerError_; }
  [[nodiscard]] bool isDisposed() const { return disposed_; }

  // The account page's new configuration.
  void setConfig(McpConnectionPanelConfig config);
  // The app came back to the foreground.
  void appResumed();
  // The panel is removed: running work is dropped when it ends.
  void dispose();

  void refresh();
  [[nodiscard]] QCoro::Task<void> revoke(McpGrantSnapshot snapshot, ConnectorConnection grant);
  void copyAddress(const QString& address);
  void connectProvider(const McpProvider& provider);
  void openProvider(const McpProvider& provider);

 signals:
  void changed();
  // A short confirmation for the snack bar.
  void notice(const QString& text);

 private:
  [[nodiscard]] bool isShown() const { return !disposed_; }
  [[nodiscard]] bool isSameGrantOwner(const std::shared_ptr<RemoteLoginService>& service,
                                      const QString& accountId) const;
  void startServiceChecks();
  void reloadGrants();
  void showGrants(QCoro::Task<McpGrantSnapshot> task);

  // These outlive the panel when it goes while they wait: they reach it only
  // through `self`.
  using Self = QPointer<McpConnectionPanelState>;
  [[nodiscard]] static QCoro::Task<McpGrantSnapshot> loadGrants(Self self, std::shared_ptr<RemoteLoginService> service,
                                                                QString accountId);
  [[nodiscard]] static QCoro::Task<McpGrantSnapshot> confirmGrantAccount(Self self,
                                                                         std::shared_ptr<RemoteLoginService> service,
                                                                         QString accountId,
                                                                         std::shared_ptr<McpGrantLoad> previous);
  [[nodiscard]] static QCoro::Task<bool> isCurrentGrantAccount(Self self, std::shared_ptr<RemoteLoginService> service,
                                                               QString accountId);
  [[nodiscard]] static QCoro::Task<void> runCheck(Self self, McpConnectionService* service, quint64 generation);
  [[nodiscard]] static QCoro::Task<void> showWhenDone(Self self, std::shared_ptr<McpGrantLoad> load,
                                                      QCoro::Task<McpGrantSnapshot> task);

  McpConnectionPanelConfig config_;
  TextClipboard& clipboard_;
  UrlLauncher launcher_;
  ConfirmRevoke confirmRevoke_;
  McpEndpoints endpoints_;
  std::unique_ptr<McpConnectionService> service_;
  quint64 checkGeneration_ = 0;
  bool disposed_ = false;

  std::optional<McpServerAvailability> availability_;
  std::shared_ptr<McpGrantLoad> grants_;
  std::optional<QString> revokingConnectionId_;
  std::optional<QString> copyingAddress_;
  std::optional<QString> actionError_;
  std::optional<QString> connectingProviderId_;
  std::optional<McpProvider> providerFailure_;
  std::optional<QString> providerError_;
};

namespace mcp_connection {

// "2025.03.07 09:05": the time in the zone, on a 24-hour clock.
[[nodiscard]] QString formatTimestamp(const QDateTime& t, const QTimeZone& zone = QTimeZone::systemTimeZone());

}  // namespace mcp_connection
