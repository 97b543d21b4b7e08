#include "app/ui/reading_place.h"

#include <algorithm>

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace {

constexpr char kName[] = "reading-place";

// The first widget inside `widget` (whose top stands at `at` in the content)
// whose top shows between `top` and `bottom` of the content; the smallest of
// those standing level. Only what shows in that band is looked into.
void firstShown(QWidget* widget, int at, int top, int bottom, QWidget*& found, int& foundTop) {
  for (QObject* child : widget->children()) {
    auto* inner = qobject_cast<QWidget*>(child);
    if (inner == nullptr || inner->isWindow() || inner->isHidden() || inner->height() <= 0) {
      continue;
    }
    const int innerTop = at + inner->y();
    if (innerTop + inner->height() <= top || innerTop >= bottom) {
      continue;
    }
    if (innerTop >= top &&
        (found == nullptr || innerTop < foundTop || (innerTop == foundTop && inner->height() < found->height()))) {
      found = inner;
      foundTop = innerTop;
    }
    firstShown(inner, innerTop, top, bottom, found, foundTop);
  }
}

// The innermost widget inside `content` that the line `top` of the content
// crosses: the place when no widget's top shows (one tall text fills the area).
QWidget* crossing(QWidget* content, int top) {
  QWidget* at = content;
  int atTop = 0;
  for (bool deeper = true; deeper;) {
    deeper = false;
    for (QObject* child : at->children()) {
      auto* inner = qobject_cast<QWidget*>(child);
      if (inner == nullptr || inner->isWindow() || inner->isHidden()) {
        continue;
      }
      const int innerTop = atTop + inner->y();
      if (innerTop <= top && top < innerTop + inner->height()) {
        at = inner;
        atTop = innerTop;
        deeper = true;
        break;
      }
    }
  }
  return at == content ? nullptr : at;
}

}  // namespace

void ReadingPlace::keep(QScrollArea* area) { static_cast<void>(of(area)); }

ReadingPlace* ReadingPlace::of(QScrollArea* area) {
  auto* place = area->findChild<ReadingPlace*>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly);
  return place != nullptr ? place : new ReadingPlace(area);
}

void ReadingPlace::scrollTo(QScrollArea* area, int value) { of(area)->goTo(value); }

int ReadingPlace::value(QScrollArea* area) {
  const ReadingPlace* place = of(area);
  return place->waiting_.value_or(place->bar()->value());
}

void ReadingPlace::goTo(int value) {
  unwatch();
  value_ = value;
  waiting_ = value;
  released_ = false;
  hold();
}

void ReadingPlace::release(QScrollArea* area) {
  ReadingPlace* place = of(area);
  place->released_ = true;
  if (place->waiting_) {
    place->hold();
  }
}

ReadingPlace::ReadingPlace(QScrollArea* area) : QObject(area), area_(area) {
  setObjectName(QString::fromLatin1(kName));
  QScrollBar* scroll = bar();
  connect(scroll, &QScrollBar::rangeChanged, this, [this](int minimum, int maximum) {
    // Qt puts the value back into the range right after this: that is no
    // scroll of the user's, and the place waits for the content to grow again.
    const int value = bar()->value();
    clamping_ = value < minimum || value > maximum;
    if (!clamping_) {
      hold();
    }
  });
  connect(scroll, &QScrollBar::valueChanged, this, [this] {
    if (holding_) {
      return;
    }
    if (clamping_) {
      clamping_ = false;
      hold();
      return;
    }
    take();
  });
  take();
}

QScrollBar* ReadingPlace::bar() const { return area_->verticalScrollBar(); }

void ReadingPlace::watch(QWidget* widget) { widget->installEventFilter(this); }

void ReadingPlace::unwatch() {
  for (const Mark& mark : marks_) {
    if (mark.widget) {
      mark.widget->removeEventFilter(this);
    }
  }
  marks_.clear();
}

void ReadingPlace::take() {
  waiting_.reset();
  unwatch();
  value_ = bar()->value();
  QWidget* content = area_->widget();
  if (content != content_) {
    if (content_) {
      content_->removeEventFilter(this);
    }
    content_ = content;
    if (content != nullptr) {
      watch(content);
    }
  }
  // At its top the area stays at its top: what comes above shows.
  if (content == nullptr || value_ <= bar()->minimum()) {
    return;
  }
  const int top = -content->y();
  const int bottom = top + area_->viewport()->height();
  QWidget* first = nullptr;
  int firstTop = 0;
  firstShown(content, 0, top, bottom, first, firstTop);
  if (first == nullptr) {
    first = crossing(content, top);
  }
  for (QWidget* widget = first; widget != nullptr && widget != content; widget = widget->parentWidget()) {
    marks_.push_back({widget, widget->mapTo(content, QPoint(0, 0)).y()});
    watch(widget);
  }
}

void ReadingPlace::hold() {
  if (holding_) {
    return;
  }
  if (waiting_) {
    // On the way back to a value: as far down as the content reaches now.
    holding_ = true;
    bar()->setValue(std::min(*waiting_, bar()->maximum()));
    holding_ = false;
    if (released_ && bar()->value() == *waiting_) {
      take();
    }
    return;
  }
  if (marks_.empty()) {
    return;
  }
  QWidget* content = area_->widget();
  if (content == nullptr || content != content_) {
    take();
    return;
  }
  // The widget at the top, or the nearest one holding it where it was made
  // anew (hidden on its way out, or gone); with all of them made anew, the
  // scroll value the place had.
  int wanted = value_;
  for (const Mark& mark : marks_) {
    QWidget* widget = mark.widget;
    if (widget != nullptr && content->isAncestorOf(widget) && widget->isVisibleTo(content)) {
      wanted += widget->mapTo(content, QPoint(0, 0)).y() - mark.top;
      break;
    }
  }
  if (bar()->value() != wanted) {
    holding_ = true;
    bar()->setValue(wanted);
    holding_ = false;
  }
}

bool ReadingPlace::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
      if (watched != content_ || event->type() == QEvent::Resize) {
        hold();
      }
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}
