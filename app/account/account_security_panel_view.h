#pragma once

#include <memory>

#include <QWidget>

#include "app/ui/content_views.h"
#include "app/account/account_security_panel_state.h"

class QToolButton;
class QVBoxLayout;

// "로그인 방법" on the account page: a thin view of its state, rebuilt on
// every change.
class AccountSecurityPanel final : public QWidget {
  Q_OBJECT

 public:
  AccountSecurityPanel(std::shared_ptr<RemoteLoginService> service, QString accountId,
                       AccountClock clock = account_clock::system(), QWidget* parent = nullptr);

  [[nodiscard]] AccountSecurityPanelState* state() const { return state_; }

 private:
  void rebuild();
  void buildMessages();
  void buildIdentities();
  QWidget* identityButtons(const AccountIdentity& identity, QWidget* parent);
  void buildLinks();
  void buildAccountId();

  AccountSecurityPanelState* state_;
  QToolButton* refresh_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* body_ = nullptr;
  // The panel is made anew on every change: the keyboard stays on its
  // control, and "계정 식별 정보" stays as the user left it.
  content_views::FocusKeeper focus_{this};
  bool accountIdOpen_ = false;
};
