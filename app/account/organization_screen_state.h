#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "app/access/service/sync_models.h"

class RemoteLoginService;

// A value on its way: pending until it arrives or fails.
template <typename T>
struct Loading {
  std::optional<T> value;
  std::optional<QString> failure;  // the failure's text

  [[nodiscard]] bool pending() const { return !value && !failure; }
};

// One finished catalogue of the organizations page.
struct OrganizationCatalog {
  QList<OrganizationSummary> organizations;
  QList<OrganizationInvitation> invitations;
  QList<SyncWorkspace> workspaces;  // every server vault of the account
};

namespace organization_detail {

// "소유자", "편집 가능", "읽기 전용", or the value itself.
[[nodiscard]] QString roleLabel(const QString& role);

// What the account may do in an organization, by its role there.
struct Rights {
  bool invite = false;
  bool changeRoles = false;
  bool removeMembers = false;
  bool seeInvitations = false;
  bool leave = false;
};
[[nodiscard]] Rights rightsOf(const QString& role);

// The account's own membership among the members.
[[nodiscard]] std::optional<OrganizationMember> currentMember(const QList<OrganizationMember>& members,
                                                              const QString& accountId);
// The name a member is shown by: display name, e-mail, or user id.
[[nodiscard]] QString memberTitle(const OrganizationMember& member);
// The e-mail under that name, when it adds something.
[[nodiscard]] std::optional<QString> memberEmailLine(const OrganizationMember& member);
// "문서 N개 · 원본 파일 N개 · 첨부 N개 · 날짜 기록 N개".
[[nodiscard]] QString workspaceCounts(const SyncWorkspace& workspace);

}  // namespace organization_detail

// The questions the page asks before it acts; the view answers them with
// dialogs, tests by hand. Each answers nothing or false when dismissed.
struct OrganizationDialogs {
  std::function<QCoro::Task<std::optional<QString>>()> createName;
  std::function<QCoro::Task<bool>(OrganizationSummary)> confirmLeave;
  std::function<QCoro::Task<bool>(OrganizationMember, OrganizationSummary)> confirmRemove;
  std::function<QCoro::Task<std::optional<SyncWorkspace>>(bool busy, OrganizationSummary, QList<SyncWorkspace>)>
      choosePersonal;
  std::function<QCoro::Task<bool>(OrganizationSummary, SyncWorkspace)> confirmMove;
};

// The organizations page: its catalogue (organizations, received invitations,
// server vaults), the detail of the selected organization, and the one action
// that may run at a time, whose failure shows in the page's banner.
class OrganizationScreenState final : public QObject {
  Q_OBJECT

 public:
  struct Callbacks {
    // Completes when the shell has opened the vault.
    std::function<QCoro::Task<void>(SyncWorkspace)> onOpenWorkspace;
    std::function<void()> onClose;
    std::function<void(QList<OrganizationSummary>)> onOrganizationsChanged;
    std::function<void(QString)> onOrganizationRevoked;
  };

  OrganizationScreenState(std::shared_ptr<RemoteLoginService> service, RemoteAccount account, Callbacks callbacks,
                          OrganizationDialogs dialogs, QObject* parent = nullptr);
  ~OrganizationScreenState() override;

  [[nodiscard]] const Loading<OrganizationCatalog>& catalog() const { return catalog_; }
  [[nodiscard]] const Loading<QList<OrganizationInvitation>>& invitations() const { return invitations_; }
  // The organization whose detail shows: the selected one, else the first.
  [[nodiscard]] std::optional<OrganizationSummary> selectedOrganization() const;
  // The detail of an organization, requested on first sight.
  [[nodiscard]] const Loading<OrganizationDetail>& detailFor(const OrganizationSummary& summary);
  [[nodiscard]] QList<SyncWorkspace> organizationWorkspaces(const QString& organizationId) const;
  [[nodiscard]] QList<SyncWorkspace> personalWorkspaces() const;
  [[nodiscard]] const RemoteAccount& account() const { return account_; }
  [[nodiscard]] const QString& inviteDraft() const { return inviteDraft_; }
  [[nodiscard]] const std::optional<QString>& actionError() const { return actionError_; }
  [[nodiscard]] bool busy() const { return busy_; }
  [[nodiscard]] const Callbacks& callbacks() const { return callbacks_; }

  void select(const QString& organizationId);
  // Every edit of the invite field; redraws nothing.
  void setInviteDraft(const QString& text) { inviteDraft_ = text; }
  void dismissError();
  // "새로고침" and the retry buttons; `selectedOrganizationId` selects.
  void refresh(std::optional<QString> selectedOrganizationId = std::nullopt);
  void retryDetail(const OrganizationSummary& summary);

  // Runs one action; a second one while busy is dropped.
  [[nodiscard]] QCoro::Task<void> run(std::function<QCoro::Task<void>()> action);

  [[nodiscard]] QCoro::Task<void> createOrganization();
  [[nodiscard]] QCoro::Task<void> acceptInvitation(OrganizationInvitation invitation);
  [[nodiscard]] QCoro::Task<void> openWorkspace(OrganizationSummary summary, SyncWorkspace workspace);
  [[nodiscard]] QCoro::Task<void> movePersonalWorkspace(OrganizationSummary summary);
  [[nodiscard]] QCoro::Task<void> invite(OrganizationSummary summary, QString email);
  [[nodiscard]] QCoro::Task<void> changeMemberRole(OrganizationSummary summary, OrganizationMember member,
                                                   QString role);
  [[nodiscard]] QCoro::Task<void> removeMember(OrganizationSummary summary, OrganizationMember member);
  [[nodiscard]] QCoro::Task<void> cancelInvitation(OrganizationSummary summary, OrganizationInvitation invitation);
  [[nodiscard]] QCoro::Task<void> leaveOrganization(OrganizationSummary summary, OrganizationMember member);

 signals:
  void changed();
  // The invite draft was set from outside the field (emptied after an invite).
  void inviteDraftReplaced();

 private:
  struct CatalogLoad;
  void reloadCatalog();
  QCoro::Task<void> loadOrganizations(std::shared_ptr<CatalogLoad> load);
  QCoro::Task<void> loadInvitations(std::shared_ptr<CatalogLoad> load);
  QCoro::Task<void> loadWorkspaces(std::shared_ptr<CatalogLoad> load);
  void settleCatalog(const std::shared_ptr<CatalogLoad>& load);
  void requestDetail(const QString& organizationId);
  QCoro::Task<void> loadDetail(QString organizationId, int generation);
  // Runs the action once the question is answered yes, while the screen is
  // still there.
  QCoro::Task<void> confirmThenRun(QCoro::Task<bool> confirming, std::function<QCoro::Task<void>()> action);

  QCoro::Task<void> doCreate(QString name);
  QCoro::Task<void> doAccept(OrganizationInvitation invitation);
  QCoro::Task<void> doOpen(OrganizationSummary summary, SyncWorkspace workspace);
  QCoro::Task<void> doMove(OrganizationSummary summary, SyncWorkspace workspace);
  QCoro::Task<void> doInvite(OrganizationSummary summary, QString email);
  QCoro::Task<void> doChangeRole(OrganizationSummary summary, OrganizationMember member, QString role);
  QCoro::Task<void> doRemove(OrganizationSummary summary, OrganizationMember member);
  QCoro::Task<void> doCancel(OrganizationSummary summary, OrganizationInvitation invitation);
  QCoro::Task<void> doLeave(OrganizationSummary summary, OrganizationMember member);

  std::shared_ptr<RemoteLoginService> service_;
  RemoteAccount account_;
  Callbacks callbacks_;
  OrganizationDialogs dialogs_;
  Loading<OrganizationCatalog> catalog_;
  Loading<QList<OrganizationInvitation>> invitations_;
  QHash<QString, Loading<OrganizationDetail>> details_;
  // Which request of an organization's detail is the one in the map.
  QHash<QString, int> detailGenerations_;
  int detailGeneration_ = 0;
  std::optional<QString> selectedId_;
  QString inviteDraft_;
  std::optional<QString> actionError_;
  bool busy_ = false;
  int sequence_ = 0;
  bool alive_ = true;
};
