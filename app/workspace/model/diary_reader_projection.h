#pragma once

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QHash>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include "app/access/archive/event_archive.h"
#include "app/workspace/model/diary_navigation_target.h"
#include "app/workspace/model/diary_record.h"
#include "app/workspace/model/insertion_ordered.h"

class DiaryApi;

// A record, the records its body links to and the records it refers to, as
// one set of reader documents whose archive resolves record ids, imported
// legacy ids and the folder paths that imported records carried.

// One record to show.
struct DiaryProjectionSource {
  DiaryRecord record;
  DiaryNavigationTarget target;
  QString text;
  QString mediaType;

  // The text and media type of a linked record, by its unit.
  [[nodiscard]] static DiaryProjectionSource linked(const DiaryRecord& record, const DiaryNavigationTarget& target);

  [[nodiscard]] QString id() const;
  [[nodiscard]] SourceDocument toSourceDocument(const QString& path) const;
};

// A linked record as read for the reader, with the target it was read for.
struct DiaryProjectedRecord {
  DiaryRecord record;
  DiaryNavigationTarget target;
};

// An archive without events whose link resolution names records by id first
// and accepts a path only when exactly one document answers it.
class DiaryReaderArchive final : public EventArchive {
 public:
  // Link keys map to a reader source id, or to none for a key that must not
  // resolve (an ambiguous id, an asset, an unavailable imported link).
  using LinkKeys = QHash<QString, std::optional<QString>>;

  DiaryReaderArchive(QSet<QString> ambiguousStems, QSet<QString> ambiguousPaths, LinkKeys linkKeys,
                     std::vector<SourceDocument> documents);

  // Answers none, like the base, for a containing document the archive does
  // not hold: the reader calls this while it lays a page out.
  [[nodiscard]] std::optional<SourceDocument> resolveLink(const QString& link, const QString& sourceId) const override;

  [[nodiscard]] const LinkKeys& linkKeys() const { return linkKeys_; }
  [[nodiscard]] const QSet<QString>& ambiguousPaths() const { return ambiguousPaths_; }
  [[nodiscard]] const QSet<QString>& ambiguousStems() const { return ambiguousStems_; }
  [[nodiscard]] const QSet<QString>& knownPaths() const { return knownPaths_; }

 private:
  LinkKeys linkKeys_;
  QSet<QString> ambiguousPaths_;
  QSet<QString> ambiguousStems_;
  QSet<QString> knownPaths_;
};

// The document set of one shown record. Immutable; copies share the archive.
class DiaryMarkdownProjection final {
 public:
  using Targets = InsertionOrderedMap<QString, DiaryNavigationTarget>;

  // `linked`: the projection sources of linked records; `references`: the
  // targets the body refers to, in order, each once.
  [[nodiscard]] static DiaryMarkdownProjection build(const DiaryProjectionSource& primary,
                                                     const std::vector<DiaryProjectionSource>& linked = {},
                                                     const std::vector<DiaryNavigationTarget>& references = {});

  [[nodiscard]] const DiaryProjectionSource& primary() const { return primary_; }
  [[nodiscard]] const DiaryReaderArchive& archive() const { return *archive_; }
  [[nodiscard]] std::shared_ptr<const DiaryReaderArchive> sharedArchive() const { return archive_; }
  // Every record and reference document's target, by reader source id.
  [[nodiscard]] const Targets& targets() const { return *targets_; }
  // The shown record's document.
  [[nodiscard]] const SourceDocument& source() const;

  // The target to open for a document of the reader; none for a document
  // outside the projection, an asset or an unavailable imported link.
  [[nodiscard]] std::optional<DiaryNavigationTarget> targetFor(const QString& sourceId) const;

 private:
  DiaryMarkdownProjection(DiaryProjectionSource primary, std::shared_ptr<const DiaryReaderArchive> archive,
                          std::shared_ptr<const Targets> targets);

  DiaryProjectionSource primary_;
  std::shared_ptr<const DiaryReaderArchive> archive_;
  std::shared_ptr<const Targets> targets_;
};

namespace diary_workspace {

// "diary-reader", unit, id and revision (or "null"), joined by NUL characters.
[[nodiscard]] QString diaryReaderSourceId(const DiaryNavigationTarget& target);
// The record's "digest", else a text made of its unit, id and revision.
[[nodiscard]] QString diaryReaderSourceRevision(const DiaryRecord& record);
// The normalised folder path that an imported record carried, or "".
[[nodiscard]] QString diaryReaderPath(const DiaryRecord& record);
// "" for every path that cannot name a document of the reader.
[[nodiscard]] QString diaryReaderNormalizedPath(const QString& path);
// The path without its file extension.
[[nodiscard]] QString diaryReaderPathStem(const QString& path);

// Reads a linked record at its target. Never fails: a refusal, a vault error
// or an unreadable answer gives none. Assets are never requested.
[[nodiscard]] QCoro::Task<std::optional<DiaryProjectedRecord>> readProjectedRecord(std::shared_ptr<DiaryApi> api,
                                                                                   DiaryNavigationTarget target);

}  // namespace diary_workspace
