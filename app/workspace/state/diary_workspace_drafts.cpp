// Server drafts: retry, edit, discard and replace, and what their rows show.

#include "app/workspace/state/diary_workspace_state.h"

#include <algorithm>

#include "app/common/errors.h"
#include "app/common/lenient_json.h"

using namespace diary_workspace;
using namespace diary_labels;

namespace {

const Json& firstArgument(const DiaryServerDraft& draft) {
  // The result is a reference, so the fallback for an empty argument list has to be static; a
  // local would be gone when the caller reads it.
  static const Json kNone;
  const Json& list = lenient::jsonList(draft.args());
  return lenient::jsonMap(list.empty() ? kNone : list.front());
}

QString unitOfSave(const QString& method) {
  if (method == u"saveEntry")
    return QStringLiteral("entry");
  if (method == u"saveEvent")
    return QStringLiteral("event");
  if (method == u"upsertSchedule")
    return QStringLiteral("schedule");
  // Any other method has no record editor. editDraft takes the empty unit as a draft that cannot
  // be edited.
  return QString();
}

// Retry and edit refuse drafts of another scope and keep file writes unsent.
bool canSend(DiaryWorkspaceState& state, const DiaryServerDraft& draft) {
  // The refusal is shown here, so callers simply return on false. The scope is tested first, so a
  // draft that is no longer held gets that message whatever its arguments are.
  if (!state.isCurrentDraft(draft)) {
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
  // The editor can still be open when the workspace has gone. The returned text tells it that the
  // edit was not taken over.
  if (state.isNull()) {
    co_return kEditedDraftNotApplied;
  }
  std::optional<QString> answer =
      co_await state->replaceDraft(std::move(draft), std::move(argsToEdit), std::move(record));
  co_return answer;
}

}  // namespace

bool DiaryWorkspaceState::isCurrentDraft(const DiaryServerDraft& draft) const {
  // Being in scope is not enough: callers hold copies of drafts, and a copy is outdated once its
  // identity key has left the list.
  if (!matchesCurrentDraftScope(draft)) {
    return false;
  }
  const QString key = draft.identityKey();
  return std::any_of(serverDrafts.begin(), serverDrafts.end(),
                     [&](const DiaryServerDraft& d) { return d.identityKey() == key; });
}

QCoro::Task<void> DiaryWorkspaceState::retryDraft(DiaryServerDraft draft) {
  if (!canSend(*this, draft)) {
    co_return;
  }
  QPointer<DiaryWorkspaceState> self(this);
  const std::int64_t generation = scopeGeneration;
  const auto current = [&] { return self && self->attached_ && self->scopeGeneration == generation; };
  // Two tests are needed because success removes the draft from the list. From then on
  // `stillCurrent` is false by design, and only `current` can tell whether the workspace may still
  // be touched.
  const auto stillCurrent = [&] { return current() && self->isCurrentDraft(draft); };
  const std::shared_ptr<DiaryApi> api = parameters_.api;
  try {
    const QString method = draft.method();
    const Json args = draft.args();
    co_await api->call(method, args);
  } catch (const DiaryApiException& e) {
    if (stillCurrent()) {
      // The draft stays in the list on a conflict, as on every other failure, so nothing unsent is
      // lost. Opening the latest version puts the record it collided with in view.
      if (e.code() == u"conflict") {
        if (draft.target()) {
          openTarget(draft.target()->latest(), false);
        }
        showNotice(kRetryConflict);
      } else {
        showError(e.message());
      }
    }
    co_return;
  } catch (const MisuseError&) {
    throw;
  } catch (const std::exception&) {
    if (stillCurrent()) {
      showError(kRetryFailed);
    }
    co_return;
  }
  if (!stillCurrent()) {
    co_return;
  }
  removeDraft(serverDrafts, draft.identityKey());
  notifyChanged();
  const std::shared_ptr<NavigationSave> save = persistNavigation();
  const bool saved = co_await save->succeeded();
  if (!current()) {
    co_return;
  }
  // The removal is not rolled back here, unlike in discardDraft: the vault has already taken the
  // write, and a restored draft would offer the same write again.
  if (!saved) {
    showNotice(kWrittenNavigationNotSaved);
  }
  // The period tabs were filled before this write, so they are emptied before the workspace is
  // read anew.
  invalidatePeriodTabs();
  co_await bootstrap();
  if (current() && self->matchesCurrentDraftScope(draft) && draft.target()) {
    openTarget(draft.target()->latest(), false);
  }
}

QCoro::Task<void> DiaryWorkspaceState::discardDraft(DiaryServerDraft draft) {
  if (!isCurrentDraft(draft)) {
    showError(kDraftNotCurrent);
    co_return;
  }
  QPointer<DiaryWorkspaceState> self(this);
  const std::int64_t generation = scopeGeneration;
  // The whole list is copied, so a failed save puts the draft back in its old place and not merely
  // at the end.
  std::vector<DiaryServerDraft> before = serverDrafts;
  removeDraft(serverDrafts, draft.identityKey());
  notifyChanged();
  const std::shared_ptr<NavigationSave> save = persistNavigation();
  const bool saved = co_await save->succeeded();
  // After a change of scope the copy belongs to the earlier scope and must not overwrite the list
  // now held, even though the save failed.
  if (saved || !self || !self->attached_ || self->scopeGeneration != generation) {
    co_return;
  }
  serverDrafts = std::move(before);
  storedDrafts = allServerDrafts();
  notifyChanged();
  showError(kDiscardNotSaved);
}

QCoro::Task<void> DiaryWorkspaceState::editDraft(DiaryServerDraft draft) {
  if (!canSend(*this, draft)) {
    co_return;
  }
  QPointer<DiaryWorkspaceState> self(this);
  const std::int64_t generation = scopeGeneration;
  const auto stillCurrent = [&] {
    return self && self->attached_ && self->scopeGeneration == generation && self->isCurrentDraft(draft);
  };
  const Json& first = firstArgument(draft);
  const Json& draftRecord = lenient::jsonMap(lenient::member(first, "record"));
  const QString id = lenient::string(first, "id");
  const QString unit = unitOfSave(draft.method());
  if (unit.isEmpty() || id.isEmpty() || draftRecord.empty()) {
    showError(kDraftNotEditable);
    co_return;
  }
  // The edit works on deep copies, so changing the expected revision below leaves the draft as
  // stored, and replaceDraft can still find it by its identity key.
  Json argsToEdit = lenient::copyJsonValue(first);
  const Json draftRecordCopy = lenient::copyJsonValue(draftRecord);
  const std::optional<std::int64_t> expected = lenient::positiveInt(lenient::member(first, "expectedRevision"));

  if (!draftOnly) {
    std::optional<DiaryRecord> latest;
    bool reachable = true;
    std::optional<QString> failure;
    try {
      const DiaryNavigationTarget target(unit, id);
      latest = co_await getRecordOrMissing(target);
    } catch (const DiaryApiException& e) {
      if (e.code() == u"network") {
        // An unreachable vault does not stop the edit; the draft keeps the revision it was stored
        // with. The separate flag is needed because `latest` is empty both here and for a record
        // that does not exist.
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
      showError(*failure);
      co_return;
    }
    if (reachable) {
      // With expected revision 4 and latest 6, the user reviews first; with 4 and 4 the editor
      // opens directly. An existing record with no expected revision is reviewed too. No record
      // and no expected revision is a new record, which goes straight to the editor.
      if (latest && (!expected || latest->revision() != *expected)) {
        if (dialogs == nullptr) {
          co_return;
        }
        const DiaryRecord shown = *latest;
        const bool accepted = co_await dialogs->reviewDraftRevision(shown, draftRecordCopy, expected);
        if (!accepted || !stillCurrent()) {
          co_return;
        }
        // Changed only after the user accepted, so the draft is then based on the revision that
        // was reviewed.
        argsToEdit["expectedRevision"] = shown.revision();
      } else if (!latest && expected) {
        showError(kDraftRecordDeleted);
        co_return;
      }
    }
  }

  // Read again from the edited arguments because the review may have raised it. A draft without a
  // usable expected revision opens in the editor as revision 0.
  const std::optional<std::int64_t> revision = lenient::positiveInt(lenient::member(argsToEdit, "expectedRevision"));
  Json record = draftRecordCopy;
  record["id"] = id.toStdString();
  record["revision"] = revision.value_or(0);
  if (dialogs == nullptr) {
    co_return;
  }
  DiaryEditorRequest request;
  request.unit = unit;
  request.api = parameters_.api;
  request.existing = DiaryRecord::fromJson(unit, record);
  request.fontSize = readerPreferences.fontSize();
  request.onFontSize = [self, generation](double size) {
    if (self) {
      self->setDocumentFontSize(generation, size);
    }
  };
  // Saving in this editor sends nothing: the edited record replaces the stored draft, and
  // retryDraft is what sends it. The captures are copies because the editor calls this later.
  request.onSave = [self, draft, argsToEdit](Json edited) {
    return replaceThrough(self, draft, argsToEdit, std::move(edited));
  };
  co_await dialogs->showEditor(std::move(request));
}

QCoro::Task<std::optional<QString>> DiaryWorkspaceState::replaceDraft(DiaryServerDraft old, Json argsToEdit,
                                                                      Json record) {
  // Tested again because the draft may have been sent or discarded while the editor was open;
  // replacing it then would bring it back.
  if (!isCurrentDraft(old)) {
    co_return kDraftNotCurrent;
  }
  QPointer<DiaryWorkspaceState> self(this);
  const std::int64_t generation = scopeGeneration;
  Json first = lenient::copyJsonValue(argsToEdit);
  first["record"] = std::move(record);
  Json args = Json::array();
  args.push_back(std::move(first));
  // Workspace, account scope, method and target carry over from the old draft; only the arguments
  // differ. The replacement goes to the end of the list.
  DiaryServerDraft replacement(old.workspaceId(), old.accountScope(), old.method(), args, old.target());
  std::vector<DiaryServerDraft> before = serverDrafts;
  removeDraft(serverDrafts, old.identityKey());
  serverDrafts.push_back(std::move(replacement));
  notifyChanged();
  const std::shared_ptr<NavigationSave> save = persistNavigation();
  const bool saved = co_await save->succeeded();
  const bool current = self && self->attached_ && self->scopeGeneration == generation;
  if (!current) {
    co_return kEditedDraftNotApplied;
  }
  if (saved) {
    co_return std::nullopt;
  }
  // The old draft returns with the earlier list. The failure is also returned as text, because an
  // empty answer would tell the editor that the record was kept.
  serverDrafts = std::move(before);
  storedDrafts = allServerDrafts();
  notifyChanged();
  showError(kEditedDraftNotSaved);
  co_return kEditedDraftNotSaved;
}

QCoro::Task<void> DiaryWorkspaceState::showDraftDetails(DiaryServerDraft draft) {
  if (dialogs == nullptr) {
    co_return;
  }
  co_await dialogs->showDraftDetails(std::move(draft));
}

namespace diary_workspace {

QString draftTitle(const DiaryServerDraft& draft) {
  const Json& record = lenient::jsonMap(lenient::member(firstArgument(draft), "record"));
  if (const auto title = lenient::text(lenient::member(record, "title"))) {
    return *title;
  }
  if (const auto name = lenient::text(lenient::member(record, "name"))) {
    return *name;
  }
  // A draft whose record has neither a title nor a name is still told apart by its method name.
  return draft.method();
}

QString draftRowKey(const DiaryServerDraft& draft) {
  // FNV-1a: qHash is seeded per process, and row keys must hold across runs.
  constexpr std::uint64_t kOffsetBasis = 14695981039346656037ULL;
  constexpr std::uint64_t kPrime = 1099511628211ULL;
  std::uint64_t hash = kOffsetBasis;
  for (const char byte : draft.identityKey().toUtf8()) {
    // The cast matters for bytes above 127, as in Korean text: where char is signed they would
    // widen to a negative number and flip the upper bits of the hash, giving other keys on other
    // platforms. The multiplication wraps modulo 2^64, which unsigned arithmetic defines.
    hash ^= static_cast<unsigned char>(byte);
    hash *= kPrime;
  }
  return QStringLiteral("diary-draft-") + QString::number(hash);
}

}  // namespace diary_workspace
