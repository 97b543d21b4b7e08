/*
 * Puts one text through both forms and compares them layer by layer. compareDocument splits the
 * text into strings and into an index, then checks lines, blocks, searches and page states in that
 * order, and skips the rest once a check has reported something. The order matters: compareBlocks
 * uses line numbers from the index's records to look up the strings, so the line counts must
 * already match. Inline marks are compared from within the block check, for block texts and table
 * cells alike.
 */
#pragma once

// Whether the reader's two representations of a document agree: the list of
// line strings with owning blocks, and the line index with block records and
// inline marks. Shared by the tests and the fuzz target; each check returns
// the first disagreement as text, or an empty string.
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "app/access/archive/event_archive.h"
#include "app/common/source_lines.h"
#include "app/reader/markdown_blocks.h"
#include "app/reader/markdown_inline.h"

namespace markdown_core_agreement {

// Indexes in these messages count from 0, also those of lines.
inline std::string where(const char* what, int index) { return std::string(what) + " " + std::to_string(index); }

// The marks of a text against its owning segments and tokens.
inline std::string compareInline(QStringView text) {
  using markdown_inline::MarkdownInlineMark;
  std::vector<MarkdownInlineMark> marks;
  // The marks are appended with a base of 7, which every position below subtracts again. Being
  // nonzero, it exposes a mark that leaves the base out.
  markdown_inline::appendInlineMarks(text, 7, marks);
  const QString copy = text.toString();
  const auto segments = markdown_inline::markdownInlineSegments(copy);
  const auto tokens = markdown_inline::detail::markdownTokensOutsideCode(copy);
  // All segments come first in `marks`, then all tokens. Equal counts keep both loops below within
  // the vector.
  if (marks.size() != segments.size() + tokens.size())
    return "mark count";
  for (size_t i = 0; i < segments.size(); ++i) {
    const MarkdownInlineMark& mark = marks[i];
    const auto& segment = segments[i];
    const bool code = mark.kind() == MarkdownInlineMark::Kind::code;
    // The starts are compared before the text is sliced, so the slice begins where the segment
    // does.
    if (code != segment.code.has_value() || mark.start - 7 != segment.start ||
        text.sliced(mark.start - 7, mark.end - mark.start) != segment.text.view()) {
      return where("segment", int(i));
    }
    if (code && text.sliced(mark.innerStart() - 7, mark.innerEnd() - mark.innerStart()) != segment.code->view())
      return where("code", int(i));
  }
  for (size_t i = 0; i < tokens.size(); ++i) {
    const MarkdownInlineMark& mark = marks[segments.size() + i];
    const auto& token = tokens[i];
    // A token that is neither bold nor a wiki link is taken for a plain link.
    const MarkdownInlineMark::Kind kind = token.isBold()       ? MarkdownInlineMark::Kind::bold
                                          : token.isWikiLink() ? MarkdownInlineMark::Kind::wikiLink
                                                               : MarkdownInlineMark::Kind::link;
    if (mark.kind() != kind || mark.start - 7 != token.start || mark.end - 7 != token.end)
      return where("token", int(i));
  }
  return {};
}

inline std::string compareLines(const QString& text, const QStringList& lines, const SourceLines& index) {
  // The loop indexes both lists by the same number, so the sizes have to match first.
  if (index.size() != lines.size())
    return "line count";
  for (int i = 0; i < index.size(); ++i) {
    // Checks the line's view and its offset separately: the content may be right while the offset
    // points elsewhere in the text.
    if (index[i] != lines[i] || QStringView(text).sliced(index.offset(i), index[i].size()) != lines[i])
      return where("line", i);
  }
  return {};
}

inline std::string compareBlocks(const QStringList& lines, const SourceLines& index) {
  using namespace markdown_blocks;
  const std::vector<MarkdownBlock> blocks = detail::parseMarkdownBlocks(lines);
  const MarkdownBlockScan scan = scanMarkdownBlocks(index);
  if (blocks.size() != scan.blocks.size())
    return "block count";
  // One scratch string serves every table line, so the views passed to the callback are compared
  // inside it and not kept.
  QString buffer;
  for (size_t b = 0; b < blocks.size(); ++b) {
    const MarkdownBlock& block = blocks[b];
    const MarkdownBlockRecord& record = scan.blocks[b];
    const int at = int(b);
    if (block.kind != record.kind || block.start != record.start || block.end != record.end ||
        block.level != record.level || block.continuation != record.continuation ||
        block.afterBlank != record.afterBlank || block.tableHasHeader != record.tableHasHeader) {
      return where("block", at);
    }
    QStringList recordLines;
    for (int i = record.start; i < record.end; ++i) {
      // A record stores a span and at most one line to leave out of it, where the block has a
      // ready list without the table's separator.
      if (i != record.skipped)
        recordLines.append(index[i].toString());
    }
    if (!(block.lines == recordLines))
      return where("block lines", at);
    // A negative `textTo` marks a record without text; the range is read only after both sides
    // agree that there is one.
    if (block.text.has_value() != (record.textTo >= 0))
      return where("block text presence", at);
    if (block.text) {
      // A record's text is a range of its first line with `pad` spaces in front, for tabs that
      // were cut in part: two tabs and "x" under "- a" become two spaces plus the range from the
      // second tab on.
      const QString text = QString(record.pad, u' ') +
                           index[record.start].sliced(record.textFrom, record.textTo - record.textFrom).toString();
      if (block.text->view() != text)
        return where("block text", at);
      if (std::string inline_ = compareInline(text); !inline_.empty())
        return where("block", at) + " " + inline_;
    }
    // `ref` is an index into `items` for list blocks and into `images` for image blocks. It is
    // tested for being negative before the cast, which would turn -1 into a huge index.
    if (block.kind == MarkdownBlockKind::list &&
        (record.ref < 0 || block.listItem->contentColumn != scan.items[size_t(record.ref)].contentColumn)) {
      return where("list item", at);
    }
    if (block.kind == MarkdownBlockKind::image &&
        (record.ref < 0 || !(*block.image == scan.images[size_t(record.ref)])))
      return where("image", at);
    if (block.kind == MarkdownBlockKind::table) {
      // Takes in the separator line too, so its cells have to agree like those of the rows.
      for (int i = record.start; i < record.end; ++i) {
        const auto cells = markdownTableCells(lines[i]);
        size_t cell = 0;
        std::string fault;
        // A return in here would leave only the callback, so the first fault is kept outside and
        // later cells are merely counted. Surplus cells are caught by the bound on `cell`, missing
        // ones by the count afterwards.
        forEachMarkdownTableCell(index[i], buffer, [&](QStringView view) {
          if (fault.empty() && (cell >= cells.size() || cells[cell].view() != view))
            fault = where("table cell of line", i);
          if (fault.empty())
            fault = compareInline(view);
          ++cell;
        });
        if (fault.empty() && cell != cells.size())
          fault = where("table cells of line", i);
        if (!fault.empty())
          return fault;
      }
    }
  }
  return {};
}

inline std::string compareSearch(const QStringList& lines, const SourceLines& index, const QString& query) {
  const auto matches = markdown_blocks::markdownSearchMatches(lines, query);
  // The index is searched twice, once by itself and once with a finished block scan; both must
  // give the matches found in the strings.
  if (matches != markdown_blocks::markdownSearchMatches(index, query) ||
      matches != markdown_blocks::markdownSearchMatches(index, markdown_blocks::scanMarkdownBlocks(index), query)) {
    return "search for " + query.toStdString();
  }
  return {};
}

// The states at every page start against the walks from line 1.
inline std::string comparePageStates(const QStringList& lines, const SourceLines& index, int pageSize) {
  using namespace markdown_blocks;
  const auto states = markdownPageStates(index, pageSize);
  // Rounds up, so a short last page counts: 5 lines at 2 a page are (5 + 1) / 2 = 3 pages.
  // `pageSize` must be above 0 here, which compareDocument checks.
  const int pages = lines.isEmpty() ? 0 : int((lines.size() + pageSize - 1) / pageSize);
  if (int(states.size()) != pages)
    return "page count";
  for (int page = 0; page < pages; ++page) {
    const int start = page * pageSize;
    const auto& state = states[size_t(page)];
    if (state.initialFence != markdownFenceBefore(lines, start))
      return where("fence before line", start);
    if (state.initialTableHeader != markdownTableHeaderBefore(lines, start))
      return where("table header before line", start);
    if (state.initialListItems != detail::markdownListItemsBefore(lines, start))
      return where("list items before line", start);
  }
  return {};
}

// Everything above for one document; `pageSize` 0 leaves out the page states.
inline std::string compareDocument(const QString& text, int pageSize, const QStringList& queries) {
  const QStringList lines = event_archive::detail::splitLines(text);
  const SourceLines index(text);
  std::string fault = compareLines(text, lines, index);
  if (fault.empty())
    fault = compareBlocks(lines, index);
  for (const QString& query : queries) {
    // After a fault the remaining queries are passed over, so the first message is the one
    // returned.
    if (fault.empty())
      fault = compareSearch(lines, index, query);
  }
  if (fault.empty() && pageSize > 0)
    fault = comparePageStates(lines, index, pageSize);
  return fault;
}

}  // namespace markdown_core_agreement
