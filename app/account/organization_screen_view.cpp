/*
 * Draws the organizations page from an OrganizationScreenState and turns clicks into calls on it.
 * The constructor builds the fixed frame (title, three buttons, scroll area) once. After that,
 * each changed signal runs rebuild, which empties the body and fills it again from the state:
 * banner, catalogue, then the selected organization's detail. The view keeps no copy of the data,
 * so the controls here can vanish at the next signal and their handlers carry copies of what they
 * act on. Only the held height and the focus memory pass from one rebuild to the next.
 */
#include "app/account/organization_screen_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/detached.h"
#include "app/common/unicode_text.h"
#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/app_panel.h"
#include "app/ui/exact_text.h"
#include "app/ui/thin_bars.h"
#include "app/ui/text_label.h"
#include "app/ui/content_views.h"
#include "app/ui/line_field.h"
#include "app/ui/progress_ring.h"
#include "app/account/account_widgets.h"
#include "app/account/organization_dialogs.h"

namespace {

// The button's icon in the colour its look puts text in.
template <typename Button>
Button* withIcon(Button* button, AppIcon icon) {
  // The look is read from the "appButton" property, so a caller must set that property before it
  // calls this. A "tonal" button gets OnSecondaryContainer; a button without the property yields
  // an empty string and falls through to Primary.
  const QString look = button->property("appButton").toString();
  const ColorRole role = look == u"filled"  ? ColorRole::OnPrimary
                         : look == u"tonal" ? ColorRole::OnSecondaryContainer
                                            : ColorRole::Primary;
  button->setIcon(appIcon(icon, role));
  button->setIconSize(QSize(AppMetrics::kIconSize, AppMetrics::kIconSize));
  return button;
}

// The page's content is at most this wide, centred.
constexpr int kMaxContentWidth = 760;
// The ring turning while an organization's detail loads.
constexpr int kDetailRingSize = 32;

// Each pair holds the role value passed to changeMemberRole, then the label the menu shows for it.
// The values are plain ASCII and are read as Latin-1, the labels as UTF-8.
const std::array<std::pair<const char*, const char*>, 3> kRoles{{
    {"viewer", "읽기 전용"},
    {"editor", "편집 가능"},
    {"owner", "소유자"},
}};

}  // namespace

// The state is a child of this widget and goes with it, so the raw pointer needs no delete. The
// order of the body matters: rebuild at the end uses the three buttons, content_ and body_, so all
// of them must exist by then.
OrganizationScreen::OrganizationScreen(std::shared_ptr<RemoteLoginService> service, RemoteAccount account,
                                       OrganizationScreenState::Callbacks callbacks, QWidget* parent)
    : QWidget(parent),
      state_(new OrganizationScreenState(std::move(service), std::move(account), std::move(callbacks),
                                         organization_dialogs::over(this), this)) {
  setObjectName(QStringLiteral("organization-screen"));
  setAutoFillBackground(true);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  page_ = new QWidget();
  page_->setMaximumWidth(kMaxContentWidth);
  pageLayout_ = new QVBoxLayout(page_);
  auto* holder = new QWidget();
  auto* centre = new QHBoxLayout(holder);
  centre->setContentsMargins(0, 0, 0, 0);
  centre->addStretch();
  // The page alone has a stretch factor, so it takes the width first, up to its maximum, and the
  // two side stretches share the rest. In a viewport 1000 wide the page gets 760 and each side
  // about 120; in one 500 wide the page fills it all.
  centre->addWidget(page_, 1, Qt::AlignTop);
  centre->addStretch();
  // setWidget switches the widget's background filling on, so the calls that switch it off have to
  // come after this one.
  scroll->setWidget(holder);
  // The scroll area fills its viewport and content from the style's palette,
  // not the theme's: let the screen's own background show through.
  holder->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);

  pageLayout_->addWidget(styledLabel(QStringLiteral("조직"), AppDesign::current().text.headlineSmall, page_));
  auto* actions = new QHBoxLayout();
  back_ = withIcon(button(QStringLiteral("뒤로"), QStringLiteral("organization-back")), AppIcon::Back);
  refresh_ = withIcon(button(QStringLiteral("새로고침"), QStringLiteral("organization-refresh")), AppIcon::Refresh);
  create_ = withIcon(button(QStringLiteral("만들기"), QStringLiteral("organization-create"), QStringLiteral("filled")),
                     AppIcon::GroupAdd);
  // content_ is not made yet, so button() could not place these three; they get their parent here.
  // They belong to the page and not to content_, which is why rebuild leaves them standing and
  // only enables or disables them.
  back_->setParent(page_);
  refresh_->setParent(page_);
  create_->setParent(page_);
  actions->addWidget(back_);
  actions->addWidget(refresh_);
  actions->addWidget(create_);
  actions->addStretch();
  pageLayout_->addLayout(actions);
  connect(back_, &QPushButton::clicked, this, [this] {
    // The callback may be unset, and calling an empty std::function throws.
    if (state_->callbacks().onClose) {
      state_->callbacks().onClose();
    }
  });
  connect(refresh_, &QPushButton::clicked, this, [this] { state_->refresh(); });
  // createOrganization returns a task and a slot cannot await it, so it is handed to
  // detached::start, as the other task-returning actions on this page are. refresh is a plain call
  // and needs none of this.
  connect(create_, &QPushButton::clicked, this, [this] { detached::start(state_->createOrganization()); });

  // Everything that rebuild replaces lives in this widget, below the fixed title and buttons. The
  // stretch after it takes up spare height, so the content stays at the top.
  content_ = new QWidget(page_);
  body_ = new QVBoxLayout(content_);
  body_->setContentsMargins(0, 0, 0, 0);
  pageLayout_->addWidget(content_);
  pageLayout_->addStretch();
  connect(state_, &OrganizationScreenState::changed, this, &OrganizationScreen::rebuild);
  // No signal has arrived yet, so the page is filled for the first time by hand.
  rebuild();
}

void OrganizationScreen::resizeEvent(QResizeEvent* event) {
  // The screen's own width decides, not the page's: at 600 the margin is 24, at 599 it is 16.
  // width() already gives the new size inside a resize event.
  const int margin = width() >= 600 ? 24 : 16;
  pageLayout_->setContentsMargins(margin, margin, margin, margin);
  QWidget::resizeEvent(event);
}

// Makes a button under content_ and leaves it to the caller to put it in a layout. The look is set
// here, before the button is returned, so that the result can go straight into withIcon; an empty
// look leaves the property unset.
QPushButton* OrganizationScreen::button(const QString& label, const QString& key, const QString& look) {
  auto* pressed = new QPushButton(exact_text::buttonText(label), content_);
  pressed->setObjectName(key);
  if (!look.isEmpty()) {
    pressed->setProperty("appButton", look);
  }
  return pressed;
}

// Tells whether nothing the page shows is still loading. A failure counts as settled, since its
// message is the final view, and so does a catalogue without organizations. Asking is not free of
// effects: detailFor requests a detail on first sight. When a catalogue has just arrived, this
// call can therefore start the detail's request and answer false, which keeps the page's height
// held until the detail is in too.
bool OrganizationScreen::settled() {
  const Loading<OrganizationCatalog>& catalog = state_->catalog();
  if (catalog.pending()) {
    return false;
  }
  if (catalog.failure) {
    return true;
  }
  const std::optional<OrganizationSummary> selected = state_->selectedOrganization();
  return !selected || !state_->detailFor(*selected).pending();
}

// Replaces the whole body in a fixed order: note the focus, park it, empty the layout, build,
// show, then give the focus back. The focus has to be noted first, because parking it on content_
// changes which widget holds it.
void OrganizationScreen::rebuild() {
  focus_.remember();
  // window()->focusWidget() also answers while another window is active. Focus outside the
  // content, for example on the refresh button, is not touched here, since those controls survive
  // the rebuild.
  if (QWidget* focused = window()->focusWidget(); focused != nullptr && content_->isAncestorOf(focused)) {
    // Hidden, the old control would hand the focus on to whatever follows it
    // and scroll there: it waits on the content until the new controls are in.
    content_->setFocus(Qt::OtherFocusReason);
  }
  const bool busy = state_->busy();
  back_->setEnabled(!busy);
  refresh_->setEnabled(!busy);
  create_->setEnabled(!busy);
  // A reload shows the loading view, shorter than the page it replaces: the
  // page keeps its height until all of it is back, so that the place the user
  // scrolled to is still there when it is.
  const bool complete = settled();
  // Only the first unsettled rebuild records the height; a later one would measure the short
  // loading view instead. With a page 900 high, a refresh stores 900. The rebuild that brings the
  // catalogue but still waits for the detail keeps 900, and the one that brings the detail drops
  // it. Selecting an organization whose detail is not loaded goes the same way.
  if (!complete && !heldHeight_) {
    heldHeight_ = content_->height();
  }
  // A rebuild can start inside the clicked signal of a button in this layout, when the click makes
  // the state emit changed. Deleting that button at once would destroy it while its own signal is
  // still running, hence the later removal.
  content_views::emptyLayout(body_, content_views::Removal::later);
  buildBanner();
  buildCatalogue();
  // What the page holds for the reload stands below the rows, which keep
  // their own height.
  body_->addStretch(1);
  if (complete) {
    heldHeight_.reset();
  }
  // Without a held height the minimum goes back to 0 and the content is again as tall as its rows
  // need.
  content_->setMinimumHeight(heldHeight_.value_or(0));
  // During the constructor's rebuild the content is not visible yet; its children then appear
  // together with it and need no call here.
  if (content_->isVisible()) {
    // Shown now, not from the event loop: laid out without them for a
    // moment, the page would shrink and lose the place it is scrolled to.
    for (int i = 0; i < body_->count(); ++i) {
      // The stretch added above is an item without a widget, so the pointer can be null.
      if (QWidget* widget = body_->itemAt(i)->widget()) {
        widget->show();
      }
    }
  }
  // This comes after the showing because a hidden widget cannot take the focus.
  focus_.restore();
  // Every step has ended and the page is whole: a pressed button that is
  // gone now went with what its action changed (an invitation cancelled, a
  // member removed), and will not return.
  if (complete && !busy) {
    focus_.moveOn();
  }
}

// Adds the failure of the last action, if there is one, as the first row of the body. The dismiss
// button does not depend on busy, so the message can be closed while another action runs.
void OrganizationScreen::buildBanner() {
  if (!state_->actionError()) {
    return;
  }
  auto* banner = new QWidget(content_);
  auto* row = new QHBoxLayout(banner);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(
      account_widgets::errorText(*state_->actionError(), banner, QStringLiteral("organization-action-error")), 1);
  auto* dismiss = new QPushButton(QStringLiteral("닫기"), banner);
  connect(dismiss, &QPushButton::clicked, this, [this] { state_->dismissError(); });
  row->addWidget(dismiss);
  body_->addWidget(banner);
}

// Shows one of three views: loading, failed or complete. pending() means neither value nor
// failure, so once both early returns are passed the value is there and can be read without a
// further check.
void OrganizationScreen::buildCatalogue() {
  const Loading<OrganizationCatalog>& catalog = state_->catalog();
  const bool busy = state_->busy();
  if (catalog.pending()) {
    body_->addWidget(busyBar(content_));
    // The invitations have their own loading state and can arrive before the rest of the
    // catalogue. They are shown as soon as they are in, so one can be accepted while the
    // organizations still load, and their failure gets a message of its own under the bar.
    const Loading<QList<OrganizationInvitation>>& invitations = state_->invitations();
    if (invitations.failure) {
      body_->addWidget(account_widgets::errorText(QStringLiteral("받은 초대 조회 실패\n") + *invitations.failure,
                                                  content_, QStringLiteral("organization-invitations-error")));
      QPushButton* retry = withIcon(button(QStringLiteral("재시도"), QStringLiteral("organization-invitations-retry")),
                                    AppIcon::Refresh);
      retry->setEnabled(!busy);
      connect(retry, &QPushButton::clicked, this, [this] { state_->refresh(); });
      body_->addWidget(retry, 0, Qt::AlignLeft);
    } else if (invitations.value) {
      // Here an empty list is reported in words, because it is the only result on the page so far.
      // The finished catalogue leaves the section out instead.
      buildInvitations(*invitations.value, true);
    }
    return;
  }
  if (catalog.failure) {
    body_->addWidget(account_widgets::errorText(QStringLiteral("조직·작업공간 조회 실패\n") + *catalog.failure,
                                                content_, QStringLiteral("organization-catalog-error")));
    QPushButton* retry = withIcon(
        button(QStringLiteral("재시도"), QStringLiteral("organization-catalog-retry"), QStringLiteral("tonal")),
        AppIcon::Refresh);
    retry->setEnabled(!busy);
    connect(retry, &QPushButton::clicked, this, [this] { state_->refresh(); });
    body_->addWidget(retry, 0, Qt::AlignLeft);
    return;
  }
  const TextTheme& text = AppDesign::current().text;
  // This falls back to the first organization when none was chosen, so the first row then carries
  // the check mark and its detail shows below.
  const std::optional<OrganizationSummary> selected = state_->selectedOrganization();
  auto* list = new QWidget();
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  if (catalog.value->organizations.isEmpty()) {
    rows->addWidget(styledLabel(QStringLiteral("가입한 조직 없음"), text.bodyMedium, list));
  }
  for (const OrganizationSummary& organization : catalog.value->organizations) {
    const bool isSelected = selected && selected->id == organization.id;
    AppPanelListTile::Options options;
    options.subtitle = styledLabel(
        QStringLiteral("%1명 · ").arg(organization.memberCount) + organization_detail::roleLabel(organization.role),
        text.bodySmall, nullptr);
    options.trailing = new AppIconBox(isSelected ? AppIcon::Check : AppIcon::ChevronRight, AppMetrics::kIconSize,
                                      isSelected ? ColorRole::OnPrimaryContainer : ColorRole::OnSurfaceVariant);
    options.key = QStringLiteral("organization-select-") + organization.id;
    // While an action runs the row gets no tap handler at all, besides being passed as disabled.
    // The id is copied into the handler because the loop variable refers to the state's list,
    // which a reload replaces.
    if (!state_->busy()) {
      options.onTap = [this, id = organization.id] { state_->select(id); };
    }
    rows->addWidget(new AppPanelListTile(styledLabel(organization.name, text.titleMedium, nullptr), false, isSelected,
                                         !busy, options, list));
  }
  body_->addWidget(
      new AppSection(QStringLiteral("가입한 조직"), list, true, AppSection::Options{.icon = AppIcon::Group}, content_));
  if (!catalog.value->invitations.isEmpty()) {
    buildInvitations(catalog.value->invitations, false);
  }
  if (selected) {
    buildDetail(*selected);
  }
}

// Adds the received invitations as a section of rows, each with its accept button. It serves both
// the loading view and the finished catalogue; showWhenEmpty decides whether an empty list leaves
// a line or nothing.
void OrganizationScreen::buildInvitations(const QList<OrganizationInvitation>& invitations, bool showWhenEmpty) {
  const TextTheme& text = AppDesign::current().text;
  if (invitations.isEmpty()) {
    if (showWhenEmpty) {
      body_->addWidget(styledLabel(QStringLiteral("받은 초대 없음"), text.bodyMedium, content_));
    }
    return;
  }
  auto* list = new QWidget();
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  for (const OrganizationInvitation& invitation : invitations) {
    auto* accept = new QPushButton(QStringLiteral("수락"));
    accept->setObjectName(QStringLiteral("organization-accept-invitation-") + invitation.id);
    accept->setProperty("appButton", QStringLiteral("tonal"));
    accept->setEnabled(!state_->busy());
    // The handler keeps its own copy of the invitation, since the list it came from may be
    // replaced before the click.
    connect(accept, &QPushButton::clicked, this,
            [this, invitation] { detached::start(state_->acceptInvitation(invitation)); });
    AppPanelListTile::Options options;
    options.subtitle = styledLabel(invitation.email, text.bodySmall, nullptr);
    options.trailing = accept;
    options.key = QStringLiteral("organization-invitation-") + invitation.id;
    // The title is the organization's name, else its id, else the invitation's own id, which is
    // always there. Only a missing value moves on to the next: a name that is present but empty is
    // shown as it is.
    const QString title = invitation.organizationName.value_or(invitation.organizationId.value_or(invitation.id));
    rows->addWidget(
        new AppPanelListTile(styledLabel(title, text.titleMedium, nullptr), true, false, true, options, list));
  }
  body_->addWidget(
      new AppSection(QStringLiteral("받은 초대"), list, true, AppSection::Options{.icon = AppIcon::Mail}, content_));
}

// Adds the selected organization's heading and counts, then its ring, failure or full detail.
// Name, role and member count come from the catalogue's summary until the detail arrives, and from
// the detail after that. The vault counts come from the catalogue, so they stand there even while
// the detail loads or after it failed.
void OrganizationScreen::buildDetail(const OrganizationSummary& summary) {
  const TextTheme& text = AppDesign::current().text;
  const QList<SyncWorkspace> vaults = state_->organizationWorkspaces(summary.id);
  // The documents of all the organization's vaults are added up: two vaults with 12 and 30
  // documents give 2 vaults and 42 documents in the line below.
  qint64 documents = 0;
  for (const SyncWorkspace& vault : vaults) {
    documents += vault.documentCount;
  }
  // The reference is used until buildMembers returns. Nothing called in between may add to or
  // replace the state's details, as a QHash can move its entries when it grows.
  const Loading<OrganizationDetail>& detail = state_->detailFor(summary);
  const OrganizationSummary& shown = detail.value ? detail.value->organization : summary;
  body_->addWidget(styledLabel(shown.name, text.titleLarge, content_));
  body_->addWidget(
      styledLabel(organization_detail::roleLabel(shown.role) + QStringLiteral(" · 구성원 %1명").arg(shown.memberCount),
                  text.bodyMedium, content_));
  body_->addWidget(plainLabel(
      QStringLiteral("조직 작업공간 %1개 · 문서 %2개").arg(QString::number(vaults.size()), QString::number(documents)),
      content_, LabelLook().withStyle(text.bodySmall).withKey(QStringLiteral("organization-counts-") + summary.id)));
  if (detail.pending()) {
    body_->addWidget(new ProgressRing(kDetailRingSize, content_), 0, Qt::AlignHCenter);
    // The vault list waits for the detail too, although its data is already here, so the sections
    // below the heading appear together.
    return;
  }
  if (detail.failure) {
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->addWidget(account_widgets::errorText(QStringLiteral("조직 정보 조회 실패\n") + *detail.failure, box,
                                                 QStringLiteral("organization-detail-error-") + summary.id));
    auto* retry = withIcon(new QPushButton(QStringLiteral("재시도"), box), AppIcon::Refresh);
    retry->setObjectName(QStringLiteral("organization-detail-retry-") + summary.id);
    retry->setEnabled(!state_->busy());
    connect(retry, &QPushButton::clicked, this, [this, summary] { state_->retryDetail(summary); });
    column->addWidget(retry, 0, Qt::AlignLeft);
    body_->addWidget(new AppPanel(box, QMargins(16, 16, 16, 16), QMargins(), content_));
    return;
  }
  buildWorkspaces(summary);
  buildMembers(*detail.value);
}

// Adds two sections: the organization's vaults, each with a button that opens it, and a row that
// counts the account's personal vaults and offers to move one in.
void OrganizationScreen::buildWorkspaces(const OrganizationSummary& summary) {
  const TextTheme& text = AppDesign::current().text;
  const bool busy = state_->busy();
  auto* vaults = new QWidget();
  auto* column = new QVBoxLayout(vaults);
  column->setContentsMargins(0, 0, 0, 0);
  const QList<SyncWorkspace> shared = state_->organizationWorkspaces(summary.id);
  if (shared.isEmpty()) {
    column->addWidget(styledLabel(QStringLiteral("작업공간 없음"), text.bodyMedium, vaults));
  }
  for (const SyncWorkspace& vault : shared) {
    auto* panelBody = new QWidget();
    auto* lines = new QVBoxLayout(panelBody);
    lines->addWidget(styledLabel(vault.name, text.titleMedium, panelBody));
    lines->addWidget(styledLabel(organization_detail::workspaceCounts(vault), text.bodySmall, panelBody));
    auto* open = new QPushButton(QStringLiteral("열기"), panelBody);
    open->setProperty("appButton", QStringLiteral("tonal"));
    withIcon(open, AppIcon::CloudDownload);
    open->setObjectName(QStringLiteral("organization-open-") + vault.id);
    open->setEnabled(!busy);
    connect(open, &QPushButton::clicked, this,
            [this, summary, vault] { detached::start(state_->openWorkspace(summary, vault)); });
    lines->addWidget(open, 0, Qt::AlignLeft);
    column->addWidget(new AppPanel(panelBody, QMargins(16, 16, 16, 16), QMargins(), vaults));
  }
  body_->addWidget(new AppSection(QStringLiteral("조직 작업공간"), vaults, false, content_));

  auto* personal = new QWidget();
  auto* row = new QHBoxLayout(personal);
  row->setContentsMargins(0, 0, 0, 0);
  const int count = static_cast<int>(state_->personalWorkspaces().size());
  row->addWidget(styledLabel(QStringLiteral("개인 작업공간 %1개").arg(count), text.bodyMedium, personal), 1);
  auto* move = new QPushButton(QStringLiteral("가져오기"), personal);
  move->setProperty("appButton", QStringLiteral("tonal"));
  withIcon(move, AppIcon::DriveFileMove);
  move->setObjectName(QStringLiteral("organization-move-personal-") + summary.id);
  // With no personal vault there is nothing to move, so the button stays visible but disabled. The
  // click passes on only the organization; which vault moves is not chosen in this row.
  move->setEnabled(!busy && count > 0);
  connect(move, &QPushButton::clicked, this,
          [this, summary] { detached::start(state_->movePersonalWorkspace(summary)); });
  row->addWidget(move);
  body_->addWidget(new AppSection(QStringLiteral("내 자료"), personal, false, content_));
}

// Adds one section with the invite field, the members, the pending invitations and the leave
// button, in that order. The rights come from the role in the detail, not from the list's summary,
// and the field, the pending invitations and the leave button each depend on their own right.
void OrganizationScreen::buildMembers(const OrganizationDetail& detail) {
  const TextTheme& text = AppDesign::current().text;
  const OrganizationSummary& organization = detail.organization;
  const organization_detail::Rights rights = organization_detail::rightsOf(organization.role);
  const bool busy = state_->busy();
  auto* members = new QWidget();
  auto* column = new QVBoxLayout(members);
  column->setContentsMargins(0, 0, 0, 0);
  if (rights.invite) {
    auto* email = new LineField(members);
    email->setObjectName(QStringLiteral("organization-invite-email"));
    email->setPlaceholderText(QStringLiteral("초대할 이메일"));
    email->setAccessibleName(QStringLiteral("초대할 이메일"));
    email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    // The field is new after every rebuild, so the typed text is kept in the state and put back
    // here. textEdited fires for the user's edits only, not for setText, so filling the field does
    // not write the draft back.
    email->setText(state_->inviteDraft());
    email->setEnabled(!busy);
    connect(email, &QLineEdit::textEdited, this, [this](const QString& draft) { state_->setInviteDraft(draft); });
    // The field itself is the receiver, so the connection ends when a rebuild deletes it; with the
    // screen as receiver, the handler would later use a dead pointer. end(false) puts the cursor
    // after the text without selecting it.
    connect(state_, &OrganizationScreenState::inviteDraftReplaced, email, [this, email] {
      email->setText(state_->inviteDraft());
      email->end(false);
    });
    column->addWidget(email);
    auto* send = new QPushButton(QStringLiteral("초대"), members);
    send->setObjectName(QStringLiteral("organization-invite-submit-") + organization.id);
    send->setProperty("appButton", QStringLiteral("filled"));
    send->setEnabled(!busy);
    // The address is read when the invitation is sent, not when the field is built, and only the
    // sent text is trimmed: the draft keeps what was typed. The field and the button share one
    // parent and go together, so the captured pointer holds for both connections below.
    const auto invite = [this, organization, email] {
      detached::start(state_->invite(organization, unicode_text::trimmed(email->text())));
    };
    connect(send, &QPushButton::clicked, this, invite);
    // Enter in the field invites, as "초대" does.
    connect(email, &QLineEdit::returnPressed, this, invite);
    column->addWidget(send, 0, Qt::AlignLeft);
  }
  for (const OrganizationMember& member : detail.members) {
    // The e-mail line comes first when there is one, then the role. Joining a list puts the
    // separator only between two parts, so a member without an e-mail line shows the role alone.
    QStringList subtitle;
    if (const std::optional<QString> line = organization_detail::memberEmailLine(member)) {
      subtitle << *line;
    }
    subtitle << organization_detail::roleLabel(member.role);
    AppPanelListTile::Options options;
    options.subtitle = styledLabel(subtitle.join(QStringLiteral(" · ")), text.bodySmall, nullptr);
    // This is null for the account's own row and for an account that may not change roles; those
    // rows end without controls.
    options.trailing = memberControls(detail, member);
    column->addWidget(
        new AppPanelListTile(styledLabel(organization_detail::memberTitle(member), text.titleMedium, nullptr), true,
                             false, true, options, members));
  }
  if (rights.seeInvitations) {
    // One label serves as heading and as empty notice: with no invitations it says so in body
    // text, and the loop below adds nothing.
    column->addWidget(styledLabel(
        detail.invitations.isEmpty() ? QStringLiteral("대기 중인 초대 없음") : QStringLiteral("대기 중인 초대"),
        detail.invitations.isEmpty() ? text.bodyMedium : text.titleSmall, members));
    for (const OrganizationInvitation& invitation : detail.invitations) {
      auto* cancel = new QPushButton(QStringLiteral("취소"));
      cancel->setObjectName(QStringLiteral("organization-cancel-") + organization.id + QStringLiteral("-") +
                            invitation.id);
      cancel->setEnabled(!busy);
      connect(cancel, &QPushButton::clicked, this, [this, organization, invitation] {
        detached::start(state_->cancelInvitation(organization, invitation));
      });
      AppPanelListTile::Options options;
      options.subtitle = styledLabel(invitation.createdAt, text.bodySmall, nullptr);
      options.trailing = cancel;
      column->addWidget(new AppPanelListTile(styledLabel(invitation.email, text.titleMedium, nullptr), true, false,
                                             true, options, members));
    }
  }
  // The account is looked up among the members by its id. If it is not in the list there is no
  // leave button even when the role allows leaving, because the action needs the membership. The
  // handler copies it, as this local is gone by the time of the click.
  const std::optional<OrganizationMember> self =
      organization_detail::currentMember(detail.members, state_->account().id);
  if (rights.leave && self) {
    auto* leave = withIcon(new QPushButton(QStringLiteral("나가기"), members), AppIcon::Logout);
    leave->setObjectName(QStringLiteral("organization-leave-") + organization.id);
    leave->setEnabled(!busy);
    connect(leave, &QPushButton::clicked, this,
            [this, organization, member = *self] { detached::start(state_->leaveOrganization(organization, member)); });
    column->addWidget(leave, 0, Qt::AlignLeft);
  }
  body_->addWidget(new AppSection(rights.invite ? QStringLiteral("구성원 및 초대") : QStringLiteral("구성원"), members,
                                  false, AppSection::Options{.icon = AppIcon::Group}, content_));
}

// Builds the role menu and the remove button at the end of a member's row, or returns null when
// the row gets none. The account never gets them on its own row, so it cannot change its own role
// from here.
QWidget* OrganizationScreen::memberControls(const OrganizationDetail& detail, const OrganizationMember& member) {
  const OrganizationSummary& organization = detail.organization;
  if (!organization_detail::rightsOf(organization.role).changeRoles || member.userId == state_->account().id) {
    return nullptr;
  }
  // Organization and user id together keep the object names apart from row to row: "o1" and "u7"
  // give "organization-role-o1-u7".
  const QString suffix = organization.id + QStringLiteral("-") + member.userId;
  auto* controls = new QWidget();
  auto* row = new QHBoxLayout(controls);
  row->setContentsMargins(0, 0, 0, 0);
  auto* role = new QToolButton(controls);
  role->setObjectName(QStringLiteral("organization-role-") + suffix);
  role->setText(QStringLiteral("권한"));
  role->setIcon(appIcon(AppIcon::ManageAccounts, ColorRole::OnSurfaceVariant));
  role->setIconSize(QSize(AppMetrics::kIconSize, AppMetrics::kIconSize));
  role->setToolButtonStyle(Qt::ToolButtonIconOnly);
  role->setToolTip(QStringLiteral("권한 변경"));
  role->setAccessibleName(QStringLiteral("권한 변경"));
  // A press opens the menu at once. The button has no click handler of its own, so the menu's
  // entries are its only effect.
  role->setPopupMode(QToolButton::InstantPopup);
  role->setEnabled(!state_->busy());
  // setMenu does not take ownership, so the menu is made a child of the button and is deleted with
  // it at the next rebuild.
  auto* menu = new QMenu(role);
  for (const auto& [value, label] : kRoles) {
    QAction* choice = menu->addAction(exact_text::buttonText(QString::fromUtf8(label)));
    // Organization, member and role value are copied into the handler, because the detail they
    // come from can be replaced while the menu is open.
    connect(choice, &QAction::triggered, this, [this, organization, member, value = QString::fromLatin1(value)] {
      detached::start(state_->changeMemberRole(organization, member, value));
    });
  }
  role->setMenu(menu);
  row->addWidget(role);
  auto* remove = new QPushButton(QStringLiteral("제거"), controls);
  remove->setObjectName(QStringLiteral("organization-remove-") + suffix);
  remove->setEnabled(!state_->busy());
  // The view asks no question here; the dialogs were handed to the state in the constructor.
  connect(remove, &QPushButton::clicked, this,
          [this, organization, member] { detached::start(state_->removeMember(organization, member)); });
  row->addWidget(remove);
  return controls;
}
