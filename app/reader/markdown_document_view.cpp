#include "app/reader/markdown_document_view.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWheelEvent>

#include "app/ui/app_icons.h"
#include "app/ui/app_motion.h"
#include "app/ui/app_panel.h"
#include "app/ui/app_type.h"
#include "app/ui/dialog_end.h"
#include "app/ui/elided_text.h"
#include "app/reader/markdown_page_accessible.h"
#include "app/reader/markdown_table_dialog.h"
#include "app/reader/markdown_text.h"
#include "app/ui/theme_follow.h"

namespace {

constexpr qreal kScrollbarHeight = 10;
// The swipe and enlarge icons of a table strip.
constexpr int kStripIconSize = 18;

// The overlay of a link under the pointer or pressed.
constexpr qreal kLinkOverlayOpacity = 0.04;

bool plainArrow(const QKeyEvent* key) {
  constexpr Qt::KeyboardModifiers kHeld = Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier;
  return (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) && !(key->modifiers() & kHeld) &&
         !key->isAutoRepeat();
}

}  // namespace

MarkdownDocumentView::MarkdownDocumentView(QWidget* parent) : QWidget(parent) {
  markdown_page_accessible::install();
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

MarkdownDocumentView::~MarkdownDocumentView() { disconnect(areaConnection_); }

void MarkdownDocumentView::setInputs(MarkdownPageInputs inputs, std::optional<int> anchorLine, quint64 anchorRequest) {
  const bool rebuilt = layout_.setInputs(std::move(inputs));
  setObjectName(QStringLiteral("markdown-selection-%1-%2")
                    .arg(layout_.inputs().sourceId, QString::number(layout_.inputs().firstLine)));
  const bool anchor = rebuilt || anchorLine != anchorLine_ || anchorRequest != anchorRequest_;
  anchorLine_ = anchorLine;
  anchorRequest_ = anchorRequest;
  if (rebuilt) {
    selection_.reset();
    focusedTarget_ = -1;
    hoveredTarget_ = -1;
    pressedTarget_ = -1;
  }
  relayout(!anchor);
  update();
  if (anchor) {
    scheduleAnchor();
  } else if (!anchorPending_) {
    schedulePositionReport();
  }
}

void MarkdownDocumentView::setOnVisibleLine(VisibleLine report) {
  onVisibleLine_ = std::move(report);
  lastReportedLine_.reset();
}

void MarkdownDocumentView::relayout(bool keepPlace) {
  // A page is laid out once it has its real width, which it has when it is
  // shown: before, its width is a placeholder.
  if (width() <= 0 || !layout_.inputs().archive || !isVisible())
    return;
  const std::optional<Place> before = keepPlace ? place() : std::nullopt;
  const int passes = layout_.layoutPasses();
  layout_.layout(width(), AppDesign::current());
  const int height = int(std::ceil(layout_.height()));
  if (height != this->height())
    setFixedHeight(height);
  syncTables();
  // Another font size, line height or width moves the lines: the one at the
  // viewport's top is brought back once the area has taken the new height.
  if (before && !anchorPending_ && layout_.layoutPasses() != passes) {
    const bool pending = pendingPlace_.has_value();
    pendingPlace_ = pending ? pendingPlace_ : before;
    if (!pending)
      QTimer::singleShot(0, this, [this] { runPlace(); });
  }
}

std::optional<MarkdownDocumentView::Place> MarkdownDocumentView::place() const {
  if (pendingPlace_)
    return pendingPlace_;
  if (!area_ || anchorPending_ || layout_.layoutPasses() == 0)
    return std::nullopt;
  // Only a page scrolled past its top has a place of its own to keep.
  const qreal top = mapFrom(area_->viewport(), QPoint(0, 0)).y();
  if (top <= 0)
    return std::nullopt;
  const std::optional<int> line = layout_.visibleLine(top);
  const std::optional<QRectF> rect = line ? layout_.anchorRect(*line) : std::nullopt;
  if (!rect)
    return std::nullopt;
  const qreal into = top - rect->top();
  if (into < 0)
    return Place{*line, 0, -into};
  const qreal depth = rect->height() > 0 ? std::clamp(into / rect->height(), 0.0, 1.0) : 0.0;
  return Place{*line, depth, 0};
}

void MarkdownDocumentView::runPlace() {
  const std::optional<Place> kept = std::exchange(pendingPlace_, std::nullopt);
  if (!kept || anchorPending_ || !area_ || !area_->widget())
    return;
  settleArea();
  if (const std::optional<QRectF> rect = layout_.anchorRect(kept->line)) {
    const qreal top = rect->top() + kept->depth * rect->height() - kept->lead;
    QScrollBar* bar = area_->verticalScrollBar();
    // Set without a report of its own: the line is reported below.
    const bool pending = reportPending_;
    reportPending_ = true;
    bar->setValue(mapTo(area_->widget(), QPointF(0, top)).toPoint().y());
    reportPending_ = pending;
  }
  reportVisibleLine();
}

void MarkdownDocumentView::syncTables() {
  const std::vector<MarkdownPageTable>& tables = layout_.tables();
  while (tables_.size() > tables.size()) {
    delete tables_.back().controls;
    delete tables_.back().bar;
    delete tables_.back().animation;
    tables_.pop_back();
  }
  while (tables_.size() < tables.size()) {
    const int index = int(tables_.size());
    TableStrip strip;
    strip.controls = new QWidget(this);
    auto* row = new QHBoxLayout(strip.controls);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(new AppIconBox(AppIcon::Swipe, kStripIconSize, strip.controls));
    // The hint gives way to the buttons on a narrow page: it ends in an
    // ellipsis rather than squeezing them.
    strip.hint = new ElidedText(QStringLiteral("표를 가로로 스크롤할 수 있습니다"), 1, strip.controls);
    strip.hint->setObjectName(QStringLiteral("markdown-table-hint"));
    strip.hint->centreVertically();
    strip.hint->setProperty(app_type::kOwnTypeProperty, QLatin1String(app_type::kReaderType));
    setTextRole(strip.hint, ColorRole::OnSurfaceVariant);
    row->addWidget(strip.hint, 1);
    auto* left = new QToolButton(strip.controls);
    left->setObjectName(QStringLiteral("markdown-table-scroll-left"));
    left->setIcon(appIcon(AppIcon::ChevronLeft, ColorRole::OnSurfaceVariant));
    left->setIconSize(QSize(AppMetrics::kIconSize, AppMetrics::kIconSize));
    left->setToolTip(QStringLiteral("표 왼쪽으로 이동"));
    left->setAccessibleName(QStringLiteral("표 왼쪽으로 이동"));
    connect(left, &QToolButton::clicked, this,
            [this, index] { scrollTableBy(index, -markdown_metrics::kTableScrollStep); });
    auto* right = new QToolButton(strip.controls);
    right->setObjectName(QStringLiteral("markdown-table-scroll-right"));
    right->setIcon(appIcon(AppIcon::ChevronRight, ColorRole::OnSurfaceVariant));
    right->setIconSize(QSize(AppMetrics::kIconSize, AppMetrics::kIconSize));
    right->setToolTip(QStringLiteral("표 오른쪽으로 이동"));
    right->setAccessibleName(QStringLiteral("표 오른쪽으로 이동"));
    connect(right, &QToolButton::clicked, this,
            [this, index] { scrollTableBy(index, markdown_metrics::kTableScrollStep); });
    auto* expand = new QToolButton(strip.controls);
    expand->setObjectName(QStringLiteral("markdown-table-expand"));
    expand->setText(QStringLiteral("확대 보기"));
    expand->setIcon(appIcon(AppIcon::OpenInFull, ColorRole::Primary));
    expand->setIconSize(QSize(kStripIconSize, kStripIconSize));
    expand->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setTextRole(expand, ColorRole::Primary);
    connect(expand, &QToolButton::clicked, this, [this, index] { openExpanded(index); });
    // The strip is as high as the page lays it out; its buttons keep to it.
    for (QToolButton* button : {left, right, expand}) {
      button->setProperty("inBar", true);
    }
    row->addWidget(left);
    row->addWidget(right);
    row->addWidget(expand);
    strip.controls->setAccessibleName(QStringLiteral("표. 가로로 스크롤하거나 확장해서 볼 수 있습니다."));
    strip.bar = new QScrollBar(Qt::Horizontal, this);
    connect(strip.bar, &QScrollBar::valueChanged, this, [this, index] {
      if (index < int(layout_.tables().size()))
        update(layout_.tables()[index].viewport.toAlignedRect());
    });
    strip.animation = new QVariantAnimation(this);
    strip.animation->setDuration(markdown_metrics::kTableScrollMillis);
    strip.animation->setEasingCurve(QEasingCurve::OutCubic);
    QScrollBar* bar = strip.bar;
    connect(strip.animation, &QVariantAnimation::valueChanged, bar,
            [bar](const QVariant& value) { bar->setValue(int(std::lround(value.toReal()))); });
    for (QWidget* child : strip.controls->findChildren<QWidget*>())
      child->installEventFilter(this);
    strip.controls->installEventFilter(this);
    strip.bar->installEventFilter(this);
    tables_.push_back(strip);
  }
  // The hint reads one size below the reader's text, whatever size it has now.
  const qreal hintSize = std::max<qreal>(layout_.inputs().preferences.fontSize() - 1, 1);
  for (size_t t = 0; t < tables.size(); ++t) {
    const MarkdownPageTable& table = tables[t];
    if (QFont font = tables_[t].hint->font(); font.pointSizeF() != hintSize * 72.0 / 96.0) {
      font.setPointSizeF(hintSize * 72.0 / 96.0);
      tables_[t].hint->setFont(font);
    }
    tables_[t].controls->setGeometry(table.controls.toAlignedRect());
    tables_[t].controls->show();
    const QRectF barRect(table.viewport.left(), table.viewport.bottom() - kScrollbarHeight, table.viewport.width(),
                         kScrollbarHeight);
    QScrollBar* bar = tables_[t].bar;
    bar->setGeometry(barRect.toAlignedRect());
    bar->setRange(0, std::max(0, int(std::ceil(table.contentWidth - table.viewport.width()))));
    bar->setPageStep(int(table.viewport.width()));
    bar->setSingleStep(40);
    bar->show();  // always shown, whether or not there is anything to scroll
  }
}

std::vector<qreal> MarkdownDocumentView::offsets() const {
  std::vector<qreal> out;
  for (const TableStrip& strip : tables_)
    out.push_back(strip.bar->value());
  return out;
}

qreal MarkdownDocumentView::tableOffset(int table) const {
  return table >= 0 && table < int(tables_.size()) ? tables_[table].bar->value() : 0;
}

void MarkdownDocumentView::scrollTableBy(int table, qreal delta) {
  if (table < 0 || table >= int(tables_.size()))
    return;
  TableStrip& strip = tables_[table];
  const qreal current = strip.animation->state() == QAbstractAnimation::Running ? strip.animation->endValue().toReal()
                                                                                : strip.bar->value();
  const qreal target = std::clamp(current + delta, 0.0, qreal(strip.bar->maximum()));
  if (target == current)
    return;
  strip.animation->stop();
  if (app_motion::reduced()) {
    strip.bar->setValue(int(std::lround(target)));
    return;
  }
  strip.animation->setStartValue(qreal(strip.bar->value()));
  strip.animation->setEndValue(target);
  strip.animation->start();
}

void MarkdownDocumentView::wheelEvent(QWheelEvent* event) {
  const std::vector<MarkdownPageTable>& tables = layout_.tables();
  for (int t = 0; t < int(tables.size()) && t < int(tables_.size()); ++t) {
    if (tables[t].viewport.contains(event->position())) {
      wheelOverTable(t, event);
      return;
    }
  }
  // Elsewhere the wheel goes on to the page's area.
  QWidget::wheelEvent(event);
}

void MarkdownDocumentView::wheelOverTable(int table, QWheelEvent* event) {
  QScrollBar* bar = tables_[table].bar;
  const qreal notch = bar->singleStep() * QApplication::wheelScrollLines();
  if (const auto delta = markdown_metrics::sidewaysWheel(event->pixelDelta(), event->angleDelta(),
                                                         event->modifiers() & Qt::ShiftModifier, notch)) {
    tables_[table].animation->stop();
    bar->setValue(bar->value() + int(std::lround(*delta)));
    event->accept();
    return;
  }
  // An upright turn is the page's, over the grid and over its scroll bar
  // alike: it is handed to the page's area.
  if (!area_) {
    event->ignore();
    return;
  }
  QWidget* page = area_->viewport();
  QWheelEvent forwarded(page->mapFromGlobal(event->globalPosition()), event->globalPosition(), event->pixelDelta(),
                        event->angleDelta(), event->buttons(), event->modifiers(), event->phase(), event->inverted(),
                        event->source());
  QCoreApplication::sendEvent(page, &forwarded);
  event->accept();
}

void MarkdownDocumentView::openExpanded(int table) {
  if (table < 0 || table >= int(layout_.tables().size()))
    return;
  // Over the window's dialog registry when there is one: a vault switch or a
  // sign-out then closes the table with every other dialog, and the dialog
  // sits inside the themed root, so it follows a theme switch. The page,
  // made anew with its document, does not take the table with it.
  dialog_end::openListed(new MarkdownTableDialog(layout_, table, onOpenDocument_, dialog_end::ownerFor(this)));
}

// ---- anchor and position passes ----

void MarkdownDocumentView::watchScrollArea() {
  QScrollArea* area = nullptr;
  for (QWidget* parent = parentWidget(); parent && !area; parent = parent->parentWidget()) {
    area = qobject_cast<QScrollArea*>(parent);
  }
  if (area == area_)
    return;
  disconnect(areaConnection_);
  area_ = area;
  if (area_) {
    areaConnection_ =
        connect(area_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { schedulePositionReport(); });
  }
  if (!anchorPending_)
    schedulePositionReport();
}

void MarkdownDocumentView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ParentChange)
    watchScrollArea();
  // The page's colours are laid out with its text: a theme switch lays it out
  // again (the layout keeps what it has when the theme is the same).
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
    relayout();
    update();
  }
  QWidget::changeEvent(event);
}

void MarkdownDocumentView::scheduleAnchor() {
  if (anchorPending_)
    return;
  anchorPending_ = true;
  QTimer::singleShot(0, this, [this] { runAnchor(); });
}

void MarkdownDocumentView::schedulePositionReport() {
  if (reportPending_)
    return;
  reportPending_ = true;
  QTimer::singleShot(0, this, [this] {
    if (reportPending_)
      reportVisibleLine();
  });
}

void MarkdownDocumentView::flushPendingPasses() {
  if (anchorPending_)
    runAnchor();
  if (pendingPlace_)
    runPlace();
  if (reportPending_)
    reportVisibleLine();
}

void MarkdownDocumentView::runAnchor() {
  if (!anchorPending_)
    return;
  anchorPending_ = false;
  watchScrollArea();
  const auto line = layout_.anchorLineFor(anchorLine_);
  if (!line) {
    reportVisibleLine();
    return;
  }
  if (area_ && area_->widget() && !isVisible()) {
    // Not laid out before it shows: the line is revealed then.
    revealOnShow_ = true;
  } else if (area_ && area_->widget()) {
    settleArea();
    const QRectF rect = *layout_.anchorRect(anchorLine_);
    const QPoint top = mapTo(area_->widget(), rect.topLeft().toPoint());
    QScrollBar* bar = area_->verticalScrollBar();
    // Set without a report of its own: the anchor line is reported below,
    // and a report asked for before this pass would read a place it left.
    reportPending_ = true;
    bar->setValue(int(std::lround(
        markdown_metrics::revealOffset(top.y(), rect.height(), area_->viewport()->height(), bar->maximum()))));
    reportPending_ = false;
  }
  reportLine(*line);
}

// The area sizes its widget and its scroll range on posted layout requests,
// and each layout between the page and the area's widget takes the page's
// height on one of its own: a page built or laid out again just now would be
// scrolled in a stale range. All of them are brought up to date here, from
// the page's parent up, twice, since the page's height follows the width the
// area gives it.
void MarkdownDocumentView::settleArea() {
  for (int pass = 0; pass < 2; ++pass) {
    for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
      if (QLayout* layout = w->layout())
        layout->activate();
      if (w == area_->widget())
        break;
    }
    relayout(false);
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(area_, &request);
  }
}

void MarkdownDocumentView::reportVisibleLine() {
  reportPending_ = false;
  watchScrollArea();
  // A place being kept reports once it is back.
  if (!area_ || pendingPlace_)
    return;
  const qreal top = mapFrom(area_->viewport(), QPoint(0, 0)).y();
  if (const auto line = layout_.visibleLine(top))
    reportLine(*line);
}

void MarkdownDocumentView::reportLine(int line) {
  if (lastReportedLine_ == line)
    return;
  lastReportedLine_ = line;
  if (onVisibleLine_)
    onVisibleLine_(line);
}

// ---- painting and input ----

void MarkdownDocumentView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void MarkdownDocumentView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  relayout();
  if (std::exchange(revealOnShow_, false))
    scheduleAnchor();
}

void MarkdownDocumentView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setClipRect(event->rect());
  const AppTheme& theme = AppDesign::current();
  painter.fillRect(event->rect(), theme.colors.surface);
  // A link that opens shows the primary colour at 4% under the pointer and
  // while it is pressed, as a text button does.
  const int overlaid = pressedTarget_ >= 0 ? pressedTarget_ : hoveredTarget_;
  if (overlaid >= 0 && overlaid < int(layout_.targets().size()) && layout_.targets()[overlaid].isLink()) {
    QColor overlay = theme.colors.primary;
    overlay.setAlphaF(kLinkOverlayOpacity);
    paintOverlay(painter, overlaid, overlay);
  }
  markdown_page_painter::paint(painter, layout_, offsets(), selection_, theme.selectionColor());
  if (focusedTarget_ >= 0 && focusedTarget_ < int(layout_.targets().size()) && hasFocus()) {
    painter.setPen(QPen(theme.focusColor(), 2));
    painter.setBrush(Qt::NoBrush);
    for (const int part : partsOf(focusedTarget_))
      painter.drawRoundedRect(targetRect(part).adjusted(-2, -1, 2, 1), 3, 3);
  }
}

void MarkdownDocumentView::paintOverlay(QPainter& painter, int stop, const QColor& color) const {
  for (const int part : partsOf(stop)) {
    const MarkdownPageTarget& target = layout_.targets()[part];
    painter.save();
    if (target.table >= 0)
      painter.setClipRect(layout_.tables()[target.table].viewport, Qt::IntersectClip);
    painter.fillRect(targetRect(part), color);
    painter.restore();
  }
}

int MarkdownDocumentView::stopOf(int target) const {
  while (target > 0 && target < int(layout_.targets().size()) && layout_.targets()[target].continued)
    --target;
  return target;
}

std::vector<int> MarkdownDocumentView::partsOf(int stop) const {
  std::vector<int> parts;
  const int count = int(layout_.targets().size());
  for (int i = stop; i >= 0 && i < count && (i == stop || layout_.targets()[i].continued); ++i)
    parts.push_back(i);
  return parts;
}

QRectF MarkdownDocumentView::targetRect(int index) const {
  const MarkdownPageTarget& target = layout_.targets()[index];
  if (target.table < 0)
    return target.rect;
  const MarkdownPageTable& table = layout_.tables()[target.table];
  return target.rect.translated(table.viewport.topLeft() - QPointF(tableOffset(target.table), 0));
}

int MarkdownDocumentView::targetAt(QPointF point) const {
  for (int i = 0; i < int(layout_.targets().size()); ++i) {
    const MarkdownPageTarget& target = layout_.targets()[i];
    if (!target.target)
      continue;
    if (target.table >= 0 && !layout_.tables()[target.table].viewport.contains(point))
      continue;
    if (targetRect(i).contains(point))
      return stopOf(i);
  }
  return -1;
}

void MarkdownDocumentView::open(int index) {
  if (index < 0 || index >= int(layout_.targets().size()))
    return;
  const auto& target = layout_.targets()[index].target;
  if (target && onOpenDocument_)
    onOpenDocument_(*target);
}

void MarkdownDocumentView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton)
    return QWidget::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);
  pressedTarget_ = targetAt(event->position());
  if (pressedTarget_ >= 0) {
    update();
    return;
  }
  const auto position = markdown_page_painter::positionAt(layout_, event->position(), offsets());
  if (!position)
    return;
  if (event->modifiers() & Qt::ShiftModifier && selection_) {
    selection_->focus = *position;
  } else {
    selection_ = MarkdownSelection{*position, *position};
  }
  selecting_ = true;
  update();
}

void MarkdownDocumentView::setHovered(int stop) {
  if (stop == hoveredTarget_)
    return;
  hoveredTarget_ = stop;
  update();
}

void MarkdownDocumentView::leaveEvent(QEvent* event) {
  setHovered(-1);
  QWidget::leaveEvent(event);
}

void MarkdownDocumentView::mouseMoveEvent(QMouseEvent* event) {
  const int hovered = targetAt(event->position());
  setCursor(hovered >= 0 ? Qt::PointingHandCursor : Qt::IBeamCursor);
  setHovered(hovered);
  if (!selecting_ || !selection_)
    return;
  if (const auto position = markdown_page_painter::positionAt(layout_, event->position(), offsets())) {
    selection_->focus = *position;
    update();
  }
}

void MarkdownDocumentView::mouseReleaseEvent(QMouseEvent* event) {
  selecting_ = false;
  const int pressed = pressedTarget_;
  pressedTarget_ = -1;
  if (pressed >= 0)
    update();
  if (event->button() == Qt::LeftButton && pressed >= 0 && targetAt(event->position()) == pressed)
    open(pressed);
}

void MarkdownDocumentView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (const auto position = markdown_page_painter::positionAt(layout_, event->position(), offsets())) {
    selection_ = markdown_page_painter::wordAt(layout_, *position);
    update();
  }
}

void MarkdownDocumentView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
  } else if (event->matches(QKeySequence::Copy)) {
    copySelection();
  } else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
             focusedTarget_ >= 0) {
    open(focusedTarget_);
  } else if (const int table = focusedTarget_ >= 0 ? layout_.targets()[focusedTarget_].table : -1;
             table >= 0 && plainArrow(event)) {
    // A link in a table is inside its strip, whose arrows scroll it.
    scrollTableBy(
        table, event->key() == Qt::Key_Left ? -markdown_metrics::kTableScrollStep : markdown_metrics::kTableScrollStep);
  } else {
    QWidget::keyPressEvent(event);
  }
}

int MarkdownDocumentView::nextLink(int from, bool next) const {
  const int count = int(layout_.targets().size());
  for (int i = from + (next ? 1 : -1); i >= 0 && i < count; i += next ? 1 : -1) {
    if (layout_.targets()[i].target && !layout_.targets()[i].continued)
      return i;
  }
  return next ? count : -1;
}

// The block a stop lies in; before the first link or after the last, the
// page's ends.
int MarkdownDocumentView::blockOf(int target, bool next) const {
  if (target < 0)
    return -1;
  if (target >= int(layout_.targets().size()))
    return int(layout_.blocks().size());
  (void)next;
  return layout_.targets()[target].block;
}

// A table's buttons come before the table's own links: going forward from a
// stop in block `fromBlock` to one in `toBlock`, the first table in
// (fromBlock, toBlock] takes the focus; going back, the last table in
// (toBlock, fromBlock].
bool MarkdownDocumentView::focusTableButtons(int fromBlock, int toBlock, bool next) {
  const std::vector<MarkdownPageTable>& tables = layout_.tables();
  const int count = std::min(int(tables.size()), int(tables_.size()));
  for (int k = 0; k < count; ++k) {
    const int t = next ? k : count - 1 - k;
    const int block = tables[t].block;
    const bool between = next ? block > fromBlock && block <= toBlock : block > toBlock && block <= fromBlock;
    if (!between)
      continue;
    const QList<QToolButton*> buttons = tables_[t].controls->findChildren<QToolButton*>();
    if (buttons.isEmpty())
      continue;
    focusedTarget_ = -1;
    update();
    movingToButton_ = true;
    (next ? buttons.front() : buttons.back())->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    movingToButton_ = false;
    return true;
  }
  return false;
}

// Past the page's last stop: on to the first widget after the page and its
// own children.
bool MarkdownDocumentView::leaveForward() {
  focusedTarget_ = -1;
  update();
  for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
    if (isAncestorOf(w) || w->window() != window())
      continue;
    if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
      w->setFocus(Qt::TabFocusReason);
      return true;
    }
  }
  return QWidget::focusNextPrevChild(true);
}

// Tab walks the links and images that open and the tables' buttons in
// reading order, then leaves the page.
bool MarkdownDocumentView::focusNextPrevChild(bool next) {
  if (!hasFocus()) {
    // A table's button: its first and last hand the focus back to the page.
    for (int t = 0; t < int(tables_.size()) && t < int(layout_.tables().size()); ++t) {
      const QList<QToolButton*> buttons = tables_[t].controls->findChildren<QToolButton*>();
      QWidget* focused = QApplication::focusWidget();
      if (buttons.isEmpty() || focused != (next ? buttons.back() : buttons.front()))
        continue;
      const int block = layout_.tables()[t].block;
      if (next) {
        int link = nextLink(-1, true);
        while (link < int(layout_.targets().size()) && layout_.targets()[link].block < block)
          link = nextLink(link, true);
        const int following =
            t + 1 < int(layout_.tables().size()) ? layout_.tables()[t + 1].block : int(layout_.blocks().size());
        if (link < int(layout_.targets().size()) && layout_.targets()[link].block < following) {
          returningTarget_ = link;
          setFocus(Qt::TabFocusReason);
          return true;
        }
      } else {
        int link = nextLink(int(layout_.targets().size()), false);
        while (link >= 0 && layout_.targets()[link].block >= block)
          link = nextLink(link, false);
        returningTarget_ = link;
        setFocus(Qt::BacktabFocusReason);
        return true;
      }
      break;
    }
    return QWidget::focusNextPrevChild(next);
  }
  const int from = focusedTarget_;
  const int to = nextLink(from, next);
  const bool inside = to >= 0 && to < int(layout_.targets().size());
  if (focusTableButtons(blockOf(from, next), blockOf(to, next), next))
    return true;
  if (inside) {
    focusTarget(to);
    return true;
  }
  if (next)
    return leaveForward();
  focusedTarget_ = -1;
  update();
  return QWidget::focusNextPrevChild(false);
}

// Tab comes in before the first link; Shift+Tab at the last, so that the walk
// back reaches them all. A table's button may name the link instead.
// The chosen link lasts while the window or a menu has the keyboard for a
// while; once the keyboard goes to another control it is forgotten, so the
// page taken again by a click or by the program shows no ring of old and
// Enter opens nothing the user does not see chosen.
void MarkdownDocumentView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
    return;
  focusedTarget_ = -1;
  update();
}

void MarkdownDocumentView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  const std::optional<int> returning = std::exchange(returningTarget_, std::nullopt);
  if (event->reason() == Qt::TabFocusReason) {
    focusedTarget_ = -1;
    if (returning)
      focusTarget(*returning);
    return;
  }
  if (event->reason() != Qt::BacktabFocusReason)
    return;
  const int last = returning ? *returning : nextLink(int(layout_.targets().size()), false);
  if (last < 0) {
    focusedTarget_ = -1;
    update();
    return;
  }
  focusTarget(last);
  // An enclosing scroll area shows the page's top once the focus has moved;
  // the link is shown again after that.
  QTimer::singleShot(0, this, [this, last] {
    if (hasFocus() && focusedTarget_ == last && last < int(layout_.targets().size()))
      focusTarget(last);
  });
}

void MarkdownDocumentView::focusTarget(int index) {
  focusedTarget_ = index;
  markdown_page_accessible::focusMoved(this, index);
  const MarkdownPageTarget& target = layout_.targets()[index];
  if (target.table >= 0 && target.table < int(tables_.size())) {
    TableStrip& strip = tables_[target.table];
    const qreal shown = layout_.tables()[target.table].viewport.width();
    int offset = strip.bar->value();
    if (target.rect.right() - offset > shown)
      offset = int(std::ceil(target.rect.right() - shown));
    if (target.rect.left() < offset)
      offset = int(std::floor(target.rect.left()));
    strip.animation->stop();
    strip.bar->setValue(offset);
  }
  if (area_ && area_->widget()) {
    QRect rect;
    for (const int part : partsOf(index))
      rect |= targetRect(part).toAlignedRect();
    const QPoint center = mapTo(area_->widget(), rect.center());
    constexpr int kMargin = 8;
    area_->ensureVisible(center.x(), center.y(), rect.width() / 2 + kMargin, rect.height() / 2 + kMargin);
  }
  update();
}

bool MarkdownDocumentView::eventFilter(QObject* watched, QEvent* event) {
  // Shift+Tab from below the page comes in at the last table's last button,
  // the page's last child; when links follow that table, the last of them is
  // the page's last stop instead.
  if (event->type() == QEvent::FocusIn && !movingToButton_ && !tables_.empty() &&
      static_cast<QFocusEvent*>(event)->reason() == Qt::BacktabFocusReason &&
      layout_.tables().size() == tables_.size()) {
    const QList<QToolButton*> buttons = tables_.back().controls->findChildren<QToolButton*>();
    const int last = nextLink(int(layout_.targets().size()), false);
    if (!buttons.isEmpty() && watched == buttons.back() && last >= 0 &&
        layout_.targets()[last].block > layout_.tables().back().block) {
      returningTarget_ = last;
      setFocus(Qt::BacktabFocusReason);
      return false;
    }
  }
  if (event->type() == QEvent::Wheel) {
    for (int t = 0; t < int(tables_.size()) && t < int(layout_.tables().size()); ++t) {
      if (watched == tables_[t].bar) {
        wheelOverTable(t, static_cast<QWheelEvent*>(event));
        return true;
      }
    }
  }
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    for (int t = 0; t < int(tables_.size()); ++t) {
      QWidget* widget = qobject_cast<QWidget*>(watched);
      const bool inside = widget && (widget == tables_[t].bar || tables_[t].controls->isAncestorOf(widget) ||
                                     widget == tables_[t].controls);
      if (!inside || !plainArrow(key))
        continue;
      scrollTableBy(
          t, key->key() == Qt::Key_Left ? -markdown_metrics::kTableScrollStep : markdown_metrics::kTableScrollStep);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---- selection ----

QString MarkdownDocumentView::selectedText() const {
  if (!selection_ || selection_->isEmpty())
    return {};
  return markdown_page_painter::selectedText(layout_, *selection_);
}

void MarkdownDocumentView::selectAll() {
  selection_ = markdown_page_painter::wholePage(layout_);
  update();
}

void MarkdownDocumentView::copySelection() const {
  const QString text = selectedText();
  if (!text.isEmpty())
    QApplication::clipboard()->setText(text);
}

void MarkdownDocumentView::copyWithSource() const {
  const QString text = markdown_text::trimmed(selectedText());
  if (text.isEmpty())
    return;
  QApplication::clipboard()->setText(text + QStringLiteral("\n\n출처: ") + layout_.sourceLabel());
}

QMenu* MarkdownDocumentView::selectionMenu() {
  auto* menu = new QMenu(this);
  QAction* copy = menu->addAction(QStringLiteral("복사"), this, [this] { copySelection(); });
  copy->setEnabled(!selectedText().isEmpty());
  menu->addAction(QStringLiteral("모두 선택"), this, [this] { selectAll(); });
  if (!markdown_text::isBlank(selectedText())) {
    menu->addAction(QStringLiteral("출처와 함께 복사"), this, [this, menu] {
      copyWithSource();
      menu->hide();
    });
  }
  return menu;
}

void MarkdownDocumentView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = selectionMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}
