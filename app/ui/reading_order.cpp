#include "app/ui/reading_order.h"
#include "app/ui/app_filter.h"
#include "app/ui/focus_ring.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

namespace reading_order {

namespace {

// Controls whose edges overlap this little still stand in rows of their own
// (a margin's worth: a button's ring, a rounding of a layout's spacing).
constexpr int kRowTolerance = 4;

// Set on a scroll area whose stop follows its scrolling.
constexpr char kStopsWhileScrolling[] = "tabStopWhileScrolling";

// A control whose parts are Qt's own: its inner widgets keep their order.
bool isWhole(const QWidget* widget) {
  return qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
         qobject_cast<const QComboBox*>(widget) != nullptr || qobject_cast<const QCalendarWidget*>(widget) != nullptr ||
         qobject_cast<const QAbstractItemView*>(widget) != nullptr ||
         qobject_cast<const QTextEdit*>(widget) != nullptr || qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
         qobject_cast<const QLineEdit*>(widget) != nullptr || qobject_cast<const QTabBar*>(widget) != nullptr;
}

bool isStop(const QWidget* widget) {
  if ((widget->focusPolicy() & Qt::TabFocus) != Qt::TabFocus) {
    return false;
  }
  // Tab goes to the proxy: a control standing for one elsewhere is no stop.
  const QWidget* proxy = widget->focusProxy();
  return proxy == nullptr || widget->isAncestorOf(proxy);
}

// The children of `widget` that show (or will once it shows), in rows from
// the top, each row from the left.
QList<QWidget*> shownChildren(const QWidget* widget) {
  QList<QWidget*> children;
  for (QObject* child : widget->children()) {
    auto* inner = qobject_cast<QWidget*>(child);
    if (inner != nullptr && !inner->isWindow() && !inner->isHidden()) {
      children.append(inner);
    }
  }
  std::stable_sort(children.begin(), children.end(), [](const QWidget* a, const QWidget* b) {
    return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
  });
  QList<QWidget*> ordered;
  ordered.reserve(children.size());
  for (qsizetype start = 0; start < children.size();) {
    int bottom = children[start]->geometry().bottom() + 1;
    qsizetype end = start + 1;
    while (end < children.size() && children[end]->y() < bottom - kRowTolerance) {
      bottom = std::max(bottom, children[end]->geometry().bottom() + 1);
      ++end;
    }
    QList<QWidget*> row = children.mid(start, end - start);
    std::stable_sort(row.begin(), row.end(), [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
    ordered.append(row);
    start = end;
  }
  return ordered;
}

void collect(const QWidget* widget, QList<QWidget*>& out) {
  for (QWidget* child : shownChildren(widget)) {
    if (isStop(child)) {
      out.append(child);
    }
    // A control standing in for an inner one is a whole too; a scroll
    // area's viewport, standing for the area, holds the area's content.
    const QWidget* proxy = child->focusProxy();
    if (!isWhole(child) && (proxy == nullptr || !child->isAncestorOf(proxy))) {
      collect(child, out);
    }
  }
}

bool isOrdered(const QWidget* window) {
  return qobject_cast<const QMenu*>(window) == nullptr && qobject_cast<const QFileDialog*>(window) == nullptr &&
         window->windowType() != Qt::Popup && window->windowType() != Qt::ToolTip;
}

class Filter final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Polish:
        // Qt makes every scroll area a stop: one the screen left so.
        if (auto* area = qobject_cast<QScrollArea*>(watched); area != nullptr &&
                                                              area->focusPolicy() == Qt::StrongFocus &&
                                                              !area->property(focus_ring::kReadingPane).toBool()) {
          stopWhileScrolling(area);
        }
        break;
      case QEvent::LayoutRequest:
      case QEvent::Show:
      case QEvent::ParentChange:
        if (watched->isWidgetType()) {
          later(static_cast<QWidget*>(watched)->window());
        }
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  // Once the layouts waiting in the event loop have placed the widgets.
  void later(QWidget* window) {
    if (!isOrdered(window)) {
      return;
    }
    for (const QPointer<QWidget>& waiting : std::as_const(windows_)) {
      if (waiting == window) {
        return;
      }
    }
    windows_.append(window);
    if (windows_.size() == 1) {
      QTimer::singleShot(0, this, [this] {
        const QList<QPointer<QWidget>> windows = std::exchange(windows_, {});
        for (const QPointer<QWidget>& window : windows) {
          if (window != nullptr && window->isVisible()) {
            apply(window);
          }
        }
      });
    }
  }

  QList<QPointer<QWidget>> windows_;
};

}  // namespace

void install() { app_filter::installOnce<Filter>(); }

QList<QWidget*> stops(QWidget* within) {
  QList<QWidget*> out;
  collect(within, out);
  return out;
}

bool readsBefore(const QRect& a, const QRect& b) {
  if (a.bottom() + 1 <= b.top() + kRowTolerance) {
    return true;
  }
  if (b.bottom() + 1 <= a.top() + kRowTolerance) {
    return false;
  }
  return a.left() != b.left() ? a.left() < b.left() : a.top() < b.top();
}

void stopWhileScrolling(QScrollArea* area) {
  if (area->property(kStopsWhileScrolling).toBool()) {
    return;
  }
  area->setProperty(kStopsWhileScrolling, true);
  const auto follow = [area] {
    const bool scrolls = area->verticalScrollBar()->maximum() > 0 || area->horizontalScrollBar()->maximum() > 0;
    area->setFocusPolicy(scrolls ? Qt::StrongFocus : Qt::NoFocus);
  };
  follow();
  QObject::connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, area, follow);
  QObject::connect(area->horizontalScrollBar(), &QScrollBar::rangeChanged, area, follow);
}

void apply(QWidget* window) {
  const QList<QWidget*> wanted = stops(window);
  if (wanted.size() < 2) {
    return;
  }
  const QSet<QWidget*> set(wanted.cbegin(), wanted.cend());
  QList<QWidget*> chain;
  chain.reserve(wanted.size());
  for (QWidget* next = window->nextInFocusChain(); next != window; next = next->nextInFocusChain()) {
    if (set.contains(next)) {
      chain.append(next);
    }
  }
  if (chain == wanted) {
    return;
  }
  for (qsizetype i = 1; i < wanted.size(); ++i) {
    QWidget::setTabOrder(wanted[i - 1], wanted[i]);
  }
  // Qt leaves a control where it is when Tab already reaches it next, also
  // round the window's end: the window itself may then stand inside the
  // ring, and Tab from the window (a window just shown) would start there.
  // The control after it is moved out and back until the ring starts right.
  const qsizetype last = wanted.size() - 1;
  for (qsizetype round = 0; round < wanted.size() && wanted.size() >= 3; ++round) {
    QWidget* start = nullptr;
    for (QWidget* next = window->nextInFocusChain(); next != window && start == nullptr;
         next = next->nextInFocusChain()) {
      start = set.contains(next) ? next : nullptr;
    }
    const qsizetype at = wanted.indexOf(start);
    if (at <= 0) {
      return;
    }
    QWidget::setTabOrder(wanted[at == last ? 0 : last], start);
    QWidget::setTabOrder(wanted[at - 1], start);
  }
}

}  // namespace reading_order
