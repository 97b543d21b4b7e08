#include "app/ui/content_views.h"

#include <algorithm>
#include <optional>

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/ui/focus_keep.h"
#include "app/ui/focus_ring.h"
#include "app/ui/reading_order.h"

namespace {

constexpr int kSpinnerWidth = 160;
// Room kept around a control brought into view: its focus ring is drawn
// just outside it.
constexpr int kFocusRoom = 8;

void letGo(QWidget* widget, content_views::Removal removal) {
  if (removal == content_views::Removal::now) {
    delete widget;
    return;
  }
  widget->hide();
  widget->setObjectName(QString());
  for (QObject* inner : widget->findChildren<QObject*>()) {
    inner->setObjectName(QString());
  }
  widget->deleteLater();
}

bool hiddenOnPurpose(const QWidget* widget) {
  return widget->testAttribute(Qt::WA_WState_ExplicitShowHide) && widget->testAttribute(Qt::WA_WState_Hidden);
}

// Shown, or about to be: a widget just added to a shown holder's layout is
// shown from the event loop, unless it or a parent was hidden on purpose.
bool shownUnder(const QWidget* widget, const QWidget* holder) {
  for (const QWidget* w = widget; w != nullptr && w != holder; w = w->parentWidget()) {
    if (hiddenOnPurpose(w)) {
      return false;
    }
  }
  return true;
}

// Shows now what a shown holder's layout would show from the event loop.
// Qt gives the focus to a hidden widget only once it shows, and forgets that
// as soon as anything else takes the focus first (another rebuild, a page
// swapped in); a window that is not active (a dialog above it) keeps it only
// for a control that is shown: the focus would go nowhere.
void showNow(QWidget* widget, const QWidget* holder) {
  if (!holder->isVisible()) {
    return;
  }
  QList<QWidget*> waiting;
  for (QWidget* w = widget; w != nullptr && w != holder; w = w->parentWidget()) {
    if (w->isHidden()) {
      waiting.prepend(w);
    }
  }
  for (QWidget* w : waiting) {
    w->show();
  }
}

// The keyboard is being handed on out of the user's view.
bool handingOnUnseen = false;

bool isControl(const QWidget* widget) { return (widget->focusPolicy() & Qt::TabFocus) != 0 && !widget->isWindow(); }

// The last shown control inside `widget` or `widget` itself, in the order the
// widgets were put into their parents; none there. Hidden ones are left out:
// nothing keeps their place in the Tab chain.
QWidget* lastControlIn(QWidget* widget) {
  const QObjectList& children = widget->children();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    auto* child = qobject_cast<QWidget*>(*it);
    if (child == nullptr || child->isWindow() || hiddenOnPurpose(child)) {
      continue;
    }
    if (QWidget* found = lastControlIn(child)) {
      return found;
    }
  }
  return isControl(widget) ? widget : nullptr;
}

// The control that stands last before `holder` in the order the widgets were
// put into their parents, outside it: the new controls go right after it.
// Not the control before the holder in the Tab chain: a holder stays where it
// was made in the chain while the controls around it are moved.
QWidget* controlBefore(QWidget* holder) {
  for (QWidget* at = holder; at != nullptr && !at->isWindow(); at = at->parentWidget()) {
    QWidget* parent = at->parentWidget();
    const QObjectList& siblings = parent->children();
    for (qsizetype i = siblings.indexOf(at) - 1; i >= 0; --i) {
      auto* sibling = qobject_cast<QWidget*>(siblings.at(i));
      if (sibling == nullptr || sibling->isWindow() || hiddenOnPurpose(sibling)) {
        continue;
      }
      if (QWidget* found = lastControlIn(sibling)) {
        return found;
      }
    }
    if (isControl(parent)) {
      return parent;
    }
  }
  return nullptr;
}

// The controls Tab can reach inside each holder, in their order in the chain.
QList<QList<QWidget*>> controlsIn(const QList<QWidget*>& holders) {
  QList<QList<QWidget*>> controls(holders.size());
  if (holders.isEmpty()) {
    return controls;
  }
  QWidget* window = holders.front()->window();
  for (QWidget* next = window->nextInFocusChain(); next != window; next = next->nextInFocusChain()) {
    if ((next->focusPolicy() & Qt::TabFocus) == 0) {
      continue;
    }
    for (qsizetype i = 0; i < holders.size(); ++i) {
      // A holder that is a control itself (a handle between two parts)
      // stands in its own place.
      const bool inside =
          holders[i] == next ? !hiddenOnPurpose(next) : holders[i]->isAncestorOf(next) && shownUnder(next, holders[i]);
      if (inside) {
        controls[i].append(next);
        break;
      }
    }
  }
  return controls;
}

}  // namespace

namespace content_views {

void emptyLayout(QLayout* layout, Removal removal) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      letGo(widget, removal);
    } else if (QLayout* inner = item->layout()) {
      // A nested layout's widgets belong to the holder, not to the layout:
      // they would outlive it on screen.
      emptyLayout(inner, removal);
    }
    delete item;
  }
}

void replaceContent(QWidget* holder, QWidget* view) {
  QLayout* layout = holder->layout();
  emptyLayout(layout, Removal::later);
  layout->addWidget(view);
}

void seeThrough(QScrollArea* scroll) {
  scroll->viewport()->setAutoFillBackground(false);
  if (scroll->widget() != nullptr) {
    scroll->widget()->setAutoFillBackground(false);
  }
}

void FocusKeeper::remember() {
  // The window's own focus, kept while another window is active.
  QWidget* focused = holder_->window()->focusWidget();
  // No focus, or parked on the holder or a part of it that no key reaches:
  // the last rebuild took it with the old control. A control the kit's rule
  // gave it to while this one's control is away stands in for it.
  if (focused == nullptr || parkedIn(focused) || (!key_.isEmpty() && focus_keep::standsInFor(focused) == key_)) {
    return;
  }
  key_ = holder_->isAncestorOf(focused) ? focused->objectName() : QString();
  showed_ = !focus_ring::outOfView(focused);
  after_.clear();
  before_.clear();
  if (key_.isEmpty()) {
    return;
  }
  const auto neighbour = [this](QWidget* widget) {
    return holder_->isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus) && !widget->objectName().isEmpty();
  };
  // In the window's Tab order from its start: the chain is a ring, and the
  // controls past the window's last one are not after the focused one.
  QWidget* window = holder_->window();
  bool passed = false;
  for (QWidget* next = window->nextInFocusChain(); next != window; next = next->nextInFocusChain()) {
    if (next == focused) {
      passed = true;
    } else if (neighbour(next)) {
      if (passed) {
        after_.append(next->objectName());
      } else {
        before_.prepend(next->objectName());
      }
    }
  }
}

void FocusKeeper::restore() {
  if (key_.isEmpty()) {
    return;
  }
  // Gone for the moment (the holder shows its loading view) or disabled
  // while the step it started runs: the kit's rule keeps the keyboard on the
  // control nearest its place meanwhile, and this control takes it back once
  // it is made again or enabled.
  QWidget* control = holder_->findChild<QWidget*>(key_);
  if (control != nullptr && control->isEnabled() && shownUnder(control, holder_) &&
      holder_->window()->focusWidget() != control) {
    showNow(control, holder_);
    focus_keep::giveBack(control, showed_);
  }
}

bool FocusKeeper::waiting() const {
  if (key_.isEmpty()) {
    return false;
  }
  const QWidget* control = holder_->findChild<QWidget*>(key_);
  if (control != nullptr && control->isEnabled() && shownUnder(control, holder_)) {
    return false;
  }
  // Parked by the screen while it is made anew, or on the control the kit's
  // rule stood in with.
  const QWidget* now = holder_->window()->focusWidget();
  return now == nullptr || parkedIn(now) || focus_keep::standsInFor(now) == key_;
}

bool FocusKeeper::parkedIn(const QWidget* focused) const {
  return (focused == holder_ || holder_->isAncestorOf(focused)) && !isControl(focused);
}

void FocusKeeper::moveOn() {
  if (!waiting() || holder_->findChild<QWidget*>(key_) != nullptr) {
    return;
  }
  const auto takes = [this](QWidget* widget) {
    return widget != nullptr && holder_->isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus) &&
           widget->isEnabled() && shownUnder(widget, holder_);
  };
  // The nearest control before it that is still there marks its place: what
  // follows that one now stands where it stood, also a control made in its
  // stead (a plan change where "subscribe" was).
  QWidget* anchor = nullptr;
  for (const QString& key : before_) {
    if ((anchor = holder_->findChild<QWidget*>(key)) != nullptr) {
      break;
    }
  }
  QWidget* window = holder_->window();
  QWidget* next = nullptr;
  for (QWidget* at = (anchor != nullptr ? anchor : window)->nextInFocusChain(); at != window && next == nullptr;
       at = at->nextInFocusChain()) {
    next = takes(at) ? at : nullptr;
  }
  // It stood last: the nearest before it.
  for (qsizetype i = 0; next == nullptr && i < before_.size(); ++i) {
    QWidget* control = holder_->findChild<QWidget*>(before_.at(i));
    next = takes(control) ? control : nullptr;
  }
  if (next == nullptr) {
    return;
  }
  key_.clear();
  showNow(next, holder_);
  focus_ring::giveFocus(next);
  // The user pressed where it stood: the control taking its place shows,
  // once the rows made anew have been laid out.
  bringIntoViewLater(next);
}

void orderTabs(QWidget* holder) { orderTabs(holder, {holder}); }

void orderTabs(QWidget* within, const QList<QWidget*>& holders) {
  QWidget* previous = controlBefore(within);
  for (const QList<QWidget*>& controls : controlsIn(holders)) {
    for (QWidget* control : controls) {
      // Nothing outside stands before them: the first stays where it is.
      if (previous != nullptr) {
        QWidget::setTabOrder(previous, control);
      }
      previous = control;
    }
  }
}

void placeTabs(QWidget* holder, const QList<QWidget*>& controls) {
  QWidget* previous = controlBefore(holder);
  for (QWidget* control : controls) {
    if (!isControl(control)) {
      continue;
    }
    if (previous != nullptr) {
      QWidget::setTabOrder(previous, control);
    }
    previous = control;
  }
}

bool showsInWindow(const QWidget* widget) {
  if (!widget->isVisible()) {
    return false;
  }
  QRect shown = widget->rect();
  for (const QWidget* w = widget; !w->isWindow() && w->parentWidget() != nullptr; w = w->parentWidget()) {
    shown.translate(w->pos());
    shown &= w->parentWidget()->rect();
  }
  return !shown.isEmpty();
}

void bringIntoViewLater(QWidget* widget) {
  QTimer::singleShot(0, widget, [widget] {
    for (QWidget* up = widget->parentWidget(); up != nullptr && !up->isWindow(); up = up->parentWidget()) {
      if (auto* area = qobject_cast<QScrollArea*>(up)) {
        if (area->widget() != nullptr && area->widget()->layout() != nullptr) {
          area->widget()->layout()->activate();
        }
        area->ensureWidgetVisible(widget, kFocusRoom, kFocusRoom);
      }
    }
  });
}

void handFocusOn(QWidget* from, QWidget* to) {
  handingOnUnseen = from == nullptr || !showsInWindow(from);
  focus_ring::giveFocus(to);
  handingOnUnseen = false;
}

QWidget* busyPage(const QString& key, QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName(key);
  auto* layout = new QVBoxLayout(page);
  auto* spinner = new QProgressBar(page);
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setMaximumWidth(kSpinnerWidth);
  layout->addWidget(spinner, 0, Qt::AlignCenter);
  return page;
}

void keepFocusInView(QWidget* holder) {
  const auto bringIntoView = [holder](QWidget* control) {
    for (QWidget* up = control->parentWidget(); up != nullptr && up != holder; up = up->parentWidget()) {
      if (auto* area = qobject_cast<QScrollArea*>(up)) {
        area->ensureWidgetVisible(control, kFocusRoom, kFocusRoom);
      }
    }
  };
  QObject::connect(qApp, &QApplication::focusChanged, holder, [holder, bringIntoView](QWidget*, QWidget* now) {
    if (now == nullptr || !holder->isAncestorOf(now) || handingOnUnseen) {
      return;
    }
    bringIntoView(now);
    // A control made or moved just now stands where it will once the
    // layouts waiting in the event loop have run: look again then.
    QTimer::singleShot(0, now, [now, bringIntoView] {
      if (now->hasFocus()) {
        bringIntoView(now);
      }
    });
  });
}

namespace {

ScrollingColumn columnIn(QScrollArea* area) {
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* column = new QWidget();
  auto* layout = new QVBoxLayout(column);
  area->setWidget(column);
  return {area, column, layout};
}

// A body that scrolls is read by keyboard too: Tab reaches it once it has
// more than it shows, and the arrows, the page keys, Home and End scroll it.
// One that shows all it holds is no stop for Tab.
// A window whose body scrolls opens with the keyboard on the body's first
// control: Tab reaches the body itself first, as it stands above them, and
// Qt would start the window there.
class FirstControlOnShow final : public QObject {
 public:
  explicit FirstControlOnShow(QScrollArea* area) : QObject(area), area_(area) {
    area->window()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && area_ != nullptr && watched == area_->window()) {
      QMetaObject::invokeMethod(
          this,
          [this] {
            if (area_ == nullptr) {
              return;
            }
            const QWidget* now = area_->window()->focusWidget();
            if (now == nullptr || now == area_) {
              if (QWidget* first = focus_ring::firstControl(area_)) {
                first->setFocus(Qt::OtherFocusReason);
              }
            }
          },
          Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QPointer<QScrollArea> area_;
};

// Asks for its column's whole height, as it is now, up to two thirds of the
// screen's, and takes that as the least it needs too, unless it is given a
// least height of its own: the dialog holding it grows with its content (a
// text, a theme), as a dialog without a scroll area does, and only content
// past the bound scrolls. A plain scroll area keeps the size its column asked
// for when it first looked, and lets the dialog shrink to a few lines.
class DialogScrollArea final : public QScrollArea {
 public:
  explicit DialogScrollArea(QWidget* parent, std::optional<int> least = std::nullopt)
      : QScrollArea(parent), least_(least) {
    reading_order::stopWhileScrolling(this);
  }

  [[nodiscard]] QSize sizeHint() const override {
    const QWidget* column = widget();
    return column == nullptr ? QScrollArea::sizeHint() : QSize(column->sizeHint().width(), wantedHeight());
  }
  [[nodiscard]] QSize minimumSizeHint() const override {
    const int wanted = wantedHeight();
    return {QScrollArea::minimumSizeHint().width(), least_ ? std::min(*least_, wanted) : wanted};
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Home || event->key() == Qt::Key_End)) {
      QScrollBar* bar = verticalScrollBar();
      bar->setValue(event->key() == Qt::Key_Home ? bar->minimum() : bar->maximum());
      return;
    }
    QScrollArea::keyPressEvent(event);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
      updateGeometry();
    }
    return QScrollArea::eventFilter(watched, event);
  }

  // Its wrapped lines take another height at another width: the height it
  // asked for at its first, narrower width would leave an empty band.
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    if (event->size().width() != event->oldSize().width()) {
      updateGeometry();
    }
  }

 private:
  [[nodiscard]] int wantedHeight() const {
    const QWidget* column = widget();
    if (column == nullptr) {
      return 0;
    }
    const int height = column->hasHeightForWidth() && viewport()->width() > 0
                           ? column->heightForWidth(viewport()->width())
                           : column->sizeHint().height();
    const QScreen* shown = screen();
    return shown == nullptr ? height : std::min(height, shown->availableGeometry().height() * 2 / 3);
  }

  std::optional<int> least_;
};

}  // namespace

ScrollingColumn scrollingColumn(QWidget* parent, const QString& key) {
  auto* area = new QScrollArea(parent);
  if (!key.isEmpty()) {
    area->setObjectName(key);
  }
  return columnIn(area);
}

ScrollingColumn dialogBody(QWidget* parent) {
  // The keyboard goes to the controls inside, and the one it reaches is
  // scrolled to; to the area itself only while it scrolls.
  ScrollingColumn body = columnIn(new DialogScrollArea(parent));
  body.layout->setContentsMargins(0, 0, 0, 0);
  seeThrough(body.area);
  return body;
}

ScrollingColumn givingWayBody(QWidget* parent, int leastHeight) {
  ScrollingColumn body = columnIn(new DialogScrollArea(parent, leastHeight));
  body.layout->setContentsMargins(0, 0, 0, 0);
  seeThrough(body.area);
  return body;
}

void keyboardBody(QScrollArea* area) {
  reading_order::stopWhileScrolling(area);
  new FirstControlOnShow(area);
}

}  // namespace content_views
