#include "input_audit.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

#include "keyboard_place.h"
#include "screen_audit.h"
#include "test_support.h"
#include "app/ui/focus_ring.h"
#include "user_input.h"

namespace test_support {

namespace {

// Around a control, where its focus may show (a ring drawn just outside it).
constexpr int kFocusMargin = 4;
// No window has more stops than this; a longer walk would be going round.
constexpr int kMostTabs = 400;
// A control that walks stops of its own with Tab (a page's links) leaves
// after at most this many.
constexpr int kMostKeptTabs = 300;
// Controls whose edges overlap this little still stand in rows of their own.
constexpr int kRowTolerance = 4;
// How long a press's answers (and failures) take to come in a test's fakes.
constexpr std::chrono::milliseconds kPressSettles{120};
// Rounds of failing what the fakes hold after a press.
constexpr int kFailRounds = 3;
// How many more waits a press gets while its screen shows it is busy.
constexpr int kBusyRounds = 20;
// A press that opened something running its own event loop is closed after this.
constexpr int kPopupCloseMs = 150;
// A pressed screen that has not settled after this long is left unchecked.
constexpr unsigned kPressSeconds = 10;

QString n(int value) { return QString::number(value); }

QString describeClass(const QObject* object) { return QString::fromLatin1(object->metaObject()->className()); }

class Findings {
 public:
  explicit Findings(QList<InputFinding>& out) : out_(out) {}
  void add(char kind, const QWidget* widget, const QString& detail) {
    out_.append({kind, describeClass(widget), widget->objectName(), detail});
  }
  // For a control that a key took away with its window (a dialog deleted on
  // close): told as it was before the key.
  void add(char kind, const InputFinding& gone, const QString& detail) {
    out_.append({kind, gone.widgetClass, gone.objectName, detail});
  }

 private:
  QList<InputFinding>& out_;
};

bool insideFileDialog(const QWidget* widget) {
  for (const QWidget* up = widget; up != nullptr; up = up->parentWidget()) {
    if (qobject_cast<const QFileDialog*>(up) != nullptr) {
      return true;
    }
  }
  return false;
}

// The widgets of `window` a user can see now, the window first.
QList<QWidget*> shownIn(QWidget* window) {
  QList<QWidget*> shown;
  for (QWidget* child : window->findChildren<QWidget*>()) {
    if (child->window() == window && child->isVisible() && !insideFileDialog(child)) {
      shown.append(child);
    }
  }
  return shown;
}

bool isValueBox(const QWidget* widget) {
  return qobject_cast<const QComboBox*>(widget) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
         qobject_cast<const QCalendarWidget*>(widget) != nullptr ||
         (qobject_cast<const QAbstractSlider*>(widget) != nullptr &&
          qobject_cast<const QScrollBar*>(widget) == nullptr);
}

// A drop-down, spin box, slider or calendar of the app's own: not one that is
// a part of another (a calendar's year box).
bool isValueControl(const QWidget* widget) {
  if (!isValueBox(widget)) {
    return false;
  }
  for (const QWidget* up = widget->parentWidget(); up != nullptr && !up->isWindow(); up = up->parentWidget()) {
    if (isValueBox(up)) {
      return false;
    }
  }
  return true;
}

// What the user would read as the control's value.
QVariant valueOf(const QWidget* control) {
  if (const auto* box = qobject_cast<const QComboBox*>(control)) {
    return box->currentIndex();
  }
  if (const auto* calendar = qobject_cast<const QCalendarWidget*>(control)) {
    return QStringList{calendar->selectedDate().toString(Qt::ISODate), n(calendar->yearShown()),
                       n(calendar->monthShown())};
  }
  return control->metaObject()->userProperty().read(control);
}

void putValueBack(QWidget* control, const QVariant& value) {
  const QSignalBlocker blocker(control);
  if (auto* box = qobject_cast<QComboBox*>(control)) {
    box->setCurrentIndex(value.toInt());
  } else if (auto* calendar = qobject_cast<QCalendarWidget*>(control)) {
    const QStringList parts = value.toStringList();
    calendar->setSelectedDate(QDate::fromString(parts.value(0), Qt::ISODate));
    calendar->setCurrentPage(parts.value(1).toInt(), parts.value(2).toInt());
  } else {
    control->metaObject()->userProperty().write(control, value);
  }
}

// Watches every signal an object declares below QWidget (or QObject, for an
// object that is not a widget): what the app could act on.
class SignalWatch {
 public:
  void watch(QObject* object) {
    const QMetaObject* meta = object->metaObject();
    const int first =
        object->isWidgetType() ? QWidget::staticMetaObject.methodCount() : QObject::staticMetaObject.methodCount();
    for (int i = first; i < meta->methodCount(); ++i) {
      const QMetaMethod method = meta->method(i);
      if (method.methodType() == QMetaMethod::Signal && method.access() == QMetaMethod::Public) {
        spies_.push_back({QPointer<QObject>(object), QString::fromLatin1(method.name()),
                          std::make_unique<QSignalSpy>(object, method)});
      }
    }
  }

  // The signals sent since the watch began, as "object.signal".
  [[nodiscard]] QStringList sent() const {
    QStringList names;
    for (const Spy& spy : spies_) {
      if (spy.spy->count() > 0) {
        const QString who = spy.object == nullptr                ? QStringLiteral("(gone)")
                            : spy.object->objectName().isEmpty() ? describeClass(spy.object)
                                                                 : spy.object->objectName();
        names.append(who + u'.' + spy.name);
      }
    }
    names.removeDuplicates();
    return names;
  }

 private:
  struct Spy {
    QPointer<QObject> object;
    QString name;
    std::unique_ptr<QSignalSpy> spy;
  };
  std::vector<Spy> spies_;
};

// Scrolls every scroll area that holds the control until it shows, as a user
// would before reaching it with the mouse.
void scrollTo(QWidget* control) {
  for (QWidget* up = control->parentWidget(); up != nullptr && !up->isWindow(); up = up->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(up)) {
      area->ensureWidgetVisible(control, 0, 0);
    }
  }
}

// The part of `widget` that shows in its window, in the widget's own
// coordinates: what its parents let show and nothing drawn over it hides.
QRect shownPart(QWidget* widget) {
  const QRect shown = shownRect(widget);
  if (shown.isEmpty()) {
    return {};
  }
  QWidget* window = widget->window();
  const QRect inner = shown.adjusted(1, 1, -1, -1);
  for (const QPoint& point :
       {shown.center(), inner.topLeft(), inner.topRight(), inner.bottomLeft(), inner.bottomRight()}) {
    const QWidget* top = window->childAt(widget->mapTo(window, point));
    if (top != nullptr && (top == widget || widget->isAncestorOf(top))) {
      return shown;
    }
  }
  return {};
}

// The nearest scroll area around `widget` and its vertical bar's value.
QAbstractScrollArea* scrollAreaAround(const QWidget* widget) {
  for (QWidget* up = widget->parentWidget(); up != nullptr && !up->isWindow(); up = up->parentWidget()) {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) {
      return area;
    }
  }
  return nullptr;
}

// Keeps what the audit changes on the way (the focus with its look, where
// every scroll area of the window stands) and puts it back at its end.
class ScreenKeeper {
 public:
  explicit ScreenKeeper(QWidget* window) : focused_(QApplication::focusWidget()) {
    if (focused_ != nullptr) {
      ring_ = focused_->property("focusRing").toBool();
    }
    for (QScrollBar* bar : window->findChildren<QScrollBar*>()) {
      bars_.push_back({bar, bar->value()});
    }
  }
  ScreenKeeper(const ScreenKeeper&) = delete;
  ScreenKeeper& operator=(const ScreenKeeper&) = delete;
  ~ScreenKeeper() {
    if (focused_ != nullptr) {
      if (QApplication::focusWidget() != focused_ || focused_->property("focusRing").toBool() != ring_) {
        if (ring_) {
          pressKeyFirst(focused_->window());
        }
        focused_->setFocus(ring_ ? Qt::TabFocusReason : Qt::OtherFocusReason);
      }
    } else if (QWidget* now = QApplication::focusWidget()) {
      now->clearFocus();
    }
    settleLayouts();
    for (const Kept& kept : bars_) {
      if (kept.bar != nullptr) {
        kept.bar->setValue(kept.value);
      }
    }
    settleLayouts();
  }

 private:
  struct Kept {
    QPointer<QScrollBar> bar;
    int value;
  };
  QPointer<QWidget> focused_;
  bool ring_ = false;
  std::vector<Kept> bars_;
};

void dropFocus() {
  if (QWidget* focused = QApplication::focusWidget()) {
    focused->clearFocus();
  }
}

// ---- w: the wheel over a value control without the focus

// The notch that would change the control's value if it took it.
int changingNotch(const QWidget* control) {
  if (const auto* box = qobject_cast<const QComboBox*>(control)) {
    // Towards the user the next item comes.
    return box->currentIndex() < box->count() - 1 ? -1 : 1;
  }
  if (const auto* slider = qobject_cast<const QAbstractSlider*>(control)) {
    const bool up = slider->value() < slider->maximum();
    return up != slider->invertedControls() ? 1 : -1;
  }
  return 1;
}

void checkWheel(QWidget* control, Findings& findings) {
  scrollTo(control);
  settleLayouts();
  const QRect shown = shownPart(control);
  if (shown.isEmpty()) {
    // Out of the mouse's reach.
    return;
  }
  dropFocus();
  settleLayouts();
  const QPointer<QWidget> guard(control);
  const QVariant before = valueOf(control);
  SignalWatch watch;
  watch.watch(control);
  QAbstractScrollArea* area = scrollAreaAround(control);
  QScrollBar* bar = area != nullptr ? area->verticalScrollBar() : nullptr;
  const int barBefore = bar != nullptr ? bar->value() : 0;
  const int notch = changingNotch(control);
  rollWheel(control, notch, shown.center());
  settleLayouts();
  if (guard == nullptr) {
    return;
  }
  const QVariant after = valueOf(control);
  if (after != before) {
    findings.add('w', control,
                 QStringLiteral("a wheel notch without the focus changed its value from %1 to %2")
                     .arg(before.toString(), after.toString()));
    putValueBack(control, before);
  }
  if (const QStringList sent = watch.sent(); !sent.isEmpty()) {
    findings.add('w', control, QStringLiteral("a wheel notch without the focus sent %1").arg(sent.join(u' ')));
  }
  if (control->hasFocus()) {
    findings.add('w', control, QStringLiteral("the wheel gave it the focus"));
  }
  // A notch towards the user scrolls down, one away from the user up.
  const bool couldScroll =
      bar != nullptr && bar->isVisible() && (notch < 0 ? barBefore < bar->maximum() : barBefore > bar->minimum());
  if (couldScroll && bar->value() == barBefore) {
    findings.add('w', control,
                 QStringLiteral("the wheel over it did not scroll %1 under it")
                     .arg(area->objectName().isEmpty() ? describeClass(area) : area->objectName()));
  }
  if (bar != nullptr) {
    bar->setValue(barBefore);
  }
}

// ---- k: the arrow keys in a group of choices

bool isChoice(const QAbstractButton* button) {
  return button->isCheckable() && (button->autoExclusive() || button->group() != nullptr);
}

// The groups of choices of the window that the keyboard can reach: a button
// group's buttons, or a parent's excluding buttons without one.
QList<QList<QAbstractButton*>> choiceGroups(const QList<QWidget*>& shown) {
  QHash<const QObject*, QList<QAbstractButton*>> byGroup;
  QList<const QObject*> order;
  for (QWidget* widget : shown) {
    auto* button = qobject_cast<QAbstractButton*>(widget);
    // Qt leaves only one choice of a group a Tab stop; the arrows reach the rest.
    if (button == nullptr || !button->isEnabled() || !isChoice(button) || button->focusPolicy() == Qt::NoFocus) {
      continue;
    }
    const QObject* group = button->group() != nullptr ? static_cast<QObject*>(button->group()) : button->parent();
    if (!byGroup.contains(group)) {
      order.append(group);
    }
    byGroup[group].append(button);
  }
  QList<QList<QAbstractButton*>> groups;
  for (const QObject* group : order) {
    if (byGroup[group].size() >= 2) {
      groups.append(byGroup[group]);
    }
  }
  return groups;
}

QString keyName(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QString held;
  if (modifiers & Qt::ShiftModifier) {
    held += QStringLiteral("Shift+");
  }
  if (modifiers & Qt::ControlModifier) {
    held += QStringLiteral("Ctrl+");
  }
  if (modifiers & Qt::AltModifier) {
    held += QStringLiteral("Alt+");
  }
  switch (key) {
    case Qt::Key_Up:
      return held + QStringLiteral("Up");
    case Qt::Key_Down:
      return held + QStringLiteral("Down");
    case Qt::Key_Left:
      return held + QStringLiteral("Left");
    default:
      return held + QStringLiteral("Right");
  }
}

// Qt's buttons step through their group by an arrow whatever is held with it.
constexpr Qt::KeyboardModifiers kHeldWithArrows[] = {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier,
                                                     Qt::AltModifier};

// Tries each arrow key, alone and held with each modifier, on each choice of
// the group; false once the window went (an arrow closed it).
bool checkArrows(QWidget* window, const QList<QAbstractButton*>& group, Findings& findings) {
  QList<QPointer<QAbstractButton>> choices;
  for (QAbstractButton* choice : group) {
    choices.append(choice);
  }
  for (const QPointer<QAbstractButton>& choice : choices) {
    for (const int arrow : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right}) {
      for (const Qt::KeyboardModifiers held : kHeldWithArrows) {
        if (choice == nullptr || !choice->isVisible() || !choice->isEnabled()) {
          break;
        }
        const QString key = keyName(arrow, held);
        QList<bool> before;
        SignalWatch watch;
        for (const QPointer<QAbstractButton>& one : choices) {
          before.append(one != nullptr && one->isChecked());
          if (one != nullptr) {
            watch.watch(one);
          }
        }
        if (choice->group() != nullptr) {
          watch.watch(choice->group());
        }
        if (auto* dialog = qobject_cast<QDialog*>(window)) {
          watch.watch(dialog);
        }
        const QPointer<QWidget> kept(window);
        const InputFinding pressed{'k', describeClass(choice), choice->objectName(), {}};
        pressKeyFirst(window);
        choice->setFocus(Qt::TabFocusReason);
        settleLayouts();
        if (QWidget* focused = QApplication::focusWidget()) {
          QTest::keyClick(focused, static_cast<Qt::Key>(arrow), held);
        }
        settleLayouts();
        if (kept == nullptr || !kept->isVisible()) {
          findings.add('k', pressed, QStringLiteral("%1 on it closed the window").arg(key));
          return false;
        }
        QList<bool> after;
        for (const QPointer<QAbstractButton>& one : choices) {
          after.append(one != nullptr && one->isChecked());
        }
        if (after != before && choice != nullptr) {
          const qsizetype chosen = after.indexOf(true);
          findings.add('k', choice,
                       QStringLiteral("%1 on it chose %2")
                           .arg(key, chosen >= 0 && choices[chosen] != nullptr
                                         ? (choices[chosen]->objectName().isEmpty() ? choices[chosen]->text()
                                                                                    : choices[chosen]->objectName())
                                         : QStringLiteral("nothing")));
          // The group's choice as it was, without telling anyone.
          QButtonGroup* buttons = choice->group();
          const bool exclusive = buttons != nullptr && buttons->exclusive();
          if (buttons != nullptr) {
            buttons->setExclusive(false);
          }
          for (qsizetype i = 0; i < choices.size(); ++i) {
            if (choices[i] != nullptr) {
              const QSignalBlocker blocker(choices[i]);
              const bool auto_ = choices[i]->autoExclusive();
              choices[i]->setAutoExclusive(false);
              choices[i]->setChecked(before[i]);
              choices[i]->setAutoExclusive(auto_);
            }
          }
          if (buttons != nullptr) {
            buttons->setExclusive(exclusive);
          }
        }
        if (const QStringList sent = watch.sent(); !sent.isEmpty() && choice != nullptr) {
          findings.add('k', choice, QStringLiteral("%1 on it sent %2").arg(key, sent.join(u' ')));
        }
      }
    }
  }
  return true;
}

// ---- k: the arrow keys and Enter on a closed drop-down

// The drop-downs of the window the keyboard can reach that the user does not
// type into.
QList<QPointer<QComboBox>> dropDowns(const QList<QWidget*>& shown) {
  QList<QPointer<QComboBox>> boxes;
  for (QWidget* widget : shown) {
    auto* box = qobject_cast<QComboBox*>(widget);
    if (box != nullptr && box->isEnabled() && !box->isEditable() && box->focusPolicy() != Qt::NoFocus &&
        isValueControl(box)) {
      boxes.append(box);
    }
  }
  return boxes;
}

// Tries Up, Down and Enter on the drop-down, its list closed each time
// after; false once the window went (a key closed it). Its list opening is
// no finding: only a choice, a signal of one, or the window closing is.
bool checkDropDownKeys(QWidget* window, const QPointer<QComboBox>& box, Findings& findings) {
  for (const int key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Return}) {
    if (box == nullptr || !box->isVisible() || !box->isEnabled()) {
      break;
    }
    const QString name = key == Qt::Key_Return ? QStringLiteral("Enter") : keyName(key);
    const int before = box->currentIndex();
    SignalWatch watch;
    watch.watch(box);
    if (auto* dialog = qobject_cast<QDialog*>(window)) {
      watch.watch(dialog);
    }
    const QPointer<QWidget> kept(window);
    const InputFinding pressed{'k', describeClass(box), box->objectName(), {}};
    pressKeyFirst(window);
    scrollTo(box);
    box->setFocus(Qt::TabFocusReason);
    settleLayouts();
    if (QWidget* focused = QApplication::focusWidget()) {
      QTest::keyClick(focused, static_cast<Qt::Key>(key));
    }
    settleLayouts();
    if (box != nullptr && box->view()->isVisible()) {
      QTest::keyClick(box->view(), Qt::Key_Escape);
      settleLayouts();
    }
    if (kept == nullptr || !kept->isVisible()) {
      findings.add('k', pressed, QStringLiteral("%1 on it closed the window").arg(name));
      return false;
    }
    if (box == nullptr) {
      break;
    }
    if (box->currentIndex() != before) {
      findings.add(
          'k', box,
          QStringLiteral("%1 on it chose %2 in place of %3").arg(name, box->currentText(), box->itemText(before)));
      putValueBack(box, before);
    }
    // The list shows where it stands as it opens: no choice.
    QStringList sent = watch.sent();
    sent.removeIf([](const QString& signal) { return signal.endsWith(QStringLiteral("ighlighted")); });
    if (!sent.isEmpty()) {
      findings.add('k', box, QStringLiteral("%1 on it sent %2").arg(name, sent.join(u' ')));
    }
  }
  return true;
}

// ---- t: where Tab puts the focus

// Set by the kit on a multi-line field that types a tab on Tab and is left
// with Ctrl+Tab (the Markdown body).
constexpr char kIndentsProperty[] = "tabIndents";

bool takesTab(const QWidget* widget) {
  return (widget->focusPolicy() & Qt::TabFocus) != 0 && widget->isEnabled() && widget->isVisible();
}

// Whether the focused control draws its focus: a picture of it and its ring's
// room with the focus differs from one without. The focus comes back the way
// Tab gave it.
bool drawsFocus(QWidget* focused, const QRect& shown) {
  QWidget* window = focused->window();
  const QRect area = QRect(focused->mapTo(window, shown.topLeft()), shown.size())
                         .adjusted(-kFocusMargin, -kFocusMargin, kFocusMargin, kFocusMargin)
                         .intersected(window->rect());
  const QImage with = window->grab(area).toImage();
  focused->clearFocus();
  settleLayouts();
  const QImage without = window->grab(area).toImage();
  pressKeyFirst(window);
  focused->setFocus(Qt::TabFocusReason);
  settleLayouts();
  return with != without;
}

// The text of a field that types what it is given, to tell a Tab it typed.
std::optional<QString> typedText(const QWidget* widget) {
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
    return plain->toPlainText();
  }
  if (const auto* rich = qobject_cast<const QTextEdit*>(widget)) {
    return rich->toPlainText();
  }
  return std::nullopt;
}

// ---- o: the Tab walk against the reading order

// Whether `b` reads before `a`, as the eye reads them: found at the level
// where their holders part (two columns side by side are read one after the
// other, whatever their controls' heights), `b`'s holder stands wholly above
// `a`'s, or on its row wholly left of it. A control holding another reads first.
bool readsBefore(const QWidget* b, const QWidget* a) {
  if (b->isAncestorOf(a)) {
    return true;
  }
  if (a->isAncestorOf(b)) {
    return false;
  }
  const QWidget* ca = a;
  for (; ca->parentWidget() != nullptr && !ca->parentWidget()->isAncestorOf(b); ca = ca->parentWidget()) {
  }
  const QWidget* cb = b;
  for (; cb->parentWidget() != ca->parentWidget() && cb->parentWidget() != nullptr; cb = cb->parentWidget()) {
  }
  const QRect ra = ca->geometry();
  const QRect rb = cb->geometry();
  if (rb.bottom() + 1 <= ra.top() + kRowTolerance) {
    return true;
  }
  if (ra.bottom() + 1 <= rb.top() + kRowTolerance) {
    return false;
  }
  return rb.right() + 1 <= ra.left() + kRowTolerance;
}

QString nameOf(const QWidget* widget) {
  return widget->objectName().isEmpty() ? describeClass(widget) : widget->objectName();
}

// A screen's deliberate exception to the reading order: the control Tab
// reaches out of order there, and why.
struct OrderException {
  const char* control;
  const char* reason;
};
constexpr OrderException kOrderExceptions[] = {
    {"", ""},
};

bool excepted(const QWidget* widget) {
  for (const OrderException& exception : kOrderExceptions) {
    if (*exception.control != '\0' && widget->objectName() == QLatin1String(exception.control)) {
      return true;
    }
  }
  return false;
}

// The walk comes round once; it is read from the stop that reads first.
void checkReadingOrder(const QList<QPointer<QWidget>>& walk, Findings& findings) {
  QList<QWidget*> stops;
  for (const QPointer<QWidget>& stop : walk) {
    if (stop != nullptr && stop->isVisible()) {
      stops.append(stop);
    }
  }
  if (stops.size() < 2) {
    return;
  }
  qsizetype first = 0;
  for (qsizetype i = 1; i < stops.size(); ++i) {
    if (readsBefore(stops[i], stops[first])) {
      first = i;
    }
  }
  std::rotate(stops.begin(), stops.begin() + first, stops.end());
  for (qsizetype i = 1; i < stops.size(); ++i) {
    if (readsBefore(stops[i], stops[i - 1]) && !excepted(stops[i])) {
      findings.add(
          'o', stops[i],
          QStringLiteral("Tab reaches it after %1, which stands below or right of it").arg(nameOf(stops[i - 1])));
    }
  }
}

// After a Tab the whole control shows, unless it is larger than the part of
// the screen that scrolls to it.
void checkWhollyShown(QWidget* now, const QRect& part, Findings& findings) {
  if (part.isEmpty() || part == now->rect()) {
    return;
  }
  const QAbstractScrollArea* area = scrollAreaAround(now);
  const QSize room = area != nullptr ? area->viewport()->size() : now->window()->size();
  if (now->width() > room.width() || now->height() > room.height()) {
    return;
  }
  findings.add('t', now,
               QStringLiteral("Tab put the focus on it only partly in view: %1×%2 of %3×%4 show")
                   .arg(n(part.width()), n(part.height()), n(now->width()), n(now->height())));
}

void walkTabs(QWidget* window, QWidget* start, Findings& findings, QSet<const QWidget*>& stops,
              QList<QPointer<QWidget>>& walk);

// Walks the window with Tab from `start`, where the user's keyboard was (a
// sheet's control while the sheet is open), or from the window itself.
void checkTabs(QWidget* window, QWidget* start, Findings& findings, QSet<const QWidget*>& stops) {
  QList<QPointer<QWidget>> walk;
  walkTabs(window, start, findings, stops, walk);
  checkReadingOrder(walk, findings);
}

void walkTabs(QWidget* window, QWidget* start, Findings& findings, QSet<const QWidget*>& stops,
              QList<QPointer<QWidget>>& walk) {
  const QList<QWidget*> shown = shownIn(window);
  const auto stopCount = std::count_if(shown.cbegin(), shown.cend(), takesTab);
  if (stopCount == 0) {
    return;
  }
  if (start != nullptr && start->window() == window && start->isVisible()) {
    pressKeyFirst(window);
    start->setFocus(Qt::TabFocusReason);
  } else {
    dropFocus();
  }
  settleLayouts();
  const int most = static_cast<int>(std::min<qsizetype>(stopCount + 2, kMostTabs));
  QWidget* first = nullptr;
  QSet<const QWidget*> reported;
  // Tabs a control kept for its own stops (a page's links) in a row.
  int kept = 0;
  for (int i = 0; i < most + kept; ++i) {
    const QPointer<QWidget> before(QApplication::focusWidget());
    QWidget* from = before != nullptr && before->window() == window ? before.data() : window;
    const std::optional<QString> typedBefore = typedText(from);
    QTest::keyClick(from, Qt::Key_Tab);
    settleLayouts();
    QWidget* now = QApplication::focusWidget();
    if (now == nullptr || now->window() != window) {
      findings.add('t', from, QStringLiteral("Tab from it put the focus nowhere in the window"));
      return;
    }
    if (now == before && stopCount > 1 && typedText(now) != typedBefore) {
      // What the Tab typed there goes again.
      QMetaObject::invokeMethod(now, "undo");
      settleLayouts();
      // A field that keeps Tab for indenting is left with Ctrl+Tab.
      if (now->property(kIndentsProperty).toBool()) {
        QTest::keyClick(now, Qt::Key_Tab, Qt::ControlModifier);
        settleLayouts();
        now = QApplication::focusWidget();
      }
      if (now == before || now == nullptr) {
        findings.add('t', before, QStringLiteral("Tab stays in it and types a tab"));
        return;
      }
    }
    if (now == nullptr || now->window() != window) {
      findings.add('t', from, QStringLiteral("Ctrl+Tab from it put the focus nowhere in the window"));
      return;
    }
    if (now == before && stopCount > 1) {
      if (++kept > kMostKeptTabs) {
        findings.add('t', now, QStringLiteral("Tab stays in it"));
        return;
      }
      continue;
    }
    if (now == first || stops.contains(now)) {
      return;
    }
    if (first == nullptr) {
      first = now;
    }
    stops.insert(now);
    walk.append(now);
    if (const auto* area = qobject_cast<const QScrollArea*>(now);
        area != nullptr && !area->property(focus_ring::kReadingPane).toBool() &&
        area->verticalScrollBar()->maximum() == 0 && area->horizontalScrollBar()->maximum() == 0) {
      findings.add('t', now, QStringLiteral("Tab stops on the scroll area, which shows all it holds"));
    }
    const QRect part = shownPart(now);
    checkWhollyShown(now, part, findings);
    if (part.isEmpty()) {
      const QRect at(now->mapTo(window, QPoint(0, 0)), now->size());
      findings.add('t', now,
                   QStringLiteral("Tab put the focus on it out of view or under something, at %1,%2 %3×%4")
                       .arg(n(at.x()), n(at.y()), n(at.width()), n(at.height())));
      continue;
    }
    if (!reported.contains(now) && !drawsFocus(now, part)) {
      reported.insert(now);
      findings.add('t', now, QStringLiteral("draws no focus when Tab reaches it"));
    }
  }
}

// ---- p: where the keyboard goes when a control is pressed

bool hasSelection(const QWidget* field) {
  if (const auto* line = qobject_cast<const QLineEdit*>(field)) {
    return line->hasSelectedText();
  }
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(field)) {
    return plain->textCursor().hasSelection();
  }
  if (const auto* rich = qobject_cast<const QTextEdit*>(field)) {
    return rich->textCursor().hasSelection();
  }
  return false;
}

QString where(const QWidget* widget) {
  return QStringLiteral("%1 %2").arg(
      describeClass(widget), widget->objectName().isEmpty() ? QStringLiteral("(no name)") : widget->objectName());
}

// The sheets open over `window` in the kit's sheet hosts, and the parts that
// hold the input while they show (a drawer): each one's widgets, as a host
// shows only while it holds a sheet.
QList<QPointer<QWidget>> openSheets(QWidget* window) {
  QList<QPointer<QWidget>> sheets;
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    if ((widget->inherits("BottomSheetHost") || widget->property(focus_ring::kHoldsInput).toBool()) &&
        widget->isVisible()) {
      for (QWidget* inner : widget->findChildren<QWidget*>()) {
        sheets.append(inner);
      }
    }
  }
  return sheets;
}

// An endless progress bar or ring shows in `window`.
bool showsBusy(const QWidget* window) {
  for (const QProgressBar* bar : window->findChildren<QProgressBar*>()) {
    if (bar->isVisible() && bar->minimum() == 0 && bar->maximum() == 0) {
      return true;
    }
  }
  // The kit's ring turns for as long as it shows.
  const QList<QWidget*> widgets = window->findChildren<QWidget*>();
  return std::any_of(widgets.begin(), widgets.end(),
                     [](const QWidget* widget) { return widget->inherits("ProgressRing") && widget->isVisible(); });
}

// Presses `button` with Space as the keyboard would, lets the screen settle
// and says what went wrong with the keyboard; empty when nothing did, or when
// the press opened something that takes the input (a dialog, a menu).
QString pressAndLook(QWidget* window, QAbstractButton* button) {
  pressKeyFirst(window);
  button->setFocus(Qt::TabFocusReason);
  settleLayouts();
  if (!button->hasFocus()) {
    return {};
  }
  QList<QPointer<QWidget>> plainFields;
  for (QWidget* widget : shownIn(window)) {
    if ((qobject_cast<QLineEdit*>(widget) != nullptr || qobject_cast<QPlainTextEdit*>(widget) != nullptr ||
         qobject_cast<QTextEdit*>(widget) != nullptr) &&
        !hasSelection(widget)) {
      plainFields.append(widget);
    }
  }
  // A sheet opened over the window takes the input as a dialog would (the
  // kit's sheet host shows only while it holds a sheet).
  const QList<QPointer<QWidget>> sheetsBefore = openSheets(window);
  QSet<QWidget*> windowsBefore;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->isVisible()) {
      windowsBefore.insert(top);
    }
  }
  // What runs an event loop of its own (a menu) would hold the key press.
  bool opened = false;
  QTimer closer;
  closer.setInterval(kPopupCloseMs);
  QObject::connect(&closer, &QTimer::timeout, &closer, [&opened] {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      opened = true;
      popup->close();
    }
  });
  closer.start();
  const QPointer<QWidget> kept(window);
  pressKey(Qt::Key_Space);
  settleLayouts();
  processEventsFor(kPressSettles);
  settleLayouts();
  // What the fakes still hold fails, as when no answer comes: the screen
  // settles on its failure, and its waiting views are gone.
  // A failure may start the next call (a list after its counts): a few rounds,
  // while there is any.
  for (int round = 0; round < kFailRounds && test_support::failHeldCalls() > 0; ++round) {
    settleLayouts();
    processEventsFor(kPressSettles);
    settleLayouts();
  }
  // A screen still busy (an endless bar or ring shows: a vault still opening
  // on a loaded machine) is given a while longer to settle.
  for (int round = 0; round < kBusyRounds && kept != nullptr && showsBusy(kept); ++round) {
    test_support::failHeldCalls();
    settleLayouts();
    processEventsFor(kPressSettles);
    settleLayouts();
  }
  closer.stop();
  if (opened || kept == nullptr || !kept->isVisible() || QApplication::activePopupWidget() != nullptr) {
    return {};
  }
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->isVisible() && !windowsBefore.contains(top) && !top->windowFlags().testFlag(Qt::ToolTip) &&
        top->windowType() != Qt::ToolTip) {
      return {};
    }
  }
  if (QApplication::activeWindow() != window) {
    return {};
  }
  for (const QPointer<QWidget>& sheet : openSheets(window)) {
    if (!sheetsBefore.contains(sheet)) {
      return {};
    }
  }
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr) {
    return QStringLiteral("Space on it left the keyboard nowhere");
  }
  if (focus->window() != window) {
    return {};
  }
  if (!focus->isVisible() || !focus->isEnabled()) {
    return QStringLiteral("Space on it left the keyboard on %1, hidden or disabled").arg(where(focus));
  }
  // A page the user reads by keys is where a press that opens another may
  // leave the keyboard; any other scroll area only holds controls.
  if (holdsNoControl(focus)) {
    return QStringLiteral("Space on it sent the keyboard to %1, which is no control").arg(where(focus));
  }
  for (const QPointer<QWidget>& field : plainFields) {
    if (field != nullptr && hasSelection(field)) {
      return QStringLiteral("Space on it selected the text of %1").arg(where(field));
    }
  }
  // Its own look and place are the Tab walk's to check.
  if (focus == button) {
    return {};
  }
  const QRect part = shownPart(focus);
  if (part.isEmpty()) {
    return QStringLiteral("Space on it sent the keyboard to %1 out of view").arg(where(focus));
  }
  // Nothing paints on the copy: the ring the focus tracking decided on.
  if (!focus->property("focusRing").toBool()) {
    return QStringLiteral("Space on it sent the keyboard to %1 without its ring").arg(where(focus));
  }
  return {};
}

// Keeps a copy of the process from painting: Qt paints large areas on its
// own threads, which the copy does not have, and would wait for them forever.
class NoPainting final : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Paint:
      case QEvent::UpdateRequest:
      case QEvent::UpdateLater:
        return true;
      default:
        return QObject::eventFilter(watched, event);
    }
  }
};

// Every enabled button of the window, pressed one at a time, each on a copy
// of the process made for it: the press changes the screen for good (a save,
// a removal), and the test goes on with the screen as it was.
// While a sheet is open, only its own buttons: the sheet holds the keyboard as
// a dialog would, and the scrim the mouse, so no user presses what lies under it.
int checkPresses(QWidget* window, Findings& findings) {
  const QList<QPointer<QWidget>> sheets = openSheets(window);
  QList<QPointer<QAbstractButton>> buttons;
  for (QWidget* widget : shownIn(window)) {
    auto* button = qobject_cast<QAbstractButton*>(widget);
    if (button != nullptr && button->isEnabled() && takesTab(button) && (sheets.isEmpty() || sheets.contains(button))) {
      buttons.append(button);
    }
  }
  int tried = 0;
  for (const QPointer<QAbstractButton>& button : buttons) {
    if (button == nullptr || !button->isVisible() || !button->isEnabled()) {
      continue;
    }
    int pipe[2];
    if (::pipe(pipe) != 0) {
      throw std::runtime_error("cannot make the press check's pipe");
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0) {
      throw std::runtime_error("cannot fork for the press check");
    }
    if (child == 0) {
      ::close(pipe[0]);
      ::alarm(kPressSeconds);
      auto* noPainting = new NoPainting;
      qApp->installEventFilter(noPainting);
      const QByteArray found = pressAndLook(window, button).toUtf8();
      qsizetype written = 0;
      while (written < found.size()) {
        const ssize_t step = ::write(pipe[1], found.constData() + written, static_cast<size_t>(found.size() - written));
        if (step <= 0) {
          break;
        }
        written += step;
      }
      ::_exit(0);
    }
    ::close(pipe[1]);
    QByteArray found;
    char chunk[512];
    for (ssize_t got = 0; (got = ::read(pipe[0], chunk, sizeof chunk)) != 0;) {
      if (got < 0) {
        if (errno == EINTR) {
          continue;
        }
        break;
      }
      found.append(chunk, got);
    }
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    tried += 1;
    if (!found.isEmpty()) {
      findings.add('p', button, QString::fromUtf8(found));
    }
  }
  return tried;
}

// The windows whose input the screen takes: the dialog open over it that
// holds the input, or the window with what it keeps open beside it.
QList<QPointer<QWidget>> inputWindows(QWidget* shown) {
  QWidget* window = shown->window();
  QWidget* modal = QApplication::activeModalWidget();
  const auto over = [window](const QWidget* top) {
    for (const QWidget* up = top; up != nullptr; up = up->parentWidget()) {
      if (up == window) {
        return true;
      }
    }
    return false;
  };
  if (modal != nullptr && modal->isVisible() && over(modal)) {
    return {modal};
  }
  QList<QPointer<QWidget>> windows{window};
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top != window && top->isVisible() && qobject_cast<QMenu*>(top) == nullptr &&
        !top->windowFlags().testFlag(Qt::ToolTip) && (top->windowType() == Qt::Popup) == false &&
        over(top->parentWidget())) {
      windows.append(top);
    }
  }
  return windows;
}

// ---- the log

QString logPath() { return auditLogPath("KORVID_INPUT_AUDIT"); }

void writeLog(const QStringList& lines) {
  QFile file(logPath());
  if (!file.open(QIODevice::Append | QIODevice::Text)) {
    throw std::runtime_error("cannot write the input audit's log");
  }
  for (QString line : lines) {
    file.write(line.replace(u'\n', u' ').toUtf8() + '\n');
  }
}

}  // namespace

QList<InputFinding> auditInput(QWidget* shown, int* controls, bool presses) {
  QList<InputFinding> out;
  Findings findings(out);
  int tried = 0;
  for (const QPointer<QWidget>& window : inputWindows(shown)) {
    if (window == nullptr || !window->isVisible() || qobject_cast<QFileDialog*>(window) != nullptr) {
      continue;
    }
    if (!window->isActiveWindow()) {
      window->activateWindow();
      settleLayouts();
    }
    const ScreenKeeper keeper(window);
    const QPointer<QWidget> start(QApplication::focusWidget());
    QList<QPointer<QWidget>> values;
    for (QWidget* widget : shownIn(window)) {
      if (widget->isEnabled() && isValueControl(widget)) {
        values.append(widget);
      }
    }
    for (const QPointer<QWidget>& control : values) {
      if (control != nullptr && control->isVisible()) {
        tried += 1;
        checkWheel(control, findings);
      }
    }
    bool open = true;
    for (const QList<QAbstractButton*>& group : choiceGroups(shownIn(window))) {
      tried += static_cast<int>(group.size());
      if (!checkArrows(window, group, findings)) {
        open = false;
        break;
      }
    }
    if (open && window != nullptr && window->isVisible()) {
      // Each was tried and counted with the wheel.
      for (const QPointer<QComboBox>& box : dropDowns(shownIn(window))) {
        if (!checkDropDownKeys(window, box, findings)) {
          open = false;
          break;
        }
      }
    }
    if (!open || window == nullptr || !window->isVisible()) {
      continue;
    }
    QSet<const QWidget*> stops;
    checkTabs(window, start, findings, stops);
    if (presses && window != nullptr && window->isVisible()) {
      checkPresses(window, findings);
    }
    if (start != nullptr && takesTab(start)) {
      stops.insert(start);
    }
    for (const QWidget* stop : std::as_const(stops)) {
      if (!isValueControl(stop) && !(qobject_cast<const QAbstractButton*>(stop) != nullptr &&
                                     isChoice(static_cast<const QAbstractButton*>(stop)))) {
        tried += 1;
      }
    }
  }
  if (controls != nullptr) {
    *controls = tried;
  }
  return out;
}

bool inputAuditOn() { return !qEnvironmentVariableIsEmpty("KORVID_INPUT_AUDIT"); }

void auditPicturedInput(QWidget* shown, const QString& pictureName) {
  if (!inputAuditOn()) {
    return;
  }
  int controls = 0;
  // A screen's dark picture shows the controls of its light one.
  const QList<InputFinding> found = auditInput(shown, &controls, !pictureName.endsWith(QStringLiteral("-dark")));
  QStringList lines{QStringLiteral("screen\t%1\t%2").arg(pictureName, n(controls))};
  // The same fault of one widget is told once a screen.
  static const QRegularExpression kNumbers(QStringLiteral("[0-9]+"));
  QSet<QString> told;
  for (const InputFinding& finding : found) {
    const QString same = QString(QChar::fromLatin1(finding.kind)) + finding.widgetClass + finding.objectName +
                         QString(finding.detail).remove(kNumbers);
    if (told.contains(same)) {
      continue;
    }
    told.insert(same);
    QString detail = finding.detail;
    lines.append(QStringLiteral("finding\t%1\t%2\t%3\t%4\t%5")
                     .arg(QString(QChar::fromLatin1(finding.kind)), pictureName, finding.widgetClass,
                          finding.objectName.isEmpty() ? QStringLiteral("(no name)") : finding.objectName,
                          detail.replace(u'\t', u' ')));
  }
  writeLog(lines);
}

void finishInputAudit() {
  if (inputAuditOn()) {
    writeLog({QStringLiteral("end")});
  }
}

}  // namespace test_support
