#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QWidget>

#include "app/ui/content_views.h"
#include "app/account/billing_panel_state.h"

class ElidedText;
class QPushButton;
struct TextStyle;
class QVBoxLayout;

// "클라우드 구독·결제" on the account page: a thin view of its state, rebuilt
// on every change. The card itself is entered on the service's page in the
// browser; nothing here takes card data.
class BillingPanel final : public QWidget {
  Q_OBJECT

 public:
  // `ledger` carries the account's unsettled requests from the panel before.
  BillingPanel(std::shared_ptr<RemoteLoginService> service, QString accountId, UrlLauncher launcher = UrlLauncher(),
               AccountClock clock = account_clock::system(), std::shared_ptr<BillingLedger> ledger = nullptr,
               QWidget* parent = nullptr);

  [[nodiscard]] BillingPanelState* state() const { return state_; }

 private:
  void rebuild();
  void buildHeader();
  void buildMessages();
  void buildAccount();
  void buildSubscription();
  void buildMethods();
  void buildPlans();
  void buildPayments();
  // A button that runs `action` when pressed.
  QPushButton* button(const QString& label, const QString& key, const char* look, bool enabled, QWidget* parent,
                      std::function<void()> action);
  void addText(const QString& value, const QString& key = QString());
  // Lines led by a service name keep to this many lines.
  static constexpr int kNameLines = 3;
  ElidedText* nameLine(const QString& value, const TextStyle& style, const QString& key, QWidget* parent);

  BillingPanelState* state_;
  QVBoxLayout* body_ = nullptr;
  // The rows are made anew at every change: the focus stays with its control.
  content_views::FocusKeeper focus_{this};
  // The height the panel had when a reload started, kept while it runs.
  std::optional<int> heldHeight_;
};
