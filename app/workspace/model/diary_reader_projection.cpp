/*
 * Turns a shown record, its linked records and its references into reader documents, and resolves
 * links among them. DiaryMarkdownProjection::build drops repeated sources, counts their folder
 * paths, makes the documents and fills two tables: source id to target, and link key to source id.
 * DiaryReaderArchive then answers a link from the keys first and from paths second, giving none
 * where a name is ambiguous. The source id made by diaryReaderSourceId ties documents, targets and
 * keys together, so they must all be built from the same targets. readProjectedRecord fetches and
 * checks a record that can become a linked source.
 */
#include "app/workspace/model/diary_reader_projection.h"

#include <algorithm>
#include <utility>

#include <QHash>

#include "app/common/lenient_json.h"
#include "app/common/unicode_text.h"
#include "app/access/local/diary_api.h"
#include "app/workspace/model/diary_suspended_files.h"

using event_archive::detail::hasFileExtension;
using event_archive::detail::hasUriScheme;
using event_archive::detail::normalizeCorpusPath;

namespace {

// toSourceDocument compares the media type with this exact text, so only a source that carries it
// passes through diarySuspendedFileMarkdown.
const QString kMarkdown = QStringLiteral("text/markdown");
const QString kPlainText = QStringLiteral("text/plain");

// The link with a wiki link's brackets and label and any fragment removed.
QString reducedLinkKey(const QString& key) {
  // "[[notes/a#top|A]]" loses its brackets and label to give "notes/a#top", then its fragment to
  // give "notes/a". A key that is only a fragment, such as "#top", comes out empty, which
  // resolveLink relies on.
  QString reduced = key;
  if (reduced.startsWith(QLatin1String("[[")) && reduced.endsWith(QLatin1String("]]")) && reduced.size() >= 4) {
    reduced = unicode_text::trimmed(reduced.sliced(2, reduced.size() - 4).section(u'|', 0, 0));
  }
  return unicode_text::trimmed(reduced.section(u'#', 0, 0));
}

QString folderOf(const QString& path) {
  // "notes/a.md" gives "notes"; a path without a slash gives an empty folder.
  const qsizetype slash = path.lastIndexOf(u'/');
  return slash < 0 ? QString() : path.first(slash);
}

}  // namespace

// ---- DiaryProjectionSource

DiaryProjectionSource DiaryProjectionSource::linked(const DiaryRecord& record, const DiaryNavigationTarget& target) {
  const QString& unit = record.unit();
  if (unit == u"entry")
    return {record, target, record.string("body"), kMarkdown};
  if (unit == u"event")
    return {record, target, record.string("summary"), kPlainText};
  if (unit == u"schedule")
    return {record, target, diary_record::scheduleTimeLabel(record), kPlainText};
  // An asset shows its extracted text under its own media type, so extracted Markdown is treated
  // as Markdown and other text is left as it stands.
  if (unit == u"asset") {
    return {record, target, lenient::string(record.map("extraction"), "text"), record.string("mediaType")};
  }
  // A unit without a rule of its own still gets a document, with empty text, so its target stays
  // in the projection.
  return {record, target, QString(), kPlainText};
}

// Built from the target and not from the record: a target without a revision keeps "null" in its
// id even though the record that was read has a number.
QString DiaryProjectionSource::id() const { return diary_workspace::diaryReaderSourceId(target); }

SourceDocument DiaryProjectionSource::toSourceDocument(const QString& path) const {
  SourceDocumentOptions options;
  options.path = path;
  options.mediaType = mediaType;
  // A negative size from the vault would make the document refuse itself and
  // the whole projection with it; it means nothing known.
  options.byteLength = record.unit() == u"asset" ? std::max<std::int64_t>(0, record.intValue("byteLength")) : 0;
  options.aliases = QStringList{record.id()};
  // The line index below is reused only if this text is the very buffer of the record's cached
  // body. The test compares addresses, so equal text in another buffer simply goes without the
  // index.
  const QString shown = mediaType == kMarkdown ? diary_workspace::diarySuspendedFileMarkdown(record, text) : text;
  // An entry's body shown as it stands shares the line index that the
  // outline already made.
  if (record.unit() == u"entry" && shown.constData() == record.body().constData())
    options.lineIndex = record.bodyLines();
  return SourceDocument(shown, id(), diary_workspace::diaryReaderSourceRevision(record), record.title(),
                        std::move(options));
}

// ---- DiaryReaderArchive

DiaryReaderArchive::DiaryReaderArchive(QSet<QString> ambiguousStems, QSet<QString> ambiguousPaths, LinkKeys linkKeys,
                                       std::vector<SourceDocument> documents)
    : EventArchive({}, std::move(documents)),
      linkKeys_(std::move(linkKeys)),
      ambiguousPaths_(std::move(ambiguousPaths)),
      ambiguousStems_(std::move(ambiguousStems)) {
  // The documents were moved into the base class, so they are read back through sources().
  // Documents that build left without a path, because they had none or shared it, do not count as
  // known.
  for (const SourceDocument& document : sources()) {
    if (!document.path().isEmpty())
      knownPaths_.insert(document.path());
  }
}

// Tries the link in order of certainty: the key as written, the reduced key, a fragment of the
// containing document, full paths, and last a path without its extension. Each step that finds an
// ambiguous or blocked name ends the search with none, so that a later and looser step cannot pick
// a document by chance.
std::optional<SourceDocument> DiaryReaderArchive::resolveLink(const QString& link, const QString& sourceId) const {
  if (!hasSource(sourceId))
    return std::nullopt;
  // The outer optional tells whether the key is listed, the inner one what it resolves to. An
  // empty outer value lets the search go on; an empty inner value is a final answer of none.
  const auto byKey = [this](const QString& key) -> std::optional<std::optional<SourceDocument>> {
    const auto found = linkKeys_.constFind(key);
    if (found == linkKeys_.constEnd())
      return std::nullopt;
    if (!found->has_value())
      return std::optional<SourceDocument>();
    // A listed key whose document the archive does not hold also ends the search: both branches
    // have the inner type, so this none is wrapped as a final answer.
    return hasSource(**found) ? std::optional<SourceDocument>(source(**found)) : std::nullopt;
  };

  const QString key = unicode_text::trimmed(link);
  if (auto document = byKey(key))
    return *document;
  const QString reduced = reducedLinkKey(key);
  if (auto document = byKey(reduced))
    return *document;
  const SourceDocument& container = source(sourceId);
  // "#top" points into the containing document itself.
  if (reduced.isEmpty() && key.startsWith(u'#'))
    return container;

  const QString rootPath = diary_workspace::diaryReaderNormalizedPath(reduced);
  // In "notes/a.md" a link to "b" may mean "b" or "notes/b", so both readings are kept. A
  // container without a path has only the first.
  const QString folderPath =
      container.path().isEmpty()
          ? QString()
          : diary_workspace::diaryReaderNormalizedPath(folderOf(container.path()) + u'/' + reduced);
  // The reading from the root goes before the one from the folder. Ambiguity is tested first
  // because documents that share a path were stored without it, and the base class could not tell
  // that there were several.
  for (const QString& path : {rootPath, folderPath}) {
    if (path.isEmpty())
      continue;
    if (ambiguousPaths_.contains(path))
      return std::nullopt;
    if (knownPaths_.contains(path))
      return EventArchive::resolveLink(link, sourceId);
  }
  // With both "notes/a.md" and "notes/a.txt" present, the link "notes/a" fits two documents and
  // gets no answer.
  if (ambiguousStems_.contains(rootPath))
    return std::nullopt;

  // The base class may match in ways other than by path, so its answer is only a candidate. It is
  // kept below if its path without the extension is one of the two readings of the link.
  auto base = EventArchive::resolveLink(link, sourceId);
  if (!base || base->path().isEmpty())
    return std::nullopt;
  const QString stem = diary_workspace::diaryReaderPathStem(base->path());
  // An ambiguous reading from the folder blocks the candidate unless the candidate matches the
  // reading from the root, which has precedence.
  if (!folderPath.isEmpty() && ambiguousStems_.contains(folderPath) && stem != rootPath)
    return std::nullopt;
  if (stem == rootPath || (!folderPath.isEmpty() && stem == folderPath))
    return base;
  return std::nullopt;
}

// ---- DiaryMarkdownProjection

DiaryMarkdownProjection::DiaryMarkdownProjection(DiaryProjectionSource primary,
                                                 std::shared_ptr<const DiaryReaderArchive> archive,
                                                 std::shared_ptr<const Targets> targets)
    : primary_(std::move(primary)), archive_(std::move(archive)), targets_(std::move(targets)) {}

// The primary source comes first and wins over a linked source with the same id. Linked sources
// come next, then references that no source covers yet, which get empty documents.
DiaryMarkdownProjection DiaryMarkdownProjection::build(const DiaryProjectionSource& primary,
                                                       const std::vector<DiaryProjectionSource>& linked,
                                                       const std::vector<DiaryNavigationTarget>& references) {
  using diary_workspace::diaryReaderPath;
  using diary_workspace::diaryReaderPathStem;
  using diary_workspace::diaryReaderSourceId;

  QSet<QString> seen{primary.id()};
  // Pointers avoid copying the records. They point into the arguments, which outlive this call.
  std::vector<const DiaryProjectionSource*> sources{&primary};
  for (const DiaryProjectionSource& source : linked) {
    const QString id = source.id();
    if (seen.contains(id))
      continue;
    seen.insert(id);
    sources.push_back(&source);
  }

  QHash<QString, int> pathCounts;
  QHash<QString, int> stemCounts;
  // Runs parallel to sources, with an empty entry for a record without a path, so one index serves
  // both.
  std::vector<QString> paths;
  for (const DiaryProjectionSource* source : sources) {
    paths.push_back(diaryReaderPath(source->record));
    if (paths.back().isEmpty())
      continue;
    ++pathCounts[paths.back()];
    ++stemCounts[diaryReaderPathStem(paths.back())];
  }

  std::vector<SourceDocument> documents;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    // Two records that carry "notes/a.md" give a count of 2, and neither document gets the path.
    // An empty path was never counted, gives 0 and stays empty.
    documents.push_back(sources[i]->toSourceDocument(pathCounts.value(paths[i]) == 1 ? paths[i] : QString()));
  }

  // References to assets and to imported links that cannot be opened get no
  // document: they block their keys instead.
  const auto openable = [](const DiaryNavigationTarget& target) {
    return !target.unavailableReason() && target.unit() != u"asset";
  };
  for (const DiaryNavigationTarget& reference : references) {
    const QString id = diaryReaderSourceId(reference);
    // A reference whose id is already in the set, such as one to a linked record at the same
    // revision, needs no second document.
    if (!openable(reference) || seen.contains(id))
      continue;
    seen.insert(id);
    const QString revision = reference.revision() ? QString::number(*reference.revision()) : QStringLiteral("current");
    SourceDocumentOptions options;
    options.aliases = QStringList{reference.id()};
    // The document has no text: it stands for the record so that a link to it resolves and its
    // source id leads to a target.
    documents.emplace_back(
        QString(), id, QStringLiteral("canonical-reference:%1:%2:%3").arg(reference.unit(), reference.id(), revision),
        reference.id(), std::move(options));
  }

  auto targets = std::make_shared<Targets>();
  for (const DiaryProjectionSource* source : sources)
    targets->set(source->id(), source->target);
  for (const DiaryNavigationTarget& reference : references) {
    if (openable(reference))
      targets->set(diaryReaderSourceId(reference), reference);
  }

  // A reference to the shown record's id at another revision makes the bare
  // id mean that reference, not the version on screen.
  bool referencesShownId = false;
  // With revision 3 of r1 on screen and a reference to r1 at revision 2 only, the loop below skips
  // the shown record and "r1" means revision 2. If revision 3 is referenced too, both are entered
  // and "r1" becomes ambiguous.
  bool referencesShownTarget = false;
  for (const DiaryNavigationTarget& reference : references) {
    referencesShownId = referencesShownId || reference.id() == primary.target.id();
    referencesShownTarget = referencesShownTarget || reference == primary.target;
  }
  const QString primaryId = primary.id();
  DiaryReaderArchive::LinkKeys linkKeys;
  for (const auto& [sourceId, target] : *targets) {
    if (sourceId == primaryId && referencesShownId && !referencesShownTarget)
      continue;
    // The second target with the same record id turns the key into a blocked one. The key stays in
    // the table, so a third target finds it and blocks it again.
    if (linkKeys.contains(target.id())) {
      linkKeys.insert(target.id(), std::nullopt);
    } else {
      linkKeys.insert(target.id(), sourceId);
    }
  }
  // Runs after the ids were entered, because insert replaces an earlier value: a name of an asset
  // or an unavailable link must stay blocked even if a document claimed it.
  for (const DiaryNavigationTarget& reference : references) {
    if (openable(reference))
      continue;
    for (const QString& name : reference.linkNames())
      linkKeys.insert(name, std::nullopt);
  }

  QSet<QString> ambiguousPaths;
  QSet<QString> ambiguousStems;
  for (auto it = pathCounts.cbegin(); it != pathCounts.cend(); ++it) {
    if (it.value() > 1)
      ambiguousPaths.insert(it.key());
  }
  for (auto it = stemCounts.cbegin(); it != stemCounts.cend(); ++it) {
    if (it.value() > 1)
      ambiguousStems.insert(it.key());
  }

  // Both sets have the same type, so swapping stems and paths would compile unnoticed. The stems
  // come first.
  auto archive = std::make_shared<const DiaryReaderArchive>(std::move(ambiguousStems), std::move(ambiguousPaths),
                                                            std::move(linkKeys), std::move(documents));
  return DiaryMarkdownProjection(primary, std::move(archive), std::move(targets));
}

// Relies on build, which makes the primary's document under this same id.
const SourceDocument& DiaryMarkdownProjection::source() const { return archive_->source(primary_.id()); }

std::optional<DiaryNavigationTarget> DiaryMarkdownProjection::targetFor(const QString& sourceId) const {
  if (const DiaryNavigationTarget* target = targets_->find(sourceId))
    return *target;
  return std::nullopt;
}

// ---- free functions

namespace diary_workspace {

QString diaryReaderSourceId(const DiaryNavigationTarget& target) {
  const QChar nul(u'\0');
  // A target without a revision and one pinned to revision 3 get different ids, and so separate
  // documents.
  const QString revision = target.revision() ? QString::number(*target.revision()) : QStringLiteral("null");
  return QStringLiteral("diary-reader") + nul + target.unit() + nul + target.id() + nul + revision;
}

QString diaryReaderSourceRevision(const DiaryRecord& record) {
  const QString digest = record.string("digest");
  if (!digest.isEmpty())
    return digest;
  // Entry e1 at revision 3 without a digest gives "diary-reader:entry:e1:v3". Passing all three
  // values in one arg call keeps a percent sign in an id from being taken for a placeholder.
  return QStringLiteral("diary-reader:%1:%2:v%3").arg(record.unit(), record.id(), QString::number(record.revision()));
}

QString diaryReaderPath(const DiaryRecord& record) {
  const Json& provenance = record.map("provenance");
  auto candidate = lenient::text(lenient::member(provenance, "legacyPath"));
  // Only a "legacyPath" that is not text leads to the path in the older metadata; an empty text
  // counts as found and gives no path.
  if (!candidate) {
    candidate =
        lenient::text(lenient::member(lenient::jsonMap(lenient::member(provenance, "legacySourceMetadata")), "path"));
  }
  return diaryReaderNormalizedPath(candidate.value_or(QString()));
}

QString diaryReaderNormalizedPath(const QString& path) {
  const QString normalized = normalizeCorpusPath(path).value_or(QString());
  // Dropping "." segments can uncover a scheme ("./c:x" gives "c:x").
  return hasUriScheme(normalized) ? QString() : normalized;
}

QString diaryReaderPathStem(const QString& path) {
  // "notes/a.md" gives "notes/a". The check comes first because a path without a dot has no
  // position to cut at.
  return hasFileExtension(path) ? path.first(path.lastIndexOf(u'.')) : path;
}

// Both parameters are taken by value, so they live in the coroutine and stay valid while the call
// is awaited.
QCoro::Task<std::optional<DiaryProjectedRecord>> readProjectedRecord(std::shared_ptr<DiaryApi> api,
                                                                     DiaryNavigationTarget target) {
  static const QHash<QString, QString> operations{{QStringLiteral("entry"), QStringLiteral("getEntry")},
                                                  {QStringLiteral("event"), QStringLiteral("getEvent")},
                                                  {QStringLiteral("schedule"), QStringLiteral("getSchedule")}};
  const auto operation = operations.constFind(target.unit());
  // A unit outside the table, assets included, ends here before a call is made.
  if (!api || operation == operations.constEnd())
    co_return std::nullopt;
  Json args = Json::array({lenient::fromQString(target.id())});
  // The revision is a second argument, added only for a pinned target; without it the call names
  // just the id.
  if (target.revision())
    args.push_back(Json::object({{"revision", *target.revision()}}));
  Json answer;
  try {
    // Arguments are built before the await, in a statement of their own:
    // g++ 12 destroys temporaries inside a co_await expression twice.
    QCoro::Task<Json> reading = api->call(*operation, std::move(args));
    answer = co_await std::move(reading);
  } catch (...) {
    // The link then resolves only through what the projection already holds.
    co_return std::nullopt;
  }
  if (answer.is_null())
    co_return std::nullopt;
  DiaryRecord record = DiaryRecord::fromJson(target.unit(), answer);
  // The answer must be the record that was asked for. DiaryRecord uses revision 0 for a missing or
  // invalid number, so that is refused, as are deleted records. A request for revision 3 that is
  // answered with revision 4 gives none.
  const bool accepted = record.id() == target.id() && record.revision() > 0 && !record.isTombstone() &&
                        (!target.revision() || record.revision() == *target.revision());
  if (!accepted)
    co_return std::nullopt;
  co_return DiaryProjectedRecord{std::move(record), std::move(target)};
}

}  // namespace diary_workspace
