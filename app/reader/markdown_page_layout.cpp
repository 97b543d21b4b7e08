/*
 * Turns the source lines of a Markdown page into positioned drawing items, press targets and keyed
 * line rectangles, and answers position queries about them. setInputs() parses the lines into
 * blocks and marks the page dirty; layout() then runs a Builder, which walks the blocks from top
 * to bottom and fills the page's vectors. The queries at the end read those vectors, so they need
 * a layout() after the last change of inputs. Rectangles are in page coordinates, except that a
 * table's items and targets are relative to its grid until a reader adds the table's viewport
 * corner.
 */
#include "app/reader/markdown_page_layout.h"

#include <algorithm>
#include <cmath>

#include <QBuffer>
#include <QFontMetricsF>
#include <QImageReader>
#include <QTextLine>

#include "app/reader/markdown_inline.h"
#include "app/reader/markdown_spans.h"

namespace markdown_metrics {

// Levels outside 1 to 4 are clamped, so levels 5 and 6 share the 1.08 of level 4. At a body size
// of 15, level 2 gives 15 × 1.38 = 20.7.
qreal headingFontSize(int level, qreal fontSize) {
  static constexpr qreal kScale[] = {1.6, 1.38, 1.2, 1.08};
  return fontSize * kScale[std::clamp(level, 1, 4) - 1];
}

// One pixel below the body size but not under 12: 16 gives 15, while a body size of 11 gives code
// at 12, larger than the text around it.
qreal codeFontSize(qreal fontSize) { return std::max(fontSize - 1, 12.0); }

// Caps the factor, so a body line height of 1.8 becomes 1.5 for code while 1.4 stays as it is.
qreal codeLineHeight(qreal lineHeight) { return std::min(lineHeight, 1.5); }

// Grows almost linearly for shallow lists and levels off towards 35% of the width for deep ones,
// so text keeps some room. At size 15 and width 600, indent 4 gives 36 × 210 / 246 ≈ 31, while
// indent 40 gives 360 × 210 / 570 ≈ 133 instead of 360.
qreal listIndent(int indent, qreal fontSize, qreal width) {
  if (indent == 0)
    return 0;
  const qreal c = indent * fontSize * 0.6;
  const qreal e = 0.35 * width;
  // With a zero font size and width both terms are 0; the test keeps that from dividing by zero.
  return c + e > 0 ? c * e / (c + e) : 0;
}

// The marker column grows with its character count between 1.4 font sizes and 30% of the width. At
// size 15 and width 600 the bounds are 21 and 180: two columns ask for 18 and get 21, four get 36.
qreal listMarkerWidth(int columns, qreal fontSize, qreal width) {
  const qreal lower = 1.4 * fontSize;
  const qreal upper = 0.3 * width;
  // std::clamp is undefined when the bounds cross.
  if (upper < lower)
    return upper;
  return std::clamp(columns * fontSize * 0.6, lower, upper);
}

// Takes a share of the window up to a fixed cap: a 1000 × 700 window gives 920 × 574, and larger
// windows stop at 1200 × 680.
QSizeF tableDialogSize(QSizeF window) {
  return {std::min(0.92 * window.width(), 1200.0), std::min(0.82 * window.height(), 680.0)};
}

// Finds the scroll offset that leaves the fraction kAnchorAlignment of the spare viewport height
// above the element. The result stays within the scrollable range; a negative maxOffset counts as
// 0, which also keeps the clamp's bounds in order.
qreal revealOffset(qreal elementTop, qreal elementHeight, qreal viewportHeight, qreal maxOffset) {
  const qreal offset = elementTop - kAnchorAlignment * (viewportHeight - elementHeight);
  return std::clamp(offset, 0.0, std::max(0.0, maxOffset));
}

// Returns the distance to scroll sideways, or nothing when the event is a vertical one the caller
// should handle. Signs flip because a wheel delta is opposite to the change in scroll offset: with
// shift held, an angle of -120 and a notchStep of 40 give +40.
std::optional<qreal> sidewaysWheel(QPoint pixelDelta, QPoint angleDelta, bool shift, qreal notchStep) {
  constexpr qreal kNotch = 120;
  // The angle decides the direction; pixels are consulted only when there is no angle at all. A
  // tie between the axes counts as vertical.
  const bool sideways = std::abs(angleDelta.x()) > std::abs(angleDelta.y()) ||
                        (angleDelta.isNull() && std::abs(pixelDelta.x()) > std::abs(pixelDelta.y()));
  if (sideways)
    return pixelDelta.x() != 0 ? qreal(-pixelDelta.x()) : -angleDelta.x() / kNotch * notchStep;
  if (!shift || (angleDelta.y() == 0 && pixelDelta.y() == 0))
    return std::nullopt;
  // A pixel delta is already a distance and is used as it is; an angle is first turned into
  // notches of 120 and then into steps.
  return pixelDelta.y() != 0 ? qreal(-pixelDelta.y()) : -angleDelta.y() / kNotch * notchStep;
}

}  // namespace markdown_metrics

namespace {

using markdown_blocks::MarkdownBlock;
using markdown_blocks::MarkdownBlockKind;

// Block gaps and boxes in logical pixels.
constexpr qreal kWideGap = 12;   // below code, tables and images
constexpr qreal kNarrowGap = 8;  // below headings, quotes and paragraphs
constexpr qreal kQuoteBar = 3;
constexpr qreal kQuoteIndent = 12;
constexpr qreal kCodePadding = 12;
constexpr qreal kCodeRadius = 10;
constexpr qreal kCellPadding = 8;
constexpr qreal kTableControlsHeight = 40;
constexpr qreal kTableControlsGap = 4;
// Room below the grid; the table's viewport and block height both include it.
constexpr qreal kTableScrollbar = 10;
constexpr qreal kAltGap = 4;
constexpr qreal kBrokenImageSize = 48;
constexpr qreal kListGapAfterBlank = 8;
// This gap is part of each list row's own height, which is why run() adds no further gap after a
// list block.
constexpr qreal kListRowGap = 4;
// Image bytes are vault data: a decoded picture may take at most this much.
constexpr int kImageAllocationLimitMb = 256;

// Both ends are inclusive. Without a start nothing matches, and without an end the range is the
// single start line.
bool inRange(int line, std::optional<int> start, std::optional<int> end) {
  if (!start)
    return false;
  return line >= *start && line <= end.value_or(*start);
}

// The block and table of the item are left unset here; Builder::push() fills them in.
MarkdownPageItem makeItem(MarkdownPageItem::Kind kind, QRectF rect, QColor color = {}) {
  MarkdownPageItem item;
  item.kind = kind;
  item.rect = rect;
  item.color = color;
  return item;
}

// The scale of a 96 dpi logical pixel: a size of 16 becomes 12 points.
constexpr qreal kPointsPerPixel = 72.0 / 96.0;

QFont fontOf(const AppTheme& theme, qreal size, int weight, bool mono = false) {
  QFont font(mono ? QStringLiteral("monospace") : theme.fontFamily);
  if (mono)
    font.setStyleHint(QFont::Monospace);
  // Sizes are logical pixels in steps of half a point; a pixel size would
  // round 14.5 up to 15, so the size goes in as points, unrounded.
  font.setPointSizeF(std::max<qreal>(size, 1) * kPointsPerPixel);
  font.setWeight(QFont::Weight(weight));
  return font;
}

// A role outside the two cases yields an invalid QColor rather than black.
QColor colorOf(RunColorRole role, const AppTheme& theme) {
  switch (role) {
    case RunColorRole::activeHighlight:
      return theme.colors.tertiaryContainer;
    case RunColorRole::onActiveHighlight:
      return theme.colors.onTertiaryContainer;
  }
  return {};
}

// The text format of a run style: only the properties it sets.
QTextCharFormat textFormatOf(const RunStyle& style, const AppTheme& theme) {
  QTextCharFormat format;
  if (style.weight)
    format.setFontWeight(*style.weight);
  if (style.italic)
    format.setFontItalic(*style.italic);
  // Unlike italic, a false value here sets nothing, so the font family of the surrounding text
  // stays.
  if (style.monospace && *style.monospace)
    format.setFontFamilies({QStringLiteral("monospace")});
  if (style.foreground)
    format.setForeground(colorOf(*style.foreground, theme));
  if (style.background)
    format.setBackground(colorOf(*style.background, theme));
  return format;
}

// Kept as a RunStyle because markdownSpans() takes one for the active match, while the Builder
// converts the same style to a text format for code, alt text and links.
RunStyle activeHighlightStyle() {
  RunStyle style;
  style.foreground = RunColorRole::onActiveHighlight;
  style.background = RunColorRole::activeHighlight;
  return style;
}

}  // namespace

// Lays out one pass; holds what the blocks share.
class MarkdownPageLayout::Builder {
 public:
  Builder(MarkdownPageLayout& page, const AppTheme& theme, qreal width)
      : page_(page),
        in_(page.inputs_),
        theme_(theme),
        width_(width),
        fontSize_(in_.preferences.fontSize()),
        lineHeight_(in_.preferences.lineHeight()),
        highlightStyle_(activeHighlightStyle()),
        highlight_(textFormatOf(highlightStyle_, theme)) {}

  // Stacks the blocks downwards: each block method takes the top and returns its bottom, and y
  // then moves on by the gap for that kind. One LaidBlock is stored per block, in the same order,
  // so laid_ and blocks_ share their indexes.
  void run() {
    qreal y = 0;
    const qreal prose = std::min(width_, in_.preferences.proseWidth());
    for (int i = 0; i < int(page_.blocks_.size()); ++i) {
      const MarkdownBlock& block = page_.blocks_[i];
      block_ = i;
      LaidBlock laid;
      // Tables and images may use the full width; the other kinds stop at the preferred prose
      // width.
      const bool proseWide = block.kind != MarkdownBlockKind::table && block.kind != MarkdownBlockKind::image;
      const qreal w = proseWide ? prose : width_;
      const qreal top = y;
      const int first = in_.firstLine + block.start;
      // Code and tables mark their lines one by one; the other kinds get one background for the
      // whole block, decided by its first line.
      if (block.kind != MarkdownBlockKind::code && block.kind != MarkdownBlockKind::table) {
        cited(first, QRectF(0, top, w, 0));  // the height follows below
      }
      qreal gap = kNarrowGap;
      switch (block.kind) {
        case MarkdownBlockKind::code:
          y = code(block, top, w, laid);
          gap = kWideGap;
          break;
        case MarkdownBlockKind::table:
          y = table(block, top, w, laid);
          gap = kWideGap;
          break;
        case MarkdownBlockKind::heading:
          y = richLine(block.text.value_or(markdown_text::TextSlice()), activeRange(block), 0, top, w,
                       markdown_metrics::headingFontSize(block.level, fontSize_), 1.2, 800, theme_.colors.onSurface);
          break;
        case MarkdownBlockKind::image:
          y = image(block, top, w);
          gap = kWideGap;
          break;
        case MarkdownBlockKind::quote:
          y = richLine(block.text.value_or(markdown_text::TextSlice()), activeRange(block), kQuoteBar + kQuoteIndent,
                       top, w, fontSize_, lineHeight_, 400, theme_.colors.onSurface);
          // The bar can be added only once the text's bottom is known. The text starts to the
          // right of it, so the two do not overlap.
          push(
              makeItem(MarkdownPageItem::Kind::fill, QRectF(0, top, kQuoteBar, y - top), theme_.colors.outlineVariant));
          break;
        case MarkdownBlockKind::list:
          y = list(block, top, w, laid);
          // The row gap is already inside the height that list() returns.
          gap = 0;
          break;
        case MarkdownBlockKind::paragraph:
          y = richLine(block.text.value_or(markdown_text::TextSlice()), activeRange(block), 0, top, w, fontSize_,
                       lineHeight_, 400, theme_.colors.onSurface);
          break;
      }
      // A background was pushed with no height before the block's content, so that it precedes the
      // content among the items; now that the bottom is known, the item and its cited-line copy
      // are both stretched to it.
      if (pendingCite_ >= 0) {
        page_.items_[pendingCite_].rect.setBottom(y);
        page_.citedLines_.back().second.setBottom(y);
        pendingCite_ = -1;
      }
      laid.rect = QRectF(0, top, w, y - top);
      page_.laid_.push_back(std::move(laid));
      y += gap;
    }
    // The height includes the gap below the last block.
    page_.height_ = y;
  }

 private:
  // Stamps the item with the block and table being laid out, so both fields must be current before
  // a call. Callers that need the item afterwards take the last index rather than a reference,
  // since the vector may move its elements as it grows.
  void push(MarkdownPageItem item) {
    item.block = block_;
    item.table = table_;
    page_.items_.push_back(std::move(item));
  }

  // The cited-line background of one line, keyed; drawn below what follows.
  void cited(int line, QRectF rect) {
    if (!inRange(line, in_.activeLineStart, in_.activeLineEnd))
      return;
    push(makeItem(MarkdownPageItem::Kind::fill, rect, theme_.colors.secondaryContainer));
    // A zero height means the bottom is not known yet. The item waits in pendingCite_, one at a
    // time, until finishCite() or run() closes it.
    if (rect.height() == 0)
      pendingCite_ = int(page_.items_.size()) - 1;
    // The list of cited lines is kept in page coordinates, so a row inside a table is shifted by
    // the viewport's corner, while the item pushed above stays relative to the grid.
    page_.citedLines_.push_back({line, table_ >= 0 ? rect.translated(page_.tables_[table_].viewport.topLeft()) : rect});
  }

  std::optional<TextRange> activeRange(const MarkdownBlock& block) const {
    if (!in_.highlightLine || !in_.highlightRange)
      return std::nullopt;
    const int first = in_.firstLine + block.start;
    const int last = in_.firstLine + block.end - 1;
    if (*in_.highlightLine < first || *in_.highlightLine > last)
      return std::nullopt;
    return in_.highlightRange;
  }

  // Lays `text` out in lines of `lineHeight` × size; `wrap` < 0 leaves it unwrapped.
  std::shared_ptr<QTextLayout> textLayout(const QString& text, const QFont& font,
                                          const QList<QTextLayout::FormatRange>& formats, qreal wrap,
                                          qreal lineHeightPx, qreal& height, qreal& naturalWidth) {
    auto layout = std::make_shared<QTextLayout>(text, font);
    layout->setFormats(formats);
    QTextOption option;
    // A word longer than the line is broken inside rather than running past the width.
    option.setWrapMode(wrap < 0 ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    qreal y = 0;
    naturalWidth = 0;
    // Lines stand their line height apart, also where that is less than the
    // font's own height: the glyphs, centred on their line, may then reach a
    // little past it.
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
      // An unwrapped line gets a width no real text reaches, and a wrapped one at least a pixel,
      // so a zero or negative width still lays out.
      line.setLineWidth(wrap < 0 ? 1e7 : std::max<qreal>(wrap, 1));
      line.setPosition(QPointF(0, y + (lineHeightPx - line.height()) / 2));
      naturalWidth = std::max(naturalWidth, line.naturalTextWidth());
      y += lineHeightPx;
    }
    layout->endLayout();
    // Empty text still takes up one line.
    height = std::max(y, lineHeightPx);
    return layout;
  }

  // One rich line; returns its bottom.
  qreal richLine(const markdown_text::TextSlice& text, std::optional<TextRange> active, qreal indent, qreal top,
                 qreal width, qreal size, qreal height, int weight, const QColor& color, qreal* natural = nullptr,
                 qreal wrap = 0) {
    // The starting format of every piece; run styles are merged over it, and links replace its
    // colour.
    QTextCharFormat base;
    base.setForeground(color);
    const markdown_inline::MarkdownDisplayLine line =
        markdown_inline::markdownSpans(text, active, highlightStyle_, *in_.archive, RunStyle(), in_.sourceId);
    QList<QTextLayout::FormatRange> formats;
    for (const markdown_inline::MarkdownDisplayPiece& piece : line.pieces) {
      // Positions count in line.displayed, the text actually laid out, not in the Markdown source.
      const int start = piece.displayedStart;
      if (piece.run) {
        QTextCharFormat format = base;
        if (piece.run->style)
          format.merge(textFormatOf(*piece.run->style, theme_));
        formats.append({start, int(piece.run->text.size()), format});
        continue;
      }
      const markdown_inline::MarkdownLinkPiece& link = *piece.link;
      QTextCharFormat format = base;
      if (link.isResolved()) {
        format.setForeground(theme_.colors.primary);
        format.setFontUnderline(true);
        format.setUnderlineColor(theme_.colors.primary);
      } else {
        format.setForeground(theme_.colors.onSurfaceVariant);
      }
      const int length = int(link.displayText().size());
      formats.append({start, length, format});
      if (link.isResolved() && length > 0) {
        // A link that opens is a compact text button: its room on either
        // side is spacing after the character before it and after its own
        // last one, so the shown text and its positions stay as they are.
        QTextCharFormat room;
        room.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        room.setFontLetterSpacing(markdown_metrics::kLinkRoom);
        // Formats the one character that ends at `end`. A character outside the basic plane takes
        // two UTF-16 units, and both must be covered: if units 3 and 4 are a pair, end 5 gives
        // start 3 and length 2.
        const auto lastCharacter = [&](int end) {
          const bool pair =
              end >= 2 && line.displayed.at(end - 1).isLowSurrogate() && line.displayed.at(end - 2).isHighSurrogate();
          return QTextLayout::FormatRange{end - (pair ? 2 : 1), pair ? 2 : 1, room};
        };
        // A link at the very start of the text has no character before it that could carry the
        // room.
        if (start > 0)
          formats.append(lastCharacter(start));
        formats.append(lastCharacter(start + length));
      }
      // The range counts from the link's own text: a link at 10 with an active range of 2 to 5
      // marks 3 characters from 12. It is appended after the link's format because later ranges
      // win where they overlap.
      if (link.activeRange) {
        QTextCharFormat marked = format;
        marked.merge(highlight_);
        formats.append({start + link.activeRange->start, link.activeRange->end - link.activeRange->start, marked});
      }
    }
    qreal laidHeight = 0;
    qreal naturalWidth = 0;
    // Only the sign of `wrap` matters; the wrapping width comes from the block's width less the
    // indent. Table cells pass -1 and a width of 0.
    const qreal wrapAt = wrap < 0 ? -1 : width - indent;
    auto layout = textLayout(line.displayed, fontOf(theme_, size, weight), formats, wrapAt, size * height, laidHeight,
                             naturalWidth);
    if (natural)
      *natural = naturalWidth;
    // Press targets of links, one per laid line they cross; the lines after
    // a link's first are the same stop for the keyboard.
    const size_t firstTarget = page_.targets_.size();
    for (const markdown_inline::MarkdownDisplayPiece& piece : line.pieces) {
      if (!piece.link)
        continue;
      const int from = piece.displayedStart;
      const int to = from + int(piece.link->displayText().size());
      const qreal room = piece.link->isResolved() ? markdown_metrics::kLinkRoom : 0;
      bool continued = false;
      for (int l = 0; l < layout->lineCount(); ++l) {
        const QTextLine tl = layout->lineAt(l);
        // Cuts the label down to the part on this line. An empty label, or one on other lines,
        // leaves nothing and gets no target here.
        const int a = std::max(from, tl.textStart());
        const int b = std::min(to, tl.textStart() + tl.textLength());
        if (a >= b)
          continue;
        // The room before the label belongs to the first line; the room
        // after it is in the last character's advance.
        const qreal x0 = tl.cursorToX(a) - (a == from ? room : 0);
        const qreal x1 = tl.cursorToX(b);
        // Taking the smaller edge and the absolute width keeps the rectangle valid in
        // right-to-left text, where the end of the label lies left of its start.
        const QRectF rect(indent + std::min(x0, x1), top + tl.y(), std::abs(x1 - x0), tl.height());
        page_.targets_.push_back({QStringLiteral("source-link-") + in_.sourceId + u'-' + piece.link->target, rect,
                                  piece.link->openTarget(), block_, table_, -1, piece.link->displayText(), continued});
        continued = true;
      }
    }
    MarkdownPageItem item = makeItem(MarkdownPageItem::Kind::text, QRectF(indent, top, naturalWidth, laidHeight));
    item.text = std::move(layout);
    item.selectable = true;
    push(std::move(item));
    // The targets were added before their text item, so its index can be filled in only now.
    // table() also relies on the text being the last item pushed here.
    for (size_t t = firstTarget; t < page_.targets_.size(); ++t)
      page_.targets_[t].item = int(page_.items_.size()) - 1;
    return top + laidHeight;
  }

  // Lays the block out line by line inside a padded box. The box is pushed first, so that it
  // precedes the text among the items, and gets its bottom at the end.
  qreal code(const MarkdownBlock& block, qreal top, qreal width, LaidBlock& laid) {
    const qreal size = markdown_metrics::codeFontSize(fontSize_);
    const qreal lineHeightPx = size * markdown_metrics::codeLineHeight(lineHeight_);
    const QFont font = fontOf(theme_, size, 400, true);
    MarkdownPageItem box =
        makeItem(MarkdownPageItem::Kind::roundedBox, QRectF(0, top, width, 0), theme_.colors.surfaceContainerLow);
    box.borderColor = theme_.colors.outlineVariant;
    push(box);
    // An index is kept instead of a reference, since the pushes below may reallocate the vector.
    const int boxIndex = int(page_.items_.size()) - 1;
    qreal y = top + kCodePadding;
    const qreal inner = width - 2 * kCodePadding;
    const int firstLine = in_.firstLine + block.start;
    for (int i = 0; i < int(block.lines.size()); ++i) {
      const int line = firstLine + i;
      const QString& text = block.lines[i];
      qreal height = 0;
      // The index a background would take. If cited() pushes none, the text lands there instead
      // and finishCite() finds nothing pending.
      const int citeAt = int(page_.items_.size());
      cited(line, QRectF(kCodePadding, y, inner, 0));
      // An empty line is an empty piece of text one code line high: a copy
      // across it keeps the blank line.
      QList<QTextLayout::FormatRange> formats;
      QTextCharFormat base;
      base.setForeground(theme_.colors.onSurface);
      formats.append({0, int(text.size()), base});
      if (in_.highlightLine == line && in_.highlightRange) {
        // The range may reach past the line: with 5 characters, 3 to 9 becomes 3 to 5, and a range
        // wholly beyond the end becomes empty and is dropped.
        const int start = std::clamp(in_.highlightRange->start, 0, int(text.size()));
        const int end = std::clamp(in_.highlightRange->end, 0, int(text.size()));
        if (start < end)
          formats.append({start, end - start, highlight_});
      }
      qreal natural = 0;
      MarkdownPageItem item = makeItem(MarkdownPageItem::Kind::text, QRectF());
      item.text = textLayout(text, font, formats, inner, lineHeightPx, height, natural);
      item.rect = QRectF(kCodePadding, y, natural, height);
      item.selectable = true;
      push(std::move(item));
      finishCite(citeAt, y + height);
      // The rectangle spans the full inner width and every wrapped row of the line, not just its
      // visible text.
      laid.lines.push_back({line, QRectF(kCodePadding, y, inner, height)});
      y += height;
    }
    y += kCodePadding;
    page_.items_[boxIndex].rect.setBottom(y);
    return y;
  }

  // Closes the background pushed at itemAt, if there is one. It must run before the next line is
  // cited, as pendingCite_ holds a single index, and clearing it keeps run() from stretching the
  // line to the end of the block.
  void finishCite(int itemAt, qreal bottom) {
    if (pendingCite_ < 0 || pendingCite_ != itemAt)
      return;
    page_.items_[itemAt].rect.setBottom(bottom);
    page_.citedLines_.back().second.setBottom(bottom + (table_ >= 0 ? page_.tables_[table_].viewport.top() : 0));
    pendingCite_ = -1;
  }

  // The source line of grid row r. The separator skipped below a table's
  // first row lies between that row and the others: below a header carried
  // from above the page, the first row is the page's first (row 1).
  static std::optional<int> sourceLineForRow(int r, int firstContentLine, bool carried, bool hasHeader) {
    const int first = carried ? 1 : 0;
    if (r < first)
      return std::nullopt;
    if (r == first)
      return firstContentLine;
    return firstContentLine + r - first + (hasHeader ? 1 : 0);
  }

  // Works in two passes: cells are laid out unwrapped at the origin to measure the columns, then
  // moved into the grid. While table_ is set, pushed items and targets are relative to the grid's
  // corner.
  qreal table(const MarkdownBlock& block, qreal top, qreal width, LaidBlock& laid) {
    using markdown_text::TextSlices;
    std::vector<TextSlices> rows;
    const bool carried = block.tableHeader.has_value();
    // The carried header becomes row 0 although it has no source line on this page.
    if (carried)
      rows.push_back(markdown_blocks::markdownTableCells(*block.tableHeader));
    for (const QString& row : block.lines)
      rows.push_back(markdown_blocks::markdownTableCells(row));
    if (rows.empty())
      return top;
    // A page that begins at the separator row of a table carried from above.
    int firstContentLine = in_.firstLine + block.start;
    if (carried && block.start < in_.lines.size() &&
        markdown_blocks::isMarkdownTableSeparator(in_.lines[block.start])) {
      ++firstContentLine;
    }
    const bool header = block.tableHasHeader || carried;

    MarkdownPageTable strip;
    strip.block = block_;
    strip.controls = QRectF(0, top, width, kTableControlsHeight);
    const qreal gridTop = top + kTableControlsHeight + kTableControlsGap;
    // The height follows once the rows are placed, but the corner must be right already because
    // cited() uses it.
    strip.viewport = QRectF(0, gridTop, width, 0);
    page_.tables_.push_back(strip);
    table_ = int(page_.tables_.size()) - 1;

    size_t columns = 0;
    // The widest row sets the column count; shorter rows are filled up with empty cells.
    for (const TextSlices& row : rows)
      columns = std::max(columns, row.size());
    // Cells first, unwrapped, to learn each column's width.
    struct Cell {
      size_t item = 0;
      size_t targets = 0;
      size_t targetsEnd = 0;
      qreal height = 0;
    };
    // Remembers each cell's text item and its span of targets by index, so the second pass can
    // move them together.
    std::vector<std::vector<Cell>> cells(rows.size(), std::vector<Cell>(columns));
    std::vector<qreal> columnWidth(columns, 0);
    for (size_t r = 0; r < rows.size(); ++r) {
      const std::optional<int> line = sourceLineForRow(int(r), firstContentLine, carried, block.tableHasHeader);
      const std::vector<std::optional<TextRange>> ranges = cellRanges(rows[r], line);
      for (size_t c = 0; c < columns; ++c) {
        const markdown_text::TextSlice text = c < rows[r].size() ? rows[r][c] : markdown_text::TextSlice();
        Cell& cell = cells[r][c];
        cell.targets = page_.targets_.size();
        qreal natural = 0;
        const qreal bottom = richLine(text, c < ranges.size() ? ranges[c] : std::nullopt, 0, 0, 0, fontSize_,
                                      lineHeight_, header && r == 0 ? 700 : 400, theme_.colors.onSurface, &natural, -1);
        // richLine() pushed the cell's text last, so this is its index.
        cell.item = page_.items_.size() - 1;
        page_.items_[cell.item].row = int(r);
        cell.targetsEnd = page_.targets_.size();
        // The cell was laid out from top 0, so its bottom equals its height.
        cell.height = bottom;
        columnWidth[c] = std::max(columnWidth[c], natural + 2 * kCellPadding);
      }
    }
    // Then every cell moved to its place in the grid.
    std::vector<qreal> columnX(columns + 1, 0);
    // Running sums with one extra entry: widths 50 and 70 give 0, 50 and 120, and the last is the
    // width of the grid.
    for (size_t c = 0; c < columns; ++c)
      columnX[c + 1] = columnX[c] + columnWidth[c];
    page_.tables_[table_].contentWidth = columnX[columns];
    qreal y = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
      qreal rowHeight = 0;
      for (const Cell& cell : cells[r])
        rowHeight = std::max(rowHeight, cell.height + 2 * kCellPadding);
      const QRectF rowRect(0, y, page_.tables_[table_].contentWidth, rowHeight);
      const std::optional<int> line = sourceLineForRow(int(r), firstContentLine, carried, block.tableHasHeader);
      if (header && r == 0)
        push(makeItem(MarkdownPageItem::Kind::fill, rowRect, theme_.colors.surfaceContainerLow));
      // A carried header has no line here, so it can be neither cited nor found by line number.
      if (line) {
        cited(*line, rowRect);
        // Keyed lines are stored in page coordinates, hence the shift by the grid's top.
        laid.lines.push_back({*line, rowRect.translated(0, gridTop), table_});
      }
      for (size_t c = 0; c < columns; ++c) {
        const QPointF at(columnX[c] + kCellPadding, y + kCellPadding);
        page_.items_[cells[r][c].item].rect.moveTopLeft(at);
        // Link targets were measured from the cell's origin and must move by the same amount as
        // the text.
        for (size_t t = cells[r][c].targets; t < cells[r][c].targetsEnd; ++t)
          page_.targets_[t].rect.translate(at);
        push(makeItem(MarkdownPageItem::Kind::border, QRectF(columnX[c], y, columnWidth[c], rowHeight),
                      theme_.colors.outlineVariant));
      }
      // rows and rowLines run in parallel, one entry per grid row, with an empty line for a
      // carried header.
      page_.tables_[table_].rows.push_back(rowRect);
      page_.tables_[table_].rowLines.push_back(line);
      y += rowHeight;
    }
    page_.tables_[table_].viewport = QRectF(0, gridTop, width, y + kTableScrollbar);
    // Later blocks must be stamped as outside a table, and their cited lines left unshifted.
    table_ = -1;
    return gridTop + y + kTableScrollbar;
  }

  // Each cell's part of the row's active match: the row reads as the visible
  // texts of its cells joined with one space.
  std::vector<std::optional<TextRange>> cellRanges(const markdown_text::TextSlices& cells,
                                                   std::optional<int> line) const {
    // For cells "ab" and "cde" the row reads "ab cde". A match of 1 to 5 gives the first cell 1 to
    // 2, and the second, which starts at offset 3, gets 0 to 2.
    std::vector<std::optional<TextRange>> ranges(cells.size());
    if (!line || !in_.highlightLine || !in_.highlightRange || *line != *in_.highlightLine)
      return ranges;
    int offset = 0;
    for (size_t c = 0; c < cells.size(); ++c) {
      const int length = int(markdown_inline::markdownVisibleText(cells[c]).size());
      const int start = std::max(in_.highlightRange->start, offset);
      const int end = std::min(in_.highlightRange->end, offset + length);
      if (start < end)
        ranges[c] = TextRange{start - offset, end - offset};
      offset += length + 1;
    }
    return ranges;
  }

  // Draws the picture, or a placeholder when it cannot be decoded, with the alt text below. The
  // block must hold an image, as it is dereferenced unchecked.
  qreal image(const MarkdownBlock& block, qreal top, qreal width) {
    const markdown_blocks::MarkdownImage& embed = *block.image;
    const markdown_inline::MarkdownImagePiece piece =
        markdown_inline::markdownImagePiece(embed.alt, embed.target, *in_.archive, in_.sourceId);
    // An embed that leads to no document is shown as its literal text and gets no press target.
    if (!piece.document) {
      return plainLine(piece.literalText(), top, width, theme_.colors.onSurfaceVariant);
    }
    qreal y = top;
    QImage picture = decode(*piece.document, width);
    QRectF pictureRect;
    if (picture.isNull()) {
      pictureRect = QRectF(0, y, kBrokenImageSize, kBrokenImageSize);
      push(makeItem(MarkdownPageItem::Kind::brokenImage, pictureRect, theme_.colors.onSurfaceVariant));
    } else {
      pictureRect = QRectF(QPointF(0, y), picture.size());
      MarkdownPageItem item = makeItem(MarkdownPageItem::Kind::image, pictureRect);
      item.image = std::move(picture);
      push(std::move(item));
    }
    y = pictureRect.bottom();
    if (!embed.alt.isEmpty()) {
      y += kAltGap;
      QList<QTextLayout::FormatRange> formats;
      QTextCharFormat base;
      base.setForeground(theme_.colors.onSurfaceVariant);
      formats.append({0, int(embed.alt.size()), base});
      // The match is clamped to the alt text, so a range beyond it marks nothing.
      if (const auto active = activeRange(block)) {
        const int start = std::clamp(active->start, 0, int(embed.alt.size()));
        const int end = std::clamp(active->end, 0, int(embed.alt.size()));
        if (start < end)
          formats.append({start, end - start, highlight_});
      }
      qreal height = 0;
      qreal natural = 0;
      MarkdownPageItem item = makeItem(MarkdownPageItem::Kind::text, QRectF());
      item.text = textLayout(embed.alt, fontOf(theme_, fontSize_, 400), formats, width, fontSize_ * lineHeight_, height,
                             natural);
      item.rect = QRectF(0, y, natural, height);
      item.selectable = true;
      push(std::move(item));
      y += height;
    }
    // One target covers the picture and its alt text over the full width, also when the picture is
    // broken. It belongs to no single item, and its label falls back to the embed's target when
    // the alt text is empty.
    page_.targets_.push_back({QStringLiteral("embedded-image-") + in_.sourceId + u'-' + embed.target,
                              QRectF(0, top, width, y - top), piece.openTarget(), block_, -1, -1,
                              embed.alt.isEmpty() ? embed.target : embed.alt});
    return y;
  }

  // Places the text at the left edge; list() moves its marker afterwards. Markers pass false for
  // `selectable`.
  qreal plainLine(const QString& text, qreal top, qreal width, const QColor& color, bool selectable = true) {
    QTextCharFormat base;
    base.setForeground(color);
    qreal height = 0;
    qreal natural = 0;
    MarkdownPageItem item = makeItem(MarkdownPageItem::Kind::text, QRectF());
    item.text = textLayout(text, fontOf(theme_, fontSize_, 400), {{0, int(text.size()), base}}, width,
                           fontSize_ * lineHeight_, height, natural);
    item.rect = QRectF(0, top, natural, height);
    item.selectable = selectable;
    push(std::move(item));
    return top + height;
  }

  // The picture at its drawn size: the full width, at most 480 high. The
  // bytes are decoded straight to that size under an allocation limit, once
  // for the page: another width scales the kept picture, and only a width
  // that needs more pixels than it holds decodes again. Null when the bytes
  // are missing or do not decode.
  QImage decode(const SourceDocument& document, qreal width) {
    if (!document.imageBytes() || width <= 0)
      return {};
    // QBuffer needs a non-const array that outlives the reader. Copying a QByteArray shares its
    // data, so this does not duplicate the picture.
    QByteArray bytes = *document.imageBytes();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kImageAllocationLimitMb);
    // Asks the reader for the size before decoding; an unknown or empty size ends here, before the
    // division below.
    const QSize natural = reader.size();
    if (!natural.isValid() || natural.isEmpty())
      return {};
    // A 2000 × 1000 picture at width 600 is drawn 600 × 300. A 1000 × 2000 one would be 1200 high,
    // so the height limit of 480 sets its width to 240.
    QSizeF drawn(width, width * natural.height() / natural.width());
    if (drawn.height() > markdown_metrics::kImageMaxHeight) {
      drawn = QSizeF(markdown_metrics::kImageMaxHeight * natural.width() / natural.height(),
                     markdown_metrics::kImageMaxHeight);
    }
    // A very flat or narrow picture could round to zero pixels on one side.
    const QSize size = drawn.toSize().expandedTo(QSize(1, 1));
    // The checksum is part of the key, so changed bytes under the same id are decoded anew.
    const QString key = document.id() + u'\n' + document.sha256();
    const auto kept = page_.pictures_.find(key);
    if (kept != page_.pictures_.end() && kept->second.width() >= size.width() &&
        kept->second.height() >= size.height()) {
      // The scaled copy is not stored; the larger picture stays, ready for a later, wider layout.
      return kept->second.size() == size ? kept->second
                                         : kept->second.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // The target size must be set before read() so that the decoder can apply it.
    reader.setScaledSize(size);
    ++page_.pictureDecodes_;
    QImage picture = reader.read();
    // A failed decode is not remembered, so the next layout pass tries again.
    if (!picture.isNull())
      page_.pictures_[key] = picture;
    return picture;
  }

  // Lays out one list row: the text first, in the column right of the marker, then the marker and
  // the task box beside its first line. Requires block.listItem.
  qreal list(const MarkdownBlock& block, qreal top, qreal width, LaidBlock& laid) {
    const markdown_blocks::MarkdownListItem& item = *block.listItem;
    // A bullet is a single character, so a longer marker such as "1." means a numbered item.
    const bool ordered = item.marker.size() > 1;
    const bool task = item.checked.has_value();
    qreal y = top + (block.continuation && block.afterBlank ? kListGapAfterBlank : 0);
    const qreal indent = markdown_metrics::listIndent(item.indent, fontSize_, width);
    // The marker's width in source characters, with two more when a number and a task box share
    // the column.
    const int columns = item.contentColumn - item.indent + (ordered && task ? 2 : 0);
    const qreal markerWidth = markdown_metrics::listMarkerWidth(columns, fontSize_, width);
    const qreal textLeft = indent + markerWidth;
    const int line = in_.firstLine + block.start;
    // richLine() subtracts the indent again, so this leaves at least one pixel of text width even
    // when the marker column fills the row.
    const qreal bottom = richLine(block.text.value_or(markdown_text::TextSlice()), activeRange(block), textLeft, y,
                                  std::max(width, textLeft + 1), fontSize_, lineHeight_, 400, theme_.colors.onSurface);
    // The row is as tall as the taller of its text and its marker, which
    // wraps inside its box when it is wider.
    qreal rowBottom = bottom;
    // A continuation keeps the text column but draws neither marker nor box.
    if (!block.continuation) {
      qreal markerRight = indent;
      if (!task || ordered) {
        rowBottom = std::max(rowBottom, plainLine(ordered ? item.marker : QStringLiteral("•"), y, markerWidth,
                                                  theme_.colors.onSurface, false));
        // plainLine() pushed the marker at the left edge as the last item; it is moved before
        // anything else is pushed.
        page_.items_.back().rect.moveLeft(indent);
        markerRight = indent + page_.items_.back().rect.width();
      }
      if (task) {
        const qreal box = std::min(fontSize_, markerWidth);
        // Beside a number the box follows 2 pixels after it but may not leave the marker column.
        // With indent 0, a column of 36 and a box of 15, a number 12 wide puts it at 14, while one
        // 30 wide pulls it back to 21.
        const qreal left = ordered ? std::min(markerRight + 2, indent + markerWidth - box) : indent;
        // Centres the box on the first text line: at size 15 and line height 1.6 the line is 24
        // high, so a box of 15 starts 4.5 below its top.
        MarkdownPageItem check =
            makeItem(MarkdownPageItem::Kind::checkBox, QRectF(left, y + (fontSize_ * lineHeight_ - box) / 2, box, box),
                     theme_.colors.onSurfaceVariant);
        check.checked = *item.checked;
        rowBottom = std::max(rowBottom, check.rect.bottom());
        push(std::move(check));
      }
    }
    const qreal end = rowBottom + kListRowGap;
    // Measured from `top`, so the extra gap after a blank line belongs to this row too.
    laid.lines.push_back({line, QRectF(indent, top, width - indent, end - top)});
    return end;
  }

  // Members are initialised in this order, and the constructor depends on it: in_ must come before
  // the sizes read from it, and highlightStyle_ before highlight_.
  MarkdownPageLayout& page_;
  const MarkdownPageInputs& in_;
  const AppTheme& theme_;
  qreal width_;
  qreal fontSize_;
  qreal lineHeight_;
  RunStyle highlightStyle_;
  QTextCharFormat highlight_;
  int block_ = -1;
  // Index of the table being laid out, or -1 outside one; it decides which coordinates pushed
  // items are in.
  int table_ = -1;
  int pendingCite_ = -1;
};

// Returns whether the blocks were parsed again, not whether a redraw is due; that is recorded in
// dirty_ for the next layout().
bool MarkdownPageLayout::setInputs(MarkdownPageInputs inputs) {
  Q_ASSERT(inputs.archive);
  // Misuse surfaces here, where the caller can see it, never while painting.
  const SourceDocument& source = inputs.archive->source(inputs.sourceId);
  // Parses again when the text or the state carried into the page changes. Past the first line a
  // changed checksum also counts, since list items above the page are read from the source and can
  // alter how its first lines nest.
  const bool reparse = blocks_.empty() && !inputs.lines.isEmpty()
                           ? true
                           : inputs.firstLine != inputs_.firstLine || inputs.sourceId != inputs_.sourceId ||
                                 inputs.initialFence != inputs_.initialFence ||
                                 inputs.initialTableHeader != inputs_.initialTableHeader ||
                                 inputs.lines != inputs_.lines ||
                                 (inputs.firstLine > 1 && inputs_.archive && inputs.archive != inputs_.archive &&
                                  (!inputs_.archive->hasSource(inputs.sourceId) ||
                                   inputs_.archive->source(inputs.sourceId).sha256() != source.sha256()));
  // Everything else only changes what is drawn: the page is laid out again
  // only when one of them changed.
  const bool redraw =
      reparse || inputs.archive != inputs_.archive || !(inputs.preferences == inputs_.preferences) ||
      inputs.highlightLine != inputs_.highlightLine || inputs.highlightRange != inputs_.highlightRange ||
      inputs.activeLineStart != inputs_.activeLineStart || inputs.activeLineEnd != inputs_.activeLineEnd;
  inputs_ = std::move(inputs);
  // Earlier changes stay pending: two calls before one layout() must not lose the first one's
  // redraw.
  dirty_ = dirty_ || redraw;
  if (!reparse)
    return false;
  markdown_blocks::MarkdownParseState state;
  state.initialFence = inputs_.initialFence;
  state.initialTableHeader = inputs_.initialTableHeader;
  if (inputs_.initialListItems) {
    state.initialListItems = *inputs_.initialListItems;
  } else if (inputs_.firstLine > 1) {
    state.initialListItems =
        markdown_blocks::detail::markdownListItemsBefore(source.lineIndex(), inputs_.firstLine - 1);
  }
  blocks_ = markdown_blocks::detail::parseMarkdownBlocks(inputs_.lines, std::move(state));
  return true;
}

// Does nothing when inputs, width and theme are unchanged. The theme counts as the same when its
// brightness and font family match. Otherwise the previous results are rebuilt from scratch, while
// pictures_ is kept so that a resize can reuse decoded images.
void MarkdownPageLayout::layout(qreal width, const AppTheme& theme) {
  if (!dirty_ && width == width_ && theme_ && theme_->colors.brightness == theme.colors.brightness &&
      theme_->fontFamily == theme.fontFamily) {
    return;
  }
  dirty_ = false;
  ++layoutPasses_;
  width_ = width;
  theme_ = theme;
  laid_.clear();
  items_.clear();
  targets_.clear();
  tables_.clear();
  citedLines_.clear();
  height_ = 0;
  if (!inputs_.archive)
    return;
  // The Builder keeps a reference to the theme, so it gets the page's own copy; it lives for this
  // one pass.
  Builder(*this, *theme_, width).run();
}

// An index out of range gives an empty rectangle.
QRectF MarkdownPageLayout::blockRect(int index) const {
  return index >= 0 && index < int(laid_.size()) ? laid_[index].rect : QRectF();
}

// First and last source line, both inclusive. The index is not checked, so callers must pass a
// valid one.
std::pair<int, int> MarkdownPageLayout::blockSpan(int index) const {
  const MarkdownBlock& block = blocks_[index];
  return {inputs_.firstLine + block.start, inputs_.firstLine + block.end - 1};
}

// Only code lines, table rows and list rows have their own rectangles; lines of other blocks yield
// nothing, and anchorRect() then falls back to the block.
std::optional<QRectF> MarkdownPageLayout::rectForLine(int line) const {
  for (const LaidBlock& block : laid_) {
    for (const KeyedLine& keyed : block.lines) {
      if (keyed.line == line)
        return keyed.rect;
    }
  }
  return std::nullopt;
}

// Finds the source line at the top of the viewport. Blocks ending above it are passed over, and
// the first remaining one answers with its first keyed line that reaches the viewport, or with its
// first line if it has none. Scrolled beyond the last block, the answer is that block's first
// line; with no blocks it is empty.
std::optional<int> MarkdownPageLayout::visibleLine(qreal viewportTop) const {
  std::optional<int> passed;
  for (int i = 0; i < int(laid_.size()); ++i) {
    const LaidBlock& block = laid_[i];
    if (block.rect.bottom() < viewportTop) {
      passed = blockSpan(i).first;
      continue;
    }
    std::optional<int> last;
    for (const KeyedLine& keyed : block.lines) {
      if (keyed.rect.bottom() >= viewportTop)
        return keyed.line;
      last = keyed.line;
    }
    // Reached when the viewport starts below the last keyed line, for example in the bottom
    // padding of a code block.
    return last ? last : std::optional<int>(blockSpan(i).first);
  }
  return passed;
}

std::vector<MarkdownKeyedRect> MarkdownPageLayout::keyedRects() const {
  std::vector<MarkdownKeyedRect> keyed;
  for (const MarkdownPageTarget& target : targets_) {
    // Targets in a table are stored relative to its grid and are shifted here; cited lines were
    // already shifted when they were added.
    const QRectF rect =
        target.table >= 0 ? target.rect.translated(tables_[target.table].viewport.topLeft()) : target.rect;
    keyed.push_back({target.key, rect});
  }
  for (const auto& [line, rect] : citedLines_)
    keyed.push_back({QStringLiteral("selected-source-line-%1").arg(line), rect});
  return keyed;
}

std::optional<int> MarkdownPageLayout::anchorBlock(std::optional<int> anchorLine) const {
  if (!anchorLine || blocks_.empty())
    return std::nullopt;
  for (int i = 0; i < int(blocks_.size()); ++i) {
    const auto [first, last] = blockSpan(i);
    if (*anchorLine >= first && *anchorLine <= last)
      return i;
  }
  for (int i = 0; i < int(blocks_.size()); ++i) {
    if (blockSpan(i).first > *anchorLine)
      return i;
  }
  return int(blocks_.size()) - 1;
}

std::optional<int> MarkdownPageLayout::anchorLineFor(std::optional<int> anchorLine) const {
  const auto block = anchorBlock(anchorLine);
  if (!block)
    return std::nullopt;
  const auto [first, last] = blockSpan(*block);
  return *anchorLine >= first && *anchorLine <= last ? *anchorLine : first;
}

// Prefers the rectangle of the exact line and falls back to the whole block found by
// anchorBlock(). anchorLine can be dereferenced because an empty one has already returned.
std::optional<QRectF> MarkdownPageLayout::anchorRect(std::optional<int> anchorLine) const {
  const auto block = anchorBlock(anchorLine);
  if (!block)
    return std::nullopt;
  if (const auto line = rectForLine(*anchorLine))
    return line;
  return blockRect(*block);
}

// Reads as "title (path)", with the id in place of an empty path. The archive must have been set
// through setInputs().
QString MarkdownPageLayout::sourceLabel() const {
  const SourceDocument& source = inputs_.archive->source(inputs_.sourceId);
  return source.title() + QStringLiteral(" (") + (source.path().isEmpty() ? source.id() : source.path()) + u')';
}
