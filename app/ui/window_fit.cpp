#include "app/ui/window_fit.h"

#include <utility>

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace window_fit {

namespace {

// Lives as the dialog's child and watches the dialog and its window.
class Follower final : public QObject {
 public:
  Follower(QWidget* dialog, QWidget* window, Fit fit)
      : QObject(dialog), dialog_(dialog), window_(window), fit_(std::move(fit)) {
    fit_(dialog_, window_->size());
    window_->installEventFilter(this);
    dialog_->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (window_.isNull())
      return false;
    if (watched == window_.data() && event->type() == QEvent::Resize) {
      fit_(dialog_, window_->size());
      centre();
    } else if (watched == window_.data() && event->type() == QEvent::Move) {
      centre();
    } else if (watched == dialog_ && event->type() == QEvent::Show) {
      // Its frame, which a fit may allow for, is known once it shows.
      fit_(dialog_, window_->size());
      centre();
    } else if (watched == dialog_ && event->type() == QEvent::Resize) {
      centre();
    }
    return false;
  }

 private:
  void centre() {
    if (!dialog_->isVisible() || !dialog_->isWindow())
      return;
    // By the dialog's own place, so that its frame, whatever it is, moves with it.
    dialog_->move(dialog_->pos() + window_->geometry().center() - dialog_->geometry().center());
  }

  QWidget* dialog_;
  QPointer<QWidget> window_;
  Fit fit_;
};

}  // namespace

void follow(QWidget* dialog, Fit fit) {
  QWidget* parent = dialog->parentWidget();
  if (parent == nullptr)
    return;
  new Follower(dialog, parent->window(), std::move(fit));
}

}  // namespace window_fit
