/*
 * Reads the vault's JSON answers into records, previews, pages, version lists and the workspace
 * state. Reading is lenient: a missing or mistyped member mostly becomes an empty value, none or
 * 0, and unusable list items are dropped. DiaryPage and DiaryState throw a FormatError when the
 * members they depend on are unusable. DiaryRecord keeps its whole JSON and looks members up on
 * demand, while the other types copy out what they need. The append methods join a continued page
 * to the ones already loaded.
 */
#include "app/workspace/model/diary_record.h"

#include <utility>

#include "app/common/errors.h"
#include "app/common/iso_date.h"
#include "app/common/lenient_json.h"

namespace {

// A text member, or the text member of a fallback object, when the first is
// not text; an empty result reads as none.
std::optional<QString> textOrNone(std::optional<QString> value) {
  // Lets callers treat "" and a missing member alike.
  if (value && value->isEmpty()) {
    return std::nullopt;
  }
  return value;
}

// The fallback is used only if the first member is not text. An empty text in the first object
// still wins.
std::optional<QString> firstText(const Json& object, const Json& fallbackObject, std::string_view key) {
  if (auto value = lenient::text(lenient::member(object, key))) {
    return value;
  }
  return lenient::text(lenient::member(fallbackObject, key));
}

// An integer of at least 0, as a page's revision and count must be.
std::optional<std::int64_t> count(const Json& value) {
  // Zero is valid here, unlike for a record's revision: an empty result has a count of 0.
  const auto number = lenient::integer(value);
  if (number && *number >= 0) {
    return number;
  }
  return std::nullopt;
}

}  // namespace

// ---- DiaryRecord

DiaryRecord DiaryRecord::fromJson(QString unit, const Json& object) {
  // The copy made by Json(...) is a temporary and so selects the overload below. Passing the
  // reference on directly would call this same function without end.
  return fromJson(std::move(unit), Json(lenient::jsonMap(object)));
}

DiaryRecord DiaryRecord::fromJson(QString unit, Json&& object) {
  DiaryRecord record;
  record.unit_ = std::move(unit);
  // Anything but an object is replaced by an empty one, so the accessors can look members up
  // without checking the type.
  record.json_ = std::make_shared<const Json>(object.is_object() ? std::move(object) : Json::object());
  record.id_ = lenient::string(*record.json_, "id");
  // Revision 0 stands for a missing or invalid number; real revisions start at 1.
  record.revision_ = lenient::positiveInt(lenient::member(*record.json_, "revision")).value_or(0);
  // Both caches start out empty and sit behind shared pointers, so whoever shares the pointer also
  // shares the text once it is read.
  record.body_ = std::make_shared<std::optional<QString>>();
  record.bodyLines_ = std::make_shared<std::shared_ptr<const SourceLines>>();
  return record;
}

// The first call reads the text and later calls return the same shared buffer.
// DiaryProjectionSource::toSourceDocument depends on this, since it compares buffer addresses to
// decide whether bodyLines() fits. Without a cache the text is read anew each time.
QString DiaryRecord::body() const {
  if (!body_)
    return string("body");
  if (!*body_)
    *body_ = string("body");
  return **body_;
}

// Works like body(): the line index is made on the first request and then shared. It must be built
// from body(), so that it describes the same text that callers show.
std::shared_ptr<const SourceLines> DiaryRecord::bodyLines() const {
  if (!bodyLines_)
    return std::make_shared<const SourceLines>(body());
  if (!*bodyLines_)
    *bodyLines_ = std::make_shared<const SourceLines>(body());
  return *bodyLines_;
}

QString DiaryRecord::string(std::string_view key, const QString& fallback) const {
  return lenient::string(*json_, key, fallback);
}

// This and map() return references into the JSON that the record holds, so the record must be kept
// while the result is in use.
const Json& DiaryRecord::list(std::string_view key) const& { return lenient::jsonList(lenient::member(*json_, key)); }

const Json& DiaryRecord::map(std::string_view key) const& { return lenient::jsonMap(lenient::member(*json_, key)); }

std::int64_t DiaryRecord::intValue(std::string_view key) const {
  return lenient::intValue(lenient::member(*json_, key));
}

QString DiaryRecord::title() const {
  // A title that is text wins even if it is empty. Otherwise the name is used, with the id as its
  // fallback.
  if (auto title = lenient::text(lenient::member(*json_, "title"))) {
    return *title;
  }
  return string("name", id_);
}

// ---- DiaryPreview

DiaryPreview DiaryPreview::fromJson(const Json& value) {
  const Json& item = lenient::jsonMap(value);
  // Members missing from the item itself are looked up here, so both flat and nested previews can
  // be read.
  const Json& summaryMetadata = lenient::jsonMap(lenient::member(item, "summaryMetadata"));
  DiaryPreview preview;
  preview.unit = lenient::string(item, "unit");
  preview.id = lenient::string(item, "id");
  preview.revision = lenient::positiveInt(lenient::member(item, "revision"));
  if (auto title = lenient::text(lenient::member(item, "title"))) {
    preview.title = *title;
  } else {
    preview.title = lenient::string(summaryMetadata, "name", preview.id);
  }
  preview.summary = firstText(item, summaryMetadata, "summary").value_or(QString());
  preview.updatedAt = lenient::nonEmptyString(item, "updatedAt");
  // The choice between the two objects comes before the test for empty text: an item status of ""
  // beside a nested "done" gives none, not "done".
  preview.status = textOrNone(firstText(item, summaryMetadata, "status"));
  preview.precision = textOrNone(firstText(item, summaryMetadata, "precision"));
  preview.localDate = textOrNone(firstText(item, summaryMetadata, "localDate"));
  preview.localTime = textOrNone(firstText(item, summaryMetadata, "localTime"));
  preview.direction = lenient::nonEmptyString(item, "direction");
  preview.via = lenient::nonEmptyString(item, "via");
  preview.relation = lenient::nonEmptyString(item, "relation");
  preview.role = lenient::nonEmptyString(item, "role");
  // The target is read from the same item, not from a member of it.
  preview.target = DiaryNavigationTarget::tryFromJson(item);
  preview.unavailableReason = lenient::nonEmptyString(item, "unavailableReason");
  for (const Json& match : lenient::jsonList(lenient::member(item, "searchMatches"))) {
    preview.searchMatches.push_back(lenient::jsonMap(match));
  }
  const Json& knowledge = lenient::jsonMap(lenient::member(item, "knowledgeMetadata"));
  preview.goal = lenient::jsonMap(lenient::member(knowledge, "goal"));
  return preview;
}

// Fills only what a record knows itself. Members that describe how a preview was reached, such as
// direction, relation or search matches, keep their defaults.
DiaryPreview DiaryPreview::fromRecord(const DiaryRecord& record, DiaryNavigationTarget target) {
  DiaryPreview preview;
  preview.unit = record.unit();
  preview.id = record.id();
  preview.revision = record.revision();
  preview.title = record.title();
  preview.summary = record.string("summary");
  preview.status = textOrNone(record.string("status"));
  preview.precision = textOrNone(record.string("precision"));
  preview.localDate = textOrNone(record.string("localDate"));
  preview.localTime = textOrNone(record.string("localTime"));
  preview.target = std::move(target);
  return preview;
}

// ---- DiaryPage

DiaryPage DiaryPage::fromJson(const Json& value) {
  const Json& object = lenient::jsonMap(value);
  const auto dataRevision = count(lenient::member(object, "dataRevision"));
  const auto totalCount = count(lenient::member(object, "totalCount"));
  // A page without a usable revision or count is refused as a whole instead of being shown with
  // made-up numbers, so callers must expect the exception. A value of 0 passes.
  if (!dataRevision || !totalCount) {
    throw FormatError(QStringLiteral("Diary page snapshot is incomplete."));
  }
  DiaryPage page;
  page.dataRevision = *dataRevision;
  page.totalCount = *totalCount;
  for (const Json& element : lenient::jsonList(lenient::member(object, "items"))) {
    DiaryPreview preview = DiaryPreview::fromJson(element);
    // An item without an id or unit cannot be identified and is left out, so a page may hold fewer
    // items than the vault sent.
    if (!preview.id.isEmpty() && !preview.unit.isEmpty()) {
      page.items.push_back(std::move(preview));
    }
  }
  page.nextCursor = lenient::nonEmptyString(object, "nextCursor");
  page.searchScope = lenient::jsonMap(lenient::member(object, "searchScope"));
  return page;
}

DiaryPage DiaryPage::append(const DiaryPage& next) const {
  // Starts from the newer page so that its cursor, counts and search scope apply, then puts the
  // older items in front. Items found in both pages are not merged.
  DiaryPage page = next;
  page.items = items;
  page.items.insert(page.items.end(), next.items.begin(), next.items.end());
  return page;
}

// ---- DiaryVersion and DiaryVersionPage

DiaryVersion DiaryVersion::fromJson(const Json& value) {
  const Json& object = lenient::jsonMap(value);
  DiaryVersion version;
  version.revision = lenient::positiveInt(lenient::member(object, "revision")).value_or(0);
  version.operation = lenient::nonEmptyString(object, "operation");
  version.recordedAt = lenient::nonEmptyString(object, "recordedAt");
  version.title = lenient::nonEmptyString(object, "title");
  return version;
}

// Does not throw for missing numbers, unlike DiaryPage::fromJson.
DiaryVersionPage DiaryVersionPage::fromJson(const Json& value) {
  const Json& object = lenient::jsonMap(value);
  DiaryVersionPage page;
  page.dataRevision = lenient::intValue(lenient::member(object, "dataRevision"));
  page.totalCount = lenient::intValue(lenient::member(object, "totalCount"));
  for (const Json& element : lenient::jsonList(lenient::member(object, "items"))) {
    DiaryVersion version = DiaryVersion::fromJson(element);
    // DiaryVersion::fromJson gives 0 for an unusable revision, and such a version is left out.
    if (version.revision != 0) {
      page.items.push_back(std::move(version));
    }
  }
  page.nextCursor = lenient::nonEmptyString(object, "nextCursor");
  page.currentRevision = lenient::positiveInt(lenient::member(object, "currentRevision"));
  // Without a stated current revision the first item kept counts as the current one, which takes
  // the list to be newest first.
  if (!page.currentRevision && !page.items.empty()) {
    page.currentRevision = page.items.front().revision;
  }
  // An explicit false is an answer too and ends the search. The first version's operation is
  // looked at only if neither flag is a boolean.
  if (const auto deleted = lenient::boolean(lenient::member(object, "currentDeleted"))) {
    page.currentDeleted = *deleted;
  } else if (const auto deleted = lenient::boolean(lenient::member(object, "deleted"))) {
    page.currentDeleted = *deleted;
  } else if (!page.items.empty()) {
    page.currentDeleted = page.items.front().isTombstone();
  }
  return page;
}

DiaryVersionPage DiaryVersionPage::append(const DiaryVersionPage& next) const {
  // Starts from the older page, so the current revision and deleted state stay as the first page
  // gave them. If that page begins at revision 9 and the next one at 4, the next may have taken 4
  // as its current revision; the result keeps 9.
  DiaryVersionPage page = *this;
  page.items.insert(page.items.end(), next.items.begin(), next.items.end());
  page.dataRevision = next.dataRevision;
  page.totalCount = next.totalCount;
  page.nextCursor = next.nextCursor;
  return page;
}

// ---- DiaryState

DiaryState DiaryState::fromJson(const Json& value) {
  const Json& object = lenient::jsonMap(value);
  DiaryState state;
  state.workspaceId = lenient::string(object, "workspaceId");
  state.name = lenient::string(object, "name", QStringLiteral("내 보관함"));
  state.timeZone = lenient::string(object, "timeZone");
  state.todayDate = lenient::string(object, "todayDate");
  state.dataRevision = lenient::intValue(lenient::member(object, "dataRevision"));
  // A missing name has a default, but without an id, a time zone or a real calendar date the state
  // is refused.
  if (state.workspaceId.isEmpty() || state.timeZone.isEmpty() || !iso_date::isCalendarDate(state.todayDate)) {
    throw FormatError(QStringLiteral("Diary state is incomplete."));
  }
  return state;
}

// ---- helpers

namespace diary_record {

QString scheduleTimeLabel(const DiaryRecord& record) {
  const QString localDate = record.string("localDate");
  const QString localTime = record.string("localTime");
  // A time without a date is not shown; the original wording takes its place, or a notice if there
  // is none. With both, the label reads like "2024-05-06 09:30".
  if (localDate.isEmpty()) {
    const QString rawWhen = record.string("rawWhen");
    return rawWhen.isEmpty() ? QStringLiteral("일정 시점 확인 필요") : rawWhen;
  }
  return localTime.isEmpty() ? localDate : localDate + u' ' + localTime;
}

// Tells whether a call deletes or restores an asset. Only the first argument is looked at, and it
// must be an object that names its unit.
bool isSuspendedFileWrite(const QString& method, const Json& args) {
  if (method != u"deleteRecord" && method != u"restoreRecord") {
    return false;
  }
  const Json& list = lenient::jsonList(args);
  if (list.empty() || !list.front().is_object()) {
    return false;
  }
  // A missing unit compares as unequal, so the call is then not taken for a file write.
  return lenient::text(lenient::member(list.front(), "unit")) == u"asset";
}

}  // namespace diary_record
