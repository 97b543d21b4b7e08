// Record write actions: the editors the workspace opens, delete, restore and
// starting an event or schedule from the record being read.

#include "app/workspace/state/diary_workspace_state.h"

#include "app/common/lenient_json.h"

using namespace diary_workspace;
using namespace diary_labels;

namespace {

// Whatever is neither an entry nor an event goes to the schedule method; the callers here pass
// only those three units.
QString saveMethodOf(const QString& unit) {
  if (unit == u"entry")
    return QStringLiteral("saveEntry");
  if (unit == u"event")
    return QStringLiteral("saveEvent");
  return QStringLiteral("upsertSchedule");
}

// An editor's save: the write road with the scope the editor opened in.
QCoro::Task<std::optional<QString>> saveThrough(QPointer<DiaryWorkspaceState> state, QString method, Json args,
                                                DiaryNavigationTarget target, std::int64_t generation) {
  // The editor can outlive the state; its save is then answered as a changed scope instead of
  // touching a destroyed object.
  if (state.isNull()) {
    co_return kWriteScopeChanged;
  }
  std::optional<QString> answer =
      co_await state->write(std::move(method), std::move(args), std::move(target), generation);
  co_return answer;
}

// Texts write() answers without showing them: delete and restore have no form
// to put them under.
bool answeredOnly(const std::optional<QString>& text) {
  return text && (*text == kWriteScopeChanged || *text == kFilesSuspended || *text == kWriteNotApplied);
}

// A null revision makes the link follow the latest version, a number pins it. The unit is fixed
// because captureFromRecord() links only entries.
Json linkTo(const char* relation, const DiaryRecord& record, std::optional<std::int64_t> revision) {
  Json link = Json::object();
  link["relation"] = relation;
  link["unit"] = "entry";
  link["id"] = record.id().toStdString();
  link["revision"] = revision ? Json(*revision) : Json(nullptr);
  return link;
}

}  // namespace

QCoro::Task<void> DiaryWorkspaceState::showEntryEditor(std::optional<DiaryRecord> existing, bool initialGoal) {
  co_await showRecordEditor(QStringLiteral("entry"), std::move(existing), initialGoal, Json::array());
}

QCoro::Task<void> DiaryWorkspaceState::showEventEditor(std::optional<DiaryRecord> existing, Json initialLinks) {
  co_await showRecordEditor(QStringLiteral("event"), std::move(existing), false, std::move(initialLinks));
}

QCoro::Task<void> DiaryWorkspaceState::showScheduleEditor(std::optional<DiaryRecord> existing, Json initialLinks) {
  co_await showRecordEditor(QStringLiteral("schedule"), std::move(existing), false, std::move(initialLinks));
}

// The shared road of the three editors: it fixes the id, expected revision and scope once, hands
// them to the dialog through callbacks, and waits until the dialog ends. Without a dialog host it
// does nothing.
QCoro::Task<void> DiaryWorkspaceState::showRecordEditor(QString unit, std::optional<DiaryRecord> existing,
                                                        bool initialGoal, Json initialLinks) {
  if (dialogs == nullptr) {
    co_return;
  }
  QPointer<DiaryWorkspaceState> self(this);
  // Taken when the editor opens and carried by both callbacks, so a font size or save arriving
  // after an account change is recognised as belonging to the old scope.
  const std::int64_t generation = scopeGeneration;
  // One id per dialog: a second save after a failure names the same record.
  const QString id = existing ? existing->id() : newId(unit);
  const DiaryNavigationTarget target(unit, id);
  const QString method = saveMethodOf(unit);
  // Null stands for a record that doesn't exist yet; an edit names the revision it started from.
  // It must be read before existing is moved into the request below.
  const Json expected = existing ? Json(existing->revision()) : Json(nullptr);

  DiaryEditorRequest request;
  request.unit = unit;
  request.api = parameters_.api;
  request.existing = std::move(existing);
  request.initialGoal = initialGoal;
  request.fontSize = readerPreferences.fontSize();
  request.onFontSize = [self, generation](double size) {
    if (self) {
      self->setDocumentFontSize(generation, size);
    }
  };
  request.initialLinks = std::move(initialLinks);
  // A plain lambda that returns the task of saveThrough(), whose parameters are copies held by the
  // coroutine itself. Were the lambda a coroutine, it would read its captures from the lambda
  // object, which may be gone after a suspension. The arguments for an edit at revision 4 are one
  // object with id, expectedRevision 4 and record.
  request.onSave = [self, method, id, expected, target, generation](Json record) {
    Json first = Json::object();
    first["id"] = id.toStdString();
    first["expectedRevision"] = expected;
    first["record"] = std::move(record);
    Json args = Json::array();
    args.push_back(std::move(first));
    return saveThrough(self, method, std::move(args), target, generation);
  };
  co_await dialogs->showEditor(std::move(request));
}

// Chooses the editor by unit and does nothing for other units. The unit is copied first because
// the record is moved into the call.
QCoro::Task<void> DiaryWorkspaceState::editRecord(DiaryRecord record) {
  const QString unit = record.unit();
  if (unit == u"entry") {
    co_await showEntryEditor(std::move(record));
  } else if (unit == u"event") {
    co_await showEventEditor(std::move(record));
  } else if (unit == u"schedule") {
    co_await showScheduleEditor(std::move(record));
  }
}

// Asks first, then writes against the revision the caller was looking at. The record is taken by
// value so it survives both waits.
QCoro::Task<void> DiaryWorkspaceState::deleteRecord(DiaryRecord record) {
  if (dialogs == nullptr) {
    co_return;
  }
  QPointer<DiaryWorkspaceState> self(this);
  // Captured before the question is shown: if the account changes while the dialog is open, the
  // delete still carries the scope in which it was asked for.
  const std::int64_t generation = scopeGeneration;
  const bool confirmed = co_await dialogs->confirmDelete();
  if (!confirmed || self.isNull()) {
    co_return;
  }
  Json first = Json::object();
  first["unit"] = record.unit().toStdString();
  first["id"] = record.id().toStdString();
  first["expectedRevision"] = record.revision();
  Json args = Json::array();
  args.push_back(std::move(first));
  const DiaryNavigationTarget target(record.unit(), record.id());
  const std::optional<QString> text =
      co_await write(QStringLiteral("deleteRecord"), std::move(args), target, generation);
  if (self && answeredOnly(text)) {
    showNotice(*text);
  }
}

// Writes an older version of the selected tab's record back as new content. Restoring version 3
// while 5 is current sends fromRevision 3 and expectedRevision 5. Imported targets and records
// with no stated current revision are left alone.
QCoro::Task<void> DiaryWorkspaceState::restoreVersion(DiaryVersion version) {
  if (!selectedTab || selectedTab->isImported() || !versionPage || !versionPage->currentRevision) {
    co_return;
  }
  if (version.isTombstone()) {
    showError(kDeletedVersionNotRestorable);
    co_return;
  }
  const std::int64_t current = *versionPage->currentRevision;
  // The chosen version is already the current one, so there is nothing to write.
  if (version.revision == current) {
    co_return;
  }
  QPointer<DiaryWorkspaceState> self(this);
  // Unit and id are copied because selectedTab can change during the write. No wait comes before
  // that write, so no earlier scope generation has to be passed as in deleteRecord().
  const QString unit = selectedTab->unit();
  const QString id = selectedTab->id();
  Json first = Json::object();
  first["unit"] = unit.toStdString();
  first["id"] = id.toStdString();
  first["fromRevision"] = version.revision;
  first["expectedRevision"] = current;
  Json args = Json::array();
  args.push_back(std::move(first));
  const DiaryNavigationTarget target(unit, id);
  const std::optional<QString> text = co_await write(QStringLiteral("restoreRecord"), std::move(args), target);
  if (self && answeredOnly(text)) {
    showNotice(*text);
  }
}

// Opens an empty event or schedule editor with links back to the entry being read. A wiki entry
// with a goal leads only to a schedule; diary and reference entries lead to either. Other
// combinations end without opening anything.
QCoro::Task<void> DiaryWorkspaceState::captureFromRecord(DiaryRecord record, bool schedule) {
  const bool entry = record.unit() == u"entry";
  const QString kind = record.kind();
  // A revision of zero or less is not a version to pin, so the origin link then carries null.
  const std::optional<std::int64_t> shown =
      record.revision() > 0 ? std::optional<std::int64_t>(record.revision()) : std::nullopt;
  const Json& goal = lenient::member(lenient::jsonMap(lenient::member(record.json(), "knowledgeMetadata")), "goal");
  Json links = Json::array();
  if (entry && kind == u"wiki" && goal.is_object() && schedule) {
    // The goal followed at its latest version, and the version it was read at.
    links.push_back(linkTo("context", record, std::nullopt));
    links.push_back(linkTo("origin", record, shown));
  } else if (entry && (kind == u"diary" || kind == u"reference")) {
    // One link is enough here: for a diary entry read at revision 4 it is an origin link with
    // revision 4.
    links.push_back(linkTo("origin", record, shown));
  } else {
    co_return;
  }
  if (schedule) {
    co_await showScheduleEditor(std::nullopt, std::move(links));
  } else {
    co_await showEventEditor(std::nullopt, std::move(links));
  }
}
