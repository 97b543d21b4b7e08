/*
 * Indexes the documents and events of an archive, checks how they refer to each other, and
 * resolves links between documents. The EventArchive constructor fills the id tables, then those
 * for paths, extensionless paths and titles or aliases, and validates citations and event links
 * last. The tables hold positions in sources_ and events_, so those vectors must keep their order
 * once indexed. Indexing and resolveLink share the path helpers in event_archive::detail, and a
 * change to normalisation therefore affects both sides alike. SourceDocument keeps its content in
 * data shared by its copies and fills its line caches on first use.
 */
#include "app/access/archive/event_archive.h"

#include "app/common/errors.h"
#include "app/common/unicode_text.h"

namespace event_archive::detail {
namespace {

using unicode_text::trimmed;

// Deliberately narrower than QChar::isLetter(), which also accepts letters such as "é" that no URI
// scheme may contain.
bool isAsciiLetter(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

}  // namespace

QStringList splitLines(const QString& text) {
  QStringList lines;
  const qsizetype n = text.size();
  if (n == 0)
    return lines;
  const QStringView view(text);
  qsizetype start = 0;
  // Both branches must split alike, since the choice depends only on whether a CR occurs somewhere
  // in the text.
  if (!view.contains(u'\r')) {
    // Most texts break lines with "\n" alone, found with the vectorised search.
    lines.reserve(view.count(u'\n') + 1);
    for (qsizetype at = view.indexOf(u'\n'); at >= 0; at = view.indexOf(u'\n', start)) {
      lines.emplace_back(view.sliced(start, at - start).toString());
      start = at + 1;
    }
  } else {
    const QChar* in = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
      if (in[i] == u'\n' || in[i] == u'\r') {
        lines.emplace_back(in + start, i - start);
        // Steps over the LF of a CR LF pair, which would otherwise add an empty line. In "a\r\nb"
        // the CR at 1 ends "a", i moves to 2 and the next line starts at 3.
        if (in[i] == u'\r' && i + 1 < n && in[i + 1] == u'\n')
          ++i;
        start = i + 1;
      }
    }
  }
  // Adds the text after the last break, if there is some. "a\n" leaves start equal to n and gives
  // one line; "a\nb" gives two.
  if (start < n)
    lines.emplace_back(view.sliced(start).toString());
  return lines;
}

bool hasUriScheme(const QString& text) {
  if (text.isEmpty() || !isAsciiLetter(text[0]))
    return false;
  // The first character that a scheme cannot contain decides the matter: "notes/a:b" stops at the
  // slash and has none. "C:/x" does count, which is how drive prefixes are refused.
  for (qsizetype i = 1; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u':')
      return true;
    if (!isAsciiLetter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'.' && c != u'-') {
      return false;
    }
  }
  return false;
}

bool hasFileExtension(const QString& path) {
  // Without a slash lastIndexOf() gives -1, so the segment starts at 0.
  const qsizetype segmentStart = path.lastIndexOf(u'/') + 1;
  const qsizetype dot = path.lastIndexOf(u'.');
  // The dot must lie inside the last segment with a character on both sides. ".hidden" and "a."
  // have no extension, and neither has "v1.2/notes", where the dot at 2 comes before the segment
  // start at 5.
  return dot > segmentStart && dot < path.size() - 1;
}

std::optional<QString> normalizeCorpusPath(const QString& path) {
  QString slashed = path;
  // Backslashes are turned first, so that a leading one is also recognised as an absolute path
  // below.
  slashed.replace(u'\\', u'/');
  if (hasUriScheme(slashed) || slashed.startsWith(u'/') || slashed.contains(QChar(u'\0'))) {
    return std::nullopt;
  }
  QStringList kept;
  for (const QString& segment : slashed.split(u'/')) {
    if (segment.isEmpty() || segment == QLatin1String("."))
      continue;
    if (segment == QLatin1String("..")) {
      // A ".." with no folder left to remove would leave the corpus: "a/../b.md" becomes "b.md",
      // while "../b.md" gives none.
      if (kept.isEmpty())
        return std::nullopt;
      kept.removeLast();
      continue;
    }
    kept.append(segment);
  }
  // The result can be an empty string, as for "a/..", so callers that need a document name must
  // test for that as well as for none.
  return kept.join(u'/');
}

// Strips the brackets if present, then the label, then the heading: "[[Notes/Plan#Goals|the
// plan]]" ends as "Notes/Plan". "[[#Goals]]" ends as an empty path, which resolveLink takes as the
// linking document itself. Segments such as ".." stay in for normalizeCorpusPath to settle.
std::optional<LinkTarget> parseLinkTarget(const QString& link) {
  QString rest = trimmed(link);
  if (rest.startsWith(QLatin1String("[[")) && rest.endsWith(QLatin1String("]]")) && rest.size() >= 4) {
    rest = trimmed(QStringView(rest).sliced(2, rest.size() - 4));
  }
  if (const qsizetype bar = rest.indexOf(u'|'); bar >= 0)
    rest = trimmed(QStringView(rest).first(bar));
  if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0)
    rest = trimmed(QStringView(rest).first(hash));
  if (hasUriScheme(rest) || rest.startsWith(u'/') || rest.startsWith(u'\\') || rest.contains(QChar(u'\0'))) {
    return std::nullopt;
  }
  rest.replace(u'\\', u'/');
  return LinkTarget{rest};
}

std::optional<QString> sourceRelativePath(const SourceDocument& document, const QString& targetPath) {
  if (document.path().isEmpty())
    return std::nullopt;
  const auto normalized = normalizeCorpusPath(document.path());
  if (!normalized || normalized->isEmpty())
    return std::nullopt;
  const qsizetype slash = normalized->lastIndexOf(u'/');
  const QString folder = slash < 0 ? QString() : normalized->first(slash);
  // From "notes/day/a.md" the target "../b" becomes "notes/day/../b" and then "notes/b". For a
  // document at the top the folder is empty, so the joined path starts with a slash and gives
  // none; resolveLink still finds the target, because there the root path is the same one.
  return normalizeCorpusPath(folder + u'/' + targetPath);
}

}  // namespace event_archive::detail

const QStringList& event_archive::facetKinds() {
  static const QStringList kinds{QStringLiteral("person"), QStringLiteral("project"), QStringLiteral("resource"),
                                 QStringLiteral("topic")};
  return kinds;
}

using namespace event_archive::detail;

namespace {

const QStringList kExtractionStatuses{QStringLiteral("indexed"), QStringLiteral("empty"), QStringLiteral("encrypted"),
                                      QStringLiteral("error")};

// Gives the rejected value for an error message in short form, such as "{person: 2, topic: 1}":
// kinds with counts, not the facets themselves.
QString describeFacets(const std::map<QString, std::vector<Facet>>& facets) {
  QStringList parts;
  for (const auto& [kind, list] : facets)
    parts.append(kind + QStringLiteral(": ") + QString::number(list.size()));
  return u'{' + parts.join(QStringLiteral(", ")) + u'}';
}

bool isImage(const QString& mediaType) { return mediaType.startsWith(QLatin1String("image/")); }

}  // namespace

Json Citation::toJson() const {
  Json json = Json::object();
  json["sourceId"] = sourceId.toStdString();
  json["start"] = start;
  json["end"] = end;
  // Without a digest the member is left out, not written as null.
  if (sourceSha256)
    json["sourceSha256"] = sourceSha256->toStdString();
  return json;
}

// Returns copies and keeps repeats, so validateRelationships checks a citation once for each place
// that uses it.
std::vector<Citation> ArchiveEvent::references() const {
  std::vector<Citation> all(summaryRefs);
  all.insert(all.end(), dateRefs.begin(), dateRefs.end());
  for (const CaseSection& section : sections)
    all.insert(all.end(), section.refs.begin(), section.refs.end());
  for (const FollowUp& action : actions)
    all.insert(all.end(), action.refs.begin(), action.refs.end());
  if (arrival)
    all.insert(all.end(), arrival->refs.begin(), arrival->refs.end());
  return all;
}

SourceDocument::SourceDocument(const QString& text, const QString& id, const QString& sha256, const QString& title,
                               SourceDocumentOptions options) {
  auto data = std::make_shared<Data>();
  const bool image = isImage(options.mediaType);
  data->id = id;
  data->title = title;
  data->sha256 = sha256;
  // An image drops any text passed in, and a Markdown document ignores image bytes.
  data->text = image ? QString() : text;
  if (image && options.imageBytes)
    data->imageBytes = *options.imageBytes;
  for (const auto& entry : options.facets) {
    // The kind is checked even when its list is empty.
    if (!event_archive::facetKinds().contains(entry.first)) {
      throw ArgumentError(QStringLiteral("facets"), QStringLiteral("Unsupported facet kind."),
                          describeFacets(options.facets));
    }
  }
  if (options.byteLength < 0) {
    throw ArgumentError(QStringLiteral("byteLength"), QStringLiteral("Source byteLength must be non-negative."),
                        QString::number(options.byteLength));
  }
  if (options.bodyStartLine < 1) {
    throw ArgumentError(QStringLiteral("bodyStartLine"), QStringLiteral("Source bodyStartLine must be positive."),
                        QString::number(options.bodyStartLine));
  }
  if (!kExtractionStatuses.contains(options.extractionStatus)) {
    throw ArgumentError(QStringLiteral("extractionStatus"), QStringLiteral("Source extraction status is unsupported."),
                        options.extractionStatus);
  }
  data->path = options.path;
  data->mediaType = options.mediaType;
  data->byteLength = options.byteLength;
  data->bodyStartLine = options.bodyStartLine;
  data->extractionStatus = options.extractionStatus;
  data->aliases = options.aliases;
  data->links = options.links;
  // A supplied index is taken only if it covers exactly this text; otherwise it is ignored and
  // sharedLineIndex() makes one. The sizes are compared first, then the buffers, so strings that
  // share storage need no comparison of characters.
  if (options.lineIndex) {
    const QString& indexed = options.lineIndex->text();
    if (indexed.size() == data->text.size() &&
        (indexed.constData() == data->text.constData() || indexed == data->text)) {
      data->lineIndex = std::move(options.lineIndex);
    }
  }
  // The data becomes const and visible only here, after the checks above have passed.
  d_ = std::move(data);
}

const QStringList& SourceDocument::lines() const {
  // Uses the line index if one exists, but does not create one just for this list. The cache lives
  // in the shared data, so a split made through one copy serves the others.
  if (!d_->lines)
    d_->lines = d_->lineIndex ? d_->lineIndex->toList() : splitLines(d_->text);
  return *d_->lines;
}

const std::shared_ptr<const SourceLines>& SourceDocument::sharedLineIndex() const {
  if (!d_->lineIndex)
    d_->lineIndex = std::make_shared<const SourceLines>(d_->text);
  return d_->lineIndex;
}

EventArchive::EventArchive(std::vector<ArchiveEvent> events, std::vector<SourceDocument> sources,
                           const Json& /*importReport*/)
    : sources_(std::move(sources)), events_(std::move(events)) {
  // The position stored here is what the other lookups use to reach the document.
  for (int i = 0; i < int(sources_.size()); ++i) {
    const QString& id = sources_[i].id();
    if (sourceIndex_.contains(id))
      throw FormatError(QStringLiteral("Duplicate source id: %1.").arg(id));
    sourceIndex_.insert(id, i);
  }
  for (int i = 0; i < int(events_.size()); ++i) {
    const QString& id = events_[i].id;
    if (eventIndex_.contains(id))
      throw FormatError(QStringLiteral("Duplicate event id: %1.").arg(id));
    eventIndex_.insert(id, i);
  }
  // The path index must come before the extensionless one, which relies on its refusal of unusable
  // paths. Validation needs both id tables complete, since an event may link to one that comes
  // later.
  indexSourcesByPath();
  indexSourcesByExtensionlessPath();
  indexSourcesByTitleOrAlias();
  validateRelationships();
}

void EventArchive::indexSourcesByPath() {
  for (int i = 0; i < int(sources_.size()); ++i) {
    const SourceDocument& source = sources_[i];
    // A document without a path is left out of both path tables but can still be found by id,
    // title or alias.
    if (source.path().isEmpty())
      continue;
    const auto normalized = normalizeCorpusPath(source.path());
    if (!normalized || normalized->isEmpty()) {
      throw FormatError(QStringLiteral("Source %1 has a path outside the corpus.").arg(source.id()));
    }
    // Paths are compared in normalised form, so "a/./b.md" and "a\b.md" clash as "a/b.md".
    if (pathIndex_.contains(*normalized)) {
      throw FormatError(QStringLiteral("Duplicate source path: %1.").arg(*normalized));
    }
    pathIndex_.insert(*normalized, i);
  }
}

void EventArchive::indexSourcesByExtensionlessPath() {
  for (int i = 0; i < int(sources_.size()); ++i) {
    if (sources_[i].path().isEmpty())
      continue;
    // The path index has already refused paths without a normalised form.
    const QString normalized = normalizeCorpusPath(sources_[i].path()).value_or(QString());
    if (!hasFileExtension(normalized))
      continue;
    // "notes/plan.md" is filed under "notes/plan". If "notes/plan.png" exists too, the list holds
    // both, and a link to "notes/plan" is ambiguous.
    extensionlessPathIndex_[normalized.first(normalized.lastIndexOf(u'.'))].push_back(i);
  }
}

void EventArchive::indexSourcesByTitleOrAlias() {
  for (int i = 0; i < int(sources_.size()); ++i) {
    // Each list is in source order, so a name this document already bears
    // ends its list with this document: a repeat is seen without a search.
    const auto add = [&](const QString& key) {
      std::vector<int>& documents = titleOrAliasIndex_[key];
      if (documents.empty() || documents.back() != i)
        documents.push_back(i);
    };
    // Titles and aliases share one table, so one document's title can clash with another's alias.
    // Clashes are no error here; resolveLink just declines to choose.
    add(sources_[i].title());
    for (const QString& alias : sources_[i].aliases())
      add(alias);
  }
}

void EventArchive::validateRelationships() const {
  for (const ArchiveEvent& event : events_) {
    for (const Citation& citation : event.references()) {
      const auto found = sourceIndex_.constFind(citation.sourceId);
      if (found == sourceIndex_.constEnd()) {
        throw FormatError(QStringLiteral("Event %1 cites unknown source %2.").arg(event.id, citation.sourceId));
      }
      const SourceDocument& source = sources_[*found];
      // A different digest means that the citation was made against another text, whose length is
      // not known here. Only the upper bound is waived then: with a source of 10 lines, 8-12 is
      // refused if the digest matches or is absent and accepted if it differs.
      const bool digestDiffers = citation.sourceSha256 && *citation.sourceSha256 != source.sha256().toLower();
      // Images cannot be cited. lineCount() stands last because it may have to index the text,
      // which the cheaper tests can make needless.
      if (source.mediaType() != QLatin1String("text/markdown") || citation.start < 1 || citation.end < citation.start ||
          (!digestDiffers && citation.end > source.lineCount())) {
        throw FormatError(QStringLiteral("Citation %1:%2-%3 is outside the source body.")
                              .arg(citation.sourceId, QString::number(citation.start), QString::number(citation.end)));
      }
    }
    for (const QString& link : event.links) {
      if (!eventIndex_.contains(link)) {
        throw FormatError(QStringLiteral("Event %1 links to unknown event %2.").arg(event.id, link));
      }
    }
  }
}

// Returns a copy, and none for an unknown id, where source() throws instead.
std::optional<ArchiveEvent> EventArchive::event(const QString& id) const {
  const auto found = eventIndex_.constFind(id);
  if (found == eventIndex_.constEnd())
    return std::nullopt;
  return events_[*found];
}

const SourceDocument& EventArchive::source(const QString& id) const {
  const auto found = sourceIndex_.constFind(id);
  if (found == sourceIndex_.constEnd()) {
    throw ArgumentError(QStringLiteral("id"), QStringLiteral("Unknown source id"), id);
  }
  return sources_[*found];
}

EventArchive::ExtensionlessSource EventArchive::uniqueExtensionlessSource(const std::optional<QString>& path) const {
  // A path with an extension names a specific file and has had its chance in the exact path table.
  if (!path || hasFileExtension(*path))
    return {};
  const auto found = extensionlessPathIndex_.constFind(*path);
  if (found == extensionlessPathIndex_.constEnd())
    return {};
  // Reported apart from "none" so that resolveLink can stop instead of trying a looser match.
  if (found->size() > 1)
    return {ExtensionlessSource::Kind::ambiguous, std::nullopt};
  return {ExtensionlessSource::Kind::found, sources_[found->front()]};
}

// Tries exact paths, then extensionless paths, then a title or alias. Within the two path stages
// the path from the corpus root goes before the one relative to the linking document: "b.md" in
// "notes/a.md" is looked up as "b.md" and then as "notes/b.md".
std::optional<SourceDocument> EventArchive::resolveLink(const QString& link, const QString& sourceId) const {
  const auto target = parseLinkTarget(link);
  if (!target)
    return std::nullopt;
  const auto linkingIndex = sourceIndex_.constFind(sourceId);
  const SourceDocument* linking = linkingIndex == sourceIndex_.constEnd() ? nullptr : &sources_[*linkingIndex];
  if (target->path.isEmpty()) {
    if (!linking)
      return std::nullopt;
    return *linking;
  }

  const auto rootPath = normalizeCorpusPath(target->path);
  const auto relativePath = linking ? sourceRelativePath(*linking, target->path) : std::nullopt;
  // A target that leaves the corpus both ways, such as "..", ends here and is not tried as a
  // title.
  if (!rootPath && !relativePath)
    return std::nullopt;
  for (const auto& path : {rootPath, relativePath}) {
    if (!path)
      continue;
    const auto found = pathIndex_.constFind(*path);
    if (found != pathIndex_.constEnd())
      return sources_[*found];
  }
  for (const auto& path : {rootPath, relativePath}) {
    const ExtensionlessSource lookup = uniqueExtensionlessSource(path);
    // Two candidates for the root path end the search, even if the relative path would match a
    // single document.
    if (lookup.kind == ExtensionlessSource::Kind::ambiguous)
      return std::nullopt;
    if (lookup.kind == ExtensionlessSource::Kind::found)
      return lookup.document;
  }
  // A target with a slash is meant as a path, so it is never compared with titles. The name must
  // match exactly and belong to one document only; with two documents called "Plan" the link stays
  // unresolved.
  if (!target->path.contains(u'/')) {
    const auto found = titleOrAliasIndex_.constFind(target->path);
    if (found != titleOrAliasIndex_.constEnd() && found->size() == 1)
      return sources_[found->front()];
  }
  return std::nullopt;
}
