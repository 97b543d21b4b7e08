#include "app/ui/flow_layout.h"

#include <algorithm>
#include <utility>

#include <QWidget>

FlowLayout::FlowLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent)
    : QLayout(parent), horizontal_(horizontalSpacing), vertical_(verticalSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  for (QLayoutItem* item : items_) {
    delete item;
  }
}

void FlowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= count()) {
    return nullptr;
  }
  QLayoutItem* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  return item;
}

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : items_) {
    size = size.expandedTo(item->minimumSize());
  }
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
  // One row of everything.
  int width = 0;
  int height = 0;
  for (const QLayoutItem* item : items_) {
    if (item->isEmpty())
      continue;
    width += (width > 0 ? horizontal_ : 0) + item->sizeHint().width();
    height = std::max(height, item->sizeHint().height());
  }
  const QMargins m = contentsMargins();
  return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  // Rows are placed once they are complete, so that an end-aligned layout can
  // push each row against its right edge and a centred one centre it.
  const bool atEnd = alignment() & Qt::AlignRight;
  const bool inMiddle = alignment() & Qt::AlignHCenter;
  // Items of a row centred on each other, or against its top.
  const bool centred = alignment() & Qt::AlignVCenter;
  std::vector<std::pair<QLayoutItem*, QSize>> row;
  int rowWidth = 0;
  int y = area.y();
  int rowHeight = 0;
  const auto placeRow = [&] {
    int x = area.x();
    if (atEnd) {
      x = area.right() + 1 - rowWidth;
    } else if (inMiddle) {
      x = area.x() + std::max(0, area.width() - rowWidth) / 2;
    }
    for (const auto& [item, size] : row) {
      if (apply)
        item->setGeometry(QRect(QPoint(x, centred ? y + (rowHeight - size.height()) / 2 : y), size));
      x += size.width() + horizontal_;
    }
  };
  for (QLayoutItem* item : items_) {
    if (item->isEmpty())
      continue;
    QSize size = item->sizeHint();
    // An item wider than a row gets the row, down to its own least width.
    size.setWidth(std::min(size.width(), std::max(area.width(), item->minimumSize().width())));
    // A wrapping item is as tall as its lines at the width it gets, not at
    // the width it would like.
    if (item->hasHeightForWidth()) {
      size.setHeight(item->heightForWidth(size.width()));
    }
    if (!row.empty() && area.x() + rowWidth + horizontal_ + size.width() > area.right() + 1) {
      placeRow();
      row.clear();
      rowWidth = 0;
      y += rowHeight + vertical_;
      rowHeight = 0;
    }
    rowWidth += (row.empty() ? 0 : horizontal_) + size.width();
    row.emplace_back(item, size);
    rowHeight = std::max(rowHeight, size.height());
  }
  placeRow();
  return y + rowHeight - rect.y() + contentsMargins().bottom();
}
