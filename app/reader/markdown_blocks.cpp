// Long: the block grammar of Markdown (fences, tables, lists, quotes) in one pass; its rules consult each other.
#include "app/reader/markdown_blocks.h"

#include <algorithm>
#include <functional>

#include <QVarLengthArray>

#include "app/reader/markdown_inline.h"
#include "app/reader/markdown_search.h"
#include "app/reader/markdown_text.h"

namespace markdown_blocks {
namespace {

using markdown_text::isPatternSpace;

constexpr int kTabWidth = 4;

bool isSpaceOrTab(QChar c) { return c == u' ' || c == u'\t'; }

int advanceColumn(int column, QChar c) { return c == u'\t' ? column + kTabWidth - column % kTabWidth : column + 1; }

// The run of backticks or tildes after the leading "\s" of a fence line, as
// (start, length); length 0 when the line has no run of three or more.
std::pair<qsizetype, qsizetype> fenceRun(QStringView line) {
  qsizetype p = 0;
  while (p < line.size() && isPatternSpace(line[p].unicode()))
    ++p;
  if (p >= line.size() || (line[p] != u'`' && line[p] != u'~'))
    return {p, 0};
  qsizetype q = p;
  while (q < line.size() && line[q] == line[p])
    ++q;
  return {p, q - p >= 3 ? q - p : 0};
}

// A line that starts and ends with "|" once trimmed and has at least 3 characters.
bool isTableLine(QStringView line) {
  // Most lines are ruled out by their first character.
  if (!line.isEmpty() && line.front() != u'|' && !markdown_text::isTrimSpace(line.front().unicode()))
    return false;
  const QStringView trimmed = markdown_text::trimmedView(line);
  return trimmed.size() >= 3 && trimmed.front() == u'|' && trimmed.back() == u'|';
}

void discardDeeperListItems(std::vector<MarkdownListItem>& stack, int columns) {
  while (!stack.empty() && stack.back().contentColumn > columns)
    stack.pop_back();
}

// "^:?-{3,}:?$"
bool isSeparatorCell(QStringView cell) {
  qsizetype from = 0;
  qsizetype to = cell.size();
  if (from < to && cell[from] == u':')
    ++from;
  if (to > from && cell[to - 1] == u':')
    --to;
  if (to - from < 3)
    return false;
  for (qsizetype i = from; i < to; ++i) {
    if (cell[i] != u'-')
      return false;
  }
  return true;
}

// The line after a code block that starts at `start` and whose closer is
// looked for from `firstTested` on: after the first line that closes a fence
// of `marker` (its character and length), or the end.
template <class Lines>
int codeBlockEnd(const Lines& lines, int n, int firstTested, QChar markerChar, qsizetype markerLength) {
  int end = firstTested;
  while (end < n) {
    const QStringView line = lines[end];
    ++end;
    const auto [start, length] = fenceRun(line);
    if (length != 0 && line[start] == markerChar && length >= markerLength &&
        markdown_text::restIsPatternSpace(line, start + length)) {
      break;
    }
  }
  return end;
}

// Calls `cell` with each cell of a table row, as markdownTableCells splits
// them. Cells without an escaped bar are views into the row; the others are
// unescaped into `buffer`.
template <class Cell>
void forEachTableCell(QStringView line, QString& buffer, Cell&& cell) {
  const QStringView trimmed = markdown_text::trimmedView(line);
  const QStringView inner = trimmed.size() >= 2 ? trimmed.sliced(1, trimmed.size() - 2) : QStringView();
  const qsizetype n = inner.size();
  qsizetype cellStart = 0;
  bool escaped = false;
  auto finishCell = [&](qsizetype to) {
    const QStringView raw = inner.sliced(cellStart, to - cellStart);
    if (!escaped) {
      cell(markdown_text::trimmedView(raw));
      return;
    }
    buffer.clear();
    for (qsizetype k = 0; k < raw.size(); ++k) {
      if (raw[k] == u'\\' && k + 1 < raw.size() && raw[k + 1] == u'|') {
        buffer += u'|';
        ++k;
      } else {
        buffer += raw[k];
      }
    }
    cell(markdown_text::trimmedView(buffer));
  };
  int depth = 0;
  for (qsizetype i = 0; i < n;) {
    const char16_t c = inner[i].unicode();
    const char16_t next = i + 1 < n ? inner[i + 1].unicode() : 0;
    if (c == u'\\' && next == u'|') {
      escaped = true;
      i += 2;
    } else if (c == u'[' && next == u'[') {
      ++depth;
      i += 2;
    } else if (c == u']' && next == u']') {
      depth = std::max(0, depth - 1);
      i += 2;
    } else if (c == u'|' && depth == 0) {
      finishCell(i);
      cellStart = i + 1;
      escaped = false;
      ++i;
    } else {
      ++i;
    }
  }
  finishCell(n);
}

struct HeadingParts {
  int level = 0;
  qsizetype from = 0;
  qsizetype to = 0;
};

// "^\s{0,3}(#{1,6})[ \t]+(.+?)\s*$" with the closing hashes removed and
// the text trimmed, as a range of the line.
std::optional<HeadingParts> headingParts(QStringView line) {
  const qsizetype n = line.size();
  qsizetype p = 0;
  while (p < n && p <= 3 && isPatternSpace(line[p].unicode()))
    ++p;
  if (p > 3 || p >= n || line[p] != u'#')
    return std::nullopt;
  qsizetype hashes = p;
  while (hashes < n && line[hashes] == u'#')
    ++hashes;
  const int level = int(hashes - p);
  if (level > 6 || hashes >= n || !isSpaceOrTab(line[hashes]))
    return std::nullopt;
  qsizetype textStart = hashes;
  while (textStart < n && isSpaceOrTab(line[textStart]))
    ++textStart;
  qsizetype textEnd = n;
  while (textEnd > textStart && isPatternSpace(line[textEnd - 1].unicode()))
    --textEnd;
  // Nothing but white space after the hashes: the text would trim to nothing.
  if (textEnd == textStart)
    return std::nullopt;
  for (qsizetype i = textStart; i < textEnd; ++i) {
    if (markdown_text::isLineTerminator(line[i].unicode()))
      return std::nullopt;
  }
  // Closing hashes: "[ \t]+#+[ \t]*$", removed once.
  qsizetype hashRun = textEnd;
  while (hashRun > textStart && line[hashRun - 1] == u'#')
    --hashRun;
  if (hashRun < textEnd) {
    qsizetype gap = hashRun;
    while (gap > textStart && isSpaceOrTab(line[gap - 1]))
      --gap;
    if (gap < hashRun)
      textEnd = gap;
  }
  while (textStart < textEnd && markdown_text::isTrimSpace(line[textStart].unicode()))
    ++textStart;
  while (textEnd > textStart && markdown_text::isTrimSpace(line[textEnd - 1].unicode()))
    --textEnd;
  if (textEnd == textStart)
    return std::nullopt;
  return HeadingParts{level, textStart, textEnd};
}

struct ListItemParts {
  qsizetype markerStart = 0;
  qsizetype markerEnd = 0;
  qsizetype contentStart = 0;  // after the white space behind the marker
  qsizetype textStart = 0;     // after the task box, if any
  std::optional<bool> checked;
};

// "^([ \t]*)([-*+]|[0-9]+[.)])([ \t]+|$)(.*)$" and the task box
// "^\[([ xX])\](?:[ \t]+|$)(.*)$", as positions in the line.
std::optional<ListItemParts> listItemParts(QStringView line) {
  const qsizetype n = line.size();
  qsizetype p = 0;
  while (p < n && isSpaceOrTab(line[p]))
    ++p;
  ListItemParts parts;
  parts.markerStart = p;
  if (p < n && (line[p] == u'-' || line[p] == u'*' || line[p] == u'+')) {
    ++p;
  } else {
    while (p < n && line[p] >= u'0' && line[p] <= u'9')
      ++p;
    if (p == parts.markerStart || p >= n || (line[p] != u'.' && line[p] != u')'))
      return std::nullopt;
    ++p;
  }
  parts.markerEnd = p;
  while (p < n && isSpaceOrTab(line[p]))
    ++p;
  if (p == parts.markerEnd && p < n)
    return std::nullopt;
  for (qsizetype i = p; i < n; ++i) {
    if (markdown_text::isLineTerminator(line[i].unicode()))
      return std::nullopt;
  }
  parts.contentStart = p;
  parts.textStart = p;
  const QStringView rest = line.sliced(p);
  if (rest.size() >= 3 && rest[0] == u'[' && rest[2] == u']' &&
      (rest[1] == u' ' || rest[1] == u'x' || rest[1] == u'X') && (rest.size() == 3 || isSpaceOrTab(rest[3]))) {
    qsizetype q = 3;
    while (q < rest.size() && isSpaceOrTab(rest[q]))
      ++q;
    parts.textStart = p + q;
    parts.checked = rest[1] != u' ';
  }
  return parts;
}

// The common single-character markers share static text instead of
// allocating one string per item.
QString listMarker(QStringView marker) {
  static const char16_t kMarkers[] = u"-*+";
  if (marker.size() == 1) {
    for (int k = 0; k < 3; ++k) {
      if (marker[0] == kMarkers[k])
        return QString::fromRawData(reinterpret_cast<const QChar*>(kMarkers + k), 1);
    }
  }
  return marker.toString();
}

MarkdownListItem makeListItem(QStringView line, const ListItemParts& parts) {
  MarkdownListItem item;
  item.indent = detail::markdownColumns(line.first(parts.markerStart));
  item.contentColumn = detail::markdownColumns(line.first(parts.contentStart));
  item.marker = listMarker(line.sliced(parts.markerStart, parts.markerEnd - parts.markerStart));
  item.text = line.sliced(parts.textStart).toString();
  item.checked = parts.checked;
  return item;
}

using ScannedItem = MarkdownScannedItem;
using BlockRecord = MarkdownBlockRecord;

struct ScanTables {
  std::vector<ScannedItem> items;
  std::vector<MarkdownImage> images;
  std::vector<int> stack;  // open items, as indexes into `items`
};

// Lines as the scanners read them: a page's list of strings or a whole
// document's line index.
template <class Lines>
QStringView lineAt(const Lines& lines, int i) {
  return lines[i];
}

// The one block scanner behind parsing and search: one pass over the lines,
// handing each block over as a record.
template <class Lines, class Visit>
void scanBlocks(const Lines& lines, const MarkdownParseState& state, ScanTables& tables, Visit&& visit) {
  const int n = int(lines.size());
  const auto line = [&lines](int i) { return lineAt(lines, i); };
  std::vector<int>& stack = tables.stack;
  for (size_t k = 0; k < state.initialListItems.size(); ++k) {
    tables.items.push_back({state.initialListItems[k].contentColumn, -1, int(k)});
    stack.push_back(int(tables.items.size()) - 1);
  }
  int i = 0;
  if (state.initialFence && n > 0) {
    BlockRecord record;
    record.kind = MarkdownBlockKind::code;
    record.start = 0;
    const QString& marker = *state.initialFence;
    record.end = marker.isEmpty() ? n : codeBlockEnd(lines, n, 0, marker.front(), marker.size());
    i = record.end;
    visit(record);
  }

  bool skippedBlank = false;
  while (true) {
    while (i < n && markdown_text::isBlank(line(i))) {
      ++i;
      skippedBlank = true;
    }
    if (i >= n)
      break;
    const QStringView text = line(i);
    const int columns = detail::markdownLeadingColumns(text);
    while (!stack.empty() && tables.items[stack.back()].contentColumn > columns)
      stack.pop_back();

    BlockRecord record;
    record.start = i;
    record.end = i + 1;
    const auto [fenceStart, fenceLength] = fenceRun(text);
    if (fenceLength != 0) {
      record.kind = MarkdownBlockKind::code;
      record.end = codeBlockEnd(lines, n, i + 1, text[fenceStart], fenceLength);
    } else if (isTableLine(text)) {
      stack.clear();
      record.kind = MarkdownBlockKind::table;
      int j = i;
      if (i == 0 && state.initialTableHeader && isMarkdownTableSeparator(line(j))) {
        record.skipped = j++;
      } else {
        ++j;
        if (j < n && isMarkdownTableSeparator(line(j))) {
          record.skipped = j++;
          record.tableHasHeader = true;
        }
      }
      while (j < n && isTableLine(line(j)))
        ++j;
      record.end = j;
    } else if (const auto heading = headingParts(text)) {
      stack.clear();
      record.kind = MarkdownBlockKind::heading;
      record.level = heading->level;
      record.textFrom = int(heading->from);
      record.textTo = int(heading->to);
    } else if (auto image = markdown_inline::embeddedMarkdownImage(text)) {
      stack.clear();
      record.kind = MarkdownBlockKind::image;
      record.ref = int(tables.images.size());
      tables.images.push_back(MarkdownImage{std::move(image->alt), std::move(image->target)});
    } else if (text.startsWith(u'>')) {
      stack.clear();
      record.kind = MarkdownBlockKind::quote;
      const QStringView quoted = markdown_text::trimmedView(text.sliced(1));
      record.textFrom = int(quoted.data() - text.data());
      record.textTo = record.textFrom + int(quoted.size());
      if (quoted.isEmpty())
        record.textFrom = record.textTo = 0;
    } else if (const auto parts = listItemParts(text)) {
      record.kind = MarkdownBlockKind::list;
      record.ref = int(tables.items.size());
      tables.items.push_back({detail::markdownColumns(text.first(parts->contentStart)), i, -1});
      stack.push_back(record.ref);
      record.textFrom = int(parts->textStart);
      record.textTo = int(text.size());
    } else if (!stack.empty()) {
      record.kind = MarkdownBlockKind::list;
      record.ref = stack.back();
      record.continuation = true;
      record.afterBlank = skippedBlank;
      // The line unindented by the item's content column.
      const int wanted = tables.items[record.ref].contentColumn;
      int column = 0;
      qsizetype p = 0;
      while (p < text.size() && isSpaceOrTab(text[p]) && column < wanted) {
        column = advanceColumn(column, text[p]);
        ++p;
      }
      record.textFrom = int(p);
      record.textTo = int(text.size());
      record.pad = column > wanted ? column - wanted : 0;
    } else {
      record.kind = MarkdownBlockKind::paragraph;
      record.textFrom = 0;
      record.textTo = int(text.size());
    }
    i = record.end;
    visit(record);
    skippedBlank = false;
  }
}

// The number of blocks scanBlocks finds. Where one ends depends only on
// fences and tables, never on the list stack, so counting skips the rest.
template <class Lines>
size_t countBlocks(const Lines& lines, const MarkdownParseState& state) {
  const int n = int(lines.size());
  const auto line = [&lines](int i) { return lineAt(lines, i); };
  size_t count = 0;
  int i = 0;
  if (state.initialFence && n > 0) {
    const QString& marker = *state.initialFence;
    i = marker.isEmpty() ? n : codeBlockEnd(lines, n, 0, marker.front(), marker.size());
    ++count;
  }
  while (true) {
    while (i < n && markdown_text::isBlank(line(i)))
      ++i;
    if (i >= n)
      break;
    const QStringView text = line(i);
    ++count;
    const auto [fenceStart, fenceLength] = fenceRun(text);
    if (fenceLength != 0) {
      i = codeBlockEnd(lines, n, i + 1, text[fenceStart], fenceLength);
    } else if (isTableLine(text)) {
      // Every row and separator of a table is itself a table line.
      ++i;
      while (i < n && isTableLine(line(i)))
        ++i;
    } else {
      ++i;
    }
  }
  return count;
}

// Turns records into blocks; list items are made once and shared by every
// block that opens or continues them.
class BlockBuilder {
 public:
  BlockBuilder(const QStringList& lines, const MarkdownParseState& state, const ScanTables& tables)
      : lines_(lines), state_(state), tables_(tables) {}

  void build(const BlockRecord& record, MarkdownBlock& block) {
    block.kind = record.kind;
    block.start = record.start;
    block.end = record.end;
    block.lines = MarkdownBlockLines(lines_, record.start, record.end, record.skipped);
    block.level = record.level;
    block.tableHasHeader = record.tableHasHeader;
    block.continuation = record.continuation;
    block.afterBlank = record.afterBlank;
    if (record.kind == MarkdownBlockKind::table && record.start == 0)
      block.tableHeader = state_.initialTableHeader;
    if (record.kind == MarkdownBlockKind::image)
      block.image = tables_.images[record.ref];
    if (record.kind == MarkdownBlockKind::list) {
      const std::shared_ptr<const MarkdownListItem>& item = this->item(record.ref);
      block.listItem = MarkdownBlockPart<MarkdownListItem>(item);
      if (!record.continuation) {
        block.text = item->text;
        return;
      }
    }
    if (record.textTo < 0)
      return;
    const QString& line = lines_[record.start];
    if (record.pad == 0 && record.textFrom == 0 && record.textTo == line.size()) {
      block.text = line;
    } else {
      const QStringView slice = QStringView(line).sliced(record.textFrom, record.textTo - record.textFrom);
      block.text = record.pad == 0 ? markdown_text::TextSlice(line, slice)
                                   : markdown_text::TextSlice(QString(record.pad, u' ').append(slice));
    }
  }

 private:
  const std::shared_ptr<const MarkdownListItem>& item(int index) {
    if (made_.size() < tables_.items.size())
      made_.resize(tables_.items.size());
    std::shared_ptr<const MarkdownListItem>& made = made_[index];
    if (!made) {
      const ScannedItem& scanned = tables_.items[index];
      made = std::make_shared<const MarkdownListItem>(
          scanned.line < 0 ? state_.initialListItems[scanned.given]
                           : makeListItem(lines_[scanned.line], *listItemParts(lines_[scanned.line])));
    }
    return made;
  }

  const QStringList& lines_;
  const MarkdownParseState& state_;
  const ScanTables& tables_;
  std::vector<std::shared_ptr<const MarkdownListItem>> made_;
};

template <class Lines>
std::vector<MarkdownListItem> listItemsBefore(const Lines& lines, int count) {
  // Pages far into a long document start with this walk: it looks at the
  // lines by position and makes an item only for the items it keeps.
  std::vector<MarkdownListItem> stack;
  QChar fenceChar;
  qsizetype fenceLength = 0;  // 0: outside a fence
  const int upTo = std::min(count, int(lines.size()));
  for (int i = 0; i < upTo; ++i) {
    const QStringView line = lineAt(lines, i);
    if (fenceLength != 0) {
      const auto [start, length] = fenceRun(line);
      if (length != 0 && line[start] == fenceChar && length >= fenceLength &&
          markdown_text::restIsPatternSpace(line, start + length)) {
        fenceLength = 0;
      }
      continue;
    }
    if (markdown_text::isBlank(line))
      continue;
    discardDeeperListItems(stack, detail::markdownLeadingColumns(line));
    if (const auto [start, length] = fenceRun(line); length != 0) {
      fenceChar = line[start];
      fenceLength = length;
      continue;
    }
    if (const auto parts = listItemParts(line)) {
      stack.push_back(makeListItem(line, *parts));
    } else if (isTableLine(line) || headingParts(line) || line.startsWith(u'>') ||
               markdown_inline::embeddedMarkdownImage(line)) {
      stack.clear();
    }
  }
  return stack;
}

}  // namespace

std::optional<QString> markdownFenceMarker(QStringView line) {
  const auto [start, length] = fenceRun(line);
  if (length == 0)
    return std::nullopt;
  return line.sliced(start, length).toString();
}

bool closesMarkdownFence(QStringView line, QStringView marker) {
  const auto [start, length] = fenceRun(line);
  if (length == 0 || marker.isEmpty())
    return false;
  return line[start] == marker.front() && length >= marker.size() &&
         markdown_text::restIsPatternSpace(line, start + length);
}

std::optional<MarkdownHeadingLine> markdownHeading(QStringView line) {
  const auto parts = headingParts(line);
  if (!parts)
    return std::nullopt;
  return MarkdownHeadingLine{parts->level, line.sliced(parts->from, parts->to - parts->from).toString()};
}

bool isMarkdownTableRow(QStringView line) { return isTableLine(line); }

bool isMarkdownTableSeparator(QStringView line) {
  if (!isTableLine(line))
    return false;
  // Separator cells hold only "-" and ":", and their row only those, bars
  // and white space; anything else rules the row out without splitting it.
  for (QChar c : line) {
    if (c != u'-' && c != u':' && c != u'|' && !markdown_text::isTrimSpace(c.unicode()))
      return false;
  }
  bool all = true;
  QString buffer;
  forEachTableCell(line, buffer, [&](QStringView cell) { all = all && isSeparatorCell(cell); });
  return all;
}

markdown_text::TextSlices markdownTableCells(const QString& line) {
  // Where each cell lies: in the row, or in the row's unescaped copy. The
  // pieces are taken only once the copy is complete, so that it is never
  // shared while it still grows.
  struct Place {
    bool unescaped = false;
    qsizetype from = 0;
    qsizetype size = 0;
  };
  QVarLengthArray<Place, 16> places;
  QString unescaped;
  QString buffer;
  const std::less_equal<const QChar*> notAfter;
  const QChar* rowStart = line.constData();
  const QChar* rowEnd = rowStart + line.size();
  forEachTableCell(line, buffer, [&](QStringView cell) {
    const QChar* at = reinterpret_cast<const QChar*>(cell.data());
    if (cell.isEmpty() || (notAfter(rowStart, at) && notAfter(at, rowEnd))) {
      places.push_back({false, cell.isEmpty() ? 0 : at - rowStart, cell.size()});
    } else {
      places.push_back({true, unescaped.size(), cell.size()});
      unescaped += cell;
    }
  });
  markdown_text::TextSlices cells;
  cells.reserve(size_t(places.size()));
  for (const Place& place : places)
    cells.emplace_back(place.unescaped ? unescaped : line, place.from, place.size);
  return cells;
}

markdown_text::TextSlices markdownTableCells(QStringView line) { return markdownTableCells(line.toString()); }

void forEachMarkdownTableCell(QStringView line, QString& buffer, const std::function<void(QStringView)>& cell) {
  forEachTableCell(line, buffer, cell);
}

namespace {

template <typename Lines>
std::optional<QString> fenceBefore(const Lines& lines, int index) {
  // The open fence is kept as its line and run; only the answer is a string.
  int openLine = -1;
  qsizetype openStart = 0;
  qsizetype openLength = 0;
  const int upTo = std::min(index, int(lines.size()));
  for (int i = 0; i < upTo; ++i) {
    const QStringView line = lines[i];
    const auto [start, length] = fenceRun(line);
    if (length == 0)
      continue;
    if (openLine < 0) {
      openLine = i;
      openStart = start;
      openLength = length;
    } else if (line[start] == lines[openLine][openStart] && length >= openLength &&
               markdown_text::restIsPatternSpace(line, start + length)) {
      openLine = -1;
    }
  }
  if (openLine < 0)
    return std::nullopt;
  return QStringView(lines[openLine]).sliced(openStart, openLength).toString();
}

}  // namespace

std::optional<QString> markdownFenceBefore(const QStringList& lines, int index) { return fenceBefore(lines, index); }

std::optional<QString> markdownFenceBefore(const SourceLines& lines, int index) { return fenceBefore(lines, index); }

std::optional<QString> markdownTableHeaderBefore(const QStringList& lines, int index) {
  if (index <= 0 || index > lines.size() || !isMarkdownTableRow(lines[index - 1]))
    return std::nullopt;
  int h = index - 1;
  while (h > 0 && isTableLine(lines[h - 1]))
    --h;
  if (h + 1 < lines.size() && h + 1 <= index && isMarkdownTableSeparator(lines[h + 1]))
    return lines[h];
  return std::nullopt;
}

namespace {

// Searches the blocks that `forEachRecord` hands over, straight from the
// lines: no block is built and no text copied but the visible ones.
template <class Lines, class ForEachRecord>
std::vector<MarkdownSearchMatch> searchMatches(const Lines& lines, QStringView query, ForEachRecord&& forEachRecord) {
  std::vector<MarkdownSearchMatch> matches;
  const QStringView trimmed = markdown_text::trimmedView(query);
  if (trimmed.isEmpty())
    return matches;
  const markdown_search::Needle needle(trimmed);
  markdown_search::Searcher searcher(needle, matches);
  QString visible;
  QString cell;
  forEachRecord([&](const BlockRecord& block, const std::vector<MarkdownImage>& images) {
    switch (block.kind) {
      case MarkdownBlockKind::code:
        for (int i = block.start; i < block.end; ++i) {
          if (needle.mayHit(lineAt(lines, i)))
            searcher.search(lineAt(lines, i), i + 1);
        }
        break;
      case MarkdownBlockKind::table:
        for (int i = block.start; i < block.end; ++i) {
          const QStringView row = lineAt(lines, i);
          if (!needle.mayHit(row) || isMarkdownTableSeparator(row))
            continue;
          // A row reads as the visible texts of its cells joined with one space.
          visible.clear();
          bool first = true;
          forEachTableCell(row, cell, [&](QStringView text) {
            if (!first)
              visible += u' ';
            first = false;
            markdown_inline::detail::appendVisibleText(text, visible);
          });
          searcher.search(visible, i + 1);
        }
        break;
      case MarkdownBlockKind::image:
        searcher.search(images[size_t(block.ref)].alt, block.start + 1);
        break;
      default: {
        if (block.textTo < 0)
          break;
        const QStringView text = lineAt(lines, block.start).sliced(block.textFrom, block.textTo - block.textFrom);
        if (!needle.mayHit(text))
          break;
        if (block.pad == 0) {
          searcher.searchVisible(text, block.start + 1);
        } else {
          searcher.searchVisible(QString(block.pad, u' ').append(text), block.start + 1);
        }
        break;
      }
    }
  });
  return matches;
}

// The search over blocks as the scanner finds them.
template <class Lines>
std::vector<MarkdownSearchMatch> searchMatches(const Lines& lines, QStringView query) {
  return searchMatches(lines, query, [&lines](auto&& search) {
    ScanTables tables;
    scanBlocks(lines, {}, tables, [&](const BlockRecord& block) { search(block, tables.images); });
  });
}

}  // namespace

std::vector<MarkdownSearchMatch> markdownSearchMatches(const QStringList& lines, QStringView query) {
  return searchMatches(lines, query);
}

std::vector<MarkdownSearchMatch> markdownSearchMatches(const SourceLines& lines, QStringView query) {
  return searchMatches(lines, query);
}

std::vector<MarkdownSearchMatch> markdownSearchMatches(const SourceLines& lines, const MarkdownBlockScan& scan,
                                                       QStringView query) {
  return searchMatches(lines, query, [&scan](auto&& search) {
    for (const MarkdownBlockRecord& block : scan.blocks)
      search(block, scan.images);
  });
}

namespace detail {

int markdownColumns(QStringView text) {
  int column = 0;
  for (QChar c : text)
    column = advanceColumn(column, c);
  return column;
}

int markdownLeadingColumns(QStringView line) {
  int column = 0;
  for (QChar c : line) {
    if (!isSpaceOrTab(c))
      break;
    column = advanceColumn(column, c);
  }
  return column;
}

std::optional<MarkdownListItem> markdownListItem(QStringView line) {
  const auto parts = listItemParts(line);
  if (!parts)
    return std::nullopt;
  return makeListItem(line, *parts);
}

QString markdownUnindent(QStringView line, int columns) {
  int column = 0;
  qsizetype p = 0;
  while (p < line.size() && isSpaceOrTab(line[p]) && column < columns) {
    column = advanceColumn(column, line[p]);
    ++p;
  }
  QString rest = line.sliced(p).toString();
  if (column > columns)
    rest.prepend(QString(column - columns, u' '));
  return rest;
}

std::vector<MarkdownListItem> markdownListItemsBefore(const QStringList& lines, int count) {
  return listItemsBefore(lines, count);
}

std::vector<MarkdownListItem> markdownListItemsBefore(const SourceLines& lines, int count) {
  return listItemsBefore(lines, count);
}

void forEachMarkdownBlock(const QStringList& lines, MarkdownParseState state,
                          const std::function<void(MarkdownBlock&&)>& visit) {
  ScanTables tables;
  BlockBuilder builder(lines, state, tables);
  scanBlocks(lines, state, tables, [&](const BlockRecord& record) {
    MarkdownBlock block;
    builder.build(record, block);
    visit(std::move(block));
  });
}

std::vector<MarkdownBlock> parseMarkdownBlocks(const QStringList& lines, MarkdownParseState state) {
  // Two passes: the first counts the blocks, so that the second builds them
  // in place into a vector of exactly their number, and no memory is taken
  // for blocks that never come.
  std::vector<MarkdownBlock> blocks;
  blocks.reserve(countBlocks(lines, state));
  ScanTables tables;
  BlockBuilder builder(lines, state, tables);
  scanBlocks(lines, state, tables, [&](const BlockRecord& record) { builder.build(record, blocks.emplace_back()); });
  return blocks;
}

}  // namespace detail

namespace {

template <class Lines>
MarkdownBlockScan scanAll(const Lines& lines, const MarkdownParseState& state) {
  // No document has more blocks than lines: room for one a line is reserved
  // (only the part that fills is ever touched), so the records never move.
  MarkdownBlockScan scan;
  scan.blocks.reserve(size_t(lines.size()) + 1);
  ScanTables tables;
  scanBlocks(lines, state, tables, [&](const MarkdownBlockRecord& record) { scan.blocks.push_back(record); });
  scan.items = std::move(tables.items);
  scan.images = std::move(tables.images);
  return scan;
}

}  // namespace

MarkdownBlockScan scanMarkdownBlocks(const SourceLines& lines, const MarkdownParseState& state) {
  return scanAll(lines, state);
}

MarkdownBlockScan scanMarkdownBlocks(const QStringList& lines, const MarkdownParseState& state) {
  return scanAll(lines, state);
}

MarkdownOpenListItems::Node::~Node() {
  // Only this node holds the next one out: take its link before letting it
  // go, so that it ends without a link of its own to let go.
  std::shared_ptr<const Node> next = std::move(outer);
  while (next && next.use_count() == 1) {
    std::shared_ptr<const Node> after = std::move(const_cast<Node&>(*next).outer);
    next = std::move(after);
  }
}

std::vector<MarkdownListItem> MarkdownOpenListItems::toVector() const {
  std::vector<MarkdownListItem> items(size_);
  const Node* node = innermost_.get();
  for (size_t k = size_; k > 0 && node; --k, node = node->outer.get())
    items[k - 1] = node->item;
  return items;
}

std::vector<MarkdownPageState> markdownPageStates(const SourceLines& lines, int pageSize) {
  // One walk keeps the three answers of markdownFenceBefore,
  // markdownTableHeaderBefore and markdownListItemsBefore up to date and
  // writes them down at every page start. A fence, a table header and an
  // open item that reach several page starts are made once, at the first,
  // and shared by the rest: a page start costs what opened since the one
  // before, never what is open.
  Q_ASSERT(pageSize > 0);
  const int n = lines.size();
  std::vector<MarkdownPageState> states;
  states.reserve(size_t(n / pageSize) + 1);
  int fenceLine = -1;  // the line of the open fence, or -1
  qsizetype fenceStart = 0;
  qsizetype fenceLength = 0;
  std::optional<QString> fenceText;  // made at the first page start inside the fence
  int tableStart = -1;               // the first line of the run of table lines that ends at the previous line
  int headerFor = -1;                // the run whose header was looked at, or -1
  std::optional<QString> header;     // that run's header, when its second line is a separator
  struct OpenItem {
    int line = 0;
    int contentColumn = 0;
    // Made at the first page start the item reaches; the made ones are
    // always the outermost, since items open and close innermost first.
    std::shared_ptr<const MarkdownOpenListItems::Node> node;
  };
  std::vector<OpenItem> items;
  for (int i = 0; i <= n; ++i) {
    if (i % pageSize == 0 && i < n) {
      MarkdownPageState& state = states.emplace_back();
      if (fenceLine >= 0) {
        if (!fenceText)
          fenceText = lines[fenceLine].sliced(fenceStart, fenceLength).toString();
        state.initialFence = fenceText;
      }
      if (tableStart >= 0 && tableStart + 1 < n && tableStart + 1 <= i) {
        if (headerFor != tableStart) {
          headerFor = tableStart;
          header.reset();
          if (isMarkdownTableSeparator(lines[tableStart + 1]))
            header = lines[tableStart].toString();
        }
        state.initialTableHeader = header;
      }
      size_t made = items.size();
      while (made > 0 && !items[made - 1].node)
        --made;
      for (; made < items.size(); ++made) {
        const QStringView line = lines[items[made].line];
        items[made].node = std::make_shared<MarkdownOpenListItems::Node>(made > 0 ? items[made - 1].node : nullptr,
                                                                         makeListItem(line, *listItemParts(line)));
      }
      if (!items.empty())
        state.initialListItems = MarkdownOpenListItems(items.back().node, items.size());
    }
    if (i == n)
      break;
    const QStringView line = lines[i];
    tableStart = isTableLine(line) ? (tableStart >= 0 ? tableStart : i) : -1;
    const auto [start, length] = fenceRun(line);
    if (fenceLine >= 0) {
      if (length != 0 && line[start] == lines[fenceLine][fenceStart] && length >= fenceLength &&
          markdown_text::restIsPatternSpace(line, start + length)) {
        fenceLine = -1;
        fenceText.reset();
      }
      continue;
    }
    if (length != 0) {
      // A fence line is never blank, and the items deeper than it close.
      const int columns = detail::markdownLeadingColumns(line);
      while (!items.empty() && items.back().contentColumn > columns)
        items.pop_back();
      fenceLine = i;
      fenceStart = start;
      fenceLength = length;
      continue;
    }
    if (markdown_text::isBlank(line))
      continue;
    const int columns = detail::markdownLeadingColumns(line);
    while (!items.empty() && items.back().contentColumn > columns)
      items.pop_back();
    if (const auto parts = listItemParts(line)) {
      items.push_back({i, detail::markdownColumns(line.first(parts->contentStart)), nullptr});
    } else if (!items.empty() && (tableStart >= 0 || headingParts(line) || line.startsWith(u'>') ||
                                  markdown_inline::embeddedMarkdownImage(line))) {
      // Only a line that closes open items needs reading further.
      items.clear();
    }
  }
  return states;
}

}  // namespace markdown_blocks
