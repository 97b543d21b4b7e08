#include "app/ui/eliding_combo_box.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>

#include "app/ui/exact_text.h"
#include "app/ui/plain_tooltip.h"

namespace {

// The face asks for room for this many characters, whatever its choices.
constexpr int kLeastCharacters = 12;

// The open list's rows: one line each, no wider than the drop-down asks for,
// cut with "…" at the row's edge.
class RowDelegate final : public QStyledItemDelegate {
 public:
  explicit RowDelegate(ElidingComboBox* box) : QStyledItemDelegate(box), box_(box) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem shown = option;
    initStyleOption(&shown, index);
    shown.text = elided(shown);
    const QWidget* widget = shown.widget;
    QStyle* style = widget != nullptr ? widget->style() : box_->style();
    style->drawControl(QStyle::CE_ItemViewItem, &shown, painter, widget);
  }

  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setWidth(std::min(size.width(), box_->width()));
    return size;
  }

  // What a row shows in `option`'s rectangle.
  [[nodiscard]] QString shownText(QStyleOptionViewItem option, const QModelIndex& index) const {
    initStyleOption(&option, index);
    return elided(option);
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = exact_text::oneLine(option->text);
    option->textElideMode = Qt::ElideRight;
  }

 private:
  // Cut to the room the style leaves for the words, inside its margins.
  [[nodiscard]] static QString elided(const QStyleOptionViewItem& option) {
    const QWidget* widget = option.widget;
    const QStyle* style = widget != nullptr ? widget->style() : nullptr;
    int room = option.rect.width();
    if (style != nullptr) {
      const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
      room = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget).width() - 2 * margin;
    }
    return option.fontMetrics.elidedText(option.text, Qt::ElideRight, std::max(0, room));
  }

  ElidingComboBox* box_;
};

}  // namespace

ElidingComboBox::ElidingComboBox(QWidget* parent) : QComboBox(parent) {
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(kLeastCharacters);
  setItemDelegate(new RowDelegate(this));
  view()->setTextElideMode(Qt::ElideRight);
  view()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(this, &QComboBox::currentTextChanged, this, [this](const QString& text) { setPlainToolTip(this, text); });
  // Each row shows its whole choice as its tooltip.
  connect(model(), &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
    for (int row = first; row <= last; ++row) {
      setItemData(row, plainToolTipText(itemText(row)), Qt::ToolTipRole);
    }
  });
}

QString ElidingComboBox::shownRowText(int row) const {
  const QModelIndex index = model()->index(row, modelColumn(), rootModelIndex());
  auto* rows = dynamic_cast<RowDelegate*>(itemDelegate());
  if (!index.isValid() || rows == nullptr) {
    return {};
  }
  QStyleOptionViewItem option;
  option.initFrom(view()->viewport());
  option.widget = view();
  option.font = view()->font();
  option.fontMetrics = QFontMetrics(option.font);
  option.rect = view()->visualRect(index);
  return rows->shownText(option, index);
}

void ElidingComboBox::showPopup() {
  QComboBox::showPopup();
  placeList();
}

void ElidingComboBox::resizeEvent(QResizeEvent* event) {
  QComboBox::resizeEvent(event);
  // The page around it may settle while the list is open (a scroll bar
  // coming or going): the list follows.
  if (view()->isVisible()) {
    placeList();
  }
}

void ElidingComboBox::placeList() {
  // Qt opens the list as wide as its longest choice, up to the screen's
  // width: it keeps to the drop-down's own width and place instead, so it
  // stays inside the window the drop-down stands in.
  QWidget* popup = view()->window();
  if (popup == nullptr || popup == window()) {
    return;
  }
  const QPoint left = mapToGlobal(QPoint(0, 0));
  popup->setGeometry(left.x(), popup->y(), width(), popup->height());
}

int ElidingComboBox::textRoom() const {
  QStyleOptionComboBox option;
  initStyleOption(&option);
  QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  if (!option.currentIcon.isNull()) {
    field.setLeft(field.left() + option.iconSize.width() + 4);
  }
  return std::max(0, field.width() - 2);
}

QString ElidingComboBox::shownText() const {
  return fontMetrics().elidedText(exact_text::oneLine(currentText()), Qt::ElideRight, textRoom());
}

void ElidingComboBox::takeToolTip() {
  if (toolTip() != plainToolTipText(currentText())) {
    setPlainToolTip(this, currentText());
  }
}

bool ElidingComboBox::event(QEvent* event) {
  if (event->type() == QEvent::Show || event->type() == QEvent::ToolTip) {
    takeToolTip();
  }
  return QComboBox::event(event);
}

void ElidingComboBox::paintEvent(QPaintEvent*) {
  takeToolTip();
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  option.currentText = shownText();
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
