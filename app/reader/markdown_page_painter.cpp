/*
 * Draws a laid-out page and turns points on it into text positions, selections and plain text. A
 * position is an index into the layout's items plus an offset in that item's text, so it has
 * meaning only for the layout it was taken from. positionAt yields positions, wordAt and wholePage
 * build selections, and paint and selectedText cover the items between the two ends in index
 * order. Table items lie in their grid's own coordinates: paint shifts them onto the page and
 * positionAt applies the inverse shift, so both need the same scroll offsets.
 */
#include "app/reader/markdown_page_painter.h"

#include <cmath>
#include <limits>

#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

namespace markdown_page_painter {
namespace {

// How far glyphs may reach above or below their line, where the line height
// is less than the font's own height.
constexpr qreal kGlyphOverhang = 16;

// A negative onlyTable lets every item through, those of tables included; positionAt compares
// table numbers exactly instead.
bool inScope(const MarkdownPageItem& item, int onlyTable) { return onlyTable < 0 || item.table == onlyTable; }

void paintItem(QPainter& painter, const MarkdownPageItem& item, int index,
               const std::optional<MarkdownSelection>& selection, const QColor& selectionColor) {
  switch (item.kind) {
    case MarkdownPageItem::Kind::fill:
      painter.fillRect(item.rect, item.color);
      break;
    case MarkdownPageItem::Kind::roundedBox: {
      QPainterPath path;
      // The half-pixel inset keeps the stroke inside the rect: for a width from 0 to 100 the path
      // runs from 0.5 to 99.5 and its stroke covers 0 to 100.
      path.addRoundedRect(item.rect.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
      painter.fillPath(path, item.color);
      painter.setPen(QPen(item.borderColor, 1));
      painter.drawPath(path);
      break;
    }
    case MarkdownPageItem::Kind::border:
      painter.setPen(QPen(item.color, 1));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(item.rect.adjusted(0.5, 0.5, -0.5, -0.5));
      break;
    case MarkdownPageItem::Kind::checkBox: {
      painter.setPen(QPen(item.color, 1.5));
      painter.setBrush(Qt::NoBrush);
      const QRectF box = item.rect.adjusted(1, 1, -1, -1);
      painter.drawRoundedRect(box, 2, 2);
      // The tick is set in fractions of the box: a 16 by 16 item at the origin gives a box from 1
      // to 15 and a tick through (3.8, 8), (6.88, 11.92) and (12.48, 4.5).
      if (item.checked) {
        QPainterPath tick;
        tick.moveTo(box.left() + box.width() * 0.2, box.center().y());
        tick.lineTo(box.left() + box.width() * 0.42, box.bottom() - box.height() * 0.22);
        tick.lineTo(box.right() - box.width() * 0.18, box.top() + box.height() * 0.25);
        painter.drawPath(tick);
      }
      break;
    }
    case MarkdownPageItem::Kind::image:
      painter.drawImage(item.rect.topLeft(), item.image);
      break;
    case MarkdownPageItem::Kind::brokenImage: {
      // A frame with a torn corner: the picture could not be shown.
      painter.setPen(QPen(item.color, 1.5));
      painter.setBrush(Qt::NoBrush);
      const QRectF box = item.rect.adjusted(6, 6, -6, -6);
      painter.drawRect(box);
      painter.drawLine(box.topLeft(), box.bottomRight());
      painter.drawLine(box.bottomLeft(), box.topRight());
      break;
    }
    case MarkdownPageItem::Kind::text: {
      QList<QTextLayout::FormatRange> selections;
      if (selection && !selection->isEmpty() && item.selectable) {
        const MarkdownTextPosition start = selection->start();
        const MarkdownTextPosition end = selection->end();
        // Both end items count. A selection from item 3, offset 5, to item 5, offset 2, takes item
        // 3 from 5 on, the whole of item 4 and the first two units of item 5.
        if (start.item <= index && index <= end.item) {
          const int from = start.item == index ? start.offset : 0;
          const int to = end.item == index ? end.offset : int(item.text->text().size());
          // An empty range adds no format, as when the selection ends at offset 0 of this item.
          if (from < to) {
            QTextCharFormat format;
            format.setBackground(selectionColor);
            selections.append({from, to - from, format});
          }
        }
      }
      item.text->draw(&painter, item.rect.topLeft(), selections);
      break;
    }
  }
}

}  // namespace

void paint(QPainter& painter, const MarkdownPageLayout& layout, const std::vector<qreal>& tableOffsets,
           const std::optional<MarkdownSelection>& selection, const QColor& selectionColor, int onlyTable) {
  const std::vector<MarkdownPageItem>& items = layout.items();
  const QRectF exposed = painter.clipBoundingRect();
  // Without a clip the bounding rect is empty and would intersect no item, so skipping is switched
  // off then and everything is drawn.
  const bool clipped = painter.hasClipping() && !exposed.isEmpty();
  // Backgrounds first (boxes, shaded rows, cited lines), then what lies on
  // them: a row's shading is only known once its cells are laid out.
  for (const bool backgrounds : {true, false}) {
    // -2 equals neither a table index nor the -1 of items outside tables. With onlyTable set it
    // stays -2, so the grid is drawn unshifted and nothing is restored.
    int openTable = -2;
    for (int i = 0; i < int(items.size()); ++i) {
      const MarkdownPageItem& item = items[i];
      const bool background =
          item.kind == MarkdownPageItem::Kind::fill || item.kind == MarkdownPageItem::Kind::roundedBox;
      if (background != backgrounds || !inScope(item, onlyTable))
        continue;
      // Consecutive items of one table share a single save, clip and shift. The old table's state
      // must be restored before the next one's is set, or the shifts would add up.
      if (onlyTable < 0 && item.table != openTable) {
        if (openTable >= 0)
          painter.restore();
        openTable = item.table;
        if (openTable >= 0) {
          const MarkdownPageTable& table = layout.tables()[openTable];
          painter.save();
          // The viewport is in page coordinates, so the clip has to be set before the translation;
          // intersecting keeps the caller's own clip in force.
          painter.setClipRect(table.viewport, Qt::IntersectClip);
          const qreal offset = openTable < int(tableOffsets.size()) ? tableOffsets[openTable] : 0;
          // With a viewport left of 20 and an offset of 240, a cell at 300 in the grid lands at 80
          // on the page.
          painter.translate(table.viewport.topLeft() - QPointF(offset, 0));
        }
      }
      // Only what the exposed area needs is drawn: cost follows the viewport.
      // Glyphs may reach a little past their line's height.
      if (clipped && openTable < 0 && onlyTable < 0 &&
          !item.rect.adjusted(0, -kGlyphOverhang, 0, kGlyphOverhang).intersects(exposed) && item.rect.height() > 0) {
        // Table items never get here: their rects are in grid coordinates and cannot be compared
        // with the exposed page area, so the clip alone limits them.
        continue;
      }
      paintItem(painter, item, i, selection, selectionColor);
    }
    // Closes the table still open when a pass ends, so that the background pass leaves no shift or
    // clip to the next one.
    if (openTable >= 0)
      painter.restore();
  }
}

std::optional<MarkdownTextPosition> positionAt(const MarkdownPageLayout& layout, QPointF point,
                                               const std::vector<qreal>& tableOffsets, int onlyTable) {
  int table = onlyTable;
  if (table < 0) {
    // A point in no viewport keeps table at -1, which limits the search below to items outside
    // tables.
    for (int t = 0; t < int(layout.tables().size()); ++t) {
      const MarkdownPageTable& strip = layout.tables()[t];
      if (!strip.viewport.contains(point))
        continue;
      table = t;
      const qreal offset = t < int(tableOffsets.size()) ? tableOffsets[t] : 0;
      // Undoes paint's shift: 80 on the page, with a viewport left of 20 and an offset of 240,
      // becomes 300 in the grid.
      point = point - strip.viewport.topLeft() + QPointF(offset, 0);
      break;
    }
  }
  const std::vector<MarkdownPageItem>& items = layout.items();
  int best = -1;
  qreal bestDistance = std::numeric_limits<qreal>::max();
  for (int i = 0; i < int(items.size()); ++i) {
    const MarkdownPageItem& item = items[i];
    if (!item.selectable || item.table != table)
      continue;
    const qreal dy = point.y() < item.rect.top()      ? item.rect.top() - point.y()
                     : point.y() > item.rect.bottom() ? point.y() - item.rect.bottom()
                                                      : 0;
    const qreal dx = point.x() < item.rect.left()    ? item.rect.left() - point.x()
                     : point.x() > item.rect.right() ? point.x() - item.rect.right()
                                                     : 0;
    // An item 300 to the side on the same row scores 300 and beats one straight above at a
    // distance of 2, which scores 20000. On a tie the earlier item stays.
    const qreal distance = dy * 1e4 + dx;  // rows first, then across
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  if (best < 0)
    return std::nullopt;
  const MarkdownPageItem& item = items[best];
  const QPointF local = point - item.rect.topLeft();
  const QTextLayout& text = *item.text;
  if (text.lineCount() == 0)
    return MarkdownTextPosition{best, 0};
  QTextLine line = text.lineAt(0);
  // Picks the last line whose top is not below the point, so a point between two lines goes to the
  // upper one and a point above the text to the first.
  for (int l = 0; l < text.lineCount(); ++l) {
    if (local.y() >= text.lineAt(l).y())
      line = text.lineAt(l);
  }
  return MarkdownTextPosition{best, line.xToCursor(local.x())};
}

// The position must name a text item, as those from positionAt do: the item is indexed and its
// text read without a check.
MarkdownSelection wordAt(const MarkdownPageLayout& layout, MarkdownTextPosition position) {
  const QString& text = layout.items()[position.item].text->text();
  QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
  finder.setPosition(position.offset);
  // At the start of a word the position itself is kept, since stepping back would take in what
  // precedes it. In "one two", offset 4 stays 4, while offset 5 steps back to 4.
  int start = finder.isAtBoundary() && finder.boundaryReasons().testFlag(QTextBoundaryFinder::StartOfItem)
                  ? position.offset
                  : int(finder.toPreviousBoundary());
  // The search for the start may have moved the finder, so it is put back first.
  finder.setPosition(position.offset);
  int end = int(finder.toNextBoundary());
  if (start < 0)
    start = 0;
  // The finder gives -1 when no boundary is left: at offset 7 of "one two" the end becomes 7 and
  // the last word is selected.
  if (end < 0)
    end = int(text.size());
  return {{position.item, start}, {position.item, end}};
}

std::optional<MarkdownSelection> wholePage(const MarkdownPageLayout& layout, int onlyTable) {
  const std::vector<MarkdownPageItem>& items = layout.items();
  std::optional<MarkdownTextPosition> first;
  MarkdownTextPosition last;
  for (int i = 0; i < int(items.size()); ++i) {
    if (!items[i].selectable || !inScope(items[i], onlyTable))
      continue;
    if (!first)
      first = MarkdownTextPosition{i, 0};
    last = {i, int(items[i].text->text().size())};
  }
  if (!first)
    return std::nullopt;
  return MarkdownSelection{*first, last};
}

QString selectedText(const MarkdownPageLayout& layout, const MarkdownSelection& selection) {
  QString out;
  const MarkdownTextPosition start = selection.start();
  const MarkdownTextPosition end = selection.end();
  const std::vector<MarkdownPageItem>& items = layout.items();
  const MarkdownPageItem* previous = nullptr;
  // The bounds let a default selection, with both items at -1, give an empty string.
  for (int i = std::max(0, start.item); i <= end.item && i < int(items.size()); ++i) {
    const MarkdownPageItem& item = items[i];
    if (!item.selectable)
      continue;
    const QString& text = item.text->text();
    const int from = i == start.item ? start.offset : 0;
    const int to = i == end.item ? end.offset : int(text.size());
    if (previous) {
      // Items outside tables all carry table -1, so without the first test paragraphs would count
      // as cells of one row. Cells "a" and "b" of one row and "c" of the next give "a", tab, "b",
      // newline, "c".
      const bool sameRow = previous->table >= 0 && previous->table == item.table && previous->row == item.row;
      out += sameRow ? u'\t' : u'\n';
    }
    out += QStringView(text).sliced(from, std::max(0, to - from));
    previous = &item;
  }
  return out;
}

}  // namespace markdown_page_painter
