#include "place.h"

#include <algorithm>
#include <chrono>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include "app/reader/paged_markdown_view.h"
#include "app/ui/bottom_sheet_host.h"
#include "app/ui/collapsible_section.h"
#include "app/workspace/views/markdown_body_view.h"
#include "app/workspace/views/reader_find_bar.h"
#include "test_support.h"

namespace rebuild_audit {
namespace {

// A scroll place that holds may still differ by the rounding of a layout.
constexpr int kScrollSlack = 2;
// The audit pages this far into a paged document, where it can.
constexpr int kPagesOn = 2;
// Opening a section may show closed sections inside it.
constexpr int kSectionRounds = 6;

// The windows the user sees for `root`: its own and the dialogs over it.
QList<QWidget*> windowsOf(QWidget* root) {
  QWidget* window = root->window();
  QList<QWidget*> windows{window};
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top == window || !top->isVisible() || top->windowType() == Qt::Popup || top->windowType() == Qt::ToolTip) {
      continue;
    }
    for (QWidget* up = top->parentWidget(); up != nullptr; up = up->parentWidget()) {
      if (up->window() == window) {
        windows.append(top);
        break;
      }
    }
  }
  return windows;
}

template <typename T>
QList<T*> allIn(const QList<QWidget*>& windows) {
  QList<T*> found;
  for (QWidget* window : windows) {
    if (auto* self = qobject_cast<T*>(window)) {
      found.append(self);
    }
    found.append(window->findChildren<T*>());
  }
  return found;
}

QString windowKey(const QWidget* window) {
  if (!window->windowTitle().isEmpty()) {
    return window->windowTitle();
  }
  return window->objectName().isEmpty() ? QString::fromLatin1(window->metaObject()->className()) : window->objectName();
}

// Where a widget is found again after its screen was made anew: its name,
// or for a section its title.
QString sectionKey(const QWidget* widget) {
  if (!widget->objectName().isEmpty()) {
    return widget->objectName();
  }
  if (const auto* section = qobject_cast<const CollapsibleSection*>(widget)) {
    return QStringLiteral("section \"") + section->toggle()->text() + u'"';
  }
  return QString();
}

bool sectionOpen(QWidget* widget) {
  if (auto* section = qobject_cast<CollapsibleSection*>(widget)) {
    return section->isExpanded();
  }
  if (auto* body = qobject_cast<MarkdownBodyView*>(widget)) {
    return body->state()->contentsExpanded();
  }
  return widget->isVisible();
}

// The widgets that open and close: sections, the outline, the find bar.
QList<QWidget*> sectionsIn(const QList<QWidget*>& windows) {
  QList<QWidget*> found;
  for (CollapsibleSection* section : allIn<CollapsibleSection>(windows)) {
    if (section->isVisible()) {
      found.append(section);
    }
  }
  for (MarkdownBodyView* body : allIn<MarkdownBodyView>(windows)) {
    if (body->isVisible() && !body->state()->headings().empty()) {
      found.append(body);
    }
  }
  for (ReaderFindBar* bar : allIn<ReaderFindBar>(windows)) {
    if (bar->isVisible()) {
      found.append(bar);
    }
  }
  return found;
}

QString keyOfSectionLike(QWidget* widget) {
  if (qobject_cast<MarkdownBodyView*>(widget) != nullptr) {
    return QStringLiteral("diary-reader-contents");
  }
  if (qobject_cast<ReaderFindBar*>(widget) != nullptr) {
    return QStringLiteral("diary-reader-find-bar");
  }
  return sectionKey(widget);
}

QWidget* findSectionLike(const QList<QWidget*>& windows, const QString& key) {
  if (key == u"diary-reader-contents") {
    const QList<MarkdownBodyView*> bodies = allIn<MarkdownBodyView>(windows);
    return bodies.isEmpty() ? nullptr : bodies.front();
  }
  if (key == u"diary-reader-find-bar") {
    const QList<ReaderFindBar*> bars = allIn<ReaderFindBar>(windows);
    return bars.isEmpty() ? nullptr : bars.front();
  }
  for (CollapsibleSection* section : allIn<CollapsibleSection>(windows)) {
    if (sectionKey(section) == key) {
      return section;
    }
  }
  return nullptr;
}

// The one widget named `key` under the windows, none when there is none or more.
QWidget* uniqueNamed(const QList<QWidget*>& windows, const QString& key) {
  if (key.isEmpty()) {
    return nullptr;
  }
  QWidget* found = nullptr;
  for (QWidget* window : windows) {
    for (QWidget* widget : window->findChildren<QWidget*>(key)) {
      if (found != nullptr) {
        return nullptr;
      }
      found = widget;
    }
  }
  return found;
}

// A name as the report shows it: the reader's source ids hold NUL characters.
QString shown(const QString& name) {
  QString text = name;
  return text.replace(QChar(0), QStringLiteral("\\0"));
}

QString scrollKey(QAbstractScrollArea* area) {
  if (!area->objectName().isEmpty()) {
    return area->objectName();
  }
  for (QWidget* up = area->parentWidget(); up != nullptr; up = up->parentWidget()) {
    if (!up->objectName().isEmpty()) {
      return up->objectName() + QStringLiteral(" > ") + QString::fromLatin1(area->metaObject()->className());
    }
  }
  return QString::fromLatin1(area->metaObject()->className());
}

QScrollBar* bar(QAbstractScrollArea* area) { return area->verticalScrollBar(); }

bool scrolls(QAbstractScrollArea* area) { return area->isVisible() && bar(area)->maximum() > 0; }

// The top of `widget` in the viewport of `area`.
int topIn(QAbstractScrollArea* area, QWidget* widget) { return widget->mapTo(area->viewport(), QPoint(0, 0)).y(); }

// The first named widget, unique under the area, whose top shows in the
// viewport: what the user reads at the top of the area.
QWidget* anchorOf(QAbstractScrollArea* area) {
  auto* scroll = qobject_cast<QScrollArea*>(area);
  if (scroll == nullptr || scroll->widget() == nullptr) {
    return nullptr;
  }
  QWidget* content = scroll->widget();
  const int height = area->viewport()->height();
  QWidget* best = nullptr;
  int bestTop = 0;
  for (QWidget* widget : content->findChildren<QWidget*>()) {
    if (widget->objectName().isEmpty() || !widget->isVisible() || widget->height() == 0) {
      continue;
    }
    const int top = topIn(area, widget);
    if (top < 0 || top >= height) {
      continue;
    }
    if (content->findChildren<QWidget*>(widget->objectName()).size() != 1) {
      continue;
    }
    if (best == nullptr || top < bestTop || (top == bestTop && widget->height() < best->height())) {
      best = widget;
      bestTop = top;
    }
  }
  return best;
}

QAbstractScrollArea* findScroll(const QList<QWidget*>& windows, const QString& key) {
  for (QAbstractScrollArea* area : allIn<QAbstractScrollArea>(windows)) {
    if (scrollKey(area) == key) {
      return area;
    }
  }
  return nullptr;
}

bool editable(QWidget* widget) {
  if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    return !line->isReadOnly();
  }
  if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
    return !plain->isReadOnly();
  }
  if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
    return !rich->isReadOnly();
  }
  return false;
}

QString textOf(QWidget* widget) {
  if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    return line->text();
  }
  if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
    return plain->toPlainText();
  }
  if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
    return rich->toPlainText();
  }
  return QString();
}

QString describe(const QWidget* widget) {
  if (widget == nullptr) {
    return QStringLiteral("nothing");
  }
  return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : widget->objectName();
}

// The deepest control the keyboard can reach in `root`: the last named one
// in the window's Tab order.
QWidget* deepestControl(QWidget* root) {
  QWidget* window = root->window();
  QWidget* last = nullptr;
  int steps = 0;
  for (QWidget* next = window->nextInFocusChain(); next != window && steps < 100000;
       next = next->nextInFocusChain(), ++steps) {
    if (root->isAncestorOf(next) && !next->objectName().isEmpty() && next->isVisible() && next->isEnabled() &&
        (next->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
      last = next;
    }
  }
  return last;
}

// The content widget of the innermost scroll area holding `widget`.
QWidget* contentHolding(QWidget* widget) {
  for (QWidget* up = widget->parentWidget(); up != nullptr && !up->isWindow(); up = up->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(up);
        area != nullptr && area->widget() != nullptr && area->widget()->isAncestorOf(widget)) {
      return area->widget();
    }
  }
  return nullptr;
}

// The control that had the keyboard hid, and handed it on to the control
// that now stands where it stood, in the same scrolling content.
bool handedOn(const QPointer<QWidget>& was, const QPointer<QWidget>& content, QPoint at, QWidget* now) {
  if (!was || was->isVisible() || !content || now == nullptr || !content->isAncestorOf(now)) {
    return false;
  }
  const QPoint standing = now->mapTo(content, QPoint(0, 0));
  return std::abs(standing.x() - at.x()) <= kScrollSlack && std::abs(standing.y() - at.y()) <= kScrollSlack;
}

}  // namespace

void settle() {
  for (int round = 0; round < 4; ++round) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    // Zero-time timers and the layouts they ask for.
    test_support::processEventsFor(std::chrono::milliseconds(5));
  }
}

void typeInto(QWidget* field, const QString& text) {
  for (const QChar character : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
    QCoreApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(character));
    QCoreApplication::sendEvent(field, &release);
  }
}

void setPlace(QWidget* root, const PlaceSteps& steps) {
  QWidget* window = root->window();
  window->activateWindow();
  QApplication::setActiveWindow(window);
  settle();
  if (steps.open) {
    steps.open();
    settle();
  }
  for (PagedMarkdownDocument* pages : root->findChildren<PagedMarkdownDocument*>()) {
    if (!pages->isVisible()) {
      continue;
    }
    for (int i = 0; i < kPagesOn; ++i) {
      auto* next = pages->findChild<QPushButton*>(QStringLiteral("document-next"));
      if (next != nullptr && next->isVisible() && next->isEnabled()) {
        QTest::mouseClick(next, Qt::LeftButton);
        settle();
      }
    }
    if (auto* jump = pages->findChild<QLineEdit*>(QStringLiteral("line-jump")); jump != nullptr && jump->isVisible()) {
      typeInto(jump, QStringLiteral("42"));
    }
  }
  for (int round = 0; round < kSectionRounds; ++round) {
    bool opened = false;
    for (CollapsibleSection* section : root->findChildren<CollapsibleSection*>()) {
      if (section->isVisible() && !section->isExpanded() && section->toggle()->isEnabled()) {
        QTest::mouseClick(section->toggle(), Qt::LeftButton);
        opened = true;
      }
    }
    settle();
    if (!opened) {
      break;
    }
  }
  QWidget* focus = nullptr;
  if (!steps.focusKey.isEmpty()) {
    for (QWidget* widget : root->findChildren<QWidget*>(steps.focusKey)) {
      if (widget->isVisible() && widget->isEnabled()) {
        focus = widget;
      }
    }
  } else {
    focus = deepestControl(root);
  }
  if (focus != nullptr) {
    focus->setFocus(Qt::TabFocusReason);
    settle();
  }
  for (QAbstractScrollArea* area : root->findChildren<QAbstractScrollArea*>()) {
    if (scrolls(area)) {
      bar(area)->setValue(std::max(1, bar(area)->maximum() / 2));
    }
  }
  settle();
  if (steps.openDialog) {
    steps.openDialog();
    settle();
  }
}

Place Place::read(QWidget* root) {
  Place place;
  const QList<QWidget*> windows = windowsOf(root);
  for (QAbstractScrollArea* area : allIn<QAbstractScrollArea>(windows)) {
    if (!scrolls(area)) {
      continue;
    }
    Scroll scroll{area, scrollKey(area), bar(area)->value(), QString(), 0};
    if (QWidget* anchor = anchorOf(area)) {
      scroll.anchor = anchor->objectName();
      scroll.anchorTop = topIn(area, anchor);
    }
    place.scrolls_.push_back(scroll);
  }
  for (QWidget* section : sectionsIn(windows)) {
    place.sections_.push_back({section, keyOfSectionLike(section), sectionOpen(section)});
  }
  for (QWidget* window : windows) {
    QWidget* focus = window->focusWidget();
    QWidget* content = focus ? contentHolding(focus) : nullptr;
    place.windows_.push_back({window, windowKey(window), focus, focus ? focus->objectName() : QString(), content,
                              content ? focus->mapTo(content, QPoint(0, 0)) : QPoint()});
  }
  for (QWidget* window : windows) {
    QList<QWidget*> fields{window};
    fields.append(window->findChildren<QWidget*>());
    for (QWidget* field : fields) {
      if (editable(field) && field->isVisible() && !textOf(field).isEmpty()) {
        place.fields_.push_back({field, field->objectName(), textOf(field)});
      }
    }
  }
  for (PagedMarkdownDocument* pages : allIn<PagedMarkdownDocument>(windows)) {
    if (pages->isVisible()) {
      place.pages_.push_back({pages, pages->objectName(), pages->state().page()});
    }
  }
  for (BottomSheetHost* host : allIn<BottomSheetHost>(windows)) {
    if (host->isOpen()) {
      place.sheet_ = host->sheet();
      place.sheetOpen_ = true;
    }
  }
  return place;
}

int Place::userSet() const {
  int count = 0;
  for (const Scroll& scroll : scrolls_) {
    count += scroll.value > 0 ? 1 : 0;
  }
  for (const Section& section : sections_) {
    count += section.open ? 1 : 0;
  }
  for (const Window& window : windows_) {
    count += window.focus ? 1 : 0;
  }
  return count + int(windows_.size()) - 1 + int(fields_.size() + pages_.size()) + (sheetOpen_ ? 1 : 0);
}

QList<Finding> Place::compare(QWidget* root, bool reflow) const {
  QList<Finding> found;
  const QList<QWidget*> windows = windowsOf(root);
  const auto note = [&found](const char* kind, const QString& detail) {
    found.append({QString::fromLatin1(kind), shown(detail)});
  };

  for (const Scroll& was : scrolls_) {
    QAbstractScrollArea* area = was.area ? was.area.data() : findScroll(windows, was.key);
    if (area == nullptr || !area->isVisible()) {
      note("moved", was.key + QStringLiteral(": the scroll area is gone"));
      continue;
    }
    QWidget* anchor = was.anchor.isEmpty() ? nullptr : uniqueNamed({area}, was.anchor);
    if (!was.anchor.isEmpty() && anchor != nullptr && anchor->isVisible()) {
      const int top = topIn(area, anchor);
      const bool inView = top + anchor->height() > 0 && top < area->viewport()->height();
      const bool held = reflow ? inView : std::abs(top - was.anchorTop) <= kScrollSlack;
      if (!held) {
        note("moved", was.key + QStringLiteral(": %1 stood at %2 px in view and now at %3 px")
                                    .arg(was.anchor, QString::number(was.anchorTop), QString::number(top)));
      }
      continue;
    }
    const int value = bar(area)->value();
    if (!was.anchor.isEmpty()) {
      note("moved", was.key + QStringLiteral(": %1, at the top of the view, is gone (scrolled %2 px, now %3 px)")
                                  .arg(was.anchor, QString::number(was.value), QString::number(value)));
    } else if (!reflow && std::abs(value - was.value) > kScrollSlack) {
      note("moved",
           was.key +
               QStringLiteral(": scrolled %1 px, now %2 px").arg(QString::number(was.value), QString::number(value)));
    }
  }

  for (const Page& was : pages_) {
    auto* pages = qobject_cast<PagedMarkdownDocument*>(was.widget ? was.widget.data() : uniqueNamed(windows, was.key));
    if (pages == nullptr) {
      note("moved", was.key + QStringLiteral(": the paged document is gone"));
    } else if (pages->state().page() != was.page) {
      note("moved", was.key + QStringLiteral(": page %1, now page %2")
                                  .arg(QString::number(was.page + 1), QString::number(pages->state().page() + 1)));
    }
  }

  for (const Section& was : sections_) {
    if (!was.open) {
      continue;
    }
    QWidget* section = was.widget ? was.widget.data() : findSectionLike(windows, was.key);
    if (section == nullptr) {
      note("closed", was.key + QStringLiteral(": the open section is gone"));
    } else if (!sectionOpen(section)) {
      note("closed", was.key + QStringLiteral(": the open section closed"));
    }
  }

  for (const Window& was : windows_) {
    if (!was.window || !was.window->isVisible()) {
      note("closed", QStringLiteral("the window \"%1\" closed").arg(was.key));
      continue;
    }
    if (was.focusKey.isEmpty() && !was.focus) {
      continue;
    }
    QWidget* now = was.window->focusWidget();
    const bool same =
        now != nullptr && (now == was.focus || (!was.focusKey.isEmpty() && now->objectName() == was.focusKey));
    if (!same && !handedOn(was.focus, was.focusContent, was.focusAt, now)) {
      note("focus", QStringLiteral("%1: the focus was on %2, now on %3")
                        .arg(was.key, was.focusKey.isEmpty() ? QStringLiteral("an unnamed control") : was.focusKey,
                             describe(now)));
    }
  }

  for (const Field& was : fields_) {
    QWidget* field = was.widget ? was.widget.data() : uniqueNamed(windows, was.key);
    const QString name = was.key.isEmpty() ? QStringLiteral("an unnamed field") : was.key;
    if (field == nullptr) {
      note("text", name + QStringLiteral(": the field holding \"%1\" is gone").arg(was.text));
    } else if (textOf(field) != was.text) {
      note("text", name + QStringLiteral(": held \"%1\", now \"%2\"").arg(was.text, textOf(field)));
    }
  }

  if (sheetOpen_ && (!sheet_ || !sheet_->isVisible())) {
    note("closed", QStringLiteral("the open sheet closed"));
  }
  return found;
}

}  // namespace rebuild_audit
