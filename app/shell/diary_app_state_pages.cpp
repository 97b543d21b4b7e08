// The pages over the workspace: which one shows, the organization page's
// callbacks, and what the shell does when the signed-in account loses its
// access to a vault.

#include <algorithm>

#include "app/common/detached.h"
#include "app/common/lenient_json.h"
#include "app/access/service/remote_login_service.h"
#include "app/access/service/remote_sync_exception.h"
#include "app/access/state/diary_state_store.h"
#include "app/shell/diary_app_state.h"
#include "app/shell/vault_registry.h"

namespace {

// Moves between the pages and the sign-in screen by setting `page` and `loginVisible` and then
// emitting changed(), which makes the view read them again. Work for the organization page runs in
// coroutines that carry the account and generation they began with and test them again before
// acting on an answer. When an access check finds the open vault gone, its entry leaves the
// registry in memory first, then a local vault opens and the registry is saved in the background.
const QString kRevokedNotSaved = QStringLiteral("서버 보관함 목록에서 권한이 취소된 항목을 지우지 못했습니다: ");

// Answers that mean the account may no longer see the vault.
bool lostAccess(const RemoteSyncException& failure) {
  const auto status = failure.statusCode();
  // Any other status, such as 500, gives false, so a server failure does not close the vault.
  return status == 401 || status == 403 || status == 404;
}

}  // namespace

void DiaryAppState::openPage(ManagementPage shown) {
  // The request is dropped without a signal, and whatever page was showing stays.
  if (shown == ManagementPage::Organization && (!account() || accountUnverified() || accountBusy())) {
    return;
  }
  page = shown;
  loginVisible = false;
  emit changed();
}

void DiaryAppState::closePage() {
  page.reset();
  emit changed();
}

// The fallback is worked out on each call and `page` itself is left alone: with Organization set
// and the account busy this gives Account, and once the account is idle and verified it gives
// Organization again without another openPage().
std::optional<ManagementPage> DiaryAppState::shownPage() const {
  if (page == ManagementPage::Organization && (!account() || accountUnverified() || accountBusy())) {
    return ManagementPage::Account;
  }
  return page;
}

void DiaryAppState::showLogin(std::optional<ManagementPage> returnPage) {
  // Kept apart from `page`, which the next line clears.
  loginReturnPage = returnPage;
  page.reset();
  loginVisible = true;
  emit changed();
}

OrganizationScreenState::Callbacks DiaryAppState::organizationCallbacks(RemoteAccount forAccount,
                                                                        std::int64_t generation) {
  const QPointer<DiaryAppState> self(this);
  // `self` is tested first because a callback can outlive the shell; the QPointer is null by then.
  const auto allowed = [self, forAccount, generation] { return self && self->verified(forAccount, generation); };
  OrganizationScreenState::Callbacks callbacks;
  callbacks.onOpenWorkspace = [self, allowed, forAccount, generation](SyncWorkspace chosen) -> QCoro::Task<void> {
    if (allowed()) {
      co_await self->openFromOrganization(forAccount, generation, std::move(chosen));
    }
  };
  callbacks.onClose = [self, allowed] {
    if (allowed()) {
      self->closePage();
    }
  };
  callbacks.onOrganizationsChanged = [self, allowed, forAccount, generation](QList<OrganizationSummary> organizations) {
    if (allowed()) {
      // One of the last two arguments is given and the other left empty: here the new list, in the
      // revoked callback the single id.
      detached::start(self->checkOrganizationAccess(forAccount, generation, std::move(organizations), std::nullopt));
    }
  };
  callbacks.onOrganizationRevoked = [self, allowed, forAccount, generation](QString organizationId) {
    if (allowed()) {
      detached::start(self->checkOrganizationAccess(forAccount, generation, std::nullopt, std::move(organizationId)));
    }
  };
  return callbacks;
}

QCoro::Task<void> DiaryAppState::openFromOrganization(RemoteAccount forAccount, std::int64_t generation,
                                                      SyncWorkspace chosen) {
  if (page != ManagementPage::Organization) {
    co_return;
  }
  const QPointer<DiaryAppState> self(this);
  co_await openRemote(chosen.id, chosen.name, forAccount.id, chosen.organizationId);
  // The user may have signed out or opened another vault during the wait, so the page closes only
  // if the chosen vault is the one now open under this account.
  if (self && verified(forAccount, generation) && api && isAccountWorkspace && workspaceId == chosen.id &&
      workspaceAccountScope == forAccount.id) {
    closePage();
  }
}

QCoro::Task<void> DiaryAppState::checkOrganizationAccess(RemoteAccount forAccount, std::int64_t generation,
                                                         std::optional<QList<OrganizationSummary>> organizations,
                                                         std::optional<QString> revokedId) {
  if (!verified(forAccount, generation) || !isAccountWorkspace || !api || workspaceAccountScope != forAccount.id) {
    co_return;
  }
  const QPointer<DiaryAppState> self(this);
  const std::int64_t notedOpen = openGeneration;
  const QString notedId = workspaceId;
  // Holding the old api keeps its address from being reused, so the pointer comparison below can't
  // mistake a new one for it.
  const std::shared_ptr<DiaryApi> notedApi = api;
  // A list asked for at openGeneration 7 and answered at 8 is dropped, even if the same vault is
  // open again.
  const auto current = [&] {
    return self && verified(forAccount, generation) && isAccountWorkspace && openGeneration == notedOpen &&
           workspaceId == notedId && api == notedApi;
  };
  const std::shared_ptr<RemoteLoginService> service = managementService(forAccount);
  QList<SyncWorkspace> listed;
  try {
    listed = co_await service->listWorkspaces();
  } catch (const RemoteSyncException& failure) {
    if (lostAccess(failure) && current()) {
      closeRevokedWorkspace();
    }
    co_return;
  } catch (const Failure&) {
    // Only a refusal counts as lost access; the vault stays open otherwise.
    co_return;
  }
  if (!current()) {
    co_return;
  }
  const auto found =
      std::find_if(listed.begin(), listed.end(), [&](const SyncWorkspace& w) { return w.id == notedId; });
  if (found == listed.end()) {
    closeRevokedWorkspace();
    co_return;
  }
  // A personal vault has no organization to lose.
  const std::optional<QString> organizationId = found->organizationId;
  if (!organizationId) {
    co_return;
  }
  // Two empty optionals compare equal, so without the return above a personal vault would close
  // whenever only a list was passed. An empty list, unlike an absent one, closes any
  // organization's vault.
  if (organizationId == revokedId) {
    closeRevokedWorkspace();
  } else if (organizations && std::none_of(organizations->begin(), organizations->end(),
                                           [&](const OrganizationSummary& o) { return o.id == *organizationId; })) {
    closeRevokedWorkspace();
  }
}

void DiaryAppState::closeRevokedWorkspace() {
  const QString origin = services_.login->serverOrigin();
  Json kept = Json::array();
  for (const Json& entry : lenient::jsonList(lenient::member(registry, "serverWorkspaces"))) {
    if (!entry.is_object()) {
      continue;
    }
    // All three must match: the same id under another account or server keeps its entry.
    const bool revoked = lenient::text(lenient::member(entry, "id")) == workspaceId &&
                         lenient::text(lenient::member(entry, "accountScope")) == workspaceAccountScope &&
                         lenient::text(lenient::member(entry, "serverOrigin")) == origin;
    if (!revoked) {
      kept.push_back(entry);
    }
  }
  Json next = registry;
  next["serverWorkspaces"] = std::move(kept);
  registry = next;
  const QString id = localReturnId();
  // Started after the filter, which needs the id and scope of the vault still open. The save below
  // does not wait for it.
  detached::start(openLocal(id, localName(id), true));
  detached::start(saveRegistryWithout(std::move(next)));
}

QCoro::Task<void> DiaryAppState::saveRegistryWithout(Json next) {
  const QPointer<DiaryAppState> self(this);
  // This copy keeps the store alive if the shell goes away during the save.
  const auto store = services_.stateStore;
  std::exception_ptr failure;
  try {
    co_await store->save(vault_registry::registryScope(), std::move(next));
  } catch (const Failure&) {
    failure = std::current_exception();
  }
  // A failed save is only reported: the registry in memory stays without the entry. The shell may
  // be disposed but not yet destroyed, hence both tests.
  if (failure && self && !disposed_) {
    feedback(kRevokedNotSaved + detached::textOf(failure));
  }
}
