#pragma once

#include <optional>

#include <QString>

class DocumentTabsModel;

// Turns a left-button press on a tab into a click or a drag along the strip: a
// press that moves past the drag distance drags the tab and never selects it.
// The tab's button reports its mouse events here and acts on the answers.
class DocumentTabDrag final {
 public:
  enum class Move {
    NotPressed,     // no press of this button: the move is the button's own
    BelowDistance,  // still a possible click: nothing moves yet
    Started,        // the drag began with this move: the press must not click
    Dragged,        // a further step of the drag
  };

  DocumentTabDrag(QString key, DocumentTabsModel* model) : key_(std::move(key)), model_(model) {}

  void press(double x);
  // `x` in global coordinates; `dragDistance` the platform's start distance.
  [[nodiscard]] Move move(double x, double dragDistance);
  // Ends the press with the left button; true when it ended a drag (the
  // release is then no click).
  [[nodiscard]] bool release();
  // Another button was released: the press is over, a drag goes on until the
  // left button's release.
  void forgetPress() { pressX_.reset(); }

 private:
  QString key_;
  DocumentTabsModel* model_;
  std::optional<double> pressX_;
  double lastX_ = 0;
  bool dragging_ = false;
};
