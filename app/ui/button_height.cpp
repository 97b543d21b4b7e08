/*
 * Two event filters keep button minimums from falling too low. One, set up by install(), sees
 * events across the application and raises push buttons to the theme's least as they are polished.
 * The other is made by fitContent() for a single button and recomputes its minimum from hint,
 * theme and face whenever an event may have changed them.
 */
#include "app/ui/button_height.h"
#include "app/ui/app_filter.h"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QPushButton>

#include "app/ui/app_design.h"

namespace button_height {

namespace {

// The least height the theme gives `button`: the button height for a push
// button, none for the others.
int themeLeast(const QAbstractButton* button) {
  return qobject_cast<const QPushButton*>(button) != nullptr ? AppMetrics::kButtonMinHeight : 0;
}

void raiseToThemeLeast(QAbstractButton* button) {
  const int least = themeLeast(button);
  if (button->minimumHeight() < least) {
    button->setMinimumHeight(least);
  }
}

class LeastFilter final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Polish) {
      if (auto* button = qobject_cast<QPushButton*>(watched)) {
        raiseToThemeLeast(button);
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

// The largest of three heights wins: a hint of 36, a theme least of 44 and a face needing 60 give
// 60. A wrapping face is measured at the button's present width, so the answer changes with a
// resize.
int neededHeight(const QAbstractButton* button) {
  int needed = std::max(button->sizeHint().height(), themeLeast(button));
  if (const QLayout* face = button->layout()) {
    needed = std::max(needed, face->hasHeightForWidth() ? face->totalMinimumHeightForWidth(button->width())
                                                        : face->totalMinimumSize().height());
  }
  return needed;
}

class Fitter final : public QObject {
 public:
  // The button is also the parent, so the filter is deleted with it and button_ does not dangle.
  explicit Fitter(QAbstractButton* button) : QObject(button), button_(button) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Polish:
      case QEvent::StyleChange:
      case QEvent::FontChange:
      case QEvent::LayoutRequest:
      case QEvent::Resize:
        if (watched == button_) {
          fit();
        }
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void fit() {
    const int needed = neededHeight(button_);
    // Setting an unchanged minimum is skipped, so the resize or layout request that a change
    // causes settles instead of repeating. A maximum below the need wins: capped at 40 and needing
    // 44, the button keeps its old minimum.
    if (button_->minimumHeight() != needed && needed <= button_->maximumHeight()) {
      button_->setMinimumHeight(needed);
    }
  }

  QAbstractButton* button_;
};

}  // namespace

void install() {
  if (!app_filter::installOnce<LeastFilter>()) {
    return;
  }
  // Buttons polished earlier may get no further Polish event, so they are raised here directly.
  for (QWidget* widget : QApplication::allWidgets()) {
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
      raiseToThemeLeast(button);
    }
  }
}

void fitContent(QAbstractButton* button) {
  if (button->layout() != nullptr) {
    // A fixed height would stop the face at the button's own hint.
    QSizePolicy policy = button->sizePolicy();
    policy.setVerticalPolicy(QSizePolicy::Minimum);
    button->setSizePolicy(policy);
  }
  button->installEventFilter(new Fitter(button));
  // The filter acts only on later events, so the first minimum is set at once; a greater one
  // already present is kept at this step.
  button->setMinimumHeight(std::max(button->minimumHeight(), neededHeight(button)));
}

}  // namespace button_height
