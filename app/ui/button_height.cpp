#include "app/ui/button_height.h"

#include <algorithm>

#include <QAbstractButton>
#include <QEvent>
#include <QLayout>

namespace button_height {

namespace {

int neededHeight(const QAbstractButton* button) {
  int needed = button->sizeHint().height();
  if (const QLayout* face = button->layout()) {
    needed = std::max(needed, face->hasHeightForWidth() ? face->totalMinimumHeightForWidth(button->width())
                                                        : face->totalMinimumSize().height());
  }
  return needed;
}

class Fitter final : public QObject {
 public:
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
    if (button_->minimumHeight() != needed && needed <= button_->maximumHeight()) {
      button_->setMinimumHeight(needed);
    }
  }

  QAbstractButton* button_;
};

}  // namespace

void fitContent(QAbstractButton* button) {
  if (button->layout() != nullptr) {
    // A fixed height would stop the face at the button's own hint.
    QSizePolicy policy = button->sizePolicy();
    policy.setVerticalPolicy(QSizePolicy::Minimum);
    button->setSizePolicy(policy);
  }
  button->installEventFilter(new Fitter(button));
  button->setMinimumHeight(std::max(button->minimumHeight(), neededHeight(button)));
}

}  // namespace button_height
