// Server drafts: which of them belong to the open vault's scope, retry, edit,
// discard and replace, and what their rows show.
#include "app/workspace/state/diary_draft_queue.h"

#include <algorithm>
#include <set>

#include <QPointer>

#include "app/common/errors.h"
#include "app/common/lenient_json.h"
#include "app/workspace/state/diary_workspace_state.h"

using namespace diary_workspace;
using namespace diary_labels;

namespace {

// Save methods carry their data in one object at the head of the argument list. The fallback is
// static because a reference is returned; callers must use the result only while the draft lives.
const Json& firstArgument(const DiaryServerDraft& draft) {
  static const Json kNone;
  const Json& list = lenient::jsonList(draft.args());
  return lenient::jsonMap(list.empty() ? kNone : list.front());
}

// A missing account scope and an empty one count as the same thing; callers test the result with
// isEmpty().
QString scopeText(const std::optional<QString>& scope) { return scope.value_or(QString()); }

// An empty result means the method has no editor, and edit() refuses such a draft.
QString unitOfSave(const QString& method) {
  if (method == u"saveEntry")
    return QStringLiteral("entry");
  if (method == u"saveEvent")
    return QStringLiteral("event");
  if (method == u"upsertSchedule")
    return QStringLiteral("schedule");
  return QString();
}

// Retry and edit refuse drafts of another scope and keep file writes unsent.
bool canSend(DiaryWorkspaceState& state, const DiaryServerDraft& draft) {
  // Scope is tested first, so a draft that is no longer queued gets that error even when it is
  // also a file write.
  if (!state.drafts().isCurrent(draft)) {
    state.showError(kDraftNotCurrent);
    return false;
  }
  if (diary_record::isSuspendedFileWrite(draft.method(), draft.args())) {
    state.showNotice(kDraftFilesSuspended);
    return false;
  }
  return true;
}

void removeDraft(std::vector<DiaryServerDraft>& drafts, const QString& key) {
  std::erase_if(drafts, [&](const DiaryServerDraft& d) { return d.identityKey() == key; });
}

// Hands the edited record to the draft instead of the vault.
QCoro::Task<std::optional<QString>> replaceThrough(QPointer<DiaryWorkspaceState> state, DiaryServerDraft draft,
                                                   Json argsToEdit, Json record) {
  // The editor can outlive the workspace. The returned text reports that the edit was not applied;
  // an empty optional would mean success.
  if (state.isNull()) {
    co_return kEditedDraftNotApplied;
  }
  std::optional<QString> answer =
      co_await state->drafts().replace(std::move(draft), std::move(argsToEdit), std::move(record));
  co_return answer;
}

}  // namespace

// Refills the queue from stored_ alone, so queued drafts that gatherStored() has not yet taken
// over are dropped. The vault is noted even when no draft matches, because all() needs it to tell
// which stored drafts the queue stands for.
void DiaryDraftQueue::takeScope(const DiaryState& state) {
  queued_.clear();
  queuedVault_ = state.workspaceId;
  for (const DiaryServerDraft& draft : stored_) {
    if (isActive(draft, state)) {
      queued_.push_back(draft);
    }
  }
}

bool DiaryDraftQueue::add(DiaryServerDraft draft) {
  const QString key = draft.identityKey();
  const bool known =
      std::any_of(queued_.begin(), queued_.end(), [&](const DiaryServerDraft& d) { return d.identityKey() == key; });
  // On a duplicate identity the draft already queued stays and the new one is ignored.
  if (!known) {
    queued_.push_back(std::move(draft));
  }
  return !known;
}

void DiaryDraftQueue::removeMatching(const QString& method, const Json& args) {
  // Arguments are compared as compact JSON text, so only a write with the same method and equal
  // content is dropped, and every such copy goes.
  const std::string text = json::compact(args);
  std::erase_if(queued_, [&](const DiaryServerDraft& draft) {
    return draft.method() == method && json::compact(draft.args()) == text;
  });
}

const std::vector<DiaryServerDraft>& DiaryDraftQueue::gatherStored() {
  // Running this again with an unchanged queue gives the same list, since all() replaces this
  // scope's stored drafts with the queued ones and does not add to them.
  stored_ = all();
  return stored_;
}

// A loaded state takes precedence. The metadata counts only in draft-only mode, and an empty id is
// reported as no vault, so drafts with an empty id cannot match by accident.
std::optional<QString> DiaryDraftQueue::activeWorkspaceId() const {
  QString id;
  if (workspace_.diaryState) {
    id = workspace_.diaryState->workspaceId;
  } else if (draftOnly_ && workspace_.workspaceMetadata) {
    id = workspace_.workspaceMetadata->workspaceId;
  }
  return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

bool DiaryDraftQueue::matchesScope(const DiaryServerDraft& draft) const {
  const auto active = activeWorkspaceId();
  const DiaryWorkspaceParameters& parameters = workspace_.parameters();
  const QString scope = scopeText(parameters.accountScope);
  return parameters.isAccountWorkspace && active && !scope.isEmpty() && draft.workspaceId() == *active &&
         draft.accountScope() == scope;
}

// Same test as matchesScope(), but against the state passed in, so takeScope() does not depend on
// which state the workspace holds at that moment.
bool DiaryDraftQueue::isActive(const DiaryServerDraft& draft, const DiaryState& state) const {
  const DiaryWorkspaceParameters& parameters = workspace_.parameters();
  const QString scope = scopeText(parameters.accountScope);
  return parameters.isAccountWorkspace && !scope.isEmpty() && draft.workspaceId() == state.workspaceId &&
         draft.accountScope() == scope;
}

std::vector<DiaryServerDraft> DiaryDraftQueue::all() const {
  const QString scope = scopeText(workspace_.parameters().accountScope);
  // A write that began while the vault's state was loaded may end after a
  // failed bootstrap dropped it: its draft, or the removal of the draft it
  // sent, is in the queue only and must still reach the stored list.
  const std::optional<QString> vault = activeWorkspaceId() ? activeWorkspaceId() : queuedVault_;
  // Without an account, or with neither a vault nor queued drafts, there is nothing to merge and
  // the stored list stands as it is.
  if (scope.isEmpty() || (!vault && queued_.empty())) {
    return stored_;
  }
  const auto ofQueuedScope = [&](const DiaryServerDraft& draft) {
    return workspace_.parameters().isAccountWorkspace && vault && !vault->isEmpty() && draft.workspaceId() == *vault &&
           draft.accountScope() == scope;
  };
  std::vector<DiaryServerDraft> drafts;
  std::set<QString> seen;
  const auto keep = [&](const DiaryServerDraft& draft) {
    if (seen.insert(draft.identityKey()).second) {
      drafts.push_back(draft);
    }
  };
  // Stored drafts of the queue's own scope are left out, or a draft removed from the queue would
  // return from here. With A of another vault and B and C of this one stored, and C and D queued,
  // the result is A, C, D.
  for (const DiaryServerDraft& draft : stored_) {
    if (!ofQueuedScope(draft)) {
      keep(draft);
    }
  }
  for (const DiaryServerDraft& draft : queued_) {
    keep(draft);
  }
  return drafts;
}

bool DiaryDraftQueue::activateDraftOnly() {
  DiaryWorkspaceState& workspace = workspace_;
  const QString scope = scopeText(workspace.parameters().accountScope);
  if (!workspace.parameters().isAccountWorkspace || !workspace.workspaceMetadata || scope.isEmpty()) {
    return false;
  }
  const QString id = workspace.workspaceMetadata->workspaceId;
  std::vector<DiaryServerDraft> found;
  for (const DiaryServerDraft& draft : stored_) {
    if (draft.workspaceId() == id && draft.accountScope() == scope) {
      found.push_back(draft);
    }
  }
  // Up to here nothing has been changed, so a false return leaves the workspace as it was.
  if (id.isEmpty() || found.empty()) {
    return false;
  }
  draftOnly_ = true;
  queuedVault_ = id;
  // activeWorkspaceId() prefers a loaded state, so it has to go before the metadata's id counts as
  // the active vault and isCurrent() accepts these drafts.
  workspace.diaryState.reset();
  workspace.selectedTab.reset();
  workspace.openRecord.reset();
  workspace.errorMessage.reset();
  queued_ = std::move(found);
  workspace.notifyChanged();
  return true;
}

// The draft comes from a caller that may hold an outdated copy, so it must match the active scope
// and still be queued. retry(), edit(), discard() and replace() all start with this test.
bool DiaryDraftQueue::isCurrent(const DiaryServerDraft& draft) const {
  if (!matchesScope(draft)) {
    return false;
  }
  const QString key = draft.identityKey();
  return std::any_of(queued_.begin(), queued_.end(), [&](const DiaryServerDraft& d) { return d.identityKey() == key; });
}

QCoro::Task<void> DiaryDraftQueue::retry(DiaryServerDraft draft) {
  if (!canSend(workspace_, draft)) {
    co_return;
  }
  DiaryWorkspaceState& workspace = workspace_;
  QPointer<DiaryWorkspaceState> self(&workspace);
  // Each wait below can end after the workspace has closed or moved to another scope. The guarded
  // pointer and this number are compared afterwards, before anything in the workspace is touched.
  const std::int64_t generation = workspace.scopeGeneration;
  const auto current = [&] { return self && self->attached() && self->scopeGeneration == generation; };
  const auto stillCurrent = [&] { return current() && self->drafts().isCurrent(draft); };
  // Held locally so that the client lives through the call even if the workspace's parameters are
  // replaced meanwhile.
  const std::shared_ptr<DiaryApi> api = workspace.parameters().api;
  try {
    const QString method = draft.method();
    const Json args = draft.args();
    co_await api->call(method, args);
  } catch (const DiaryApiException& e) {
    // Failures are reported only while the draft is still queued in the same scope; in each case
    // it stays in the queue for another try.
    if (stillCurrent()) {
      if (e.code() == u"conflict") {
        // Draft-only mode shows no record: it opens once the vault is back.
        if (draft.target() && !draftOnly_) {
          workspace.openTarget(draft.target()->latest(), false);
        }
        workspace.showNotice(kRetryConflict);
      } else {
        workspace.showError(e.message());
      }
    }
    co_return;
  } catch (const MisuseError&) {
    // Passed on ahead of the general handler, which would turn it into an ordinary retry message.
    throw;
  } catch (const std::exception&) {
    if (stillCurrent()) {
      workspace.showError(kRetryFailed);
    }
    co_return;
  }
  if (!stillCurrent()) {
    co_return;
  }
  // The draft leaves the queue only once the call has succeeded, and before the navigation is
  // saved, so that the save no longer contains it.
  removeDraft(queued_, draft.identityKey());
  workspace.notifyChanged();
  const std::shared_ptr<NavigationSave> save = workspace.persistNavigation();
  const bool saved = co_await save->succeeded();
  // From here on the test is current() and not stillCurrent(): the draft has just left the queue,
  // so isCurrent() would be false.
  if (!current()) {
    co_return;
  }
  // Unlike in discard(), a failed save does not put the draft back, because its write has already
  // been accepted and would otherwise be sent twice.
  if (!saved) {
    workspace.showNotice(kWrittenNavigationNotSaved);
  }
  workspace.invalidatePeriodTabs();
  co_await workspace.bootstrap();
  // Only the workspace shows a record: not the draft-only or failure face a
  // bootstrap that failed again leaves.
  if (current() && self->drafts().matchesScope(draft) && draft.target() && self->diaryState && !self->draftOnly()) {
    workspace.openTarget(draft.target()->latest(), false);
  }
}

QCoro::Task<void> DiaryDraftQueue::discard(DiaryServerDraft draft) {
  if (!isCurrent(draft)) {
    workspace_.showError(kDraftNotCurrent);
    co_return;
  }
  DiaryWorkspaceState& workspace = workspace_;
  QPointer<DiaryWorkspaceState> self(&workspace);
  const std::int64_t generation = workspace.scopeGeneration;
  // The draft disappears from view at once; this copy is there to undo the removal if saving
  // fails.
  std::vector<DiaryServerDraft> before = queued_;
  removeDraft(queued_, draft.identityKey());
  workspace.notifyChanged();
  const std::shared_ptr<NavigationSave> save = workspace.persistNavigation();
  const bool saved = co_await save->succeeded();
  // After a successful save nothing is left to do. After a change of scope the queue belongs to
  // another vault, and the old copy must not overwrite it.
  if (saved || !self || !self->attached() || self->scopeGeneration != generation) {
    co_return;
  }
  queued_ = std::move(before);
  // Rebuilt from the restored queue, so that stored_ lists the draft again as well.
  stored_ = all();
  workspace.notifyChanged();
  workspace.showError(kDiscardNotSaved);
}

QCoro::Task<void> DiaryDraftQueue::edit(DiaryServerDraft draft) {
  if (!canSend(workspace_, draft)) {
    co_return;
  }
  DiaryWorkspaceState& workspace = workspace_;
  QPointer<DiaryWorkspaceState> self(&workspace);
  const std::int64_t generation = workspace.scopeGeneration;
  const auto stillCurrent = [&] {
    return self && self->attached() && self->scopeGeneration == generation && self->drafts().isCurrent(draft);
  };
  // These references lead into the draft, which the coroutine holds by value, so they stay valid
  // across the waits below.
  const Json& first = firstArgument(draft);
  const Json& draftRecord = lenient::jsonMap(lenient::member(first, "record"));
  const QString id = lenient::string(first, "id");
  const QString unit = unitOfSave(draft.method());
  if (unit.isEmpty() || id.isEmpty() || draftRecord.empty()) {
    workspace.showError(kDraftNotEditable);
    co_return;
  }
  Json argsToEdit = lenient::copyJsonValue(first);
  const Json draftRecordCopy = lenient::copyJsonValue(draftRecord);
  // Without a positive revision the draft is treated as creating its record, so a record missing
  // from the vault is then no obstacle.
  const std::optional<std::int64_t> expected = lenient::positiveInt(lenient::member(first, "expectedRevision"));

  // In draft-only mode the vault could not be reached, so the comparison with its latest revision
  // is skipped and the editor opens on the draft as it is.
  if (!draftOnly_) {
    std::optional<DiaryRecord> latest;
    bool reachable = true;
    std::optional<QString> failure;
    try {
      const DiaryNavigationTarget target(unit, id);
      latest = co_await workspace.getRecordOrMissing(target);
    } catch (const DiaryApiException& e) {
      if (e.code() == u"network") {
        // A network failure does not stop the edit, since the result only goes back into the
        // queue. Other failures end it below.
        reachable = false;
      } else {
        failure = e.message();
      }
    } catch (const MisuseError&) {
      throw;
    } catch (const std::exception&) {
      failure = kRecordFailed;
    }
    if (!stillCurrent()) {
      co_return;
    }
    if (failure) {
      workspace.showError(*failure);
      co_return;
    }
    if (reachable) {
      // Review is needed if the vault's record differs from what the draft was based on: expected
      // 4 and latest 6 asks, expected 4 and latest 4 goes straight to the editor. A record found
      // where the draft expected none asks too.
      if (latest && (!expected || latest->revision() != *expected)) {
        if (workspace.dialogs == nullptr) {
          co_return;
        }
        const DiaryRecord shown = *latest;
        const bool accepted = co_await workspace.dialogs->reviewDraftRevision(shown, draftRecordCopy, expected);
        if (!accepted || !stillCurrent()) {
          co_return;
        }
        // Having accepted the review, the user edits against the revision shown, so the draft will
        // be sent with that one and not the outdated number.
        argsToEdit["expectedRevision"] = shown.revision();
      } else if (!latest && expected) {
        // The draft was based on a revision of a record that is gone, so there is nothing left to
        // update.
        workspace.showError(kDraftRecordDeleted);
        co_return;
      }
    }
  }

  // Read again from the arguments, because an accepted review may have replaced the number. A
  // draft with no revision opens as revision 0.
  const std::optional<std::int64_t> revision = lenient::positiveInt(lenient::member(argsToEdit, "expectedRevision"));
  Json record = draftRecordCopy;
  record["id"] = id.toStdString();
  record["revision"] = revision.value_or(0);
  if (workspace.dialogs == nullptr) {
    co_return;
  }
  DiaryEditorRequest request;
  request.unit = unit;
  request.api = workspace.parameters().api;
  request.existing = DiaryRecord::fromJson(unit, record);
  request.fontSize = workspace.readerPreferences.fontSize();
  request.onFontSize = [self, generation](double size) {
    if (self) {
      self->setDocumentFontSize(generation, size);
    }
  };
  // Saving in the editor changes the queued draft and sends nothing; a later retry() does that.
  // The lambda holds its own copies and passes fresh ones on each save.
  request.onSave = [self, draft, argsToEdit](Json edited) {
    return replaceThrough(self, draft, argsToEdit, std::move(edited));
  };
  co_await workspace.dialogs->showEditor(std::move(request));
}

QCoro::Task<std::optional<QString>> DiaryDraftQueue::replace(DiaryServerDraft old, Json argsToEdit, Json record) {
  // Checked again because the draft may have been sent, discarded or replaced while the editor was
  // open.
  if (!isCurrent(old)) {
    co_return kDraftNotCurrent;
  }
  DiaryWorkspaceState& workspace = workspace_;
  QPointer<DiaryWorkspaceState> self(&workspace);
  const std::int64_t generation = workspace.scopeGeneration;
  // Only the record is exchanged; the id and the expected revision stay as edit() prepared them.
  Json first = lenient::copyJsonValue(argsToEdit);
  first["record"] = std::move(record);
  Json args = Json::array();
  args.push_back(std::move(first));
  DiaryServerDraft replacement(old.workspaceId(), old.accountScope(), old.method(), args, old.target());
  std::vector<DiaryServerDraft> before = queued_;
  removeDraft(queued_, old.identityKey());
  // The replacement keeps the vault, account, method and target of the old draft but goes to the
  // end of the queue.
  queued_.push_back(std::move(replacement));
  workspace.notifyChanged();
  const std::shared_ptr<NavigationSave> save = workspace.persistNavigation();
  const bool saved = co_await save->succeeded();
  const bool current = self && self->attached() && self->scopeGeneration == generation;
  if (!current) {
    co_return kEditedDraftNotApplied;
  }
  // An empty optional means success; the other results are the message for the editor.
  if (saved) {
    co_return std::nullopt;
  }
  // As in discard(), queue and stored list return to their earlier state, so the unedited draft is
  // kept.
  queued_ = std::move(before);
  stored_ = all();
  workspace.notifyChanged();
  workspace.showError(kEditedDraftNotSaved);
  co_return kEditedDraftNotSaved;
}

QCoro::Task<void> DiaryDraftQueue::showDetails(DiaryServerDraft draft) {
  DiaryWorkspaceDialogs* dialogs = workspace_.dialogs;
  if (dialogs == nullptr) {
    co_return;
  }
  co_await dialogs->showDraftDetails(std::move(draft));
}

namespace diary_workspace {

// Falls back from the record's title to its name, and then to the method, so a row has a label
// even when the arguments hold no record.
QString draftTitle(const DiaryServerDraft& draft) {
  const Json& record = lenient::jsonMap(lenient::member(firstArgument(draft), "record"));
  if (const auto title = lenient::text(lenient::member(record, "title"))) {
    return *title;
  }
  if (const auto name = lenient::text(lenient::member(record, "name"))) {
    return *name;
  }
  return draft.method();
}

QString draftRowKey(const DiaryServerDraft& draft) {
  // FNV-1a: qHash is seeded per process, and row keys must hold across runs.
  constexpr std::uint64_t kOffsetBasis = 14695981039346656037ULL;
  constexpr std::uint64_t kPrime = 1099511628211ULL;
  std::uint64_t hash = kOffsetBasis;
  for (const char byte : draft.identityKey().toUtf8()) {
    // The cast matters for non-ASCII bytes: where char is signed, 0xEC is -20 and would set all
    // the upper bits of the hash. The product on the next line wraps modulo 2^64, as FNV-1a
    // requires.
    hash ^= static_cast<unsigned char>(byte);
    hash *= kPrime;
  }
  return QStringLiteral("diary-draft-") + QString::number(hash);
}

}  // namespace diary_workspace
