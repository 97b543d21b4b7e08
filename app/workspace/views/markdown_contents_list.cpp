/*
 * Shows a document's numbered headings as painted rows and reports the one the user picks.
 * setOutline loads the headings and their numbering into the model, and the delegate reads them
 * back through the model's roles as it paints. A click, Enter or Space ends in choose, which emits
 * headingChosen but marks nothing: the mark appears only when a caller passes the line to
 * setSelectedLine. Row height and the gap above top-level rows enter both the delegate's sizeHint
 * and fitHeight, and the two must agree or the list ends up taller or shorter than its rows.
 */
#include "app/workspace/views/markdown_contents_list.h"

#include <algorithm>

#include <QAbstractListModel>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"

namespace {

constexpr int kRowPadding = 6;
constexpr int kRowInset = 8;
constexpr int kRowRadius = 8;
constexpr int kIconGap = 8;

// Numbered on from KeyRole, so that none of these roles collides with the public one that rowOfKey
// searches by.
enum Role { DepthRole = MarkdownContentsList::KeyRole + 1, NumberRole, TextRole, SelectedRole, GapRole };

}  // namespace

// The outline as rows: a heading, its number and depth, and whether it is the
// one chosen.
class MarkdownContentsModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;

  void reset(const std::vector<MarkdownHeading>& headings, const std::vector<MarkdownContentsEntry>& outline) {
    beginResetModel();
    headings_ = headings;
    outline_ = outline;
    // data reads both vectors with the same row number, so the outline is cut or padded to the
    // headings' length.
    outline_.resize(headings_.size());
    gaps_ = 0;
    // Starts at the second row because the first never has a gap above it; this has to match the
    // condition for GapRole, since fitHeight multiplies the count by the gap's height.
    for (std::size_t i = 1; i < outline_.size(); ++i)
      gaps_ += outline_[i].depth == 0 ? 1 : 0;
    endResetModel();
  }

  void select(std::optional<int> line) {
    if (line == selected_)
      return;
    const std::optional<int> before = selected_;
    selected_ = line;
    // Both the row losing the mark and the one gaining it need a repaint. The selection is a line
    // rather than a row, so rows are found by searching, and it stays set when reset brings in
    // other headings.
    for (const std::optional<int> changed : {before, line}) {
      if (!changed)
        continue;
      for (std::size_t i = 0; i < headings_.size(); ++i) {
        if (headings_[i].line == *changed)
          emit dataChanged(index(int(i)), index(int(i)));
      }
    }
  }

  [[nodiscard]] const std::vector<MarkdownHeading>& headings() const { return headings_; }
  [[nodiscard]] int gaps() const { return gaps_; }

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(headings_.size()); }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= int(headings_.size()))
      return {};
    const MarkdownHeading& heading = headings_[index.row()];
    const MarkdownContentsEntry& entry = outline_[index.row()];
    switch (role) {
      case Qt::DisplayRole:
      case Qt::AccessibleTextRole:
        return entry.number + QStringLiteral(". ") + heading.text;
      case MarkdownContentsList::KeyRole:
        return QStringLiteral("diary-reader-heading-") + QString::number(heading.line);
      case DepthRole:
        return entry.depth;
      case NumberRole:
        return entry.number + QStringLiteral(". ");
      case TextRole:
        return heading.text;
      case SelectedRole:
        // With nothing selected the optional is empty and compares unequal to every line, so no
        // row is marked.
        return selected_ == heading.line;
      case GapRole:
        return entry.depth == 0 && index.row() > 0;
      default:
        return {};
    }
  }

 private:
  std::vector<MarkdownHeading> headings_;
  std::vector<MarkdownContentsEntry> outline_;
  std::optional<int> selected_;
  int gaps_ = 0;
};

namespace {

QFont headingFont(bool strong) {
  QFont font = AppDesign::current().text.bodyLarge.font();
  font.setUnderline(true);
  font.setWeight(strong ? QFont::DemiBold : QFont::Normal);
  return font;
}

// Measured with the strong heading font whatever the row's state, so that a row keeps its height
// when it is selected and fitHeight can multiply a single value.
int rowHeight() {
  const int text = std::max(QFontMetrics(headingFont(true)).height(),
                            QFontMetrics(AppDesign::current().text.bodyMedium.font()).height());
  return std::max(text, MarkdownContentsList::kTrailingIconSize) + 2 * kRowPadding;
}

// Paints one outline row: the nesting line and tick, the number (shrunk to
// half the row at most), the underlined heading and the trailing icon.
class MarkdownContentsDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The gap belongs to the row below it: it is added to the height here and taken off the top
  // again in paint, so background and text stay clear of it.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    return {0, rowHeight() + (index.data(GapRole).toBool() ? MarkdownContentsList::kTopLevelGap : 0)};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const AppTheme& theme = AppDesign::current();
    const int depth = index.data(DepthRole).toInt();
    const bool selected = index.data(SelectedRole).toBool();
    QRect row = option.rect;
    if (index.data(GapRole).toBool())
      row.setTop(row.top() + MarkdownContentsList::kTopLevelGap);
    // Taken from the full row width, before the tick narrows the row, because the cap in indentFor
    // depends on that width.
    const int indent = MarkdownContentsList::indentFor(depth, row.width());
    row.setLeft(row.left() + indent);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (depth > 0) {
      painter->setPen(QPen(theme.colors.outlineVariant, 1));
      const int x = row.left();
      painter->drawLine(x, row.top(), x, row.bottom());
      painter->drawLine(x, row.center().y(), x + MarkdownContentsList::kTickWidth, row.center().y());
      row.setLeft(row.left() + MarkdownContentsList::kTickWidth);
    }
    QColor background = Qt::transparent;
    if (selected) {
      background = theme.colors.primaryContainer;
    } else if (option.state & QStyle::State_MouseOver) {
      background = theme.hoverColor();
    }
    // Comes after the hover colour and replaces it; a selected row is only darkened, so that it
    // still reads as selected while it has the focus.
    if (option.state & QStyle::State_HasFocus)
      background = selected ? background.darker(106) : theme.focusColor();
    if (background.alpha() > 0) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(background);
      painter->drawRoundedRect(row, kRowRadius, kRowRadius);
    }
    const QColor content = selected ? theme.colors.onPrimaryContainer : theme.colors.primary;
    QRect inner = row.adjusted(kRowInset, 0, -kRowInset, 0);
    const int icon = MarkdownContentsList::kTrailingIconSize;
    // QRect::right() is the last pixel inside the rectangle, hence the + 1: with right at 99 and a
    // 16 pixel icon the box covers 84 to 99.
    const QRect iconBox(inner.right() - icon + 1, inner.center().y() - icon / 2, icon, icon);
    paintAppIcon(*painter, selected ? AppIcon::Adjust : AppIcon::Forward, iconBox, content);
    inner.setRight(iconBox.left() - kIconGap);

    QFont numberFont = theme.text.bodyMedium.font();
    const QString number = index.data(NumberRole).toString();
    // The number may take half of the space left of the icon. If that space is 160 and the number
    // measures 120, the half is 80 and the font shrinks to two thirds of its size.
    const int half = std::max(1, inner.width() / 2);
    const int numberWidth = QFontMetrics(numberFont).horizontalAdvance(number);
    if (numberWidth > half)
      numberFont.setPointSizeF(numberFont.pointSizeF() * half / numberWidth);
    painter->setFont(numberFont);
    painter->setPen(selected ? theme.colors.onPrimaryContainer : theme.colors.onSurfaceVariant);
    // Measured again with the final font; the bound still applies because glyph widths need not
    // scale exactly with the point size.
    const int used = std::min(half, QFontMetrics(numberFont).horizontalAdvance(number));
    painter->drawText(QRect(inner.left(), row.top(), used, row.height()), Qt::AlignVCenter | Qt::AlignLeft, number);
    inner.setLeft(inner.left() + used);

    const QFont font = headingFont(selected || depth == 0);
    painter->setFont(font);
    painter->setPen(content);
    const QString text = QFontMetrics(font).elidedText(index.data(TextRole).toString(), Qt::ElideRight, inner.width());
    painter->drawText(QRect(inner.left(), row.top(), inner.width(), row.height()),
                      Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
    painter->restore();
  }
};

}  // namespace

MarkdownContentsList::MarkdownContentsList(QWidget* parent)
    : QListView(parent), model_(new MarkdownContentsModel(this)) {
  setModel(model_);
  setItemDelegate(new MarkdownContentsDelegate(this));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // The chosen heading is marked through SelectedRole in the model, so moving the current row with
  // the arrow keys does not change which one is marked.
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  // Rows are laid out in slices, so a long outline does not hold up the
  // first page of the document.
  setLayoutMode(QListView::Batched);
  setBatchSize(200);
  connect(this, &QListView::clicked, this, &MarkdownContentsList::choose);
}

void MarkdownContentsList::setOutline(const std::vector<MarkdownHeading>& headings,
                                      const std::vector<MarkdownContentsEntry>& outline) {
  // A model reset makes the view drop its current row, so returning early for equal headings keeps
  // the keyboard position.
  if (headings == model_->headings())
    return;
  model_->reset(headings, outline);
}

void MarkdownContentsList::setSelectedLine(std::optional<int> line) { model_->select(line); }

void MarkdownContentsList::fitHeight(int windowHeight) {
  // A window 1000 high gives a bound of 600, and one 300 high gives 180, raised to 240. Rows that
  // need only 150 make the list 150 high in either window.
  const int bound = std::max(kMinListHeight, int(kListHeightShare * windowHeight));
  const int rows = model_->rowCount() * rowHeight() + model_->gaps() * kTopLevelGap + 2 * frameWidth();
  setFixedHeight(std::min(bound, rows));
}

int MarkdownContentsList::rowCount() const { return model_->rowCount(); }

int MarkdownContentsList::rowOfKey(const QString& key) const {
  const QModelIndexList found = model_->match(model_->index(0), KeyRole, key, 1, Qt::MatchExactly);
  return found.isEmpty() ? -1 : found.front().row();
}

int MarkdownContentsList::indentFor(int depth, int width) {
  // In a row 400 wide the cap is (400 - 180) / 2 = 110, so depth 6 is indented by 96 and depth 7
  // by 110 instead of 112. At a width of 180 or less the cap is 0 and nothing is indented.
  return std::min(depth * kDepthIndent, std::max(0, (width - kRowReserve) / 2));
}

void MarkdownContentsList::keyPressEvent(QKeyEvent* event) {
  // Without a current row these keys fall through to QListView like any other key.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
      currentIndex().isValid()) {
    choose(currentIndex());
    return;
  }
  QListView::keyPressEvent(event);
}

void MarkdownContentsList::choose(const QModelIndex& index) {
  if (!index.isValid())
    return;
  const int row = index.row();
  if (row < 0 || row >= int(model_->headings().size()))
    return;
  // The signal carries a reference into the model's own vector, so a directly connected slot that
  // calls setOutline has to copy the heading first.
  emit headingChosen(model_->headings()[row]);
}

#include "markdown_contents_list.moc"
