#pragma once

#include <compare>
#include <optional>
#include <vector>

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>

#include "app/reader/markdown_page_layout.h"

class QPainter;

// A place in a laid-out page's selectable text: a text item and an offset in
// the item's displayed text. Items come in reading order.
struct MarkdownTextPosition {
  int item = -1;
  int offset = 0;

  friend auto operator<=>(const MarkdownTextPosition&, const MarkdownTextPosition&) = default;
};

struct MarkdownSelection {
  MarkdownTextPosition anchor;
  MarkdownTextPosition focus;

  [[nodiscard]] bool isEmpty() const { return anchor == focus; }
  [[nodiscard]] MarkdownTextPosition start() const { return std::min(anchor, focus); }
  [[nodiscard]] MarkdownTextPosition end() const { return std::max(anchor, focus); }
};

namespace markdown_page_painter {

// Paints the page's items, or with `onlyTable` ≥ 0 one table's grid at the
// origin. Table items are shifted by their strip's scroll offset and clipped
// to its viewport.
void paint(QPainter& painter, const MarkdownPageLayout& layout, const std::vector<qreal>& tableOffsets,
           const std::optional<MarkdownSelection>& selection, const QColor& selectionColor, int onlyTable = -1);

// The text position nearest to a point of the page; none on a page without
// selectable text. With `onlyTable` ≥ 0 the point is in that table's grid.
[[nodiscard]] std::optional<MarkdownTextPosition> positionAt(const MarkdownPageLayout& layout, QPointF point,
                                                             const std::vector<qreal>& tableOffsets,
                                                             int onlyTable = -1);

// The word around a position, as a selection.
[[nodiscard]] MarkdownSelection wordAt(const MarkdownPageLayout& layout, MarkdownTextPosition position);

// Everything selectable.
[[nodiscard]] std::optional<MarkdownSelection> wholePage(const MarkdownPageLayout& layout, int onlyTable = -1);

// The selected text: items on lines of their own, the cells of one table row
// separated by tabs.
[[nodiscard]] QString selectedText(const MarkdownPageLayout& layout, const MarkdownSelection& selection);

}  // namespace markdown_page_painter
