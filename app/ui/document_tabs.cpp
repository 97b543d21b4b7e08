#include "app/ui/document_tabs.h"

#include <cmath>
#include <utility>

#include <QApplication>
#include <QBoxLayout>
#include <QEasingCurve>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

#include "app/ui/app_design.h"
#include "app/ui/app_motion.h"
#include "app/ui/document_tab.h"
#include "app/ui/focus_ring.h"

namespace {

// Scrolls sideways with the ordinary wheel too.
class TabScrollArea final : public QScrollArea {
  Q_OBJECT

 public:
  using QScrollArea::QScrollArea;

  // As high as the tabs it holds: the scroll bars it never shows ask for no
  // room, and the row scrolls sideways however narrow the strip is.
  [[nodiscard]] QSize minimumSizeHint() const override {
    return {0, DocumentTabs::kStripHeight - DocumentTabs::kMarginTop};
  }

 protected:
  // The strip brings a focused tab into view whole itself (followFocus): the
  // scroll area's own move would stop at its close button.
  bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }

  void wheelEvent(QWheelEvent* event) override {
    const QPoint delta = event->angleDelta();
    const int step = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    QScrollBar* bar = horizontalScrollBar();
    bar->setValue(bar->value() - step * bar->singleStep() / 40);
    event->accept();
  }
};

}  // namespace

DocumentTabs::DocumentTabs(DocumentTabsModel::Callbacks callbacks, QWidget* parent)
    : QWidget(parent), model_(new DocumentTabsModel(this)) {
  setObjectName(QStringLiteral("document-tabs"));
  model_->setCallbacks(std::move(callbacks));

  scroll_ = new TabScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(false);
  // The strip shows what overflows by its own means, with no bar: the wheel
  // turns it sideways, and the active or focused tab is brought into view.
  scroll_->setProperty("showsOverflowItself", true);
  // The tabs are the keyboard's stops; the scroll area itself shows no focus.
  scroll_->setFocusPolicy(Qt::NoFocus);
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

  slide_ = new QVariantAnimation(this);
  slide_->setDuration(DocumentTabsModel::kSlideMs);
  slide_->setStartValue(0.0);
  slide_->setEndValue(1.0);
  connect(slide_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { model_->setSlide(value.toDouble()); });
  scrollMotion_ = new QVariantAnimation(this);
  scrollMotion_->setDuration(DocumentTabsModel::kRevealMs);
  scrollMotion_->setEasingCurve(QEasingCurve::OutCubic);
  connect(scrollMotion_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { scroll_->horizontalScrollBar()->setValue(qRound(value.toDouble())); });

  connect(model_, &DocumentTabsModel::offsetsChanged, this, &DocumentTabs::placeTabs);
  connect(model_, &DocumentTabsModel::slideStarted, this, &DocumentTabs::animateSlide);
  connect(model_, &DocumentTabsModel::revealRequested, this, &DocumentTabs::scheduleReveal);

  connect(qApp, &QApplication::focusChanged, this, &DocumentTabs::followFocus);

  syncTabs();
  scheduleReveal();
}

QSize DocumentTabs::sizeHint() const {
  return model_->items().empty() ? QSize(0, 0) : QSize(kMarginLeft + kMarginRight, kStripHeight);
}

DocumentTab* DocumentTabs::tab(const QString& key) const {
  const auto found = tabs_.find(key);
  return found != tabs_.end() ? found->second.data() : nullptr;
}

void DocumentTabs::setItems(std::vector<WorkspaceTabItem> items, std::optional<QString> activeKey) {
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
    QPointer<DocumentTab> tab = tabs_.count(item.key) != 0 ? tabs_[item.key] : nullptr;
    if (tab == nullptr) {
      tab = new DocumentTab(item, model_, row_);
    }
    tab->setItem(item, model_->activeKey() && *model_->activeKey() == item.key);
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
  // Tab follows the strip as it reads, not the order the tabs were made in: a
  // tab made later would otherwise come after everything else in the window.
  QWidget* previous = row_;
  for (const WorkspaceTabItem& item : items) {
    const DocumentTab* tab = this->tab(item.key);
    for (QWidget* stop : {tab->selectButton(), tab->closeButton()}) {
      QWidget::setTabOrder(previous, stop);
      previous = stop;
    }
  }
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
  row_->resize(qRound(model_->rowWidth(model_->availableWidth().value_or(scroll_->viewport()->width()))), height);
  for (std::size_t i = 0; i < items.size(); ++i) {
    DocumentTab* tab = this->tab(items[i].key);
    if (tab == nullptr) {
      continue;
    }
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
    model_->setSlide(1.0);
    return;
  }
  slide_->stop();
  slide_->start();
}

void DocumentTabs::scheduleReveal() {
  if (revealScheduled_) {
    return;
  }
  revealScheduled_ = true;
  // After the next frame, when the row has its new size; a strip that is gone by
  // then takes the timer with it.
  QTimer::singleShot(0, this, [this] {
    revealScheduled_ = false;
    reveal();
  });
}

void DocumentTabs::reveal() {
  // A hidden strip's scroll range is not measured: its row and viewport get
  // their sizes when it shows, and the reveal waits for that.
  if (!isVisible()) {
    revealOnShow_ = true;
    return;
  }
  QScrollBar* bar = scroll_->horizontalScrollBar();
  if (const auto target = model_->revealTarget(bar->value(), scroll_->viewport()->width(), bar->maximum())) {
    scrollTo(*target);
  }
}

void DocumentTabs::scrollTo(double target) {
  QScrollBar* bar = scroll_->horizontalScrollBar();
  scrollMotion_->stop();
  if (app_motion::reduced()) {
    bar->setValue(qRound(target));
    return;
  }
  scrollMotion_->setStartValue(static_cast<double>(bar->value()));
  scrollMotion_->setEndValue(target);
  scrollMotion_->start();
}

void DocumentTabs::followFocus(QWidget* old, QWidget* now) {
  if (now != nullptr && row_->isAncestorOf(now)) {
    // Only the keyboard's own move brings a tab into view: the focus that a
    // window's activation hands to its first tab, or a click, leaves the strip
    // on the active tab.
    if (!focus_ring::showsFocusRing(now)) {
      return;
    }
    for (QWidget* at = now; at != row_; at = at->parentWidget()) {
      if (auto* tab = qobject_cast<DocumentTab*>(at)) {
        QScrollBar* bar = scroll_->horizontalScrollBar();
        if (const auto target =
                model_->revealTarget(tab->item().key, bar->value(), scroll_->viewport()->width(), bar->maximum())) {
          scrollTo(*target);
        }
        return;
      }
    }
    return;
  }
  if (old != nullptr && row_->isAncestorOf(old)) {
    scheduleReveal();
  }
}

void DocumentTabs::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  model_->setAvailableWidth(std::max(0, width() - kMarginLeft - kMarginRight));
  placeTabs();
}

void DocumentTabs::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (std::exchange(revealOnShow_, false)) {
    scheduleReveal();
  }
}

void DocumentTabs::hideEvent(QHideEvent* event) {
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
  painter.fillRect(QRect(0, height() - 1, width(), 1), colors.outlineVariant);
}

#include "document_tabs.moc"
