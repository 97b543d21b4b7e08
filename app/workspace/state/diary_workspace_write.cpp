// The write road: every change the workspace makes to a vault's records.

#include "app/workspace/state/diary_workspace_state.h"

#include <algorithm>

#include "app/common/errors.h"
#include "app/common/lenient_json.h"

using namespace diary_workspace;
using namespace diary_labels;

// Returns no text when the change was written, and also when it was kept as a draft; any other
// outcome returns the message for the caller. After each wait the object may be gone or show
// another scope, so current() is asked before members are touched again.
QCoro::Task<std::optional<QString>> DiaryWorkspaceState::write(QString method, Json args, DiaryNavigationTarget target,
                                                               std::optional<std::int64_t> expectedScopeGeneration) {
  if (!attached_ || (expectedScopeGeneration && *expectedScopeGeneration != scopeGeneration)) {
    co_return kWriteScopeChanged;
  }
  if (diary_record::isSuspendedFileWrite(method, args)) {
    co_return kFilesSuspended;
  }
  QPointer<DiaryWorkspaceState> self(this);
  const std::shared_ptr<DiaryApi> api = parameters_.api;
  const std::int64_t generation = scopeGeneration;
  const bool serverVault = parameters_.isAccountWorkspace;
  const QString accountScope = parameters_.accountScope.value_or(QString());
  const QString vaultId = diaryState ? diaryState->workspaceId : QString();
  // self is tested first, since the other two reads go through this object.
  const auto current = [&] { return self && self->attached_ && self->scopeGeneration == generation; };

  std::optional<DiaryApiException> vaultFailure;
  bool otherFailure = false;
  try {
    const Json sent = args;
    co_await api->call(method, sent);
  } catch (const DiaryApiException& e) {
    // The failure is only noted here because C++ forbids co_await inside a catch handler, and
    // keeping a draft has to wait for a save.
    vaultFailure = e;
  } catch (const MisuseError&) {
    throw;
  } catch (const std::exception&) {
    otherFailure = true;
  }

  if (otherFailure) {
    if (!current()) {
      co_return kWriteNotApplied;
    }
    showError(kWriteFailed);
    co_return kWriteFailed;
  }

  if (vaultFailure) {
    if (!current()) {
      co_return kWriteNotApplied;
    }
    const QString code = vaultFailure->code();
    // A draft is kept only for a server vault with a known account and vault, and only for these
    // two codes. A conflict without a server vault is shown as an error instead.
    const bool keep =
        serverVault && !accountScope.isEmpty() && !vaultId.isEmpty() && (code == u"network" || code == u"conflict");
    if (!keep) {
      showError(vaultFailure->message());
      co_return vaultFailure->message();
    }
    DiaryServerDraft draft(vaultId, accountScope, method, args, target);
    if (drafts_.add(std::move(draft))) {
      notifyChanged();
    }
    const std::shared_ptr<NavigationSave> save = persistNavigation();
    const bool saved = co_await save->succeeded();
    if (!current()) {
      co_return kWriteNotApplied;
    }
    if (!saved) {
      // The draft stays in memory and goes out with the next navigation save.
      showError(kDraftNotSaved);
      co_return kDraftNotSaved;
    }
    const bool conflict = code == u"conflict";
    if (conflict) {
      openTarget(target.latest(), false);
    }
    showNotice(conflict ? kDraftKeptAfterConflict : kDraftKeptOffline);
    co_return std::nullopt;
  }

  if (!current()) {
    co_return kWriteNotApplied;
  }
  // A failure shown for an earlier write is over once a write goes through:
  // left standing, it would tell of a save that has since succeeded.
  if (errorMessage) {
    errorMessage.reset();
    notifyChanged();
  }
  // The same change may be waiting as a draft from an earlier failed try; it is dropped before the
  // navigation save, so that save no longer carries it.
  removeMatchingDraft(method, args);
  invalidatePeriodTabs();
  const std::shared_ptr<NavigationSave> save = persistNavigation();
  const bool saved = co_await save->succeeded();
  if (!current()) {
    co_return kWriteNotApplied;
  }
  // The vault already holds the change, so a failed navigation save is a notice and not a failed
  // write.
  if (!saved) {
    showNotice(kWrittenNavigationNotSaved);
  }
  co_await refreshCurrent();
  if (!current()) {
    co_return kWriteNotApplied;
  }
  startTask(refreshNavigation());
  openTarget(target, true);
  co_return std::nullopt;
}
