// Every public text function on a line of 1 MB (in UTF-16) built
// to trip backtracking or rescanning. A function that is not linear would take
// hours on these lines instead of milliseconds, so the test would never finish.
#include <gtest/gtest.h>

#include "app/access/archive/event_archive.h"
#include "app/reader/imported_workspace.h"
#include "app/reader/markdown_blocks.h"
#include "app/reader/markdown_document.h"
#include "app/reader/markdown_inline.h"

namespace {

// Counted in UTF-16 units of two bytes each, not in bytes.
constexpr int kLineLength = 512 * 1024;

// The division rounds down, so one more copy is added to reach the full length: a unit of 3 gives
// 174,763 copies, or 524,289 characters. The unit must not be empty, or this divides by zero.
QString repeated(const QString& unit) { return unit.repeated(kLineLength / unit.size() + 1); }

// Backtick runs of every length 1, 2, 3, ...: no run finds a partner.
QString growingBacktickRuns() {
  // The x keeps neighbouring runs from merging into one. Lengths grow by one each time, so the
  // line is full after 1,023 runs, and a search for a closing run of equal length fails for each
  // of them.
  QString line;
  for (int length = 1; line.size() < kLineLength; ++length)
    line += QString(length, u'`') + u'x';
  return line;
}

// The unit each line repeats; "growing" stands for growingBacktickRuns.
class LongLine : public testing::TestWithParam<QString> {};

// Results are ignored on purpose: the test passes by finishing. A new public text function needs a
// call here to be covered.
TEST_P(LongLine, EveryFunctionFinishes) {
  const QString line = GetParam() == "growing" ? growingBacktickRuns() : repeated(GetParam());
  // On a repeating line a query this long matches, or almost matches, at a great many positions,
  // which is costly for a search that starts over each time.
  const QString piece = line.left(1000);

  using namespace markdown_inline;
  (void)markdownInlineSegments(line);
  (void)markdown_inline::detail::markdownInlineCodeText(line);
  (void)markdown_inline::detail::markdownCodeMask(line);
  (void)markdown_inline::detail::markdownTokensOutsideCode(line);
  (void)markdownLinkToken(line);
  (void)markdownLinkToken("[[" + line + "]]");
  (void)markdownLinkToken("[" + line + ")");
  (void)markdownTarget(line);
  (void)markdownInlineLinks(line);
  (void)embeddedMarkdownImage(line);
  (void)embeddedMarkdownImage("![" + line);
  (void)embeddedMarkdownImage("![[" + line);
  (void)markdownVisibleText(line);
  (void)markdownHighlightedTextSpans(line, std::nullopt, TextRange{10, 300'000}, RunStyle());

  using namespace markdown_blocks;
  (void)markdownFenceMarker(line);
  (void)closesMarkdownFence(line, u"```");
  (void)markdownHeading(line);
  (void)markdownHeading("# " + line);
  (void)isMarkdownTableRow(line);
  (void)isMarkdownTableSeparator("|" + line + "|");
  (void)markdownTableCells("|" + line + "|");
  (void)markdown_blocks::detail::markdownListItem(line);
  (void)markdown_blocks::detail::markdownListItem("- " + line);
  (void)markdown_blocks::detail::markdownUnindent(line, 1'000'000);
  (void)markdown_blocks::detail::markdownColumns(line);
  (void)markdown_blocks::detail::markdownLeadingColumns(line);
  // One list item, one plain line and one table row, so the block parser meets the long text in
  // different roles. The calls given index 3 look back over all three lines.
  const QStringList lines{"- " + line, line, "| " + line + " |"};
  (void)markdown_blocks::detail::parseMarkdownBlocks(lines);
  (void)markdownFenceBefore(lines, 3);
  (void)markdown_blocks::detail::markdownListItemsBefore(lines, 3);
  (void)markdownTableHeaderBefore(lines, 3);
  (void)markdownSearchMatches(lines, piece);
  (void)markdownSearchMatches(lines, piece + u'\u0130');
  (void)markdownSearchMatches(lines, line.left(3));

  (void)imported_workspace::parseMarkdownFrontmatter({"---", line, "---"});
  (void)imported_workspace::parseMarkdownFrontmatter({"---", "k: " + line.left(200'000), "---"});
  // The long text appears both as a plain line and as a heading.
  const SourceDocument document(line + "\n# " + line, "d", "", "D");
  (void)markdown_document::markdownHeadings(document);

  using namespace event_archive::detail;
  (void)normalizeCorpusPath(line);
  (void)hasUriScheme(line);
  (void)hasFileExtension(line);
  (void)parseLinkTarget(line);
  // Both the document's path and the link are long here, so units such as "../" and "a/" give
  // paths with a huge number of parts.
  SourceDocumentOptions deep;
  deep.path = "a/" + line;
  (void)sourceRelativePath(SourceDocument("", "s", "", "S", deep), line);
  SourceDocumentOptions titled;
  titled.path = "notes/a.md";
  // The long line is also the document's text and its fourth argument, so resolving compares long
  // strings with each other, not just a long link with short names.
  const EventArchive archive({}, {SourceDocument(line, "a", "", line, titled)});
  (void)archive.resolveLink(line, "a");
  (void)archive.resolveLink("[[" + line + "]]", "a");
  SUCCEED();
}

// Many units open something that is never closed. "[a](" gives 131,073 openers, and if each
// scanned to the end of the line, that would take over 30 billion steps. Others use escapes, path
// parts, complete links, or U+0130, whose lowercase form is longer than itself.
INSTANTIATE_TEST_SUITE_P(Adversarial, LongLine,
                         testing::Values<QString>("`", "` ``", "growing", "\\`", "`\\", "[a](", "[[a", "**a", "[", "![",
                                                  "](", "[a]", "|", "[[|", "\\|", "#", " #", "- ", "1.", " ", "\t",
                                                  QStringLiteral("\u0130"), "a", "<", " '", "../", "a/", ":", "~",
                                                  "![[a]", ")", "[[a]]", "**a**", "[a](b)", QStringLiteral("가나 ")));

}  // namespace
