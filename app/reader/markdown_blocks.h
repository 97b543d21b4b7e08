#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>
#include <QStringView>

#include "app/reader/reader_contracts.h"

// The reader's line-oriented block dialect. Every non-blank line is a block of
// its own except fenced code and tables; blocks remember the lines they came
// from, so views key, highlight and search by source line.
namespace markdown_blocks {

enum class MarkdownBlockKind { code, table, heading, image, quote, list, paragraph };

struct MarkdownListItem {
  int indent = 0;         // leading columns of the item line
  int contentColumn = 0;  // columns up to the end of the white space after the marker
  QString marker;
  QString text;
  std::optional<bool> checked;  // set for task items only

  friend bool operator==(const MarkdownListItem&, const MarkdownListItem&) = default;
};

struct MarkdownImage {
  QString alt;
  QString target;

  friend bool operator==(const MarkdownImage&, const MarkdownImage&) = default;
};

struct MarkdownBlock {
  MarkdownBlockKind kind = MarkdownBlockKind::paragraph;
  int start = 0;  // index of the first line in the parsed lines
  int end = 0;    // index after the last line
  QStringList lines;  // raw lines; a table's rows without its separator row
  std::optional<QString> text;
  int level = 0;
  std::optional<MarkdownImage> image;
  bool tableHasHeader = false;
  std::optional<QString> tableHeader;
  std::optional<MarkdownListItem> listItem;
  bool continuation = false;
  bool afterBlank = false;
};

struct MarkdownHeadingLine {
  int level = 0;
  QString text;

  friend bool operator==(const MarkdownHeadingLine&, const MarkdownHeadingLine&) = default;
};

// The state that the lines above a slice leave open.
struct MarkdownParseState {
  std::optional<QString> initialFence;
  std::vector<MarkdownListItem> initialListItems;
  std::optional<QString> initialTableHeader;
};

[[nodiscard]] std::optional<QString> markdownFenceMarker(QStringView line);
[[nodiscard]] bool closesMarkdownFence(QStringView line, QStringView marker);
[[nodiscard]] std::optional<MarkdownHeadingLine> markdownHeading(QStringView line);
[[nodiscard]] bool isMarkdownTableRow(QStringView line);
[[nodiscard]] bool isMarkdownTableSeparator(QStringView line);
// The cells of a table row; always at least one.
[[nodiscard]] QStringList markdownTableCells(QStringView line);

[[nodiscard]] std::optional<QString> markdownFenceBefore(const QStringList& lines, int index);
[[nodiscard]] std::optional<QString> markdownTableHeaderBefore(const QStringList& lines, int index);

// The case-insensitive hits of the trimmed query, block by block in document
// order; ranges are in each line's own visible text and never overlap.
[[nodiscard]] std::vector<MarkdownSearchMatch> markdownSearchMatches(const QStringList& lines,
                                                                     QStringView query);

namespace detail {

[[nodiscard]] int markdownColumns(QStringView text);
[[nodiscard]] int markdownLeadingColumns(QStringView line);
[[nodiscard]] std::optional<MarkdownListItem> markdownListItem(QStringView line);
[[nodiscard]] QString markdownUnindent(QStringView line, int columns);
[[nodiscard]] std::vector<MarkdownListItem> markdownListItemsBefore(const QStringList& lines,
                                                                   int count);
[[nodiscard]] std::vector<MarkdownBlock> parseMarkdownBlocks(const QStringList& lines,
                                                             MarkdownParseState state = {});
// The same blocks, handed over one at a time instead of collected.
void forEachMarkdownBlock(const QStringList& lines, MarkdownParseState state,
                          const std::function<void(MarkdownBlock&&)>& visit);

}  // namespace detail

}  // namespace markdown_blocks
