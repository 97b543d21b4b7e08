/*
 * Draws the sign-in methods panel from its state object, which it owns as a child. Every changed
 * signal empties the content column and builds it again from top to bottom: messages, identities,
 * providers to link, account id. Nothing in the column is patched in place, so what must outlast a
 * rebuild, such as the refresh button or whether the id section is open, is kept in the panel
 * itself. Clicks start the state's coroutines, and their effects come back through the same
 * signal.
 */
#include "app/account/account_security_panel_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/detached.h"
#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/app_panel.h"
#include "app/ui/collapsible_section.h"
#include "app/ui/eliding_button.h"
#include "app/ui/exact_text.h"
#include "app/ui/flow_layout.h"
#include "app/ui/plain_tooltip.h"
#include "app/ui/social_provider_icon.h"
#include "app/ui/thin_bars.h"
#include "app/ui/text_label.h"
#include "app/ui/content_views.h"
#include "app/account/account_widgets.h"
#include "app/account/confirmation_dialog.h"

namespace {

// The provider marks and the "본인 확인" mark are drawn this large.
constexpr int kProviderIconSize = 20;

}  // namespace

AccountSecurityPanel::AccountSecurityPanel(std::shared_ptr<RemoteLoginService> service, QString accountId,
                                           AccountClock clock, QWidget* parent)
    : QWidget(parent),
      state_(new AccountSecurityPanelState(std::move(service), std::move(accountId), confirmation_dialog::over(this),
                                           std::move(clock), this)) {
  // Lives outside content_, so rebuilds leave it in place and only switch it on or off.
  refresh_ = new QToolButton(this);
  refresh_->setObjectName(QStringLiteral("account-security-refresh"));
  refresh_->setIcon(appIcon(AppIcon::Refresh, ColorRole::OnSurface));
  refresh_->setToolTip(QStringLiteral("로그인 방법 새로고침"));
  refresh_->setAccessibleName(refresh_->toolTip());
  connect(refresh_, &QToolButton::clicked, this, [this] { detached::start(state_->load()); });

  content_ = new QWidget(this);
  body_ = new QVBoxLayout(content_);
  body_->setContentsMargins(0, 0, 0, 0);
  AppSection::Options options;
  options.trailing = refresh_;
  // On a card of its own, its texts off the card's edge by the panel padding.
  auto* section = new AppSection(QStringLiteral("로그인 방법"), content_, true, options, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(section);
  connect(state_, &AccountSecurityPanelState::changed, this, &AccountSecurityPanel::rebuild);
  // The state began loading in its constructor, before the connection above, so that first signal
  // was missed and the first build is called by hand.
  rebuild();
}

void AccountSecurityPanel::rebuild() {
  // Must come before the layout is emptied, which takes the focused widget away.
  focus_.remember();
  refresh_->setEnabled(state_->idle());
  // A click on a button in here can lead straight to this method, since the coroutine it starts
  // signals before its first wait. Deleting that button at once would destroy it during its own
  // clicked signal, hence the later removal.
  content_views::emptyLayout(body_, content_views::Removal::later);
  buildMessages();
  // A refresh keeps the old details while it waits, so the list stays in view with its buttons
  // off; after a failed load only the messages remain.
  if (state_->details()) {
    buildIdentities();
    buildLinks();
    buildAccountId();
  }
  content_views::orderTabs(content_);
  focus_.restore();
}

void AccountSecurityPanel::buildMessages() {
  const AccountSecurityPanelState& s = *state_;
  const TextTheme& text = AppDesign::current().text;
  if (s.loading()) {
    body_->addWidget(busyBar(content_, QStringLiteral("account-security-loading")));
  }
  if (s.noticeText()) {
    QLabel* notice =
        plainLabel(*s.noticeText(), content_,
                   LabelLook().withStyle(text.bodyMedium).withKey(QStringLiteral("account-security-notice")));
    notice->setAccessibleDescription(*s.noticeText());
    body_->addWidget(notice);
  }
  if (s.errorText()) {
    body_->addWidget(account_widgets::errorText(*s.errorText(), content_, QStringLiteral("account-security-error")));
    auto* retry = new QPushButton(QStringLiteral("다시 확인"), content_);
    retry->setObjectName(QStringLiteral("account-security-retry"));
    // Tests busy() and not idle(): after a failed poll the flow may still be held, and then idle()
    // is false though this button is the way to ask again.
    retry->setEnabled(!s.busy());
    connect(retry, &QPushButton::clicked, this, [this] { detached::start(state_->retry()); });
    body_->addWidget(retry, 0, Qt::AlignLeft);
  }
  if (s.flow()) {
    body_->addWidget(busyBar(content_, QStringLiteral("account-flow-pending")));
    body_->addWidget(
        styledLabel(QStringLiteral("브라우저에서 인증을 마치면 연결 상태를 확인합니다."), text.bodySmall, content_));
  }
}

void AccountSecurityPanel::buildIdentities() {
  const AccountSecurityPanelState& s = *state_;
  const TextTheme& text = AppDesign::current().text;
  bool first = true;
  for (const AccountIdentity& identity : s.details()->identities) {
    // Separates neighbours only: three identities get two dividers.
    if (!first) {
      body_->addWidget(divider(content_));
    }
    first = false;
    AppPanelListTile::Options options;
    options.leading = new SocialProviderIcon(identity.provider, kProviderIconSize);
    if (identity.email && !identity.email->isEmpty()) {
      options.subtitle = styledLabel(*identity.email, text.bodySmall, nullptr);
    }
    options.trailing = identityButtons(identity, nullptr);
    options.key = QStringLiteral("account-identity-") + identity.id;
    body_->addWidget(new AppPanelListTile(styledLabel(identity.label, text.titleMedium, nullptr), true, false, true,
                                          options, content_));
  }
  // Tells the user why the unlink and link buttons are off until a re-authentication.
  if (!s.fresh()) {
    body_->addWidget(
        styledLabel(QStringLiteral("로그인 방법을 변경하려면 본인 확인이 필요합니다."), text.bodySmall, content_));
  }
}

QWidget* AccountSecurityPanel::identityButtons(const AccountIdentity& identity, QWidget* parent) {
  const AccountSecurityPanelState& s = *state_;
  auto* buttons = new QWidget(parent);
  auto* row = new FlowLayout(8, 8, buttons);
  if (s.offersReauthentication(identity.provider)) {
    auto* reauth = new QPushButton(QStringLiteral("본인 확인"), buttons);
    reauth->setObjectName(QStringLiteral("account-reauth-") + identity.provider);
    reauth->setProperty("appButton", QStringLiteral("outlined"));
    reauth->setIcon(appIcon(AppIcon::VerifiedUser, ColorRole::Primary));
    reauth->setIconSize(QSize(kProviderIconSize, kProviderIconSize));
    reauth->setEnabled(s.idle());
    // The provider is copied, since the identity belongs to details that the next load replaces.
    connect(reauth, &QPushButton::clicked, this, [this, provider = identity.provider] {
      detached::start(state_->startFlow(provider, QStringLiteral("reauth")));
    });
    row->addWidget(reauth);
  }
  // Disabled buttons show no tooltip of their own: the holder shows it.
  auto* holder = new QWidget(buttons);
  setPlainToolTip(holder, s.unlinkTooltip());
  auto* holderLayout = new QHBoxLayout(holder);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  auto* unlink = new QPushButton(QStringLiteral("연결 해제"), holder);
  unlink->setObjectName(QStringLiteral("account-unlink-") + identity.id);
  setPlainToolTip(unlink, s.unlinkTooltip());
  // unlink() tests canUnlink() again, so a click that comes after the window has closed does
  // nothing.
  unlink->setEnabled(s.canUnlink());
  // Takes the whole identity by value: its label is needed for the dialog and the notice, when the
  // details may have changed.
  connect(unlink, &QPushButton::clicked, this, [this, identity] { detached::start(state_->unlink(identity)); });
  holderLayout->addWidget(unlink);
  row->addWidget(holder);
  return buttons;
}

void AccountSecurityPanel::buildLinks() {
  const QList<AccountProvider> providers = state_->linkableProviders();
  if (providers.isEmpty()) {
    return;
  }
  body_->addWidget(
      styledLabel(QStringLiteral("다른 로그인 방법 추가"), AppDesign::current().text.titleSmall, content_));
  auto* links = new QWidget(content_);
  auto* row = new FlowLayout(8, 8, links);
  for (const AccountProvider& provider : providers) {
    auto* link = new ElidingButton(exact_text::buttonText(provider.label + QStringLiteral(" 연결")), links);
    link->setObjectName(QStringLiteral("account-link-") + provider.id);
    link->setProperty("appButton", QStringLiteral("outlined"));
    // The mark is a child laid over the button, not its icon, so the text has to be moved aside:
    // at x 8 and 20 wide it ends at 28, and the 32px padding leaves 4 before the text.
    auto* icon = new SocialProviderIcon(provider.id, kProviderIconSize, link);
    icon->move(8, 12);
    link->setStyleSheet(QStringLiteral("padding-left: 32px;"));
    // The buttons show before the user is confirmed again, only disabled: canLink() needs an open
    // window and nothing running.
    link->setEnabled(state_->canLink());
    connect(link, &QPushButton::clicked, this,
            [this, id = provider.id] { detached::start(state_->startFlow(id, QStringLiteral("link"))); });
    row->addWidget(link);
  }
  body_->addWidget(links);
}

void AccountSecurityPanel::buildAccountId() {
  QLabel* id =
      plainLabel(QStringLiteral("계정 ID: ") + state_->details()->user.id, nullptr,
                 LabelLook().withStyle(AppDesign::current().text.bodySmall).withKey(QStringLiteral("account-id")));
  id->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  auto* section = new CollapsibleSection(QStringLiteral("계정 식별 정보"), id, content_);
  section->setObjectName(QStringLiteral("account-id-section"));
  // The section is new on each rebuild, so its open state is taken from the panel. It is set
  // before the connection below, so this call is not reported back.
  section->setExpanded(accountIdOpen_);
  connect(section, &CollapsibleSection::expandedChanged, this, [this](bool open) { accountIdOpen_ = open; });
  body_->addWidget(section);
}
