#pragma once

#include <chrono>

#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app/account/mcp_connection_panel_state.h"
#include "app/ui/content_views.h"

class QLabel;
class QVBoxLayout;
class SnackBar;

namespace engine {
class AppLifecycle;
}

// The account page's "AI 연결" panel: the provider connects, a short how-to,
// the service's health, the MCP address and the account's grants. The account
// page gives it the account-bound service; the app's life-cycle notices, when
// given, reload the grants when the app comes back.
class McpConnectionPanel final : public QWidget {
  Q_OBJECT

 public:
  McpConnectionPanel(McpConnectionPanelConfig config, TextClipboard& clipboard, UrlLauncher launcher,
                     engine::AppLifecycle* lifecycle = nullptr, QWidget* parent = nullptr,
                     std::chrono::milliseconds checkLimit = McpConnectionService::kCheckLimit);
  ~McpConnectionPanel() override;

  [[nodiscard]] McpConnectionPanelState* state() const { return state_; }
  // The account page's new configuration.
  void setConfig(McpConnectionPanelConfig config) { state_->setConfig(std::move(config)); }

 private:
  [[nodiscard]] QCoro::Task<bool> askRevoke(QString clientName);
  void buildProviders(QVBoxLayout* column);
  void buildHelp(QVBoxLayout* column);
  void buildStatus(QVBoxLayout* column);
  void buildAddress(QVBoxLayout* column);
  void buildGrants(QVBoxLayout* column);
  void refresh();
  void refreshProviders();
  void refreshStatus();
  void refreshAddress();
  void refreshGrants();
  void refreshActionError();

  McpConnectionPanelState* state_;
  // The blocks are made anew on every change: the keyboard stays on its control.
  content_views::FocusKeeper focus_{this};
  SnackBar* snackBar_ = nullptr;
  QWidget* body_ = nullptr;
  QWidget* providers_ = nullptr;
  QWidget* help_ = nullptr;
  QWidget* status_ = nullptr;
  QWidget* copyButton_ = nullptr;
  QWidget* grants_ = nullptr;
  QLabel* actionError_ = nullptr;
};
