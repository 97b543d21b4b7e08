/*
 * Shows who is signed in and follows the shell state. The constructor builds the fixed parts once;
 * after that each changed signal runs refresh(), which rewrites the identity row and its two
 * buttons and ends in refreshPanels(). The panels are rebuilt only when the key made from account
 * id and generation differs from the last one, so other state changes leave them and what the user
 * typed there alone. Clicks go back to the shell state, which holds the account; the page keeps no
 * copy of it.
 */
#include "app/shell/diary_account_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/detached.h"
#include "app/access/service/remote_login_service.h"
#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/app_panel.h"
#include "app/ui/flow_layout.h"
#include "app/ui/text_label.h"
#include "app/account/account_security_panel_view.h"
#include "app/account/billing_panel_view.h"
#include "app/account/mcp_connection_panel_view.h"
#include "app/shell/diary_app_state.h"
#include "app/shell/management_scaffold.h"
#include "app/shell/system_clipboard.h"
#include "app/ui/theme_follow.h"
#include "app/ui/content_views.h"

namespace account_page {

// An account with an empty e-mail and no display name still gets a title of its own, so the row
// differs from the one shown without an account.
QString identityTitle(const std::optional<RemoteAccount>& account) {
  if (!account) {
    return QStringLiteral("연결된 계정 없음");
  }
  if (!account->email.isEmpty()) {
    return account->email;
  }
  if (account->displayName && !account->displayName->isEmpty()) {
    return *account->displayName;
  }
  return QStringLiteral("연결된 계정");
}

// Busy wins over offline: while an unverified account is being checked, the row shows the check
// and not the offline text.
std::optional<QString> identitySubtitle(bool busy, bool offline) {
  if (busy) {
    return QStringLiteral("계정 확인 중…");
  }
  if (offline) {
    return QStringLiteral("오프라인 · 로그인 확인 필요");
  }
  return std::nullopt;
}

}  // namespace account_page

DiaryAccountPage::DiaryAccountPage(DiaryAppState& state, QWidget* parent)
    : QWidget(parent), state_(&state), clipboard_(state.services().clipboard) {
  setObjectName(QStringLiteral("diary-account-page"));
  // refreshPanels() dereferences clipboard_, so services that bring no clipboard get the system
  // one here.
  if (!clipboard_) {
    clipboard_ = std::make_shared<SystemClipboard>();
  }
  const QPointer<DiaryAppState> shell(&state);
  scaffold_ = new ManagementScaffold(QStringLiteral("계정"), [shell] {
    if (shell) {
      shell->closePage();
    }
  });
  scaffold_->addElement(buildIdentity());
  panels_ = new QWidget();
  panels_->setObjectName(QStringLiteral("diary-account-panels"));
  panelsLayout_ = new QVBoxLayout(panels_);
  panelsLayout_->setContentsMargins(0, 0, 0, 0);
  panelsLayout_->setSpacing(0);
  scaffold_->addElement(panels_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scaffold_);
  connect(&state, &DiaryAppState::changed, this, &DiaryAccountPage::refresh);
  // Runs last, because it writes to the labels, buttons and panel layout made above; it shows the
  // current state without waiting for a first signal.
  refresh();
}

// Members are destroyed before QWidget deletes its children. Left to that order, the panels would
// outlive clipboard_ whenever this page holds its last reference.
DiaryAccountPage::~DiaryAccountPage() {
  // The AI connections panel copies through clipboard_: it goes first.
  delete panels_;
}

// Besides returning the card, this sets title_, subtitle_, signIn_ and signOut_, so it must run
// before the first refresh(). The labels start empty and get their text there.
QWidget* DiaryAccountPage::buildIdentity() {
  const AppTheme& theme = AppDesign::current();
  auto* body = new QWidget();
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  auto* row = new QHBoxLayout();
  row->setSpacing(16);
  auto* icon = new QLabel(body);
  setThemedPixmap(icon, AppIcon::Account, ColorRole::OnSurfaceVariant, AppMetrics::kIconSize);
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  title_ = styledLabel(QString(), theme.text.titleMedium, body);
  title_->setObjectName(QStringLiteral("diary-account-title"));
  texts->addWidget(title_);
  subtitle_ = styledLabel(QString(), theme.text.bodyMedium, body);
  subtitle_->setObjectName(QStringLiteral("diary-account-subtitle"));
  texts->addWidget(subtitle_);
  row->addLayout(texts, 1);
  column->addLayout(row);

  auto* buttons = new QWidget(body);
  auto* flow = new FlowLayout(kButtonSpacing, kButtonSpacing, buttons);
  flow->setContentsMargins(0, 0, 0, 0);
  signIn_ = new QPushButton(QStringLiteral("계정 연결"), buttons);
  signIn_->setObjectName(QStringLiteral("diary-account-sign-in"));
  signIn_->setProperty("appButton", QStringLiteral("filled"));
  connect(signIn_, &QPushButton::clicked, this, [this] {
    // Asked again at the click, since the button's enabled state is only as fresh as the last
    // refresh().
    if (state_ && !state_->accountBusy()) {
      state_->showLogin(ManagementPage::Account);
    }
  });
  flow->addWidget(signIn_);
  signOut_ = new QPushButton(QStringLiteral("로그아웃"), buttons);
  signOut_->setObjectName(QStringLiteral("diary-account-sign-out"));
  signOut_->setProperty("appButton", QStringLiteral("outlined"));
  connect(signOut_, &QPushButton::clicked, this, [this] {
    if (state_ && !state_->accountBusy()) {
      // The sign-out is a coroutine; it is started detached so that the click handler returns at
      // once.
      detached::start(state_->signOut());
    }
  });
  flow->addWidget(signOut_);
  column->addWidget(buttons);

  auto* panel = new AppPanel(body, QMargins(16, 16, 16, 16), QMargins());
  panel->setObjectName(QStringLiteral("diary-account-identity"));
  return panel;
}

// state_ turns null once the shell state is destroyed, and then the page stays as it was.
void DiaryAccountPage::refresh() {
  if (!state_) {
    return;
  }
  const DiaryAppState& s = *state_;
  title_->setText(account_page::identityTitle(s.account()));
  const auto subtitle = account_page::identitySubtitle(s.accountBusy(), s.accountUnverified());
  subtitle_->setText(subtitle.value_or(QString()));
  subtitle_->setVisible(subtitle.has_value());
  // An offline account shows both: it may be confirmed again, or let go.
  signIn_->setVisible(!s.account() || s.accountUnverified());
  signIn_->setEnabled(!s.accountBusy());
  signOut_->setVisible(s.account().has_value());
  signOut_->setEnabled(!s.accountBusy());
  refreshPanels();
}

// Relies on refresh() having checked state_.
void DiaryAccountPage::refreshPanels() {
  const DiaryAppState& s = *state_;
  const bool confirmed = s.account() && !s.accountUnverified() && !s.accountBusy();
  // Account "u1" at generation 3 gives "u1-3". A missing, unverified or busy account gives an
  // empty key, so a refresh during a sign-in or sign-out removes the panels, and they are built
  // anew afterwards even if account and generation stayed the same.
  const QString key =
      confirmed ? s.account()->id + QLatin1Char('-') + QString::number(s.accountGeneration()) : QString();
  if (key == panelsKey_) {
    return;
  }
  // Stored before the rebuild, so a refresh() reached from within it finds the same key and
  // returns.
  panelsKey_ = key;
  content_views::emptyLayout(panelsLayout_, content_views::Removal::later);
  if (!confirmed) {
    return;
  }
  const QString accountId = s.account()->id;
  // The service is kept per account id and generation, the same pair as the key, so the panels
  // built below share one.
  const std::shared_ptr<RemoteLoginService> service = state_->managementService(*s.account());
  const DiaryAppServices& services = s.services();

  auto* mcp = new McpConnectionPanel(McpConnectionPanelConfig{service, accountId}, *clipboard_, services.launcher,
                                     services.lifecycle);
  mcp->setObjectName(QStringLiteral("diary-account-mcp-") + key);
  addPanel(mcp);
  auto* security = new AccountSecurityPanel(service, accountId, services.clock);
  security->setObjectName(QStringLiteral("diary-account-security-") + key);
  addPanel(security);
  if (QWidget* billing = buildBillingPanel(service, accountId, QStringLiteral("diary-account-billing-") + key)) {
    addPanel(billing);
  }
}

// The gap goes above each panel, which also sets the first one off from the identity card.
void DiaryAccountPage::addPanel(QWidget* panel) {
  panelsLayout_->addSpacing(kPanelGap);
  panelsLayout_->addWidget(panel);
}

// `key` becomes the object name unchanged, so the caller passes it with its prefix.
QWidget* DiaryAccountPage::buildBillingPanel(const std::shared_ptr<RemoteLoginService>& service,
                                             const QString& accountId, const QString& key) {
  const DiaryAppServices& services = state_->services();
  auto* billing = new BillingPanel(service, accountId, services.launcher, services.clock, billingLedgerOf(service));
  billing->setObjectName(key);
  return billing;
}
