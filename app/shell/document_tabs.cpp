/*
 * Draws a strip of document tabs and keeps its widgets in step with a DocumentTabsModel. setItems
 * hands the list to the model, then syncTabs makes, updates or drops the widget for each key and
 * placeTabs positions them from the model's step and offsets. Drags on a tab's main button go to
 * the model, whose offsetsChanged signal leads back to placeTabs, while slideStarted and
 * revealRequested drive the two animations here. Widgets are looked up by key, so a key must not
 * occur twice in one list.
 */
#include "app/shell/document_tabs.h"

#include <cmath>

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

#include "app/shell/app_design.h"
#include "app/shell/app_icons.h"
#include "app/shell/app_motion.h"
#include "app/shell/plain_tooltip.h"

namespace {

constexpr int kButtonPadding = 12;
constexpr int kIconGap = 8;
constexpr int kCloseRadius = 8;
constexpr int kTrailingGap = 4;

QColor tabContentColor(bool selected) {
  const ColorScheme& colors = AppDesign::current().colors;
  return selected ? colors.onSurface : colors.onSurfaceVariant;
}

// The tab's main button. A press that moves past the drag distance drags the
// tab along the strip instead of selecting it.
class TabButton final : public QAbstractButton {
 public:
  TabButton(const QString& key, DocumentTabsModel* model, QWidget* parent)
      : QAbstractButton(parent), key_(key), model_(model) {
    setObjectName(QStringLiteral("document-tab-") + key);
    // Fills the tab beside the close button.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAttribute(Qt::WA_Hover);
    // Reached with the Tab key only: a click on a tab leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
      if (model_->callbacks().onSelect) {
        model_->callbacks().onSelect(key_);
      }
    });
  }

  void setLook(const QString& title, const QIcon& icon, bool selected) {
    title_ = title;
    icon_ = icon;
    selected_ = selected;
    setPlainToolTip(this, title);
    setAccessibleName(title);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = AppDesign::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Focus wins over hover when both apply, so the keyboard's place stays visible under the
    // mouse.
    if (underMouse() || hasFocus()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(hasFocus() ? theme.focusColor() : theme.hoverColor());
      painter.drawRoundedRect(QRectF(rect()), AppMetrics::kControlRadius,
                              AppMetrics::kControlRadius);
    }
    const QColor color = tabContentColor(selected_);
    int x = kButtonPadding;
    const int iconTop = (height() - DocumentTab::kIconSize) / 2;
    if (!icon_.isNull()) {
      icon_.paint(&painter, QRect(x, iconTop, DocumentTab::kIconSize, DocumentTab::kIconSize));
    } else {
      paintAppIcon(painter, AppIcon::Document,
                   QRectF(x, iconTop, DocumentTab::kIconSize, DocumentTab::kIconSize), color);
    }
    x += DocumentTab::kIconSize + kIconGap;
    const QFont font = theme.text.labelMedium.font();
    painter.setFont(font);
    painter.setPen(color);
    // The text gets what is left after the icon, less 4 pixels at the right. A very narrow tab
    // would make that negative, so it stops at zero.
    const QRect textBox(x, 0, qMax(0, width() - x - 4), height());
    const QString shown =
        QFontMetrics(font).elidedText(title_, Qt::ElideRight, textBox.width(), Qt::TextSingleLine);
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
  }

  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) {
      // Global coordinates, because the tab itself moves under the pointer during a drag and local
      // ones would shift with it.
      pressX_ = event->globalPosition().x();
      lastX_ = *pressX_;
      dragging_ = false;
    }
    QAbstractButton::mousePressEvent(event);
  }

  void mouseMoveEvent(QMouseEvent* event) override {
    if (!pressX_ || !event->buttons().testFlag(Qt::LeftButton)) {
      QAbstractButton::mouseMoveEvent(event);
      return;
    }
    const double x = event->globalPosition().x();
    if (!dragging_) {
      // Below the drag distance the press can still end as a click, and lastX_ stays at the press
      // position.
      if (std::abs(x - *pressX_) < QApplication::startDragDistance()) {
        return;
      }
      dragging_ = true;
      // A drag never selects.
      setDown(false);
      model_->beginDrag(key_);
    }
    // The first step of a drag counts from the press, so the distance covered before the threshold
    // is not lost: a press at 100 and a first move past the threshold at 112 send 12. Later moves
    // send only the difference from the one before.
    const double dx = x - lastX_;
    lastX_ = x;
    model_->dragBy(dx);
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    // The release that ends a drag goes to the model and not to the base class, so it cannot count
    // as a click.
    if (event->button() == Qt::LeftButton && dragging_) {
      pressX_.reset();
      dragging_ = false;
      model_->settleDrag();
      event->accept();
      return;
    }
    pressX_.reset();
    QAbstractButton::mouseReleaseEvent(event);
  }

 private:
  QString key_;
  DocumentTabsModel* model_;
  QString title_;
  QIcon icon_;
  bool selected_ = false;
  // Empty while no left press is being followed; moves then belong to the base class.
  std::optional<double> pressX_;
  double lastX_ = 0;
  bool dragging_ = false;
};

// The tab's close button. A click only reports the key; the widget goes when syncTabs next finds
// the key gone from the model's list.
class CloseButton final : public QAbstractButton {
 public:
  CloseButton(const QString& key, DocumentTabsModel* model, QWidget* parent)
      : QAbstractButton(parent) {
    setObjectName(QStringLiteral("close-document-tab-") + key);
    setFixedSize(DocumentTab::kCloseSize, DocumentTab::kCloseSize);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [key, model] {
      if (model->callbacks().onClose) {
        model->callbacks().onClose(key);
      }
    });
  }

  void setLook(const QString& title, bool selected) {
    selected_ = selected;
    const QString label = title + QStringLiteral(" 닫기");
    setPlainToolTip(this, label);
    setAccessibleName(label);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = AppDesign::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown() || hasFocus()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(hasFocus() ? theme.focusColor() : theme.hoverColor());
      painter.drawRoundedRect(QRectF(rect()), kCloseRadius, kCloseRadius);
    }
    const qreal inset = (width() - DocumentTab::kIconSize) / 2.0;
    paintAppIcon(painter, AppIcon::Close,
                 QRectF(inset, inset, DocumentTab::kIconSize, DocumentTab::kIconSize),
                 tabContentColor(selected_));
  }

 private:
  bool selected_ = false;
};

// Scrolls sideways with the ordinary wheel too.
class TabScrollArea final : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;

 protected:
  void wheelEvent(QWheelEvent* event) override {
    const QPoint delta = event->angleDelta();
    // The axis that moved further wins, and a tie goes to the vertical one.
    const int step = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    QScrollBar* bar = horizontalScrollBar();
    // One notch of an ordinary wheel is 120 units, which makes three single steps. Multiplying
    // before dividing keeps small touchpad deltas: with a single step of 20, a delta of 10 scrolls
    // 10 * 20 / 40 = 5 pixels, where 10 / 40 alone would round to 0. The scroll bar clamps the
    // result to its range.
    bar->setValue(bar->value() - step * bar->singleStep() / 40);
    event->accept();
  }
};

}  // namespace

DocumentTab::DocumentTab(const WorkspaceTabItem& item, DocumentTabsModel* model, QWidget* parent)
    : QWidget(parent), item_(item) {
  setObjectName(item.key);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, kTrailingGap, 0);
  row->setSpacing(0);
  main_ = new TabButton(item.key, model, this);
  close_ = new CloseButton(item.key, model, this);
  row->addWidget(main_, 1);
  row->addWidget(close_, 0, Qt::AlignVCenter);
  // Must come after both buttons exist, since it writes to them. The tab starts unselected, and
  // syncTabs sets the real state right after making it.
  setItem(item, false);
}

void DocumentTab::setItem(const WorkspaceTabItem& item, bool selected) {
  item_ = item;
  selected_ = selected;
  // The casts hold because the constructor makes main_ and close_ as exactly these types; the
  // header knows them only by a base type.
  static_cast<TabButton*>(main_)->setLook(item.title, item.icon, selected);
  static_cast<CloseButton*>(close_)->setLook(item.title, selected);
  setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
  update();
}

// Only the selected tab has a shape of its own; behind the others the strip's band shows.
void DocumentTab::paintEvent(QPaintEvent*) {
  if (!selected_) {
    return;
  }
  const ColorScheme& colors = AppDesign::current().colors;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Rounded at the top only: the tab stands on the strip's bottom edge.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, 0.5);
  const qreal r = kActiveRadius;
  QPainterPath path;
  // The outline runs from the bottom left up and round to the bottom right and is left open: the
  // fill still closes it, but the pen draws no line along the bottom.
  path.moveTo(box.left(), box.bottom());
  path.lineTo(box.left(), box.top() + r);
  // Qt counts angles counterclockwise from three o'clock, so a sweep of -90 from 180 goes
  // clockwise from the left side to the top.
  path.arcTo(QRectF(box.left(), box.top(), 2 * r, 2 * r), 180, -90);
  path.lineTo(box.right() - r, box.top());
  path.arcTo(QRectF(box.right() - 2 * r, box.top(), 2 * r, 2 * r), 90, -90);
  path.lineTo(box.right(), box.bottom());
  painter.setBrush(colors.surface);
  painter.setPen(QPen(colors.primary, 1));
  painter.drawPath(path);
}

DocumentTabs::DocumentTabs(DocumentTabsModel::Callbacks callbacks, QWidget* parent)
    : QWidget(parent), model_(new DocumentTabsModel(this)) {
  setObjectName(QStringLiteral("document-tabs"));
  model_->setCallbacks(std::move(callbacks));

  scroll_ = new TabScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // placeTabs sizes the row itself. It may grow wider than the viewport, and that excess is the
  // scroll range.
  scroll_->setWidgetResizable(false);
  row_ = new QWidget();
  row_->setObjectName(QStringLiteral("document-tabs-row"));
  row_->setAccessibleName(QStringLiteral("열린 문서"));
  scroll_->setWidget(row_);
  // The band shows through: the scroll area would fill the row and its viewport.
  scroll_->setAutoFillBackground(false);
  scroll_->viewport()->setAutoFillBackground(false);
  row_->setAutoFillBackground(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kMarginLeft, kMarginTop, kMarginRight, 0);
  layout->setSpacing(0);
  // The empty strip takes no room: the margins must not make it grow.
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  layout->addWidget(scroll_);

  // The animation moves no widget. It gives the model a progress from 0 to 1, and placeTabs reads
  // the offsets when the model reports a change.
  slide_ = new QVariantAnimation(this);
  slide_->setDuration(DocumentTabsModel::kSlideMs);
  slide_->setStartValue(0.0);
  slide_->setEndValue(1.0);
  connect(slide_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { model_->setSlide(value.toDouble()); });
  scrollMotion_ = new QVariantAnimation(this);
  scrollMotion_->setDuration(DocumentTabsModel::kRevealMs);
  scrollMotion_->setEasingCurve(QEasingCurve::OutCubic);
  connect(scrollMotion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    scroll_->horizontalScrollBar()->setValue(qRound(value.toDouble()));
  });

  connect(model_, &DocumentTabsModel::offsetsChanged, this, &DocumentTabs::placeTabs);
  connect(model_, &DocumentTabsModel::slideStarted, this, &DocumentTabs::animateSlide);
  connect(model_, &DocumentTabsModel::revealRequested, this, &DocumentTabs::scheduleReveal);

  syncTabs();
  scheduleReveal();
}

// The width asks for the margins alone, because the tabs scroll within whatever width the strip is
// given.
QSize DocumentTabs::sizeHint() const {
  return model_->items().empty() ? QSize(0, 0) : QSize(kMarginLeft + kMarginRight, kStripHeight);
}

// Null for an unknown key, and also when the widget has been destroyed, since the map holds
// QPointers.
DocumentTab* DocumentTabs::tab(const QString& key) const {
  const auto found = tabs_.find(key);
  return found != tabs_.end() ? found->second.data() : nullptr;
}

void DocumentTabs::setItems(std::vector<WorkspaceTabItem> items, std::optional<QString> activeKey) {
  // The model comes first because both calls below read from it, and syncTabs comes before
  // placeTabs, which skips items that have no widget yet.
  model_->setItems(std::move(items), std::move(activeKey));
  syncTabs();
  placeTabs();
}

void DocumentTabs::syncTabs() {
  const auto& items = model_->items();
  // A tab closed in the middle of its drag takes the drag with it.
  if (const auto& dragging = model_->draggingKey(); dragging && !model_->indexOf(*dragging)) {
    model_->settleDrag();
  }
  std::map<QString, QPointer<DocumentTab>> kept;
  for (const WorkspaceTabItem& item : items) {
    // Reusing the widget by key keeps its focus and any press in progress across an update. The
    // count test stops operator[] from adding an empty entry for a new key.
    QPointer<DocumentTab> tab = tabs_.count(item.key) != 0 ? tabs_[item.key] : nullptr;
    if (tab == nullptr) {
      tab = new DocumentTab(item, model_, row_);
    }
    tab->setItem(item, model_->activeKey() && *model_->activeKey() == item.key);
    // A child made under a row that is already visible stays hidden until it is shown.
    tab->show();
    kept[item.key] = tab;
  }
  for (auto& [key, tab] : tabs_) {
    if (kept.count(key) == 0 && tab != nullptr) {
      // Later: the tab may be in the middle of handling the press that closed it.
      tab->hide();
      tab->deleteLater();
    }
  }
  tabs_ = std::move(kept);
  if (items.empty()) {
    setFixedHeight(0);
    scroll_->hide();
  } else {
    setFixedHeight(kStripHeight);
    scroll_->show();
  }
  updateGeometry();
}

void DocumentTabs::placeTabs() {
  const auto& items = model_->items();
  const double step = model_->tabStep();
  const int width = qRound(model_->tabWidth());
  const int height = kStripHeight - kMarginTop;
  // Each tab takes one step, but no gap follows the last one: three tabs with a step of 104 and a
  // gap of 4 need 3 * 104 - 4 = 308.
  const int rowWidth =
      items.empty() ? 0 : qRound(step * static_cast<double>(items.size()) - DocumentTabsModel::kTabGap);
  row_->resize(rowWidth, height);
  for (std::size_t i = 0; i < items.size(); ++i) {
    DocumentTab* tab = this->tab(items[i].key);
    if (tab == nullptr) {
      continue;
    }
    // The slot in list order plus the model's offset, so a dragged or sliding tab can stand away
    // from its slot. Rounding waits until the sum is made, so fractions do not add up along the
    // row.
    const double x = static_cast<double>(i) * step + model_->offsetFor(items[i].key);
    tab->setGeometry(qRound(x), 0, width, height);
  }
  // The dragged tab stays above the tabs it passes.
  if (const auto& dragging = model_->draggingKey()) {
    if (DocumentTab* tab = this->tab(*dragging)) {
      tab->raise();
    }
  }
}

void DocumentTabs::animateSlide() {
  if (app_motion::reduced()) {
    // With reduced motion the slide jumps straight to its end.
    model_->setSlide(1.0);
    return;
  }
  // start() does nothing on a running animation, so it is stopped first to begin again from 0.
  slide_->stop();
  slide_->start();
}

void DocumentTabs::scheduleReveal() {
  // Several requests before the timer fires end in one reveal.
  if (revealScheduled_) {
    return;
  }
  revealScheduled_ = true;
  // After the next frame, when the row has its new size; a strip that is gone by
  // then takes the timer with it.
  QTimer::singleShot(0, this, [this] {
    // Cleared before the call, so that a request made during reveal() schedules a new one.
    revealScheduled_ = false;
    reveal();
  });
}

void DocumentTabs::reveal() {
  QScrollBar* bar = scroll_->horizontalScrollBar();
  const auto target =
      model_->revealTarget(bar->value(), scroll_->viewport()->width(), bar->maximum());
  if (!target) {
    return;
  }
  // Stopped in both cases: a scroll still running would write over the value set below.
  scrollMotion_->stop();
  if (app_motion::reduced()) {
    bar->setValue(qRound(*target));
    return;
  }
  // Starts from the bar's present position, so a scroll that was cut short goes on without a jump.
  scrollMotion_->setStartValue(static_cast<double>(bar->value()));
  scrollMotion_->setEndValue(*target);
  scrollMotion_->start();
}

void DocumentTabs::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The model needs the new width before placeTabs asks it for the tab width and step. A strip
  // narrower than its margins counts as zero.
  model_->setAvailableWidth(std::max(0, width() - kMarginLeft - kMarginRight));
  placeTabs();
}

void DocumentTabs::hideEvent(QHideEvent* event) {
  // A strip hidden in the middle of a drag may not get the release that would end it, so the
  // model's drag ends here.
  model_->settleDrag();
  QWidget::hideEvent(event);
}

void DocumentTabs::paintEvent(QPaintEvent*) {
  if (model_->items().empty()) {
    return;
  }
  const ColorScheme& colors = AppDesign::current().colors;
  QPainter painter(this);
  painter.fillRect(rect(), colors.surfaceContainerHighest);
  // The tabs reach down to the strip's bottom edge and are painted over it, so the selected tab's
  // fill interrupts this line.
  painter.fillRect(QRect(0, height() - 1, width(), 1), colors.outlineVariant);
}
