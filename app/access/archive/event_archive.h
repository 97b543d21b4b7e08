#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include "app/common/json.h"
#include "app/common/source_lines.h"

// An immutable, validated set of source documents (Markdown texts and images)
// and of events whose citations point at line ranges of those documents.

// The strict JSON reader of archive manifests (event_archive_json.cpp) reads
// every type here with a fromJson; each raises FormatError naming the first
// offending member by its dotted path ("citation.start").

// One tagged person, project, resource or topic.
struct Facet {
  QString id;

  [[nodiscard]] static Facet fromJson(const Json& value);
};

// A reference to a line range of one source; lines are 1-based, inclusive.
struct Citation {
  QString sourceId;
  qint64 start = 1;
  qint64 end = 1;
  std::optional<QString> sourceSha256;  // 64 lowercase hexadecimal digits

  [[nodiscard]] static Citation fromJson(const Json& value);
  [[nodiscard]] Json toJson() const;
};

struct CaseSection {
  std::vector<Citation> refs;

  [[nodiscard]] static CaseSection fromJson(const Json& value);
};

struct FollowUp {
  std::vector<Citation> refs;

  [[nodiscard]] static FollowUp fromJson(const Json& value);
};

struct Arrival {
  std::vector<Citation> refs;

  [[nodiscard]] static Arrival fromJson(const Json& value);
};

struct ArchiveEvent {
  QString id;
  std::vector<Citation> summaryRefs;
  std::vector<CaseSection> sections;
  QStringList links;  // ids of other events
  std::vector<FollowUp> actions;
  std::optional<Arrival> arrival;
  std::vector<Citation> dateRefs;

  [[nodiscard]] static ArchiveEvent fromJson(const Json& value);

  // Every citation: summary, date, sections, actions, then the arrival.
  [[nodiscard]] std::vector<Citation> references() const;
};

// The optional constructor arguments of a SourceDocument. metadata, tags,
// unresolvedLinks and warnings are accepted and not kept; the kinds of
// `facets` are checked and the facets are not kept.
struct SourceDocumentOptions {
  std::optional<QByteArray> imageBytes;
  QString path;
  QString mediaType = QStringLiteral("text/markdown");
  qint64 byteLength = 0;
  qint64 bodyStartLine = 1;
  QString extractionStatus = QStringLiteral("indexed");
  Json metadata = Json::object();
  QStringList tags;
  QStringList aliases;
  QStringList links;
  QStringList unresolvedLinks;
  QStringList warnings;
  std::map<QString, std::vector<Facet>> facets;
  // The line index of the text, when the caller already made one for the
  // same text; it is shared instead of made again.
  std::shared_ptr<const SourceLines> lineIndex;
};

// One document of an archive. Copies share one immutable body; the lines are
// split on first use and kept.
class SourceDocument final {
 public:
  // Raises ArgumentError for an unknown facet kind, a negative byteLength, a
  // bodyStartLine below 1 and an unsupported extraction status.
  SourceDocument(const QString& text, const QString& id, const QString& sha256, const QString& title,
                 SourceDocumentOptions options = {});

  // One source object of a manifest, with its body taken from `sourceBodies`
  // and its image bytes, if any, from `attachmentBodies` (both by source id).
  [[nodiscard]] static SourceDocument fromJson(const Json& value, const QHash<QString, QString>& sourceBodies,
                                               const QHash<QString, QByteArray>& attachmentBodies);

  [[nodiscard]] const QString& id() const { return d_->id; }
  [[nodiscard]] const QString& title() const { return d_->title; }
  [[nodiscard]] const QString& sha256() const { return d_->sha256; }
  [[nodiscard]] const QString& text() const { return d_->text; }
  [[nodiscard]] const std::optional<QByteArray>& imageBytes() const { return d_->imageBytes; }
  [[nodiscard]] const QString& path() const { return d_->path; }
  [[nodiscard]] const QString& mediaType() const { return d_->mediaType; }
  [[nodiscard]] qint64 byteLength() const { return d_->byteLength; }
  [[nodiscard]] qint64 bodyStartLine() const { return d_->bodyStartLine; }
  [[nodiscard]] const QString& extractionStatus() const { return d_->extractionStatus; }
  [[nodiscard]] const QStringList& aliases() const { return d_->aliases; }
  [[nodiscard]] const QStringList& links() const { return d_->links; }
  // The text split at LF, CR LF and lone CR; a final break adds no empty line.
  // Each line is a string of its own: readers of long texts use lineIndex().
  [[nodiscard]] const QStringList& lines() const;
  // The same lines as views into the text, indexed on first use and shared
  // by every copy.
  [[nodiscard]] const SourceLines& lineIndex() const { return *sharedLineIndex(); }
  [[nodiscard]] const std::shared_ptr<const SourceLines>& sharedLineIndex() const;
  [[nodiscard]] int lineCount() const { return lineIndex().size(); }

  // Whether two handles share one document.
  [[nodiscard]] bool isSameAs(const SourceDocument& other) const { return d_ == other.d_; }

 private:
  struct Data {
    QString id;
    QString title;
    QString sha256;
    QString text;
    std::optional<QByteArray> imageBytes;
    QString path;
    QString mediaType;
    qint64 byteLength = 0;
    qint64 bodyStartLine = 1;
    QString extractionStatus;
    QStringList aliases;
    QStringList links;
    mutable std::optional<QStringList> lines;
    mutable std::shared_ptr<const SourceLines> lineIndex;
  };
  std::shared_ptr<const Data> d_;
};

class EventArchive {
 public:
  // Raises FormatError, naming the first fault: duplicate ids, a path outside
  // the corpus, a duplicate path, a citation of an unknown source or outside a
  // source's body, a link to an unknown event.
  EventArchive(std::vector<ArchiveEvent> events, std::vector<SourceDocument> sources,
               const Json& importReport = Json::object());
  virtual ~EventArchive() = default;

  // Reads a manifest with the text body of every source ("" for images) and
  // the bytes of image sources, both by source id. Raises FormatError with the
  // first violation; nothing is read partly.
  [[nodiscard]] static EventArchive fromJson(const Json& manifest, const QHash<QString, QString>& sourceBodies,
                                             const QHash<QString, QByteArray>& attachmentBodies);

  [[nodiscard]] const std::vector<SourceDocument>& sources() const { return sources_; }
  [[nodiscard]] const std::vector<ArchiveEvent>& events() const { return events_; }
  [[nodiscard]] std::optional<ArchiveEvent> event(const QString& id) const;

  // Raises ArgumentError ("id") for an id the archive does not hold.
  [[nodiscard]] const SourceDocument& source(const QString& id) const;
  [[nodiscard]] bool hasSource(const QString& id) const { return sourceIndex_.contains(id); }

  // The document that a link written in the document `sourceId` points to.
  // Never raises; an unknown `sourceId` only disables relative resolution.
  [[nodiscard]] virtual std::optional<SourceDocument> resolveLink(const QString& link, const QString& sourceId) const;

 protected:
  // A lookup by extensionless path: a document, none, or ambiguous.
  struct ExtensionlessSource {
    enum class Kind { none, ambiguous, found } kind = Kind::none;
    std::optional<SourceDocument> document;
  };
  [[nodiscard]] ExtensionlessSource uniqueExtensionlessSource(const std::optional<QString>& path) const;

 private:
  std::vector<SourceDocument> sources_;
  std::vector<ArchiveEvent> events_;
  QHash<QString, int> sourceIndex_;
  QHash<QString, int> eventIndex_;
  QHash<QString, int> pathIndex_;
  QHash<QString, std::vector<int>> extensionlessPathIndex_;
  QHash<QString, std::vector<int>> titleOrAliasIndex_;

  void indexSourcesByPath();
  void indexSourcesByExtensionlessPath();
  void indexSourcesByTitleOrAlias();
  void validateRelationships() const;
};

namespace event_archive {

// The facet kinds, in their written order: "person", "project", "resource", "topic".
[[nodiscard]] const QStringList& facetKinds();

}  // namespace event_archive

namespace event_archive::detail {

// The parsed target of a link: a path with "/" separators, possibly "".
struct LinkTarget {
  QString path;
};

// The normalised corpus path, or none when the path cannot name a document.
[[nodiscard]] std::optional<QString> normalizeCorpusPath(const QString& path);
// Whether the text begins with a URI scheme: "^[A-Za-z][A-Za-z0-9+.-]*:".
[[nodiscard]] bool hasUriScheme(const QString& text);
[[nodiscard]] bool hasFileExtension(const QString& path);
[[nodiscard]] std::optional<LinkTarget> parseLinkTarget(const QString& link);
[[nodiscard]] std::optional<QString> sourceRelativePath(const SourceDocument& document, const QString& targetPath);
// `text` split into lines as SourceDocument::lines splits it.
[[nodiscard]] QStringList splitLines(const QString& text);

}  // namespace event_archive::detail
