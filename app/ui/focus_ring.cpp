#include "app/ui/focus_ring.h"

#include <algorithm>
#include <vector>

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>

#include "app/ui/app_design.h"

namespace focus_ring {

namespace {

constexpr int kRingWidth = 2;
// Room kept around a control brought into view: its ring is drawn just outside it.
constexpr int kViewRoom = 8;

// Set while giveFocus() moves the focus.
bool givingFocus = false;

// Whether the theme's style sheet or the widget's own painting shows its
// focus; every other control gets the drawn ring below.
bool showsItsOwnRing(const QWidget* widget) {
  if (widget->property(kPaintsOwn).toBool()) {
    return true;
  }
  if (qobject_cast<const QPushButton*>(widget) != nullptr || qobject_cast<const QToolButton*>(widget) != nullptr) {
    // A button's own style sheet wins over the theme's rules: unless it says
    // how the button looks with the keyboard's focus, the ring is drawn.
    const QString own = widget->styleSheet();
    return own.isEmpty() || own.contains(QLatin1String(kProperty));
  }
  return qobject_cast<const QCheckBox*>(widget) != nullptr || qobject_cast<const QRadioButton*>(widget) != nullptr ||
         qobject_cast<const QLineEdit*>(widget) != nullptr || qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
         qobject_cast<const QTextEdit*>(widget) != nullptr || qobject_cast<const QComboBox*>(widget) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

// The ring drawn inside the edge of a focused control that has no focus look
// of its own (scroll areas, plain focusable panels). It rides on
// the control as a child on top, and lets the mouse through.
class Ring final : public QWidget {
  Q_OBJECT

 public:
  Ring() {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("focus-ring"));
  }

  void follow(QWidget* target) {
    if (target_ != nullptr) {
      target_->removeEventFilter(this);
    }
    target_ = target;
    if (target == nullptr) {
      hide();
      setParent(nullptr);
      return;
    }
    setParent(target);
    target->installEventFilter(this);
    setGeometry(target->rect());
    raise();
    show();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == target_ && event->type() == QEvent::Resize) {
      setGeometry(target_->rect());
    } else if (watched == target_ && event->type() == QEvent::ChildAdded) {
      // A child added later (a scroll area's new page) would cover the ring.
      raise();
    }
    return QWidget::eventFilter(watched, event);
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(AppDesign::current().colors.primary, kRingWidth);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal inset = kRingWidth / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), AppMetrics::kControlRadius,
                            AppMetrics::kControlRadius);
  }

 private:
  QPointer<QWidget> target_;
};

// Scrolls `area` until the whole of `widget` shows, with room for its ring.
// QScrollArea::ensureWidgetVisible() brings a text field's caret into view,
// not the field: a field reached from below would stay cut at its top.
void showWhole(QScrollArea* area, QWidget* widget) {
  if (area->widget() == nullptr || !area->widget()->isAncestorOf(widget)) {
    return;
  }
  const QRect at(widget->mapTo(area->widget(), QPoint(0, 0)), widget->size());
  area->ensureVisible(at.center().x(), at.center().y(), at.width() / 2 + kViewRoom, at.height() / 2 + kViewRoom);
}

// How much of a control an area must show already to stay where it is.
enum class Shown { whole, part };

// Scrolls every scroll area that holds `widget` and shows less of it than
// `enough` until the whole of it shows; the others stay where the user has
// them.
void bringIntoViewUnless(QWidget* widget, Shown enough) {
  for (QWidget* up = widget->parentWidget(); up != nullptr && !up->isWindow(); up = up->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(up)) {
      const QRect shown = area->viewport()->rect();
      const QRect at(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
      if (enough == Shown::whole ? !shown.contains(at) : !shown.intersects(at)) {
        showWhole(area, widget);
      }
    }
  }
}

// Scrolls every scroll area that holds `widget`, innermost first, until it
// shows. Qt scrolls an area only for a Tab that starts inside it: the
// keyboard coming into the area from outside it, forwards or backwards, would
// leave the control out of view.
void bringIntoView(QWidget* widget) {
  for (QWidget* up = widget->parentWidget(); up != nullptr && !up->isWindow(); up = up->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(up)) {
      showWhole(area, widget);
    }
  }
}

}  // namespace

void bringIntoViewWhenCut(QWidget* widget) { bringIntoViewUnless(widget, Shown::whole); }

bool outOfView(const QWidget* widget) {
  for (const QWidget* up = widget->parentWidget(); up != nullptr && !up->isWindow(); up = up->parentWidget()) {
    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(up)) {
      const QRect at(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
      if (!area->viewport()->rect().intersects(at)) {
        return true;
      }
    }
  }
  return false;
}

namespace {

class Tracker final : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // `widget`, which has the focus already, was given it by giveFocus().
  void given(QWidget* widget) { mark(widget, keyboard_, false); }
  [[nodiscard]] bool keyboard() const { return keyboard_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress: {
        keyboard_ = true;
        keyTarget_ = QApplication::focusWidget();
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && keyTarget_ != nullptr && watched == keyTarget_ &&
            !keyTarget_->property(kProperty).toBool()) {
          // Tab that finds no other stop (a screen with one control) leaves
          // the focus where it is: the control it stays on shows it.
          QMetaObject::invokeMethod(
              this,
              [this, from = QPointer<QWidget>(keyTarget_)] {
                if (from != nullptr && from->hasFocus() && !from->property(kProperty).toBool()) {
                  mark(from, true, true);
                }
              },
              Qt::QueuedConnection);
        }
        break;
      }
      // A hidden control hands the focus on as Tab would: after a click that
      // must not light the next one.
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::TouchBegin:
        keyboard_ = false;
        break;
      default:
        break;
    }
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
      if (auto* widget = qobject_cast<QWidget*>(watched)) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // The window losing and taking back the activation (a dialog over
        // it, a menu) leaves the focus where it was, and its look with it.
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) {
          QWidget* window = widget->window();
          std::erase_if(left_, [](const Left& one) { return one.window == nullptr; });
          const auto was =
              std::find_if(left_.begin(), left_.end(), [window](const Left& one) { return one.window == window; });
          if (event->type() == QEvent::FocusOut) {
            // Left with its window, not moved within it.
            if (!window->isActiveWindow()) {
              if (was != left_.end()) {
                was->widget = widget;
              } else {
                left_.push_back({window, widget});
              }
            }
          } else if (widget->property(kProperty).toBool()) {
            mark(widget, true, false);
          } else if (was != left_.end() && was->widget != widget) {
            // The focus moved on while another window had the keyboard (its
            // control went under a dialog): its look follows the user's
            // last input, as a move of the keyboard's own.
            mark(widget, keyboard_, false);
          }
          if (event->type() == QEvent::FocusIn && was != left_.end()) {
            left_.erase(was);
          }
          return QObject::eventFilter(watched, event);
        }
        if (event->type() == QEvent::FocusIn) {
          // The window's focus moved on its own: what it left on losing the
          // activation is past.
          std::erase_if(left_, [widget](const Left& one) { return one.window == widget->window(); });
        }
        const bool tabbed =
            reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
        const bool back = event->type() == QEvent::FocusIn && reason == Qt::OtherFocusReason && takesRingBack(widget);
        // The app moving the keyboard on from a ringed control the user just
        // pressed by a key (to the field the button opens or points to)
        // moves the ring with it.
        const bool handed = event->type() == QEvent::FocusIn && reason == Qt::OtherFocusReason &&
                            leftRinged_ == widget->window() && leftRinged_ != nullptr;
        if (event->type() == QEvent::FocusOut) {
          leftRinged_ = widget->property(kProperty).toBool() && widget == keyTarget_ ? widget->window() : nullptr;
        } else {
          leftRinged_ = nullptr;
        }
        const bool ring = event->type() == QEvent::FocusIn && keyboard_ && (tabbed || givingFocus || back || handed);
        mark(widget, ring, tabbed);
        if (ring && handed) {
          // The press's answer goes on from here.
          keyTarget_ = widget;
          if (!back && !givingFocus) {
            bringIntoViewUnless(widget, Shown::part);
          }
        }
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  // The user's last input came from the keyboard.
  bool keyboard_ = false;
  // The control that had the keyboard when the last key was pressed.
  QPointer<QWidget> keyTarget_;
  QPointer<Ring> ring_;
  // Per window, the control that had the focus when it lost the activation.
  struct Left {
    QPointer<QWidget> window;
    QPointer<QWidget> widget;
  };
  std::vector<Left> left_;
  // The window whose ringed control just lost the focus within it, else null.
  QPointer<QWidget> leftRinged_;
  // The control that last showed the ring, and its key: a screen made anew
  // under the user's keys gives the focus to the control of that key in the
  // old one's stead, which shows the ring in its place.
  QPointer<QWidget> ringed_;
  QString ringedKey_;
  QPointer<QWidget> ringedWindow_;

  bool takesRingBack(const QWidget* widget) const {
    return !ringedKey_.isEmpty() && widget != ringed_ && widget->objectName() == ringedKey_ &&
           widget->window() == ringedWindow_ && (ringed_ == nullptr || !ringed_->isVisible());
  }

  // `tabbed`: the keyboard moved the focus to the widget. A focus given back
  // (a control made anew where it stood, the window activated again) keeps
  // the place the user scrolled to.
  void mark(QWidget* widget, bool ring, bool tabbed) {
    if (ring) {
      ringed_ = widget;
      ringedKey_ = widget->objectName();
      ringedWindow_ = widget->window();
    }
    if (ring && tabbed) {
      bringIntoView(widget);
    }
    if (ring && !showsItsOwnRing(widget)) {
      if (ring_ == nullptr) {
        ring_ = new Ring();
      }
      ring_->follow(widget);
    } else if (ring_ != nullptr && (ring || ring_->parentWidget() == widget ||
                                    (ring_->parentWidget() != nullptr && !ring_->parentWidget()->hasFocus()))) {
      ring_->follow(nullptr);
    }
    if (widget->property(kProperty).toBool() == ring) {
      return;
    }
    widget->setProperty(kProperty, ring);
    // The style sheet selects on the property: polish again to apply it.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
  }
};

Tracker* tracker = nullptr;

}  // namespace

void install() {
  if (tracker != nullptr || qApp == nullptr) {
    return;
  }
  tracker = new Tracker(qApp);
  qApp->installEventFilter(tracker);
}

void giveFocus(QWidget* widget) {
  // A widget that holds the focus already (parked there while the control
  // that had it was made anew) takes no new focus event: it is marked here.
  if (widget->hasFocus() && tracker != nullptr) {
    tracker->given(widget);
    return;
  }
  givingFocus = true;
  widget->setFocus(Qt::OtherFocusReason);
  givingFocus = false;
  // In a window not yet active (a dialog being shown) the focus comes with
  // the activation, after this: its look is decided now.
  if (!widget->hasFocus() && widget->window()->focusWidget() == widget && tracker != nullptr) {
    tracker->given(widget);
  }
}

namespace {

// Whether assistive technology tells the widget as a control (a button, a
// field, a list, a document) rather than as what holds controls: a scroll
// area that only carries a page, or a panel that takes the focus to keep
// its shortcuts. A screen that starts on such a holder shows a ring around
// everything and leaves the keyboard one Tab short of its first control.
bool isControl(QWidget* widget) {
  if (qobject_cast<const QScrollArea*>(widget) != nullptr) {
    return false;
  }
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  if (face == nullptr) {
    return true;
  }
  switch (face->role()) {
    case QAccessible::NoRole:
    case QAccessible::Client:
    case QAccessible::Pane:
    case QAccessible::Grouping:
    case QAccessible::Window:
    case QAccessible::Dialog:
    case QAccessible::Border:
    case QAccessible::Whitespace:
    case QAccessible::Separator:
      return false;
    default:
      return true;
  }
}

}  // namespace

bool keyboardInUse() { return tracker != nullptr && tracker->keyboard(); }

bool showsFocusRing(const QWidget* widget) { return widget->hasFocus() && widget->property(kProperty).toBool(); }

QWidget* firstControl(QWidget* holder, Where where) {
  for (QWidget* next = holder->nextInFocusChain(); next != holder; next = next->nextInFocusChain()) {
    if (holder->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && next->isEnabled() &&
        next->isVisibleTo(holder) && isControl(next) && (where == Where::anywhere || !outOfView(next))) {
      return next;
    }
  }
  return nullptr;
}

}  // namespace focus_ring

#include "focus_ring.moc"
