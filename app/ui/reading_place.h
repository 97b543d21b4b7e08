#pragma once

#include <optional>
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
  // Scrolls `area` back to `value`, a place it had before, while its content
  // is made anew: the area stands at `value`, or as far down as the content
  // reaches, whatever the content does, until release() or a scroll of the
  // user's.
  static void scrollTo(QScrollArea* area, int value);
  // The content is to change otherwise (read again): once the area stands
  // at the value scrollTo gave it, the place is what shows there, kept as ever.
  static void release(QScrollArea* area);
  // The scroll value of `area`, or the one it is on its way to.
  [[nodiscard]] static int value(QScrollArea* area);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit ReadingPlace(QScrollArea* area);

  [[nodiscard]] static ReadingPlace* of(QScrollArea* area);
  [[nodiscard]] QScrollBar* bar() const;
  void goTo(int value);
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
  // The value the area goes on to as its content grows (scrollTo), and
  // whether the content is whole (release).
  std::optional<int> waiting_;
  bool released_ = true;
};
