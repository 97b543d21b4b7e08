#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "app/common/json.h"
#include "app/workspace/model/diary_navigation_target.h"
#include "app/workspace/model/diary_record.h"

// What the reader's record sections say, without widgets: the metadata block,
// the version rows, the related rows and the record body's texts. Members of
// the wrong type read as empty; nothing here throws.
namespace record_sections {

// A control that opens a record; inert when `target` is none.
struct OpenableText {
  QString text;
  std::optional<DiaryNavigationTarget> target;
};

// ---- Metadata
// The lines of "문서 메타데이터" for an entry.
[[nodiscard]] QStringList documentMetadataLines(const DiaryRecord& record);
// A stored value in its plain text form: texts unquoted, lists in brackets.
[[nodiscard]] QString plainValueText(const Json& value);
[[nodiscard]] OpenableText membershipChip(const Json& membership);
[[nodiscard]] OpenableText linkChip(const Json& link);
[[nodiscard]] QString evidenceLocator(const Json& evidence);

struct EvidenceRow {
  QString title;
  QString subtitle;
  bool tappable = false;
  std::optional<DiaryNavigationTarget> target;
  bool rangeUnsupported = false;
};
[[nodiscard]] EvidenceRow evidenceRow(const DiaryRecord& record, const Json& evidence, std::int64_t ordinal);

// ---- History and related rows
[[nodiscard]] QString versionTitle(const DiaryVersion& version);

struct RelatedRow {
  QString title;
  QString subtitle;
  bool incoming = false;
  // None for a preview with an unavailable reason or without a usable target.
  std::optional<DiaryNavigationTarget> target;
};
[[nodiscard]] RelatedRow relatedRow(const DiaryPreview& preview);

// ---- Record body
// An entry of kind "reference" or "diary".
[[nodiscard]] bool isMaterial(const DiaryRecord& record);

struct SummaryNotice {
  QString text;
  bool changed = false;  // a cited source changed: the keyed, red notice
};
[[nodiscard]] std::optional<SummaryNotice> summaryNotice(const DiaryRecord& record);

[[nodiscard]] QString storedRecordLabel(const QString& key);
[[nodiscard]] QString eventTimeLabel(const Json& time);
[[nodiscard]] QString unsupportedRangeNotice(const DiaryNavigationTarget& target);
[[nodiscard]] QString conversionLabel(const QString& conversion);

struct SourceTile {
  QString title;
  QStringList subtitle;
  bool broken = false;  // no way to open it
  bool tappable = false;
  std::optional<DiaryNavigationTarget> target;
};
// `relatedPage` names the cited record's title when it lists it.
[[nodiscard]] SourceTile sourceTile(const DiaryRecord& record, const Json& source, bool isEvidence,
                                    std::int64_t ordinal, const std::optional<DiaryPage>& relatedPage);
// Evidence first, then origin and attachment links: (source, isEvidence, ordinal).
struct CitedSource {
  Json source;
  bool isEvidence = true;
  std::int64_t ordinal = 0;
};
[[nodiscard]] std::vector<CitedSource> citedSources(const DiaryRecord& record);

struct RelatedSplit {
  std::vector<DiaryPreview> referencing;
  std::vector<DiaryPreview> related;
};
[[nodiscard]] RelatedSplit splitRelated(const DiaryRecord& record, const std::optional<DiaryPage>& relatedPage);
// The empty text of a related list: `referencing` for "참조하는 기록".
[[nodiscard]] QString relatedEmptyText(const std::optional<DiaryPage>& relatedPage, bool referencing);

}  // namespace record_sections
