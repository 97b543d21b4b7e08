// libFuzzer target for the reader's Markdown dialect, its front matter reader
// and archive link resolution: any input must parse without a crash, a hang or
// an inconsistent result, and the core over the line index must agree with
// the line list. Seeds: corpus/ (run with that folder as the corpus).
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>

#include <QString>
#include <QStringList>

#include "app/access/archive/event_archive.h"
#include "app/reader/imported_workspace.h"
#include "app/reader/markdown_blocks.h"
#include "app/reader/markdown_document.h"
#include "app/reader/markdown_inline.h"
#include "markdown_core_agreement.h"

namespace {

// Aborting makes libFuzzer report the input as a crash and save it. Unlike assert, this also works
// in builds that define NDEBUG.
void check(bool condition) {
  if (!condition)
    std::abort();
}

// Calls the line-level functions directly on every line, whatever kind of block the line belongs
// to. Where a result is cast to void, only a crash or a hang can fail the call.
void fuzzLine(const QString& line) {
  using namespace markdown_inline;
  QString joined;
  for (const MarkdownSegment& segment : markdownInlineSegments(line))
    joined += segment.text;
  // Segments must split the line without losing, repeating or reordering a character, whatever
  // markup they found.
  check(joined == line);
  // The mask has one entry per UTF-16 unit, so a position in the line is also a position in the
  // mask.
  check(detail::markdownCodeMask(line).size() == line.size());
  (void)detail::markdownInlineCodeText(line);
  for (const MarkdownToken& token : detail::markdownTokensOutsideCode(line)) {
    // A token is a half-open range that is never empty and stays inside the line.
    check(token.start >= 0 && token.start < token.end && token.end <= line.size());
    (void)markdownLinkToken(token.text);
  }
  (void)markdownInlineLinks(line);
  (void)markdownTarget(line);
  (void)embeddedMarkdownImage(line);
  (void)markdownVisibleText(line);
  // The range is fixed, so on lines shorter than five units it reaches past the end. Even an empty
  // line must still give at least one span.
  const auto runs = markdownHighlightedTextSpans(line, std::nullopt, TextRange{1, 5}, RunStyle());
  check(!runs.empty());

  using namespace markdown_blocks;
  (void)markdownFenceMarker(line);
  (void)closesMarkdownFence(line, u"```");
  if (auto heading = markdownHeading(line))
    check(heading->level >= 1 && heading->level <= 6);
  check(!markdownTableCells(line).empty());
  (void)isMarkdownTableSeparator(line);
  (void)markdown_blocks::detail::markdownListItem(line);
  (void)markdown_blocks::detail::markdownUnindent(line, 3);

  using namespace event_archive::detail;
  (void)normalizeCorpusPath(line);
  (void)parseLinkTarget(line);
  (void)hasFileExtension(line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Invalid UTF-8 becomes replacement characters, so no input has to be rejected.
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const QStringList lines = event_archive::detail::splitLines(text);
  for (const QString& line : lines)
    fuzzLine(line);

  using namespace markdown_blocks;
  const auto blocks = markdown_blocks::detail::parseMarkdownBlocks(lines);
  int next = 0;
  for (const MarkdownBlock& block : blocks) {
    check(block.start >= next && block.start < block.end && block.end <= lines.size());
    next = block.end;
  }
  const int middle = int(lines.size()) / 2;
  // Parsing from the middle needs the fence, list items and table header still open there,
  // gathered from the lines before it.
  MarkdownParseState state;
  state.initialFence = markdownFenceBefore(lines, middle);
  state.initialListItems = markdown_blocks::detail::markdownListItemsBefore(lines, middle);
  state.initialTableHeader = markdownTableHeaderBefore(lines, middle);
  (void)markdown_blocks::detail::parseMarkdownBlocks(lines.mid(middle), state);

  // The core over the line index reads the document as the line list does.
  const QString firstQuery = lines.isEmpty() ? QStringLiteral("a") : lines.first().left(8);
  // With fewer than two lines the middle is 0, so it is raised to 1. An empty result means the two
  // readings agree.
  check(
      markdown_core_agreement::compareDocument(text, std::max(1, middle), {firstQuery, QStringLiteral("[[")}).empty());

  const QString query = lines.isEmpty() ? QString() : lines.first().left(8);
  for (const MarkdownSearchMatch& match : markdownSearchMatches(lines, query)) {
    // Match lines count from 1, unlike block lines, so the last line's number equals the line
    // count.
    check(match.line >= 1 && match.line <= lines.size() && match.range.start < match.range.end);
  }

  const auto frontmatter = imported_workspace::parseMarkdownFrontmatter(lines);
  // One past the last line is allowed: the front matter may end the document and leave no body.
  check(frontmatter.bodyStartLine >= 1 && frontmatter.bodyStartLine <= lines.size() + 1);
  SourceDocumentOptions options;
  options.path = QStringLiteral("notes/d.md");
  const SourceDocument document(text, "d", "", lines.isEmpty() ? QString() : lines.first(), options);
  (void)markdown_document::markdownHeadings(document);
  const EventArchive archive({}, {document});
  // Each line also serves as a link target, resolved from the archive's only document.
  for (const QString& line : lines)
    (void)archive.resolveLink(line, "d");
  return 0;
}
