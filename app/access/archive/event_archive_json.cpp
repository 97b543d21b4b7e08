// The strict reader of event archive manifests. Every member is checked in a
// fixed order and the first violation ends the reading with a FormatError that
// names the member by its dotted path. Objects and lists are checked by the
// shared strict reader; its own rules stay here where they differ from it: a
// non-empty string must hold more than white space, integers have messages of
// their own, and timestamps must be written in one canonical form.

#include <map>

#include <QRegularExpression>
#include <QSet>

#include "app/access/archive/event_archive.h"
#include "app/common/errors.h"
#include "app/common/iso_date.h"
#include "app/common/lenient_json.h"
#include "app/common/strict_json.h"
#include "app/common/unicode_text.h"

namespace {

using lenient::member;
using strict_json::fromJsonString;

// It must throw on every path: helpers such as string() end in a call to it with no return after
// it, and [[noreturn]] is what makes that legal.
[[noreturn]] void fail(const QString& message) { throw FormatError(message); }

// The media type of a source that names none. It does not begin with "image/", so
// EventArchive::fromJson refuses attachment bytes for such a source.
const QString kMarkdown = QStringLiteral("text/markdown");

// The allowed values of the enumerated members; the first is the default.
const QStringList kExtractionStatuses{QStringLiteral("indexed"), QStringLiteral("empty"), QStringLiteral("encrypted"),
                                      QStringLiteral("error")};
const QStringList kSummaryKinds{QStringLiteral("editorial"), QStringLiteral("excerpt")};
const QStringList kConversions{QStringLiteral("curated"), QStringLiteral("rule")};

const Json& map(const Json& value, const QString& name) { return strict_json::object(value, name); }

const Json& list(const Json& value, const QString& name) { return strict_json::list(value, name); }

// A string holding at least one character other than white space, kept as
// written.
QString string(const Json& value, const QString& name) {
  // Nothing is trimmed: " a " passes and comes back with both spaces.
  if (value.is_string()) {
    QString text = fromJsonString(value);
    if (!unicode_text::isBlank(text)) {
      return text;
    }
  }
  // Null, a wrong type and a blank text all end here with the same message.
  fail(name + QStringLiteral(" must be a non-empty string."));
}

// Only null picks the fallback. A member that is there but blank still fails, so "" as a media
// type is an error and not text/markdown.
QString optionalString(const Json& value, const QString& name, const QString& fallback) {
  return value.is_null() ? fallback : string(value, name);
}

// Null counts as the first allowed value, so the order of the list matters. The list must not be
// empty, since first() is read even when the member is present. The match is exact: "Indexed" is
// not "indexed".
QString enumString(const Json& value, const QString& name, const QStringList& allowed) {
  const QString text = optionalString(value, name, allowed.first());
  if (!allowed.contains(text)) {
    // For kConversions the text ends in "must be one of curated, rule."
    fail(name + QStringLiteral(" must be one of ") + allowed.join(QStringLiteral(", ")) + QStringLiteral("."));
  }
  return text;
}

// With `allowZero` the lowest value is 0, otherwise 1. There is no upper bound beyond the 64-bit
// range.
qint64 positiveInt(const Json& value, const QString& name, bool allowZero) {
  const std::optional<std::int64_t> number = lenient::integer(value);
  if (!number || *number < (allowZero ? 0 : 1)) {
    fail(name + (allowZero ? QStringLiteral(" must be a non-negative integer.")
                           : QStringLiteral(" must be a positive integer.")));
  }
  return *number;
}

// The fallback is returned as it is, without the range check a written value goes through.
qint64 optionalInt(const Json& value, const QString& name, bool allowZero, qint64 fallback) {
  return value.is_null() ? fallback : positiveInt(value, name, allowZero);
}

// An empty list is valid and repeated texts are kept. A bad item is reported under the name of the
// list, without its position.
QStringList strings(const Json& value, const QString& name) {
  QStringList texts;
  for (const Json& item : list(value, name)) {
    texts.append(string(item, name));
  }
  return texts;
}

// Null and an empty list give the same result, so callers cannot tell them apart.
QStringList optionalStrings(const Json& value, const QString& name) {
  return value.is_null() ? QStringList() : strings(value, name);
}

// Only the outer shape is checked; the members inside may be anything.
void optionalMap(const Json& value, const QString& name) {
  if (!value.is_null()) {
    (void)map(value, name);
  }
}

// An item that is not an object is reported under the list's name, a fault inside one under
// "citation.". An empty list passes.
std::vector<Citation> citations(const Json& value, const QString& name) {
  std::vector<Citation> refs;
  for (const Json& item : list(value, name)) {
    refs.push_back(Citation::fromJson(map(item, name)));
  }
  return refs;
}

std::vector<Citation> optionalCitations(const Json& value, const QString& name) {
  return value.is_null() ? std::vector<Citation>() : citations(value, name);
}

// The canonical writing of a date-time: milliseconds always, microseconds only
// when not zero, "Z" for UTC and nothing for a local time. A zone offset is
// never canonical, since the canonical form of such a time is written in UTC.
// Nor is a local time that the clock skips: it names a later wall time, which
// is how its moment is written. "\z", not "$", which would also match before a
// final line break.
bool isCanonicalTimestamp(const QString& text) {
  // Groups 1 to 3 are the date, 4 to 6 the time, 7 the milliseconds, 8 the optional microseconds
  // and 9 the "Z", empty for a local time.
  static const QRegularExpression pattern(
      QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})"
                     "\\.([0-9]{3})([0-9]{3})?(Z?)\\z"));
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) {
    return false;
  }
  // Used for groups 1 to 7 only. They hold two to four digits each, so toInt() can neither fail
  // nor overflow.
  const auto number = [&](int group) { return match.captured(group).toInt(); };
  // The pattern only counts digits: 2024-13-40T25:61:61.000 fits it and is refused here, as is a
  // leap second written as 60. ".123000" is refused because its canonical form is ".123"; when the
  // microseconds are left out, group 8 is empty and not "000", so ".123" passes.
  if (!iso_date::isCalendarDay(number(1), number(2), number(3)) || number(4) > 23 || number(5) > 59 || number(6) > 59 ||
      match.captured(8) == QStringLiteral("000")) {
    return false;
  }
  // UTC has no clock changes, so the test against the local clock below is not needed.
  if (!match.captured(9).isEmpty()) {
    return true;
  }
  // Year 0 has no QDate and no clock changes either.
  const QDate date(number(1), number(2), number(3));
  // QTime ends at milliseconds, so the microseconds take no part in the comparison below.
  const QTime time(number(4), number(5), number(6), number(7));
  // A skipped time shows by coming back changed. Where the clock jumps from 02:00 to 03:00, 02:30
  // returns as a later time, the comparison fails and the text is refused. The answer therefore
  // depends on the time zone in use. An invalid result means year 0 and is accepted.
  const QDateTime local = iso_date::localDateTime(date, time);
  return !local.isValid() || (local.date() == date && local.time() == time);
}

// A value of another type and an impossible date share one message. The text is returned as
// written and not as a QDate, since sameCalendarDay compares characters.
QString isoDate(const Json& value, const QString& name) {
  if (!value.is_string() || !iso_date::isCalendarDate(fromJsonString(value))) {
    fail(name + QStringLiteral(" must be a valid ISO date."));
  }
  return fromJsonString(value);
}

// The two messages differ on purpose of the check: "valid" is for a value that is no string,
// "canonical" for a string in another form.
QString timestamp(const Json& value, const QString& name) {
  if (!value.is_string()) {
    fail(name + QStringLiteral(" must be a valid ISO timestamp."));
  }
  QString text = fromJsonString(value);
  if (!isCanonicalTimestamp(text)) {
    fail(name + QStringLiteral(" must be a canonical ISO timestamp."));
  }
  return text;
}

// Both are canonical, so the timestamp's day is its first ten characters.
void sameCalendarDay(const QString& date, const QString& timestamp, const QString& dateName,
                     const QString& timestampName) {
  // No zone is converted: 2024-03-01T23:30:00.000Z belongs to 2024-03-01 even where the local day
  // is already the 2nd. first(10) needs ten characters, which the canonical form guarantees.
  if (QStringView(timestamp).first(10) != date) {
    fail(timestampName + QStringLiteral(" must match ") + dateName + QStringLiteral("."));
  }
}

// An optional canonical timestamp on the day of `date`.
void optionalTimestampOn(const Json& value, const QString& date, const QString& dateName, const QString& name) {
  if (!value.is_null()) {
    // The timestamp's own form is checked before its day, so a malformed one is never reported as
    // a mismatch.
    sameCalendarDay(date, timestamp(value, name), dateName, name);
  }
}

// Ids are compared exactly, and the first repeat in list order is the one named.
void checkUnique(const QStringList& ids, const QString& label) {
  QSet<QString> seen;
  for (const QString& id : ids) {
    if (seen.contains(id)) {
      fail(QStringLiteral("Duplicate ") + label + QStringLiteral(" id: ") + id + QStringLiteral("."));
    }
    seen.insert(id);
  }
}

// Reads the facets by kind. Events pass `allKindsRequired` as true and must list each kind;
// sources pass false and may leave out some kinds or the whole member.
std::map<QString, std::vector<Facet>> facets(const Json& value, const QString& name, bool allKindsRequired) {
  std::map<QString, std::vector<Facet>> result;
  if (value.is_null() && !allKindsRequired) {
    return result;
  }
  const Json& object = map(value, name);
  const QStringList& kinds = event_archive::facetKinds();
  // All the keys are checked before an entry is read, so an unsupported or missing kind is
  // reported ahead of a broken facet.
  for (const auto& [key, entry] : object.items()) {
    if (!kinds.contains(json::toQString(key))) {
      fail(name + QStringLiteral(" contains an unsupported kind."));
    }
  }
  if (allKindsRequired) {
    for (const QString& kind : kinds) {
      // Only the key is required; its list may be empty.
      if (!object.contains(kind.toStdString())) {
        fail(name + QStringLiteral(" must contain every facet kind."));
      }
    }
  }
  for (const auto& [key, entry] : object.items()) {
    const QString kind = json::toQString(key);
    // The lookup creates the entry, so a kind with an empty list is still present in the result.
    std::vector<Facet>& read = result[kind];
    QStringList ids;
    for (const Json& item : list(entry, name + u'.' + kind)) {
      read.push_back(Facet::fromJson(map(item, QStringLiteral("facet"))));
      ids.append(read.back().id);
    }
    // Ids need to be unique within one kind only; two kinds may use the same id.
    checkUnique(ids, kind + QStringLiteral(" facet"));
  }
  return result;
}

}  // namespace

// The label must be a non-blank text, but only the id is stored.
Facet Facet::fromJson(const Json& value) {
  Facet facet;
  facet.id = string(member(value, "id"), QStringLiteral("facet.id"));
  (void)string(member(value, "label"), QStringLiteral("facet.label"));
  return facet;
}

// Both line numbers count from 1. The source id is read last, so a citation with several faults is
// reported for its range or hash first.
Citation Citation::fromJson(const Json& value) {
  Citation citation;
  citation.start = positiveInt(member(value, "start"), QStringLiteral("citation.start"), false);
  citation.end = positiveInt(member(value, "end"), QStringLiteral("citation.end"), false);
  // Equal numbers are allowed: 3 to 3 passes, 3 to 2 fails.
  if (citation.end < citation.start) {
    fail(QStringLiteral("citation.end must not be before citation.start."));
  }
  const Json& sha256 = member(value, "sourceSha256");
  // Null leaves the hash unset. A written one must be exactly 64 lowercase hex digits; "\z" also
  // refuses a line break after them.
  if (!sha256.is_null()) {
    static const QRegularExpression lowercaseSha256(QStringLiteral(R"(^[0-9a-f]{64}\z)"));
    if (!sha256.is_string() || !lowercaseSha256.match(fromJsonString(sha256)).hasMatch()) {
      fail(QStringLiteral("citation.sourceSha256 must be a lowercase SHA-256."));
    }
    citation.sourceSha256 = fromJsonString(sha256);
  }
  citation.sourceId = string(member(value, "sourceId"), QStringLiteral("citation.sourceId"));
  return citation;
}

// Only the citations are kept. The heading and kind are required, and a blank one rejects the
// whole archive.
CaseSection CaseSection::fromJson(const Json& value) {
  (void)string(member(value, "heading"), QStringLiteral("section.heading"));
  (void)string(member(value, "kind"), QStringLiteral("section.kind"));
  return CaseSection{citations(member(value, "refs"), QStringLiteral("section.refs"))};
}

// As with a section, the four texts are checked and dropped and only the citations stay.
FollowUp FollowUp::fromJson(const Json& value) {
  (void)string(member(value, "id"), QStringLiteral("action.id"));
  (void)string(member(value, "title"), QStringLiteral("action.title"));
  (void)string(member(value, "project"), QStringLiteral("action.project"));
  (void)string(member(value, "impact"), QStringLiteral("action.impact"));
  return FollowUp{citations(member(value, "refs"), QStringLiteral("action.refs"))};
}

// Both day counts may be 0 and may be equal. They serve for the check alone and are not stored in
// the result.
Arrival Arrival::fromJson(const Json& value) {
  const qint64 minDays = positiveInt(member(value, "minDays"), QStringLiteral("arrival.minDays"), true);
  const qint64 maxDays = positiveInt(member(value, "maxDays"), QStringLiteral("arrival.maxDays"), true);
  if (maxDays < minDays) {
    fail(QStringLiteral("arrival.maxDays must not be before arrival.minDays."));
  }
  return Arrival{citations(member(value, "refs"), QStringLiteral("arrival.refs"))};
}

// The order of the reads decides which fault is reported when an event has several, so moving a
// line changes the error.
ArchiveEvent ArchiveEvent::fromJson(const Json& value) {
  ArchiveEvent event;
  // Read first because occurredAt is checked against it. The date itself is not stored in the
  // event.
  const QString date = isoDate(member(value, "date"), QStringLiteral("event.date"));
  event.id = string(member(value, "id"), QStringLiteral("event.id"));
  (void)string(member(value, "title"), QStringLiteral("event.title"));
  (void)string(member(value, "kind"), QStringLiteral("event.kind"));
  (void)string(member(value, "summary"), QStringLiteral("event.summary"));
  (void)string(member(value, "caution"), QStringLiteral("event.caution"));
  optionalTimestampOn(member(value, "occurredAt"), date, QStringLiteral("event.date"),
                      QStringLiteral("event.occurredAt"));
  event.summaryRefs = citations(member(value, "summaryRefs"), QStringLiteral("event.summaryRefs"));
  (void)facets(member(value, "facets"), QStringLiteral("event.facets"), true);
  for (const Json& item : list(member(value, "sections"), QStringLiteral("event.sections"))) {
    event.sections.push_back(CaseSection::fromJson(map(item, QStringLiteral("section"))));
  }
  event.links = strings(member(value, "links"), QStringLiteral("event.links"));
  for (const Json& item : list(member(value, "actions"), QStringLiteral("event.actions"))) {
    event.actions.push_back(FollowUp::fromJson(map(item, QStringLiteral("action"))));
  }
  // Null leaves the event without an arrival; anything else must be a complete one.
  if (const Json& arrival = member(value, "arrival"); !arrival.is_null()) {
    event.arrival = Arrival::fromJson(map(arrival, QStringLiteral("event.arrival")));
  }
  (void)enumString(member(value, "summaryKind"), QStringLiteral("event.summaryKind"), kSummaryKinds);
  (void)enumString(member(value, "conversion"), QStringLiteral("event.conversion"), kConversions);
  // Unlike summaryRefs this member may be null, which gives an empty list.
  event.dateRefs = optionalCitations(member(value, "dateRefs"), QStringLiteral("event.dateRefs"));
  return event;
}

// Joins one manifest entry with the body and the attachment bytes that the caller holds under the
// same id.
SourceDocument SourceDocument::fromJson(const Json& value, const QHash<QString, QString>& sourceBodies,
                                        const QHash<QString, QByteArray>& attachmentBodies) {
  const QString id = string(member(value, "id"), QStringLiteral("source.id"));
  // Each source needs a body, images included; an empty body counts, since only the key is looked
  // for.
  const auto body = sourceBodies.constFind(id);
  if (body == sourceBodies.constEnd()) {
    fail(QStringLiteral("Missing body for source ") + id + QStringLiteral("."));
  }
  SourceDocumentOptions options;
  options.mediaType = optionalString(member(value, "mediaType"), QStringLiteral("source.mediaType"), kMarkdown);
  const QString title = string(member(value, "title"), QStringLiteral("source.title"));
  (void)string(member(value, "asset"), QStringLiteral("source.asset"));
  const QString sha256 = string(member(value, "sha256"), QStringLiteral("source.sha256"));
  (void)string(member(value, "sourceKind"), QStringLiteral("source.sourceKind"));
  options.path = optionalString(member(value, "path"), QStringLiteral("source.path"), QString());
  (void)optionalString(member(value, "category"), QStringLiteral("source.category"), QStringLiteral("기타"));
  // Null counts as 0 bytes here, while the start line below counts from 1 and defaults to 1.
  options.byteLength = optionalInt(member(value, "byteLength"), QStringLiteral("source.byteLength"), true, 0);
  options.bodyStartLine = optionalInt(member(value, "bodyStartLine"), QStringLiteral("source.bodyStartLine"), false, 1);
  // Checked here rather than left to the document's constructor: an unknown
  // status is bad input, a format error like every other, not a misuse.
  options.extractionStatus =
      enumString(member(value, "extractionStatus"), QStringLiteral("source.extractionStatus"), kExtractionStatuses);
  // The metadata is checked and, like the document itself, not kept.
  optionalMap(member(value, "metadata"), QStringLiteral("source.metadata"));
  options.tags = optionalStrings(member(value, "tags"), QStringLiteral("source.tags"));
  options.aliases = optionalStrings(member(value, "aliases"), QStringLiteral("source.aliases"));
  options.links = optionalStrings(member(value, "links"), QStringLiteral("source.links"));
  options.unresolvedLinks = optionalStrings(member(value, "unresolvedLinks"), QStringLiteral("source.unresolvedLinks"));
  options.warnings = optionalStrings(member(value, "warnings"), QStringLiteral("source.warnings"));
  options.facets = facets(member(value, "facets"), QStringLiteral("source.facets"), false);
  // Attachment bytes are optional. Whether the source may have them at all is checked in
  // EventArchive::fromJson.
  if (const auto bytes = attachmentBodies.constFind(id); bytes != attachmentBodies.constEnd()) {
    options.imageBytes = *bytes;
  }
  // The id, hash and title are all QStrings, so the compiler would not notice two of them swapped.
  // The options are moved from and must not be read afterwards.
  return SourceDocument(*body, id, sha256, title, std::move(options));
}

// Reads the sources first, compares them with the two body tables, then reads the events and the
// snapshot members. The links between sources come last, as they need the finished archive.
EventArchive EventArchive::fromJson(const Json& manifest, const QHash<QString, QString>& sourceBodies,
                                    const QHash<QString, QByteArray>& attachmentBodies) {
  std::vector<SourceDocument> sources;
  for (const Json& item : list(member(manifest, "sources"), QStringLiteral("sources"))) {
    sources.push_back(SourceDocument::fromJson(map(item, QStringLiteral("source")), sourceBodies, attachmentBodies));
  }
  // Holds pointers into `sources`, which must therefore not grow while this map is in use.
  QHash<QString, const SourceDocument*> byId;
  for (const SourceDocument& source : sources) {
    if (byId.contains(source.id())) {
      fail(QStringLiteral("Duplicate source id: ") + source.id() + QStringLiteral("."));
    }
    byId.insert(source.id(), &source);
  }
  // Equal counts together with each body's key being declared mean that both sets of ids are the
  // same. Three bodies for two sources fail on the count alone.
  bool bodiesMatch = sourceBodies.size() == byId.size();
  for (auto it = sourceBodies.constBegin(); bodiesMatch && it != sourceBodies.constEnd(); ++it) {
    bodiesMatch = byId.contains(it.key());
  }
  if (!bodiesMatch) {
    fail(QStringLiteral("sourceBodies must contain exactly the declared source ids."));
  }
  for (auto it = attachmentBodies.constBegin(); it != attachmentBodies.constEnd(); ++it) {
    // An undeclared id gives a null pointer, so that test must stay ahead of the call to
    // mediaType().
    const SourceDocument* source = byId.value(it.key());
    if (!source || !source->mediaType().startsWith(QLatin1String("image/"))) {
      fail(QStringLiteral("attachmentBodies must only contain declared image source ids."));
    }
  }

  std::vector<ArchiveEvent> events;
  for (const Json& item : list(member(manifest, "events"), QStringLiteral("events"))) {
    events.push_back(ArchiveEvent::fromJson(map(item, QStringLiteral("event"))));
  }
  const QString snapshotDate = isoDate(member(manifest, "snapshotDate"), QStringLiteral("snapshotDate"));
  optionalTimestampOn(member(manifest, "snapshotAt"), snapshotDate, QStringLiteral("snapshotDate"),
                      QStringLiteral("snapshotAt"));
  (void)string(member(manifest, "scope"), QStringLiteral("scope"));
  static const Json noReport = Json::object();
  const Json& importReport = member(manifest, "importReport");
  optionalMap(importReport, QStringLiteral("importReport"));

  // A null report becomes an empty object. `sources` is moved away here, so `byId` must not be
  // used from this point on.
  EventArchive archive(std::move(events), std::move(sources), importReport.is_null() ? noReport : importReport);
  // A source may link to one declared after it, which is why this waits until all of them are
  // known.
  for (const SourceDocument& source : archive.sources()) {
    for (const QString& link : source.links()) {
      if (!archive.hasSource(link)) {
        fail(QStringLiteral("Source ") + source.id() + QStringLiteral(" links to an unknown source: ") + link +
             QStringLiteral("."));
      }
    }
  }
  return archive;
}
