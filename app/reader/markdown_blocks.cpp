#include "app/reader/markdown_blocks.h"

#include <algorithm>
#include <functional>

#include "app/reader/markdown_inline.h"
#include "app/reader/markdown_text.h"

namespace markdown_blocks {
namespace {

using markdown_text::isPatternSpace;

constexpr int kTabWidth = 4;

bool isSpaceOrTab(QChar c) { return c == u' ' || c == u'\t'; }

int advanceColumn(int column, QChar c) {
  return c == u'\t' ? column + kTabWidth - column % kTabWidth : column + 1;
}

// The run of backticks or tildes after the leading "\s" of a fence line, as
// (start, length); length 0 when the line has no run of three or more.
std::pair<qsizetype, qsizetype> fenceRun(QStringView line) {
  qsizetype p = 0;
  while (p < line.size() && isPatternSpace(line[p].unicode())) ++p;
  if (p >= line.size() || (line[p] != u'`' && line[p] != u'~')) return {p, 0};
  qsizetype q = p;
  while (q < line.size() && line[q] == line[p]) ++q;
  return {p, q - p >= 3 ? q - p : 0};
}

// A line that starts and ends with "|" once trimmed and has at least 3 characters.
bool isTableLine(QStringView line) {
  const QStringView trimmed = markdown_text::trimmedView(line);
  return trimmed.size() >= 3 && trimmed.front() == u'|' && trimmed.back() == u'|';
}

void discardDeeperListItems(std::vector<MarkdownListItem>& stack, int columns) {
  while (!stack.empty() && stack.back().contentColumn > columns) stack.pop_back();
}

// "^:?-{3,}:?$"
bool isSeparatorCell(QStringView cell) {
  qsizetype from = 0;
  qsizetype to = cell.size();
  if (from < to && cell[from] == u':') ++from;
  if (to > from && cell[to - 1] == u':') --to;
  if (to - from < 3) return false;
  for (qsizetype i = from; i < to; ++i) {
    if (cell[i] != u'-') return false;
  }
  return true;
}

MarkdownBlock singleLineBlock(MarkdownBlockKind kind, const QStringList& lines, int index) {
  MarkdownBlock block;
  block.kind = kind;
  block.start = index;
  block.end = index + 1;
  block.lines = QStringList{lines[index]};
  return block;
}

// A code block from `start` through the first line, from `firstTested` on,
// that closes `marker`, or through the last line. `firstTested` is at most one
// past `start`, so the block is never empty.
MarkdownBlock codeBlock(const QStringList& lines, int start, int firstTested, const QString& marker) {
  int end = firstTested;
  while (end < lines.size()) {
    const bool closes = closesMarkdownFence(lines[end], marker);
    ++end;
    if (closes) break;
  }
  MarkdownBlock block;
  block.kind = MarkdownBlockKind::code;
  block.start = start;
  block.end = end;
  block.lines = lines.mid(start, end - start);
  return block;
}

MarkdownBlock tableBlock(const QStringList& lines, int start,
                         const std::optional<QString>& initialTableHeader) {
  MarkdownBlock block;
  block.kind = MarkdownBlockKind::table;
  block.start = start;
  if (start == 0) block.tableHeader = initialTableHeader;
  const int n = int(lines.size());
  int j = start;
  if (block.tableHeader && isMarkdownTableSeparator(lines[j])) {
    ++j;
  } else {
    block.lines.append(lines[j]);
    ++j;
    if (j < n && isMarkdownTableSeparator(lines[j])) {
      ++j;
      block.tableHasHeader = true;
    }
  }
  while (j < n && isTableLine(lines[j])) block.lines.append(lines[j++]);
  block.end = j;
  return block;
}

// Case folding that remembers where each folded code unit came from, so that
// hits found in the folded text are reported in the original text even where
// lower-casing changes a character's length.
struct FoldedText {
  QString text;
  // Per folded unit, plus one entry for the end; empty when every folded unit
  // stands at its own original position.
  std::vector<int> origin;

  [[nodiscard]] int originOf(qsizetype k) const { return origin.empty() ? int(k) : origin[k]; }
  [[nodiscard]] bool isBoundary(qsizetype k) const {
    if (origin.empty()) return true;
    return k == 0 || k == qsizetype(origin.size()) - 1 || origin[k] != origin[k - 1];
  }
};

FoldedText foldMapped(QStringView text) {
  // Lower-casing one code point gives at most two code units.
  FoldedText folded;
  folded.text.resize(text.size() * 2);
  folded.origin.resize(text.size() * 2 + 1);
  char16_t* out = reinterpret_cast<char16_t*>(folded.text.data());
  int* origin = folded.origin.data();
  qsizetype k = 0;
  auto append = [&](char32_t unit, int at) {
    if (QChar::requiresSurrogates(unit)) {
      out[k] = QChar::highSurrogate(unit);
      origin[k++] = at;
      out[k] = QChar::lowSurrogate(unit);
      origin[k++] = at;
    } else {
      out[k] = char16_t(unit);
      origin[k++] = at;
    }
  };
  for (qsizetype i = 0; i < text.size();) {
    const int at = int(i);
    char32_t cp = text[i].unicode();
    if (cp < 0x80) {
      append(cp >= u'A' && cp <= u'Z' ? cp + 32 : cp, at);
      ++i;
      continue;
    }
    if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
      i += 2;
    } else {
      ++i;
    }
    if (cp == 0x0130) {
      // The one unconditional lower-case mapping that is longer: "i" and a combining dot.
      append(u'i', at);
      append(0x0307, at);
    } else {
      append(QChar::toLower(cp), at);
    }
  }
  folded.text.truncate(k);
  origin[k] = int(text.size());
  folded.origin.resize(k + 1);
  return folded;
}

// Most texts fold unit for unit; only surrogate pairs and the few characters
// whose lower case has another length need the position map.
FoldedText fold(QStringView text) {
  FoldedText folded;
  folded.text.resize(text.size());
  char16_t* out = reinterpret_cast<char16_t*>(folded.text.data());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c < 0x80) {
      out[i] = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
      continue;
    }
    const char32_t lower = QChar::toLower(char32_t(c));
    if (QChar::isSurrogate(c) || c == 0x0130 || QChar::requiresSurrogates(lower)) return foldMapped(text);
    out[i] = char16_t(lower);
  }
  return folded;
}

// The needle of a search with its prefix table, so that every searched text
// is scanned once whatever the query (no rescanning after a partial match).
struct Needle {
  QString text;
  std::vector<int> border;  // longest proper border of each prefix

  explicit Needle(QString folded) : text(std::move(folded)), border(text.size(), 0) {
    for (qsizetype i = 1, k = 0; i < text.size(); ++i) {
      while (k > 0 && text[i] != text[k]) k = border[k - 1];
      if (text[i] == text[k]) ++k;
      border[i] = int(k);
    }
  }
};

void searchText(QStringView text, int line, const Needle& needle,
                std::vector<MarkdownSearchMatch>& matches) {
  const FoldedText folded = fold(text);
  const qsizetype length = needle.text.size();
  qsizetype nextAllowed = 0;
  qsizetype k = 0;
  for (qsizetype i = 0; i < folded.text.size(); ++i) {
    while (k > 0 && folded.text[i] != needle.text[k]) k = needle.border[k - 1];
    if (folded.text[i] == needle.text[k]) ++k;
    if (k < length) continue;
    const qsizetype hit = i + 1 - length;
    k = needle.border[k - 1];
    // Hits do not overlap, and each must start and end on whole characters
    // of the original text.
    if (hit < nextAllowed || !folded.isBoundary(hit) || !folded.isBoundary(hit + length)) continue;
    matches.push_back({line, TextRange{folded.originOf(hit), folded.originOf(hit + length)}});
    nextAllowed = hit + length;
  }
}

QString tableRowSearchText(QStringView row) {
  QStringList visible;
  for (const QString& cell : markdownTableCells(row)) {
    visible.append(markdown_inline::markdownVisibleText(cell));
  }
  return visible.join(u' ');
}

}  // namespace

std::optional<QString> markdownFenceMarker(QStringView line) {
  const auto [start, length] = fenceRun(line);
  if (length == 0) return std::nullopt;
  return line.sliced(start, length).toString();
}

bool closesMarkdownFence(QStringView line, QStringView marker) {
  const auto [start, length] = fenceRun(line);
  if (length == 0 || marker.isEmpty()) return false;
  return line[start] == marker.front() && length >= marker.size() &&
         markdown_text::restIsPatternSpace(line, start + length);
}

std::optional<MarkdownHeadingLine> markdownHeading(QStringView line) {
  // "^\s{0,3}(#{1,6})[ \t]+(.+?)\s*$"
  const qsizetype n = line.size();
  qsizetype p = 0;
  while (p < n && p <= 3 && isPatternSpace(line[p].unicode())) ++p;
  if (p > 3 || p >= n || line[p] != u'#') return std::nullopt;
  qsizetype hashes = p;
  while (hashes < n && line[hashes] == u'#') ++hashes;
  const int level = int(hashes - p);
  if (level > 6 || hashes >= n || !isSpaceOrTab(line[hashes])) return std::nullopt;
  qsizetype textStart = hashes;
  while (textStart < n && isSpaceOrTab(line[textStart])) ++textStart;
  qsizetype textEnd = n;
  while (textEnd > textStart && isPatternSpace(line[textEnd - 1].unicode())) --textEnd;
  // Nothing but white space after the hashes: the text would trim to nothing.
  if (textEnd == textStart) return std::nullopt;
  QStringView text = line.sliced(textStart, textEnd - textStart);
  for (QChar c : text) {
    if (markdown_text::isLineTerminator(c.unicode())) return std::nullopt;
  }
  // Closing hashes: "[ \t]+#+[ \t]*$", removed once.
  qsizetype hashRun = text.size();
  while (hashRun > 0 && text[hashRun - 1] == u'#') --hashRun;
  if (hashRun < text.size()) {
    qsizetype gap = hashRun;
    while (gap > 0 && isSpaceOrTab(text[gap - 1])) --gap;
    if (gap < hashRun) text = text.first(gap);
  }
  QString result = markdown_text::trimmed(text);
  if (result.isEmpty()) return std::nullopt;
  return MarkdownHeadingLine{level, result};
}

bool isMarkdownTableRow(QStringView line) { return isTableLine(line); }

bool isMarkdownTableSeparator(QStringView line) {
  if (!isTableLine(line)) return false;
  const QStringList cells = markdownTableCells(line);
  return std::all_of(cells.begin(), cells.end(), [](const QString& cell) { return isSeparatorCell(cell); });
}

QStringList markdownTableCells(QStringView line) {
  const QStringView trimmed = markdown_text::trimmedView(line);
  const QStringView inner = trimmed.size() >= 2 ? trimmed.sliced(1, trimmed.size() - 2) : QStringView();
  QStringList cells;
  QString buffer;
  int depth = 0;
  const qsizetype n = inner.size();
  for (qsizetype i = 0; i < n;) {
    const QChar c = inner[i];
    const QChar next = i + 1 < n ? inner[i + 1] : QChar();
    if (c == u'\\' && next == u'|') {
      buffer += u'|';
      i += 2;
    } else if (c == u'[' && next == u'[') {
      buffer += QLatin1String("[[");
      ++depth;
      i += 2;
    } else if (c == u']' && next == u']') {
      buffer += QLatin1String("]]");
      depth = std::max(0, depth - 1);
      i += 2;
    } else if (c == u'|' && depth == 0) {
      cells.append(markdown_text::trimmed(buffer));
      buffer.clear();
      ++i;
    } else {
      buffer += c;
      ++i;
    }
  }
  cells.append(markdown_text::trimmed(buffer));
  return cells;
}

std::optional<QString> markdownFenceBefore(const QStringList& lines, int index) {
  std::optional<QString> open;
  const int upTo = std::min(index, int(lines.size()));
  for (int i = 0; i < upTo; ++i) {
    if (!open) {
      open = markdownFenceMarker(lines[i]);
    } else if (closesMarkdownFence(lines[i], *open)) {
      open.reset();
    }
  }
  return open;
}

std::optional<QString> markdownTableHeaderBefore(const QStringList& lines, int index) {
  if (index <= 0 || index > lines.size() || !isMarkdownTableRow(lines[index - 1])) return std::nullopt;
  int h = index - 1;
  while (h > 0 && isTableLine(lines[h - 1])) --h;
  if (h + 1 < lines.size() && h + 1 <= index && isMarkdownTableSeparator(lines[h + 1])) return lines[h];
  return std::nullopt;
}

std::vector<MarkdownSearchMatch> markdownSearchMatches(const QStringList& lines, QStringView query) {
  std::vector<MarkdownSearchMatch> matches;
  const QStringView trimmed = markdown_text::trimmedView(query);
  if (trimmed.isEmpty()) return matches;
  const Needle needle(fold(trimmed).text);

  // Blocks are searched as the parser hands them over; none is kept.
  detail::forEachMarkdownBlock(lines, {}, [&](MarkdownBlock&& block) {
    switch (block.kind) {
      case MarkdownBlockKind::code:
        for (int i = block.start; i < block.end; ++i) searchText(lines[i], i + 1, needle, matches);
        break;
      case MarkdownBlockKind::table:
        for (int i = block.start; i < block.end; ++i) {
          if (isMarkdownTableSeparator(lines[i])) continue;
          searchText(tableRowSearchText(lines[i]), i + 1, needle, matches);
        }
        break;
      case MarkdownBlockKind::image:
        searchText(block.image->alt, block.start + 1, needle, matches);
        break;
      default:
        searchText(markdown_inline::markdownVisibleText(block.text.value_or(QString())),
                   block.start + 1, needle, matches);
        break;
    }
  });
  return matches;
}

namespace detail {

int markdownColumns(QStringView text) {
  int column = 0;
  for (QChar c : text) column = advanceColumn(column, c);
  return column;
}

int markdownLeadingColumns(QStringView line) {
  int column = 0;
  for (QChar c : line) {
    if (!isSpaceOrTab(c)) break;
    column = advanceColumn(column, c);
  }
  return column;
}

std::optional<MarkdownListItem> markdownListItem(QStringView line) {
  // "^([ \t]*)([-*+]|[0-9]+[.)])([ \t]+|$)(.*)$"
  const qsizetype n = line.size();
  qsizetype p = 0;
  while (p < n && isSpaceOrTab(line[p])) ++p;
  const qsizetype markerStart = p;
  if (p < n && (line[p] == u'-' || line[p] == u'*' || line[p] == u'+')) {
    ++p;
  } else {
    while (p < n && line[p] >= u'0' && line[p] <= u'9') ++p;
    if (p == markerStart || p >= n || (line[p] != u'.' && line[p] != u')')) return std::nullopt;
    ++p;
  }
  const qsizetype markerEnd = p;
  while (p < n && isSpaceOrTab(line[p])) ++p;
  if (p == markerEnd && p < n) return std::nullopt;
  const QStringView rest = line.sliced(p);
  for (QChar c : rest) {
    if (markdown_text::isLineTerminator(c.unicode())) return std::nullopt;
  }

  MarkdownListItem item;
  item.indent = markdownColumns(line.first(markerStart));
  item.contentColumn = markdownColumns(line.first(p));
  item.marker = line.sliced(markerStart, markerEnd - markerStart).toString();
  // "^\[([ xX])\](?:[ \t]+|$)(.*)$"
  if (rest.size() >= 3 && rest[0] == u'[' && rest[2] == u']' &&
      (rest[1] == u' ' || rest[1] == u'x' || rest[1] == u'X') &&
      (rest.size() == 3 || isSpaceOrTab(rest[3]))) {
    qsizetype q = 3;
    while (q < rest.size() && isSpaceOrTab(rest[q])) ++q;
    item.text = rest.sliced(q).toString();
    item.checked = rest[1] != u' ';
  } else {
    item.text = rest.toString();
  }
  return item;
}

QString markdownUnindent(QStringView line, int columns) {
  int column = 0;
  qsizetype p = 0;
  while (p < line.size() && isSpaceOrTab(line[p]) && column < columns) {
    column = advanceColumn(column, line[p]);
    ++p;
  }
  QString rest = line.sliced(p).toString();
  if (column > columns) rest.prepend(QString(column - columns, u' '));
  return rest;
}

std::vector<MarkdownListItem> markdownListItemsBefore(const QStringList& lines, int count) {
  std::vector<MarkdownListItem> stack;
  std::optional<QString> fence;
  const int upTo = std::min(count, int(lines.size()));
  for (int i = 0; i < upTo; ++i) {
    const QString& line = lines[i];
    if (fence) {
      if (closesMarkdownFence(line, *fence)) fence.reset();
      continue;
    }
    if (markdown_text::isBlank(line)) continue;
    discardDeeperListItems(stack, markdownLeadingColumns(line));
    if ((fence = markdownFenceMarker(line))) continue;
    if (auto item = markdownListItem(line)) {
      stack.push_back(std::move(*item));
    } else if (isTableLine(line) || markdownHeading(line) ||
               markdown_inline::embeddedMarkdownImage(line) || line.startsWith(u'>')) {
      stack.clear();
    }
  }
  return stack;
}

void forEachMarkdownBlock(const QStringList& lines, MarkdownParseState state,
                          const std::function<void(MarkdownBlock&&)>& visit) {
  std::vector<MarkdownListItem> stack = std::move(state.initialListItems);
  const int n = int(lines.size());
  int i = 0;
  auto deliver = [&](MarkdownBlock&& block) {
    i = block.end;
    visit(std::move(block));
  };
  if (state.initialFence && n > 0) deliver(codeBlock(lines, 0, 0, *state.initialFence));

  bool skippedBlank = false;
  while (true) {
    while (i < n && markdown_text::isBlank(lines[i])) {
      ++i;
      skippedBlank = true;
    }
    if (i >= n) break;
    const QString& line = lines[i];
    discardDeeperListItems(stack, markdownLeadingColumns(line));

    if (auto marker = markdownFenceMarker(line)) {
      deliver(codeBlock(lines, i, i + 1, *marker));
    } else if (isTableLine(line)) {
      stack.clear();
      deliver(tableBlock(lines, i, state.initialTableHeader));
    } else if (auto heading = markdownHeading(line)) {
      stack.clear();
      MarkdownBlock block = singleLineBlock(MarkdownBlockKind::heading, lines, i);
      block.text = heading->text;
      block.level = heading->level;
      deliver(std::move(block));
    } else if (auto image = markdown_inline::embeddedMarkdownImage(line)) {
      stack.clear();
      MarkdownBlock block = singleLineBlock(MarkdownBlockKind::image, lines, i);
      block.image = MarkdownImage{image->alt, image->target};
      deliver(std::move(block));
    } else if (line.startsWith(u'>')) {
      stack.clear();
      MarkdownBlock block = singleLineBlock(MarkdownBlockKind::quote, lines, i);
      block.text = markdown_text::trimmed(QStringView(line).sliced(1));
      deliver(std::move(block));
    } else if (auto item = markdownListItem(line)) {
      stack.push_back(*item);
      MarkdownBlock block = singleLineBlock(MarkdownBlockKind::list, lines, i);
      block.text = item->text;
      block.listItem = std::move(*item);
      deliver(std::move(block));
    } else if (!stack.empty()) {
      MarkdownBlock block = singleLineBlock(MarkdownBlockKind::list, lines, i);
      block.text = markdownUnindent(line, stack.back().contentColumn);
      block.listItem = stack.back();
      block.continuation = true;
      block.afterBlank = skippedBlank;
      deliver(std::move(block));
    } else {
      MarkdownBlock block = singleLineBlock(MarkdownBlockKind::paragraph, lines, i);
      block.text = line;
      deliver(std::move(block));
    }
    skippedBlank = false;
  }
}

std::vector<MarkdownBlock> parseMarkdownBlocks(const QStringList& lines, MarkdownParseState state) {
  std::vector<MarkdownBlock> blocks;
  // At most one block per line; reserved pages that are never touched cost nothing.
  blocks.reserve(lines.size());
  forEachMarkdownBlock(lines, std::move(state), [&](MarkdownBlock&& block) { blocks.push_back(std::move(block)); });
  return blocks;
}

}  // namespace detail

}  // namespace markdown_blocks
