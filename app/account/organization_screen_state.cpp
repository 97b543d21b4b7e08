/*
 * Keeps the state behind the organizations page: the catalogue of organizations, invitations and
 * workspaces, details per organization, the selection, and the one action that may run at a time.
 * A catalogue load sends three requests side by side and publishes the catalogue when all three
 * are back. User actions go through run(), some after a dialog, and on success reload what they
 * changed. Since coroutines can resume after a newer load has begun or the object has been
 * destroyed, they recheck a weak pointer, and loads also a number, before touching members. Views
 * redraw on changed().
 */
#include "app/account/organization_screen_state.h"

#include <QPointer>

#include "app/common/detached.h"
#include "app/common/errors.h"
#include "app/common/unicode_text.h"
#include "app/access/service/remote_login_service.h"

namespace organization_detail {

// The three known roles get a Korean label; a role the app doesn't know is shown as the service
// sent it rather than hidden.
QString roleLabel(const QString& role) {
  if (role == QStringLiteral("owner")) {
    return QStringLiteral("소유자");
  }
  if (role == QStringLiteral("editor")) {
    return QStringLiteral("편집 가능");
  }
  if (role == QStringLiteral("viewer")) {
    return QStringLiteral("읽기 전용");
  }
  return role;
}

// The first four rights belong to owners, the last to other known members: "owner" gives true four
// times and then false, "editor" only the last one true, and an unknown role none. An owner is
// thus not offered to leave.
Rights rightsOf(const QString& role) {
  const bool owner = role == QStringLiteral("owner");
  // Only a member of a role the app knows may leave: any other role is
  // offered nothing.
  const bool member = role == QStringLiteral("editor") || role == QStringLiteral("viewer");
  return {owner, owner, owner, owner, member};
}

// Finds the signed-in account's own entry; none when the account is not among the members.
std::optional<OrganizationMember> currentMember(const QList<OrganizationMember>& members, const QString& accountId) {
  for (const OrganizationMember& member : members) {
    if (member.userId == accountId) {
      return member;
    }
  }
  return std::nullopt;
}

// Falls back from display name to e-mail to user id, so a row has a title even when the name is
// missing or blank.
QString memberTitle(const OrganizationMember& member) {
  if (member.displayName && !unicode_text::isBlank(*member.displayName)) {
    return *member.displayName;
  }
  return member.email.isEmpty() ? member.userId : member.email;
}

// The second line under memberTitle(). It is left out when the title already is the address,
// either because there is no usable name or because the name equals it.
std::optional<QString> memberEmailLine(const OrganizationMember& member) {
  if (member.displayName && !unicode_text::isBlank(*member.displayName) && !member.email.isEmpty() &&
      member.email != *member.displayName) {
    return member.email;
  }
  return std::nullopt;
}

// The multi-argument arg() fills the four places in one pass, and the numbers are plain digits
// without grouping.
QString workspaceCounts(const SyncWorkspace& workspace) {
  return QStringLiteral("문서 %1개 · 원본 파일 %2개 · 첨부 %3개 · 날짜 기록 %4개")
      .arg(QString::number(workspace.documentCount), QString::number(workspace.fileCount),
           QString::number(workspace.attachmentCount), QString::number(workspace.eventCount));
}

}  // namespace organization_detail

// The three requests of one catalogue load and what has come back.
struct OrganizationScreenState::CatalogLoad {
  // Compared with sequence_ after each wait; a difference means a newer load has replaced this one
  // and its reply is dropped.
  int sequence = 0;
  std::optional<QList<OrganizationSummary>> organizations;
  std::optional<QList<OrganizationInvitation>> invitations;
  std::optional<QList<SyncWorkspace>> workspaces;
  // Set by the first request that fails. It stops the catalogue from being published and keeps a
  // later failure from replacing the first message.
  bool failed = false;
};

// Loading begins at once, before anyone can have connected to changed(), so a view should read the
// current state after connecting instead of waiting for a signal.
OrganizationScreenState::OrganizationScreenState(std::shared_ptr<RemoteLoginService> service, RemoteAccount account,
                                                 Callbacks callbacks, OrganizationDialogs dialogs, QObject* parent)
    : QObject(parent),
      service_(std::move(service)),
      account_(std::move(account)),
      callbacks_(std::move(callbacks)),
      dialogs_(std::move(dialogs)) {
  reloadCatalog();
}

// QPointers to this object turn null only in QObject's destructor, which runs after this one.
// Until then the raised sequence marks pending loads as outdated, and alive_ makes refresh() do
// nothing.
OrganizationScreenState::~OrganizationScreenState() {
  alive_ = false;
  ++sequence_;
}

// The chosen organization, or the first one when nothing is chosen or the chosen id is no longer
// in the list, as after leaving it. None while the catalogue is missing or empty.
std::optional<OrganizationSummary> OrganizationScreenState::selectedOrganization() const {
  if (!catalog_.value || catalog_.value->organizations.isEmpty()) {
    return std::nullopt;
  }
  for (const OrganizationSummary& organization : catalog_.value->organizations) {
    if (selectedId_ == organization.id) {
      return organization;
    }
  }
  return catalog_.value->organizations.first();
}

// Loads on demand: the first call for an organization starts the request and returns an entry with
// neither value nor failure; changed() follows when the reply is in. A failed entry stays until
// retryDetail() or refresh(), so redrawing doesn't repeat the request. The reference points into
// details_ and must not be kept across a refresh.
const Loading<OrganizationDetail>& OrganizationScreenState::detailFor(const OrganizationSummary& summary) {
  if (!details_.contains(summary.id)) {
    requestDetail(summary.id);
  }
  return details_[summary.id];
}

QList<SyncWorkspace> OrganizationScreenState::organizationWorkspaces(const QString& organizationId) const {
  QList<SyncWorkspace> result;
  if (catalog_.value) {
    for (const SyncWorkspace& workspace : catalog_.value->workspaces) {
      if (workspace.organizationId == organizationId) {
        result.append(workspace);
      }
    }
  }
  return result;
}

// Vaults that belong to no organization; these are the ones that can be moved into one.
QList<SyncWorkspace> OrganizationScreenState::personalWorkspaces() const {
  QList<SyncWorkspace> result;
  if (catalog_.value) {
    for (const SyncWorkspace& workspace : catalog_.value->workspaces) {
      if (!workspace.organizationId) {
        result.append(workspace);
      }
    }
  }
  return result;
}

void OrganizationScreenState::select(const QString& organizationId) {
  selectedId_ = organizationId;
  emit changed();
}

void OrganizationScreenState::dismissError() {
  actionError_.reset();
  emit changed();
}

// Reloads everything. A given id becomes the selection, even if it is only about to appear in the
// new catalogue; without one the selection stays as it is.
void OrganizationScreenState::refresh(std::optional<QString> selectedOrganizationId) {
  if (!alive_) {
    return;
  }
  if (selectedOrganizationId) {
    selectedId_ = std::move(selectedOrganizationId);
  }
  details_.clear();
  // Without their numbers, detail replies still under way no longer match and are dropped, so old
  // details cannot reappear. detailGeneration_ itself is not reset, so new requests don't reuse a
  // number.
  detailGenerations_.clear();
  reloadCatalog();
}

// The number goes up first, which outdates the load before, and the old values are dropped so that
// views show loading. That happens before the requests start, because a QCoro task runs at once up
// to its first wait and could already write a result.
void OrganizationScreenState::reloadCatalog() {
  auto load = std::make_shared<CatalogLoad>();
  load->sequence = ++sequence_;
  catalog_ = {};
  invitations_ = {};
  emit changed();
  detached::start(loadOrganizations(load));
  detached::start(loadInvitations(load));
  detached::start(loadWorkspaces(load));
}

// Called after each part arrives; only the call that finds all three present publishes. With
// organizations and workspaces in but invitations pending it returns without doing anything. After
// a failure the catalogue stays without a value, even if the other parts arrive.
void OrganizationScreenState::settleCatalog(const std::shared_ptr<CatalogLoad>& load) {
  if (load->failed || !load->organizations || !load->invitations || !load->workspaces) {
    return;
  }
  catalog_.value = OrganizationCatalog{*load->organizations, *load->invitations, *load->workspaces};
  emit changed();
}

QCoro::Task<void> OrganizationScreenState::loadOrganizations(std::shared_ptr<CatalogLoad> load) {
  const QPointer<OrganizationScreenState> self(this);
  // An own reference keeps the service alive through the wait even if this object goes away
  // meanwhile.
  const std::shared_ptr<RemoteLoginService> service = service_;
  try {
    QList<OrganizationSummary> organizations = co_await service->listOrganizations();
    if (!self || load->sequence != sequence_) {
      co_return;
    }
    load->organizations = organizations;
    if (callbacks_.onOrganizationsChanged) {
      callbacks_.onOrganizationsChanged(organizations);
    }
    // Checked again because the callback runs outside code, which may destroy this object or start
    // a new load.
    if (self && load->sequence == sequence_) {
      settleCatalog(load);
    }
  } catch (...) {
    // An error counts only for the current load, and only the first one is reported. Errors thrown
    // by the callback above end up here too.
    if (!self || load->sequence != sequence_ || load->failed) {
      co_return;
    }
    load->failed = true;
    catalog_.failure = detached::textOf(std::current_exception());
    emit changed();
  }
}

// Invitations are also published on their own, ahead of the catalogue, so they can be shown while
// the other requests are pending or have failed.
QCoro::Task<void> OrganizationScreenState::loadInvitations(std::shared_ptr<CatalogLoad> load) {
  const QPointer<OrganizationScreenState> self(this);
  const std::shared_ptr<RemoteLoginService> service = service_;
  try {
    QList<OrganizationInvitation> invitations = co_await service->listOrganizationInvitations();
    if (!self || load->sequence != sequence_) {
      co_return;
    }
    load->invitations = invitations;
    invitations_.value = invitations;
    emit changed();
    settleCatalog(load);
  } catch (...) {
    if (!self || load->sequence != sequence_) {
      co_return;
    }
    // The invitations' own failure is recorded even when another request has already failed the
    // catalogue; the catalogue's message is set only if this is the first failure.
    invitations_.failure = detached::textOf(std::current_exception());
    if (!load->failed) {
      load->failed = true;
      catalog_.failure = invitations_.failure;
    }
    emit changed();
  }
}

QCoro::Task<void> OrganizationScreenState::loadWorkspaces(std::shared_ptr<CatalogLoad> load) {
  const QPointer<OrganizationScreenState> self(this);
  const std::shared_ptr<RemoteLoginService> service = service_;
  try {
    QList<SyncWorkspace> workspaces = co_await service->listWorkspaces();
    if (!self || load->sequence != sequence_) {
      co_return;
    }
    load->workspaces = workspaces;
    settleCatalog(load);
  } catch (...) {
    if (!self || load->sequence != sequence_ || load->failed) {
      co_return;
    }
    load->failed = true;
    catalog_.failure = detached::textOf(std::current_exception());
    emit changed();
  }
}

// The empty entry and its number are stored before the request starts, so a quick reply finds its
// number and isn't overwritten. A second request for the same organization outdates the first.
void OrganizationScreenState::requestDetail(const QString& organizationId) {
  const int generation = ++detailGeneration_;
  details_[organizationId] = {};
  detailGenerations_[organizationId] = generation;
  detached::start(loadDetail(organizationId, generation));
}

// Replaces this one organization's details and leaves the others and the catalogue alone.
// requestDetail() emits nothing itself, so the signal that shows the loading state comes from
// here.
void OrganizationScreenState::retryDetail(const OrganizationSummary& summary) {
  requestDetail(summary.id);
  emit changed();
}

QCoro::Task<void> OrganizationScreenState::loadDetail(QString organizationId, int generation) {
  const QPointer<OrganizationScreenState> self(this);
  const std::shared_ptr<RemoteLoginService> service = service_;
  Loading<OrganizationDetail> result;
  try {
    result.value = co_await service->getOrganization(organizationId);
  } catch (...) {
    result.failure = detached::textOf(std::current_exception());
  }
  // With two requests for one organization numbered 4 and 5, the map holds 5, so the reply to 4 is
  // dropped whichever comes first. After refresh() the id is absent until asked for again.
  if (!self || detailGenerations_.value(organizationId) != generation) {
    co_return;
  }
  details_[organizationId] = std::move(result);
  emit changed();
}

// Runs one action at a time: a call while another is running ends quietly without starting its
// action. The last error is cleared at the start, and whatever the action throws becomes the new
// actionError_ instead of reaching the caller. busy_ is released on success and failure alike.
QCoro::Task<void> OrganizationScreenState::run(std::function<QCoro::Task<void>()> action) {
  if (busy_) {
    co_return;
  }
  const QPointer<OrganizationScreenState> self(this);
  busy_ = true;
  actionError_.reset();
  emit changed();
  try {
    QCoro::Task<void> running = action();
    co_await std::move(running);
  } catch (...) {
    if (self) {
      actionError_ = detached::textOf(std::current_exception());
    }
  }
  // The action may have outlived this object, for instance when opening a workspace closes the
  // page; members are touched only if it is still there.
  if (self) {
    busy_ = false;
    emit changed();
  }
}

// The question is already on screen when it is passed in, because QCoro tasks start when called.
// busy_ is not held while the user decides; run() checks it after the yes, so a confirmed action
// is dropped if another has started by then.
QCoro::Task<void> OrganizationScreenState::confirmThenRun(QCoro::Task<bool> confirming,
                                                          std::function<QCoro::Task<void>()> action) {
  const QPointer<OrganizationScreenState> self(this);
  const bool confirmed = co_await std::move(confirming);
  if (!confirmed || !self) {
    co_return;
  }
  co_await run(std::move(action));
}

QCoro::Task<void> OrganizationScreenState::createOrganization() {
  const QPointer<OrganizationScreenState> self(this);
  QCoro::Task<std::optional<QString>> asking = dialogs_.createName();
  const std::optional<QString> name = co_await std::move(asking);
  if (!name || !self) {
    co_return;
  }
  std::function<QCoro::Task<void>()> action = [this, name = *name] { return doCreate(name); };
  co_await run(std::move(action));
}

// The check throws inside run(), so a blank name shows up as the page's error. The new
// organization becomes the selection, and the reload brings it into the list.
QCoro::Task<void> OrganizationScreenState::doCreate(QString name) {
  if (name.isEmpty()) {
    throw FormatError(QStringLiteral("조직 이름 필요"));
  }
  const QPointer<OrganizationScreenState> self(this);
  const std::shared_ptr<RemoteLoginService> service = service_;
  const OrganizationSummary created = co_await service->createOrganization(name);
  if (self) {
    refresh(created.id);
  }
}

QCoro::Task<void> OrganizationScreenState::acceptInvitation(OrganizationInvitation invitation) {
  return run([this, invitation] { return doAccept(invitation); });
}

// On success the organization just joined is selected, and the reload updates the invitations too.
QCoro::Task<void> OrganizationScreenState::doAccept(OrganizationInvitation invitation) {
  const QPointer<OrganizationScreenState> self(this);
  const std::shared_ptr<RemoteLoginService> service = service_;
  const OrganizationSummary joined = co_await service->acceptOrganizationInvitation(invitation.id);
  if (self) {
    refresh(joined.id);
  }
}

QCoro::Task<void> OrganizationScreenState::openWorkspace(OrganizationSummary summary, SyncWorkspace workspace) {
  return run([this, summary, workspace] { return doOpen(summary, workspace); });
}

// Fetches the list again rather than relying on the catalogue, as the workspace may have been
// moved or removed since it was loaded. If it is gone or now belongs elsewhere, the user is told
// to refresh; otherwise the fresh copy is opened, not the one clicked.
QCoro::Task<void> OrganizationScreenState::doOpen(OrganizationSummary summary, SyncWorkspace workspace) {
  const QPointer<OrganizationScreenState> self(this);
  const std::shared_ptr<RemoteLoginService> service = service_;
  const QList<SyncWorkspace> listed = co_await service->listWorkspaces();
  std::optional<SyncWorkspace> fresh;
  for (const SyncWorkspace& candidate : listed) {
    if (candidate.id == workspace.id) {
      fresh = candidate;
      break;
    }
  }
  if (!fresh || fresh->organizationId != summary.id) {
    throw StateError(QStringLiteral("작업공간 조직 범위 변경됨 · 새로고침 필요"));
  }
  if (!self || !callbacks_.onOpenWorkspace) {
    co_return;
  }
  QCoro::Task<void> opening = callbacks_.onOpenWorkspace(*fresh);
  // Waited for inside the action, so the page stays busy until opening has finished, and an error
  // while opening is shown like any other.
  co_await std::move(opening);
}

// Asks twice, first which vault and then whether to share it; dropping out of either changes
// nothing. The current busy_ is passed along so that the chooser can lock its rows.
QCoro::Task<void> OrganizationScreenState::movePersonalWorkspace(OrganizationSummary summary) {
  const QPointer<OrganizationScreenState> self(this);
  QCoro::Task<std::optional<SyncWorkspace>> choosing = dialogs_.choosePersonal(busy_, summary, personalWorkspaces());
  const std::optional<SyncWorkspace> chosen = co_await std::move(choosing);
  if (!chosen || !self) {
    co_return;
  }
  QCoro::Task<bool> confirming = dialogs_.confirmMove(summary, *chosen);
  std::function<QCoro::Task<void>()> action = [this, summary, workspace = *chosen] {
    return doMove(summary, workspace);
  };
  co_await confirmThenRun(std::move(confirming), std::move(action));
}

// Sends the revision from the catalogue the user chose from, not a newly fetched one.
QCoro::Task<void> OrganizationScreenState::doMove(OrganizationSummary summary, SyncWorkspace workspace) {
  const QPointer<OrganizationScreenState> self(this);
  const std::shared_ptr<RemoteLoginService> service = service_;
  (void)co_await service->moveWorkspaceToOrganization(workspace.id, summary.id, workspace.revision);
  if (self) {
    refresh(summary.id);
  }
}

QCoro::Task<void> OrganizationScreenState::invite(OrganizationSummary summary, QString email) {
  return run([this, summary, email] { return doInvite(summary, email); });
}

QCoro::Task<void> OrganizationScreenState::doInvite(OrganizationSummary summary, QString email) {
  if (email.isEmpty()) {
    throw FormatError(QStringLiteral("초대 이메일 필요"));
  }
  const QPointer<OrganizationScreenState> self(this);
  const std::shared_ptr<RemoteLoginService> service = service_;
  (void)co_await service->inviteOrganizationMember(summary.id, email);
  if (self) {
    // Only a sent invitation empties the draft; after an error the typed address stays for another
    // try. The separate signal tells the input field that its text was replaced from here and not
    // by typing.
    inviteDraft_.clear();
    emit inviteDraftReplaced();
    refresh(summary.id);
  }
}

QCoro::Task<void> OrganizationScreenState::changeMemberRole(OrganizationSummary summary, OrganizationMember member,
                                                            QString role) {
  return run([this, summary, member, role] { return doChangeRole(summary, member, role); });
}

QCoro::Task<void> OrganizationScreenState::doChangeRole(OrganizationSummary summary, OrganizationMember member,
                                                        QString role) {
  const QPointer<OrganizationScreenState> self(this);
  const std::shared_ptr<RemoteLoginService> service = service_;
  (void)co_await service->updateOrganizationMemberRole(summary.id, member.userId, role);
  if (self) {
    // A role change affects only this organization's details, so the catalogue and the other
    // details need no reload.
    retryDetail(summary);
  }
}

QCoro::Task<void> OrganizationScreenState::removeMember(OrganizationSummary summary, OrganizationMember member) {
  return confirmThenRun(dialogs_.confirmRemove(member, summary),
                        [this, summary, member] { return doRemove(summary, member); });
}

QCoro::Task<void> OrganizationScreenState::doRemove(OrganizationSummary summary, OrganizationMember member) {
  const QPointer<OrganizationScreenState> self(this);
  const std::shared_ptr<RemoteLoginService> service = service_;
  co_await service->removeOrganizationMember(summary.id, member.userId);
  if (self) {
    refresh(summary.id);
  }
}

QCoro::Task<void> OrganizationScreenState::cancelInvitation(OrganizationSummary summary,
                                                            OrganizationInvitation invitation) {
  return run([this, summary, invitation] { return doCancel(summary, invitation); });
}

QCoro::Task<void> OrganizationScreenState::doCancel(OrganizationSummary summary, OrganizationInvitation invitation) {
  const QPointer<OrganizationScreenState> self(this);
  const std::shared_ptr<RemoteLoginService> service = service_;
  co_await service->cancelOrganizationInvitation(summary.id, invitation.id);
  if (self) {
    refresh(summary.id);
  }
}

QCoro::Task<void> OrganizationScreenState::leaveOrganization(OrganizationSummary summary, OrganizationMember member) {
  return confirmThenRun(dialogs_.confirmLeave(summary), [this, summary, member] { return doLeave(summary, member); });
}

// Leaving uses the same request as removing a member, with the user's own entry as the member.
QCoro::Task<void> OrganizationScreenState::doLeave(OrganizationSummary summary, OrganizationMember member) {
  const QPointer<OrganizationScreenState> self(this);
  const std::shared_ptr<RemoteLoginService> service = service_;
  co_await service->removeOrganizationMember(summary.id, member.userId);
  if (!self) {
    co_return;
  }
  if (callbacks_.onOrganizationRevoked) {
    callbacks_.onOrganizationRevoked(summary.id);
  }
  // The callback may have destroyed this object, so it is checked once more. The selection is
  // cleared because refresh() without an id would keep the organization just left;
  // selectedOrganization() then falls back to the first in the list.
  if (self) {
    selectedId_.reset();
    refresh();
  }
}
