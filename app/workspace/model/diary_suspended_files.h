#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <QString>

#include "app/common/json.h"
#include "app/workspace/model/diary_navigation_target.h"
#include "app/workspace/model/diary_record.h"

// Attached files are listed but never opened while file features are
// suspended: before a record's Markdown reaches the reader, its images, HTML
// media tags and links to files are replaced by a fixed notice.
namespace diary_workspace {

inline const QString kFileFeatureSuspended = QStringLiteral("파일 기능 일시 중지");

// The targets of the record's "links", in order, each once; links that name
// no usable target are skipped.
[[nodiscard]] std::vector<DiaryNavigationTarget> diaryReaderLinkedTargets(const DiaryRecord& record);

// The target of one item of a record's "links", or none.
[[nodiscard]] std::optional<DiaryNavigationTarget> diaryLinkNavigationTarget(const Json& link);

// `markdown` with every file reference outside code replaced by the notice.
// Never fails; text it cannot read as a token stays as it is.
[[nodiscard]] QString diarySuspendedFileMarkdown(const DiaryRecord& record, const QString& markdown);

// Whether a link target names a file by its form (scheme, or extension of a
// web address's path).
[[nodiscard]] bool diaryExplicitFileTarget(const QString& target);

namespace detail {
// Start and end of each image, wiki-link or Markdown-link token of `text`, in
// order and without overlap, up to `limit` of them.
[[nodiscard]] std::vector<std::pair<qsizetype, qsizetype>> fileTokenSpans(
    QStringView text, std::size_t limit = std::numeric_limits<std::size_t>::max());
}  // namespace detail

}  // namespace diary_workspace
