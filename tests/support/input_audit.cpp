#include "input_audit.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>

#include "screen_audit.h"
#include "user_input.h"

namespace test_support {

namespace {

QString n(int value) { return QString::number(value); }

QString describeClass(const QObject* object) { return QString::fromLatin1(object->metaObject()->className()); }

class Findings {
 public:
  explicit Findings(QList<InputFinding>& out) : out_(out) {}
  void add(char kind, const QWidget* widget, const QString& detail) {
    out_.append({kind, describeClass(widget), widget->objectName(), detail});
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

QString logPath() {
  const QString folder = qEnvironmentVariable("KORVID_INPUT_AUDIT");
  return QDir(folder).filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName() + QStringLiteral(".log"));
}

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

QList<InputFinding> auditInput(QWidget* shown, int* controls) {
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
  const QList<InputFinding> found = auditInput(shown, &controls);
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
