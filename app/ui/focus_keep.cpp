#include "app/ui/focus_keep.h"
#include "app/ui/app_filter.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QApplication>
#include <QFocusEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include "app/ui/content_views.h"
#include "app/ui/focus_ring.h"
#include "app/ui/reading_order.h"

namespace focus_keep {

namespace {

bool canTake(const QWidget* widget) {
  return widget != nullptr && widget->isVisible() && widget->isEnabled() &&
         (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->isWindow();
}

// Where the keyboard must not stay: nowhere, the window, or a widget that no
// key or click gives the focus to (a holder).
bool isNoControl(const QWidget* widget) {
  return widget == nullptr || widget->isWindow() || widget->focusPolicy() == Qt::NoFocus;
}

// Where the keyboard may go in another's place: a scroll area takes it only
// from Tab, to page through what it shows.
bool canStandIn(const QWidget* widget) {
  return canTake(widget) && qobject_cast<const QScrollArea*>(widget) == nullptr;
}

// A control a screen just put in its layout shows from the event loop: one the
// screen gives the keyboard to before then keeps it, and Qt hands nothing on
// from it. One hidden on purpose, itself or in a holder, is gone.
bool waitsToShow(const QWidget* widget) {
  for (const QWidget* up = widget; up != nullptr; up = up->parentWidget()) {
    if (up->isVisible()) {
      return up != widget;
    }
    if (up->isWindow() || (up->isHidden() && up->testAttribute(Qt::WA_WState_ExplicitShowHide))) {
      return false;
    }
  }
  return false;
}

bool isHandOnReason(Qt::FocusReason reason) { return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason; }

// The control that has the keyboard, and where it stands in each widget
// holding it (nearest first, up to its window): its place once it is gone.
struct Held {
  QPointer<QWidget> widget;
  QString key;
  QPointer<QWidget> window;
  std::vector<std::pair<QPointer<QWidget>, QRect>> places;
  // Some of it showed where it stood.
  bool showed = false;

  void take(QWidget* control) {
    widget = control;
    key = control->objectName();
    window = control->window();
    lookAgain();
  }

  // Before a press: where it stands, and whether it shows there.
  void lookAgain() {
    showed = widget != nullptr && !focus_ring::outOfView(widget);
    placeAgain();
  }

  void placeAgain() {
    places.clear();
    if (widget == nullptr) {
      return;
    }
    for (QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
      places.emplace_back(up, QRect(widget->mapTo(up, QPoint(0, 0)), widget->size()));
      if (up->isWindow()) {
        break;
      }
    }
  }
};

class Filter;
// The one filter the application runs.
Filter* installed = nullptr;

class Filter final : public QObject {
 public:
  explicit Filter(QObject* parent) : QObject(parent) { installed = this; }
  ~Filter() override { installed = nullptr; }

  // `control` stands where the control that had the keyboard at the user's
  // last press stood, and that one showed then.
  bool showedAtPress(const QWidget* control) const {
    return pressed_.showed && pressed_.window == control->window() &&
           (pressed_.widget == control || (!pressed_.key.isEmpty() && pressed_.key == control->objectName()));
  }

  QString standsInFor(const QWidget* widget) const {
    if (widget == nullptr || awaited_.window == nullptr || widget->window() != awaited_.window) {
      return {};
    }
    const bool standsIn = widget == given_ || (!givenKey_.isEmpty() && widget->objectName() == givenKey_);
    return standsIn ? awaited_.key : QString();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        // The places the press is about to change, and the user's own move.
        keys_ = event->type() == QEvent::KeyPress;
        for (Held& held : helds_) {
          held.lookAgain();
          if (held.window != nullptr && held.window->isActiveWindow()) {
            pressed_ = held;
          }
        }
        awaited_ = {};
        break;
      case QEvent::FocusAboutToChange: {
        const bool handOn = isHandOnReason(static_cast<QFocusEvent*>(event)->reason());
        if (Held* held = heldAt(watched); held != nullptr && handOn && !canTake(held->widget) &&
                                          !(held->widget->isEnabled() && waitsToShow(held->widget))) {
          startHandOn(*held);
        } else if (handOn && picked_ != nullptr && watched == picked_ && !canTake(picked_)) {
          // Qt's pick goes too before the rule has placed the keyboard (a
          // whole page made anew): Qt hands it on once more, and that is no
          // control the user chose either.
          repicking_ = true;
        }
        break;
      }
      case QEvent::FocusIn:
        if (!watched->isWidgetType()) {
          break;
        }
        return focusIn(static_cast<QWidget*>(watched), static_cast<QFocusEvent*>(event)->reason());
      case QEvent::FocusOut: {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (Held* held = heldAt(watched);
            held != nullptr && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
          settleLater(held->window);
        }
        break;
      }
      case QEvent::WindowActivate:
        // What the window's control went through while another window had
        // the keyboard (a list made anew under a dialog) shows now.
        if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
          auto* window = static_cast<QWidget*>(watched);
          // Without a shown control to go back to, Qt gives the focus to the
          // first control of the window's chain once it is active.
          const QWidget* back = window->focusWidget();
          if (back == nullptr || !back->isVisible() || !back->isEnabled()) {
            fallbacks_.append(window);
          }
          settleLater(window);
        }
        break;
      case QEvent::EnabledChange:
      case QEvent::Show:
        if (awaited_.window != nullptr && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == awaited_.window) {
          // The screen answers the work: the control comes back, or others
          // come in its place. Once the change is in force (the enabled flag
          // is set after the event) and what it posted has run.
          auto* widget = static_cast<QWidget*>(watched);
          if ((widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !came_.contains(widget)) {
            came_.append(widget);
          }
          if (!placing_) {
            placing_ = true;
            QMetaObject::invokeMethod(
                this, [this] { QMetaObject::invokeMethod(this, &Filter::placeAgain, Qt::QueuedConnection); },
                Qt::QueuedConnection);
          }
        }
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  // A control that may take the keyboard back once it can, and its place.
  struct Awaited {
    QPointer<QWidget> widget;
    QString key;
    QPointer<QWidget> window;
    bool ringed = false;
    Held held;
  };
  struct Pick {
    QPointer<QWidget> window;
    QPointer<QWidget> widget;
  };
  struct Bar {
    QPointer<QScrollBar> bar;
    int value = 0;
  };

  // The control that last had the keyboard in `window`.
  Held* heldIn(const QWidget* window) {
    for (Held& held : helds_) {
      if (held.window == window) {
        return &held;
      }
    }
    return nullptr;
  }

  Held* heldAt(const QObject* widget) {
    for (Held& held : helds_) {
      if (held.widget == widget) {
        return &held;
      }
    }
    return nullptr;
  }

  bool focusIn(QWidget* widget, Qt::FocusReason reason) {
    if (reason == Qt::ActiveWindowFocusReason) {
      // A window taken back whose control went while another window had the
      // keyboard: Qt gives the first control of its chain the focus, and the
      // rule moves it to the control in the old one's place. A control the
      // screen chose meanwhile keeps it.
      const bool fallback = fallbacks_.removeAll(widget->window()) > 0;
      if (Held* held = heldIn(widget->window());
          fallback && held != nullptr && held->widget != widget && !canTake(held->widget)) {
        activationPicks_.push_back({widget->window(), widget});
        settleLater(widget->window());
      }
      return false;
    }
    if (reason == Qt::PopupFocusReason) {
      return false;
    }
    if (std::exchange(repicking_, false) && isHandOnReason(reason)) {
      // The control takes its focus event: it has the keyboard already,
      // and the rule moves it on from there to the place of the one that
      // went when that is elsewhere.
      picked_ = widget;
      pickFocused_ = true;
      return false;
    }
    if (handingOn_ && isHandOnReason(reason)) {
      // Qt's own pick down the chain: it takes no focus event (a line field
      // would select its whole text), and the rule moves the keyboard on.
      handingOn_ = false;
      picked_ = widget;
      return true;
    }
    if (!isNoControl(widget)) {
      std::erase_if(helds_, [](const Held& held) { return held.window == nullptr; });
      Held* held = heldIn(widget->window());
      if (held == nullptr) {
        held = &helds_.emplace_back();
      }
      held->take(widget);
    }
    return false;
  }

  void startHandOn(Held& held) {
    handingOn_ = true;
    handedIn_ = held.window;
    picked_ = nullptr;
    held.placeAgain();
    bars_.clear();
    if (held.window != nullptr) {
      for (QScrollBar* bar : held.window->findChildren<QScrollBar*>()) {
        bars_.push_back({bar, bar->value()});
      }
    }
    settleLater(held.window);
  }

  // Once what the change posted has run: a control added to a shown
  // holder's layout shows from the event loop, after the change.
  void settleLater(QWidget* window) {
    if (window == nullptr) {
      return;
    }
    for (const QPointer<QWidget>& waiting : std::as_const(settling_)) {
      if (waiting == window) {
        return;
      }
    }
    settling_.append(window);
    if (settling_.size() == 1) {
      QMetaObject::invokeMethod(
          this, [this] { QMetaObject::invokeMethod(this, &Filter::settleAll, Qt::QueuedConnection); },
          Qt::QueuedConnection);
    }
  }

  void settleAll() {
    handingOn_ = false;
    repicking_ = false;
    const bool pickFocused = std::exchange(pickFocused_, false);
    const QList<QPointer<QWidget>> windows = std::exchange(settling_, {});
    const QPointer<QWidget> handedIn = std::exchange(handedIn_, nullptr);
    const QPointer<QWidget> picked = std::exchange(picked_, nullptr);
    const std::vector<Pick> activated = std::exchange(activationPicks_, {});
    fallbacks_.clear();
    for (const QPointer<QWidget>& window : windows) {
      if (window == nullptr) {
        continue;
      }
      if (window == handedIn) {
        settle(window, picked.data(), true, pickFocused);
        continue;
      }
      const auto pick =
          std::find_if(activated.begin(), activated.end(), [&](const Pick& one) { return one.window == window; });
      if (pick != activated.end() && pick->widget != nullptr) {
        settle(window, pick->widget.data(), true);
      } else {
        settle(window, nullptr, false);
      }
    }
    bars_.clear();
  }

  void settle(QWidget* window, QWidget* picked, bool handed, bool pickFocused = false) {
    Held* held = heldIn(window);
    if (held == nullptr || !window->isVisible()) {
      return;
    }
    QWidget* now = window->focusWidget();
    // The keyboard where Qt handed it, or nowhere or on a holder of no
    // control while its control is gone: a holder the screen parked it on
    // (while the control's work runs, or while the screen makes it anew) is
    // no place to leave it. A focus the app took away on purpose from a
    // control still there and enabled stands, and so does a scroll area the
    // app chose, which pages by keys.
    const bool parked = now != nullptr && !now->isWindow() && now != picked && isNoControl(now);
    const bool lost = (handed && now != nullptr && now == picked) || (isNoControl(now) && !canTake(held->widget));
    if (!lost) {
      if (handed && keys_ && now != nullptr && now != picked && !now->isWindow() && !focus_ring::showsFocusRing(now)) {
        // Qt's pick went on to one of its own choosing (a stack's page
        // shown in the place of the one that went gives its first control
        // the keyboard): the ring the user followed goes with it.
        focus_ring::giveFocus(now);
      }
      return;
    }
    if (picked != nullptr) {
      // Qt's pick scrolled its areas to it: the form stays where the user had it.
      for (const Bar& kept : bars_) {
        if (kept.bar != nullptr && kept.bar->value() != kept.value && isAncestorOfBar(picked, kept.bar)) {
          kept.bar->setValue(kept.value);
        }
      }
    }
    // The control that went stood in for another the rule still waits for:
    // that one stays the one to give the keyboard back to.
    const bool standingIn = awaited_.window == window && ((held->widget != nullptr && held->widget == given_) ||
                                                          (!givenKey_.isEmpty() && held->key == givenKey_));
    const bool awaits = !standingIn && (held->widget != nullptr || !held->key.isEmpty());
    QWidget* target = inPlace(*held, window);
    if (target == nullptr) {
      // No control stands near yet (the screen shows nothing but its
      // progress): the keyboard waits where it is for what the screen's
      // answer brings.
      if (awaits && now != nullptr && !now->isWindow()) {
        await(*held, window, now);
      }
      return;
    }
    if (awaits && held->widget != target) {
      await(*held, window, target);
    }
    if (target == now && pickFocused) {
      // Where Qt's last pick put it, focus event and all.
      standIn(target);
      return;
    }
    // From a park the screen's control is likely to come back where the user
    // has the screen: the place stays meanwhile.
    give(target, keys_, !parked);
    standIn(target);
  }

  void standIn(QWidget* widget) {
    given_ = widget;
    givenKey_ = widget != nullptr ? widget->objectName() : QString();
  }

  void await(const Held& held, QWidget* window, QWidget* now) {
    awaited_ = {held.widget, held.key, window, keys_, held};
    came_.clear();
    standIn(now);
  }

  // A control under the key of the one that went is being made anew inside
  // `holder`, where the screen parked the keyboard: it takes it when it shows.
  static bool madeAnewUnder(const Held& held, const QWidget* holder) {
    if (held.key.isEmpty()) {
      return false;
    }
    for (const QWidget* named : holder->findChildren<QWidget*>(held.key)) {
      if (named != held.widget) {
        return true;
      }
    }
    return false;
  }

  static bool isAncestorOfBar(const QWidget* picked, const QScrollBar* bar) {
    for (const QWidget* up = picked->parentWidget(); up != nullptr && !up->isWindow(); up = up->parentWidget()) {
      if (const auto* area = qobject_cast<const QAbstractScrollArea*>(up)) {
        if (area->verticalScrollBar() == bar || area->horizontalScrollBar() == bar) {
          return true;
        }
      }
    }
    return false;
  }

  // The control in the old one's place, else the nearest around that place:
  // of those in `came` (shown or enabled by the screen since) when the
  // nearest part of the screen holds one, else of all.
  static QWidget* inPlace(const Held& held, QWidget* window, const QList<QPointer<QWidget>>& came = {}) {
    if (canTake(held.widget)) {
      return held.widget;
    }
    if (!held.key.isEmpty()) {
      for (QWidget* named : window->findChildren<QWidget*>(held.key)) {
        if (named != held.widget && canStandIn(named)) {
          return named;
        }
      }
    }
    for (const auto& [holder, place] : held.places) {
      if (holder == nullptr || !holder->isVisible()) {
        continue;
      }
      const QList<QWidget*> stops = reading_order::stops(holder);
      for (const bool onlyCame : {true, false}) {
        if (onlyCame && came.isEmpty()) {
          continue;
        }
        // One in view first: a ring the user cannot see leaves the keyboard
        // as lost as no ring.
        for (const bool inViewOnly : {true, false}) {
          QWidget* before = nullptr;
          for (QWidget* stop : stops) {
            if (stop == held.widget || !canStandIn(stop) || (onlyCame && !came.contains(stop)) ||
                (inViewOnly && focus_ring::outOfView(stop))) {
              continue;
            }
            const QRect at(stop->mapTo(holder, QPoint(0, 0)), stop->size());
            if (!reading_order::readsBefore(at, place)) {
              return stop;
            }
            before = stop;
          }
          if (before != nullptr) {
            return before;
          }
        }
      }
    }
    return nullptr;
  }

  static void give(QWidget* target, bool ringed, bool intoView = true) {
    if (target->hasFocus()) {
      // Qt's pick took no focus event: it takes one now.
      target->clearFocus();
    }
    if (!intoView) {
      // No area scrolls to it: the place the user has stays.
      content_views::handFocusOn(nullptr, target);
    } else if (ringed) {
      focus_ring::giveFocus(target);
      focus_ring::bringIntoViewWhenCut(target);
    } else {
      target->setFocus(Qt::OtherFocusReason);
    }
  }

  // The screen changed while the keyboard waits for a control (the work it
  // started answered, or failed): the control back takes it, else the control
  // that now stands nearest its place, of those the answer brought when it
  // brought any there. Only from where the rule or the screen left it, on a
  // holder or nowhere: a move of the app's own since stands.
  void placeAgain() {
    placing_ = false;
    QWidget* window = awaited_.window;
    if (window == nullptr || !window->isVisible()) {
      return;
    }
    QWidget* now = window->focusWidget();
    // The control the rule stood in with, also made anew under its key by
    // the screen that holds it, still has it.
    const bool standsIn = now == given_ || (now != nullptr && !givenKey_.isEmpty() && now->objectName() == givenKey_);
    const bool parked = now != nullptr && !standsIn && isNoControl(now) && !now->isWindow();
    if (now != nullptr && !standsIn && !parked && now->isVisible() && now->isEnabled()) {
      awaited_ = {};
      came_.clear();
      return;
    }
    QWidget* back = canTake(awaited_.widget) ? awaited_.widget.data() : nullptr;
    if (back == nullptr && !awaited_.key.isEmpty()) {
      for (QWidget* named : window->findChildren<QWidget*>(awaited_.key)) {
        if (canTake(named)) {
          back = named;
          break;
        }
      }
    }
    if (back != nullptr) {
      const bool showed = awaited_.held.showed;
      awaited_ = {};
      came_.clear();
      if (now != back) {
        if (back->hasFocus()) {
          // Qt's pick took no focus event: it takes one now.
          back->clearFocus();
        }
        focus_keep::giveBack(back, showed);
      }
      return;
    }
    came_.removeIf([](const QPointer<QWidget>& one) { return one == nullptr || !canStandIn(one); });
    // Nothing came yet (the screen shows its loading view), or the control
    // is being made anew: it waits on.
    if ((parked && came_.isEmpty()) || (now != nullptr && madeAnewUnder(awaited_.held, window))) {
      return;
    }
    // The control the rule stood in with stays a candidate: it may stand
    // nearer the place than any the answer brought (a stop shown where its
    // start was).
    QList<QPointer<QWidget>> candidates = came_;
    if (standsIn && canStandIn(now) && !candidates.contains(now)) {
      candidates.append(now);
    }
    QWidget* target = inPlace(awaited_.held, window, candidates);
    if (target != nullptr && target != now) {
      // Near where the user has the screen: it does not scroll away.
      give(target, awaited_.ringed, false);
      standIn(target);
    }
  }

  // Per window: a dialog over the window has its own.
  std::vector<Held> helds_;
  // The control that had the keyboard in the active window at the last press.
  Held pressed_;
  // The user's last input came from the keyboard.
  bool keys_ = false;
  Awaited awaited_;
  // Controls shown or enabled since the rule began to wait, and a placing of
  // the keyboard asked for.
  QList<QPointer<QWidget>> came_;
  bool placing_ = false;
  // Where the rule put the keyboard last, and that control's key.
  QPointer<QWidget> given_;
  QString givenKey_;
  // Qt is handing the keyboard on from a control that cannot keep it, in
  // that window, to the control it picked.
  bool handingOn_ = false;
  // Qt hands the keyboard on again from its own pick, which then took its
  // focus event.
  bool repicking_ = false;
  bool pickFocused_ = false;
  QPointer<QWidget> handedIn_;
  QPointer<QWidget> picked_;
  QList<QPointer<QWidget>> settling_;
  // Windows taken back, each with the control Qt gave the focus to.
  std::vector<Pick> activationPicks_;
  // Windows taken back without a shown control to give the focus back to.
  QList<QPointer<QWidget>> fallbacks_;
  std::vector<Bar> bars_;
};

}  // namespace

void install() { app_filter::installOnce<Filter>(); }

QString standsInFor(const QWidget* widget) { return installed != nullptr ? installed->standsInFor(widget) : QString(); }

void giveBack(QWidget* control, bool showed) {
  // The press that started the work knows best: what it started (a bar over
  // the list while it loads) may have pushed the control out before it went.
  showed = showed || (installed != nullptr && installed->showedAtPress(control));
  content_views::handFocusOn(nullptr, control);
  if (!showed) {
    return;
  }
  // Once the layouts the change posted have run, and what they posted; only
  // for a user on the keyboard (a click's user reads on where the page grew).
  const QPointer<QWidget> back(control);
  QMetaObject::invokeMethod(
      control,
      [back] {
        QMetaObject::invokeMethod(
            back.data(),
            [back] {
              if (focus_ring::showsFocusRing(back) && focus_ring::outOfView(back)) {
                focus_ring::bringIntoViewWhenCut(back);
              }
            },
            Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
}

}  // namespace focus_keep
