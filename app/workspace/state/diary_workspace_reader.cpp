// The reader's values for the loaded record: its version and kind labels, the
// overflow menu, and the outline of an entry.
#include <algorithm>

#include "app/common/lenient_json.h"
#include "app/reader/imported_workspace.h"
#include "app/reader/markdown_blocks.h"
#include "app/reader/markdown_document.h"
#include "app/reader/markdown_inline.h"
#include "app/workspace/model/diary_labels.h"
#include "app/workspace/model/diary_reader_projection.h"
#include "app/workspace/state/diary_workspace_state.h"

// Prefers the revision the page states as current and falls back to its first item: with none
// stated and items 7, 6, the answer is 7. An empty result means the current version is unknown.
std::optional<std::int64_t> DiaryWorkspaceState::readerCurrentRevision() const {
  if (!versionPage)
    return std::nullopt;
  if (versionPage->currentRevision)
    return versionPage->currentRevision;
  if (!versionPage->items.empty())
    return versionPage->items.front().revision;
  return std::nullopt;
}

// An unknown current revision never equals the record's, so the answer stays false until the
// versions are loaded. A record whose current version is deleted doesn't count as current either.
bool DiaryWorkspaceState::readerIsCurrent() const {
  return openRecord && versionPage && readerCurrentRevision() == openRecord->revision() && !versionPage->currentDeleted;
}

// Shows one number when the record is current or the current version is unknown, and both
// otherwise: record 3 with current 5 gives "표시 버전 3 · 현재 버전 5".
QString DiaryWorkspaceState::readerVersionLabel() const {
  if (!openRecord)
    return QString();
  const std::int64_t revision = openRecord->revision();
  const std::optional<std::int64_t> current = readerCurrentRevision();
  if (!current || *current == revision)
    return QStringLiteral("버전 ") + QString::number(revision);
  QString label = QStringLiteral("표시 버전 %1 · 현재 버전 %2").arg(revision).arg(*current);
  if (versionPage && versionPage->currentDeleted)
    label += QStringLiteral(" (삭제됨)");
  return label;
}

QString DiaryWorkspaceState::readerKindLabel() const {
  if (!openRecord)
    return QString();
  // Kinds are named only for entries; an entry of another kind falls through to the label of its
  // unit.
  if (openRecord->unit() == u"entry") {
    const QString kind = openRecord->kind();
    if (kind == u"diary")
      return QStringLiteral("원문 기록");
    if (kind == u"reference")
      return QStringLiteral("참고문서");
    if (kind == u"wiki")
      return QStringLiteral("위키");
  }
  return diary_labels::unitLabel(openRecord->unit());
}

std::vector<DiaryReaderMenuItem> DiaryWorkspaceState::readerMenuItems() const {
  std::vector<DiaryReaderMenuItem> items;
  if (!openRecord)
    return items;
  const bool current = readerIsCurrent();
  // Opening the current version and deleting exclude each other, so delete is offered only on the
  // version known to be current.
  if (!current) {
    items.push_back({DiaryReaderAction::openCurrent, QStringLiteral("현재 버전 열기")});
  }
  if (openRecord->unit() == u"entry") {
    const QString kind = openRecord->kind();
    // These conditions mirror captureFromRecord(), which returns without opening an editor for
    // other combinations; change both together.
    if (kind == u"diary" || kind == u"reference") {
      items.push_back({DiaryReaderAction::createEvent, QStringLiteral("이 기록에서 이벤트 만들기")});
      items.push_back({DiaryReaderAction::createSchedule, QStringLiteral("이 기록에서 계획 만들기")});
    } else if (kind == u"wiki" && lenient::member(openRecord->map("knowledgeMetadata"), "goal").is_object()) {
      items.push_back({DiaryReaderAction::createSchedule, QStringLiteral("이 목표에 연결된 일정 만들기")});
    }
  }
  if (current)
    items.push_back({DiaryReaderAction::deleteRecord, QStringLiteral("삭제")});
  return items;
}

// Returns the outline of an entry and, as a side effect, sets titleIsFirstHeading. The reference
// points at a member that the next call with another entry overwrites. Records of other units get
// an empty list and leave the cached outline as it was.
const std::vector<MarkdownHeading>& DiaryWorkspaceState::headingsFor(const DiaryRecord& record) {
  static const std::vector<MarkdownHeading> kNone;
  if (record.unit() != u"entry")
    return kNone;
  // Identity is the address of the JSON, not its content, which avoids comparing whole bodies.
  // outlineRecord keeps its own record for as long as the cache refers to it.
  if (outlineRecord && &outlineRecord->json() == &record.json())
    return outlineHeadings;
  outlineRecord = record;
  // The body's one line index, shared with the body view.
  SourceDocumentOptions options;
  options.lineIndex = record.bodyLines();
  const SourceDocument document(record.body(), record.id(), diary_workspace::diaryReaderSourceRevision(record),
                                record.title(), std::move(options));
  outlineHeadings = markdown_document::markdownHeadings(document);
  titleIsFirstHeading = false;
  const SourceLines& lines = document.lineIndex();
  const int start = imported_workspace::parseMarkdownFrontmatter(lines).bodyStartLine - 1;
  const auto isSpace = [](QChar c) { return c.isSpace(); };
  // Only the first line that isn't blank decides, and the loop stops there. For the title "Plan",
  // "# Plan" sets the flag, while "## Plan" or plain text leaves it false. An empty line passes
  // all_of and is skipped.
  for (int i = std::max(0, start); i < lines.size(); ++i) {
    if (std::all_of(lines[i].begin(), lines[i].end(), isSpace))
      continue;
    const auto heading = markdown_blocks::markdownHeading(lines[i]);
    // Both sides are reduced to their visible text, so inline markup in the heading or the title
    // doesn't prevent a match.
    titleIsFirstHeading =
        heading && heading->level == 1 &&
        markdown_inline::markdownVisibleText(heading->text) == markdown_inline::markdownVisibleText(record.title());
    break;
  }
  return outlineHeadings;
}
