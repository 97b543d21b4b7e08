#include "app/reader/markdown_table_dialog.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/ui/app_icons.h"
#include "app/ui/outside_click.h"
#include "app/ui/plain_tooltip.h"
#include "app/ui/theme_follow.h"
#include "app/ui/window_fit.h"
#include "app/reader/markdown_page_painter.h"

namespace {

constexpr int kDialogPadding = 16;
constexpr int kTitleGap = 12;

}  // namespace

MarkdownTableGrid::MarkdownTableGrid(MarkdownPageInputs inputs, OpenDocument open, QWidget* parent)
    : QWidget(parent), open_(std::move(open)) {
  layout_.setInputs(std::move(inputs));
  // Cells never wrap: the grid's width does not depend on the width given.
  // Laid out again with each theme, whose colours the layout's runs carry.
  followTheme(this, [this] {
    layout_.layout(1, AppDesign::current());
    resize(sizeHint());
    update();
  });
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
}

QSize MarkdownTableGrid::sizeHint() const {
  if (layout_.tables().empty())
    return {0, 0};
  const MarkdownPageTable& table = layout_.tables().front();
  const qreal height = table.rows.empty() ? 0 : table.rows.back().bottom();
  return {int(std::ceil(table.contentWidth)) + 1, int(std::ceil(height)) + 1};
}

void MarkdownTableGrid::paintEvent(QPaintEvent*) {
  if (layout_.tables().empty())
    return;
  QPainter painter(this);
  painter.fillRect(rect(), AppDesign::current().colors.surface);
  markdown_page_painter::paint(painter, layout_, {}, std::nullopt, QColor(), 0);
  if (focusedTarget_ >= 0 && focusedTarget_ < int(layout_.targets().size()) && hasFocus()) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(AppDesign::current().focusColor(), 2));
    painter.setBrush(Qt::NoBrush);
    const std::vector<MarkdownPageTarget>& targets = layout_.targets();
    for (int part = focusedTarget_; part < int(targets.size()) && (part == focusedTarget_ || targets[part].continued);
         ++part)
      painter.drawRoundedRect(targets[part].rect.adjusted(-2, -1, 2, 1), 3, 3);
  }
}

std::vector<int> MarkdownTableGrid::links() const {
  std::vector<int> found;
  for (int i = 0; i < int(layout_.targets().size()); ++i) {
    const MarkdownPageTarget& target = layout_.targets()[i];
    // A link over several lines is one stop.
    if (target.table == 0 && target.target && !target.continued)
      found.push_back(i);
  }
  return found;
}

void MarkdownTableGrid::focusLink(int target) {
  focusedTarget_ = target;
  for (QWidget* parent = parentWidget(); parent; parent = parent->parentWidget()) {
    if (auto* strip = qobject_cast<QScrollArea*>(parent)) {
      const QRect rect = layout_.targets()[target].rect.toAlignedRect();
      const QPoint center = mapTo(strip->widget(), rect.center());
      constexpr int kMargin = 8;
      strip->ensureVisible(center.x(), center.y(), rect.width() / 2 + kMargin, rect.height() / 2 + kMargin);
      break;
    }
  }
  update();
}

// Tab comes in at the first link, Shift+Tab at the last.
void MarkdownTableGrid::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  const std::vector<int> found = links();
  if (found.empty())
    return;
  if (event->reason() == Qt::TabFocusReason)
    focusLink(found.front());
  else if (event->reason() == Qt::BacktabFocusReason)
    focusLink(found.back());
}

// As on the page: the chosen link is forgotten once another control takes
// the keyboard.
void MarkdownTableGrid::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
    return;
  focusedTarget_ = -1;
  update();
}

bool MarkdownTableGrid::focusNextPrevChild(bool next) {
  const std::vector<int> found = links();
  const auto at = std::find(found.begin(), found.end(), focusedTarget_);
  if (hasFocus() && at != found.end()) {
    if (next && at + 1 != found.end()) {
      focusLink(*(at + 1));
      return true;
    }
    if (!next && at != found.begin()) {
      focusLink(*(at - 1));
      return true;
    }
  }
  focusedTarget_ = -1;
  update();
  return QWidget::focusNextPrevChild(next);
}

void MarkdownTableGrid::keyPressEvent(QKeyEvent* event) {
  const bool press = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
  if (!press || focusedTarget_ < 0 || focusedTarget_ >= int(layout_.targets().size())) {
    QWidget::keyPressEvent(event);
    return;
  }
  const auto target = layout_.targets()[focusedTarget_].target;
  if (target && open_)
    open_(*target);
}

void MarkdownTableGrid::mouseReleaseEvent(QMouseEvent* event) {
  for (const MarkdownPageTarget& target : layout_.targets()) {
    if (target.table == 0 && target.target && target.rect.contains(event->position())) {
      if (open_)
        open_(*target.target);
      return;
    }
  }
}

MarkdownTableDialog::MarkdownTableDialog(const MarkdownPageLayout& page, int table, OpenDocument open, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("markdown-table-dialog"));
  setWindowTitle(QStringLiteral("표 확대 보기"));
  setModal(true);
  outside_click::letDismiss(this);
  const AppTheme& theme = AppDesign::current();

  // The table's own lines, as a page of their own.
  const markdown_blocks::MarkdownBlock& block = page.blocks()[page.tables()[table].block];
  MarkdownPageInputs inputs = page.inputs();
  inputs.lines = inputs.lines.mid(block.start, block.end - block.start);
  inputs.firstLine += block.start;
  inputs.initialFence.reset();
  if (block.start != 0)
    inputs.initialTableHeader.reset();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kDialogPadding, kDialogPadding, kDialogPadding, kDialogPadding);
  column->setSpacing(kTitleGap);
  auto* titleRow = new QHBoxLayout();
  auto* title = new QLabel(QStringLiteral("표 확대 보기"), this);
  title->setFont(theme.text.titleMedium.font());
  titleRow->addWidget(title, 1);
  auto* closeButton = new QToolButton(this);
  closeButton->setObjectName(QStringLiteral("markdown-table-dialog-close"));
  setPlainToolTip(closeButton, QStringLiteral("닫기"));
  closeButton->setIcon(appIcon(AppIcon::Close, ColorRole::OnSurface));
  connect(closeButton, &QToolButton::clicked, this, &QDialog::reject);
  titleRow->addWidget(closeButton);
  column->addLayout(titleRow);

  // A link closes the dialog first, then opens; the dialog may be gone by
  // the time the document opens, so nothing of it is touched after close.
  auto openLink = [this, open = std::move(open)](const DocumentTarget& target) {
    close();
    if (open)
      open(target);
  };
  grid_ = new MarkdownTableGrid(std::move(inputs), openLink, this);
  strip_ = new QScrollArea(this);
  strip_->setWidget(grid_);
  strip_->setWidgetResizable(false);
  strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  strip_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The grid takes the keyboard and scrolls the strip to its link; the
  // control row and the wheel scroll it too. The strip itself is no stop.
  strip_->setFocusPolicy(Qt::NoFocus);
  grid_->resize(grid_->sizeHint());
  column->addWidget(strip_, 1);

  window_fit::follow(
      this, [](QWidget* dialog, QSize window) { dialog->resize(markdown_metrics::tableDialogSize(window).toSize()); });
  qApp->installEventFilter(this);
}

bool MarkdownTableDialog::eventFilter(QObject* watched, QEvent* event) {
  // A sideways turn of the wheel, or Shift with an upright one, over the
  // grid scrolls the strip sideways; an upright turn scrolls it up and down.
  if (event->type() == QEvent::Wheel && (watched == grid_ || watched == strip_->viewport())) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    QScrollBar* bar = strip_->horizontalScrollBar();
    const qreal notch = bar->singleStep() * QApplication::wheelScrollLines();
    if (const auto delta = markdown_metrics::sidewaysWheel(wheel->pixelDelta(), wheel->angleDelta(),
                                                           wheel->modifiers() & Qt::ShiftModifier, notch)) {
      bar->setValue(bar->value() + int(std::lround(*delta)));
      wheel->accept();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}
