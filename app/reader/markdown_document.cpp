/*
 * Builds a document's heading outline in one pass: it settles the start line, recovers any fence
 * still open there, then skips fenced lines and tests the rest as headings.
 */
#include "app/reader/markdown_document.h"

#include <algorithm>
#include <optional>

#include "app/reader/markdown_blocks.h"
#include "app/reader/markdown_inline.h"
#include "app/reader/markdown_text.h"

namespace markdown_document {

namespace detail {

int headingStartLine(const SourceDocument& document) {
  const SourceLines& lines = document.lineIndex();
  // A body start of 5 gives index 4; one past the end is clamped to the line count, so the outline
  // is empty. A start of 1 or less falls through to the scan below.
  const qint64 fromBody = std::clamp<qint64>(document.bodyStartLine() - 1, 0, lines.size());
  if (fromBody >= 1)
    return int(fromBody);
  if (!lines.isEmpty() && markdown_text::trimmedView(lines[0]) == u"---") {
    for (int i = 1; i < lines.size(); ++i) {
      const QStringView trimmed = markdown_text::trimmedView(lines[i]);
      if (trimmed == u"---" || trimmed == u"...")
        return i + 1;
    }
  }
  // Without a closing line, an opening `---` hides nothing and reading starts at the top.
  return 0;
}

}  // namespace detail

std::vector<MarkdownHeading> markdownHeadings(const SourceDocument& document) {
  std::vector<MarkdownHeading> headings;
  const SourceLines& lines = document.lineIndex();
  const int start = detail::headingStartLine(document);
  // The view reads the front matter's lines as Markdown too: a fence one of
  // them opens is still open where the outline starts.
  std::optional<QString> fence = markdown_blocks::markdownFenceBefore(lines, start);
  for (int i = start; i < lines.size(); ++i) {
    if (fence) {
      if (markdown_blocks::closesMarkdownFence(lines[i], *fence))
        fence.reset();
      continue;
    }
    // Assigns on purpose: an opening line sets the fence and is itself skipped.
    if ((fence = markdown_blocks::markdownFenceMarker(lines[i])))
      continue;
    if (auto heading = markdown_blocks::markdownHeading(lines[i])) {
      headings.push_back({markdown_inline::markdownVisibleText(heading->text), i + 1, heading->level});
    }
  }
  return headings;
}

}  // namespace markdown_document
