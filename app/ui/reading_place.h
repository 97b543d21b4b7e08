#pragma once

#include <vector>

#include <QObject>
#include <QPointer>

class QScrollArea;
class QScrollBar;
class QWidget;

// Keeps what the user reads at the top of a scroll area where it stands while
// the area's content changes around it: rows added or a section grown above
// it, a part shown again after a reload, a new width that wraps the text
// anew. The place is the first widget whose top shows in the area (with the
// widgets that hold it, which stand in for it when it is made anew) and where
// it stood; it is taken again whenever the area scrolls, by the user or by
// code, and an area at its top stays at its top. While a reload has the
// content shorter than the place, the place waits and comes back with the
// content.
class ReadingPlace final : public QObject {
  Q_OBJECT

 public:
  // Keeps the place of `area` from now on; once is enough, more does nothing.
  static void keep(QScrollArea* area);
  // The content of `area` was replaced by another (a new search's results,
  // another horizon's dashboard), not grown or loaded again: the place kept
  // in the content before, which would wait for it to grow back, is dropped
  // and the area shows the new content from `value` (its top, or where the
  // user left that content), waiting for the content to grow that far.
  static void startAt(QScrollArea* area, int value);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit ReadingPlace(QScrollArea* area);

  [[nodiscard]] QScrollBar* bar() const;
  // Takes the place as the area shows it now.
  void take();
  // Scrolls the area so that the place stands where it stood.
  void hold();
  void watch(QWidget* widget);
  void unwatch();

  // A widget of the place and where its top stood in the content.
  struct Mark {
    QPointer<QWidget> widget;
    int top = 0;
  };

  QScrollArea* area_;
  QPointer<QWidget> content_;
  // The widget at the top first, then the widgets that hold it.
  std::vector<Mark> marks_;
  // The scroll value when the place was taken.
  int value_ = 0;
  // The area is being scrolled to the place.
  bool holding_ = false;
  // The range shrank under the value: the next value change is Qt's.
  bool clamping_ = false;
  // The place is the scroll value itself, set by startAt(), until the user
  // scrolls.
  bool fixed_ = false;
};
