#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QIcon>
#include <QObject>
#include <QString>

// One document tab: its key is unique within the list and the only thing tabs
// are compared by.
struct WorkspaceTabItem {
  QString key;
  QString title;
  QIcon icon;
};

// The tab strip's logic without pixels: tab sizes, the slide of tabs that changed
// places, dragging a tab along the strip and where to scroll to show the active
// tab. The owner of the list hands in every new list; the model never changes it
// and reports a drag's slot changes through onReorder.
class DocumentTabsModel final : public QObject {
  Q_OBJECT

 public:
  static constexpr double kWideTabWidth = 205;
  static constexpr double kNarrowTabWidth = 132;
  static constexpr double kWideFromWidth = 520;
  // Before the first layout the strip counts as this wide.
  static constexpr double kInitialWidth = 615;
  static constexpr double kTabGap = 4;
  static constexpr int kSlideMs = 160;
  static constexpr int kRevealMs = 180;

  struct Callbacks {
    std::function<void(const QString& key)> onSelect;
    std::function<void(const QString& key)> onClose;
    std::function<void(const QString& key, int index)> onReorder;
  };

  explicit DocumentTabsModel(QObject* parent = nullptr);

  void setCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }
  [[nodiscard]] const Callbacks& callbacks() const { return callbacks_; }

  // A rebuild with the owner's current list and active key.
  void setItems(std::vector<WorkspaceTabItem> items, std::optional<QString> activeKey);
  [[nodiscard]] const std::vector<WorkspaceTabItem>& items() const { return items_; }
  [[nodiscard]] const std::optional<QString>& activeKey() const { return activeKey_; }
  [[nodiscard]] std::optional<int> indexOf(const QString& key) const;

  // The width offered to the tabs at a layout.
  void setAvailableWidth(double width);
  [[nodiscard]] std::optional<double> availableWidth() const { return availableWidth_; }
  [[nodiscard]] double tabWidth() const;
  [[nodiscard]] double tabStep() const { return tabWidth() + kTabGap; }

  // Horizontal translation of a tab from its slot.
  [[nodiscard]] double offsetFor(const QString& key) const;
  // The slide's progress, 0 to 1; 1 at rest.
  [[nodiscard]] double slide() const { return slide_; }
  void setSlide(double value);
  [[nodiscard]] const std::map<QString, double>& slideOffsets() const { return slideOffsets_; }

  void beginDrag(const QString& key);
  void dragBy(double dx);
  // Ends or cancels the drag; a second call for the same drag does nothing.
  void settleDrag();
  [[nodiscard]] const std::optional<QString>& draggingKey() const { return draggingKey_; }
  [[nodiscard]] double dragOffset() const { return dragOffset_; }

  // The width of the scrolled row of tabs in a view `visibleWidth` wide: the
  // tabs' own width, and past it whatever room lets the furthest scroll start
  // at a tab, so no cut tab shows only its close button at the strip's start.
  [[nodiscard]] double rowWidth(double visibleWidth) const;
  // Where to scroll so that the active tab is in view, at the start of a tab
  // when it comes in from the right, or nothing when no move of 1 pixel or more
  // is needed.
  [[nodiscard]] std::optional<double> revealTarget(double scrollOffset, double visibleWidth, double maxScroll) const;
  // The same for the tab of `key` (the one the keyboard is on).
  [[nodiscard]] std::optional<double> revealTarget(const QString& key, double scrollOffset, double visibleWidth,
                                                   double maxScroll) const;

 signals:
  // Offsets changed: redraw.
  void offsetsChanged();
  // A slide starts from 0; the view animates setSlide up to 1.
  void slideStarted();
  // The active tab should be brought into view after the next frame.
  void revealRequested();

 private:
  void startSlide();
  [[nodiscard]] double clampedOffset(int index, double value) const;

  Callbacks callbacks_;
  std::vector<WorkspaceTabItem> items_;
  std::optional<QString> activeKey_;
  std::optional<double> availableWidth_;
  double slide_ = 1.0;
  std::map<QString, double> slideOffsets_;
  std::optional<QString> draggingKey_;
  double dragOffset_ = 0;
  double dragDistance_ = 0;
  double dragShift_ = 0;
};
