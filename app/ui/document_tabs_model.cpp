/*
 * Works out where each tab stands and how far the strip should scroll, all in numbers that the
 * view then applies. A new list from the owner becomes a starting offset for each moved tab, and
 * these shrink to nothing as the view drives setSlide towards 1. A drag keeps its own offset,
 * which takes precedence for the dragged tab. Crossing into another slot only reports the new
 * index: the order held here changes when the owner answers through setItems, and later drag steps
 * count from that order.
 */
#include "app/ui/document_tabs_model.h"

#include <algorithm>
#include <cmath>

#include "app/ui/app_motion.h"

namespace {

// Keys alone count, so a new title or icon starts neither a slide nor a reveal.
bool sameTabOrder(const std::vector<WorkspaceTabItem>& a, const std::vector<WorkspaceTabItem>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].key != b[i].key) {
      return false;
    }
  }
  return true;
}

double easeOut(double t) {
  // The cubic ease-out curve.
  const double u = 1.0 - t;
  return 1.0 - u * u * u;
}

}  // namespace

DocumentTabsModel::DocumentTabsModel(QObject* parent) : QObject(parent) {}

std::optional<int> DocumentTabsModel::indexOf(const QString& key) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].key == key) {
      return static_cast<int>(i);
    }
  }
  return std::nullopt;
}

void DocumentTabsModel::setItems(std::vector<WorkspaceTabItem> items, std::optional<QString> activeKey) {
  // Both comparisons need the old state, so they come before the moves below.
  const bool orderChanged = !sameTabOrder(items_, items);
  const bool activeChanged = activeKey != activeKey_;
  const std::vector<WorkspaceTabItem> old = std::move(items_);
  items_ = std::move(items);
  activeKey_ = std::move(activeKey);
  if (orderChanged) {
    slideOffsets_.clear();
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const QString& key = items_[i].key;
      if (draggingKey_ && *draggingKey_ == key) {
        continue;
      }
      for (std::size_t j = 0; j < old.size(); ++j) {
        if (old[j].key == key && j != i) {
          // Old slot minus new slot: with a step of 209, a tab going from slot 1 to slot 0 starts
          // at +209, where it stood before. Tabs new to the list get no entry and appear in place.
          slideOffsets_[key] = (static_cast<double>(j) - static_cast<double>(i)) * tabStep();
          break;
        }
      }
    }
    if (!slideOffsets_.empty()) {
      startSlide();
    }
  }
  emit offsetsChanged();
  if (orderChanged || activeChanged) {
    emit revealRequested();
  }
}

void DocumentTabsModel::setAvailableWidth(double width) {
  if (availableWidth_ && *availableWidth_ == width) {
    return;
  }
  availableWidth_ = width;
  emit revealRequested();
}

double DocumentTabsModel::tabWidth() const {
  return availableWidth_.value_or(kInitialWidth) >= kWideFromWidth ? kWideTabWidth : kNarrowTabWidth;
}

double DocumentTabsModel::offsetFor(const QString& key) const {
  if (draggingKey_ && *draggingKey_ == key) {
    return dragOffset_;
  }
  const auto found = slideOffsets_.find(key);
  if (found != slideOffsets_.end()) {
    // Halfway through, easeOut(0.5) is 0.875, so a tab that started 209 away is about 26 pixels
    // from its slot.
    return found->second * (1.0 - easeOut(slide_));
  }
  return 0;
}

void DocumentTabsModel::setSlide(double value) {
  slide_ = std::clamp(value, 0.0, 1.0);
  emit offsetsChanged();
}

void DocumentTabsModel::startSlide() {
  if (app_motion::reduced()) {
    // At 1 the offsets left in the map count as zero, so the tabs stand in their slots at once.
    setSlide(1.0);
    return;
  }
  slide_ = 0.0;
  emit slideStarted();
  emit offsetsChanged();
}

double DocumentTabsModel::clampedOffset(int index, double value) const {
  const double step = tabStep();
  const double n = static_cast<double>(items_.size());
  // Keeps the tab between the first and last slot: index 1 of 4 with a step of 209 may move from
  // -209 to 418.
  return std::clamp(value, -index * step, (n - index - 1) * step);
}

// dragDistance_ sums the whole pointer movement, while dragShift_ holds the part already turned
// into slot changes; their difference is the offset from the present slot.
void DocumentTabsModel::beginDrag(const QString& key) {
  draggingKey_ = key;
  dragOffset_ = 0;
  dragDistance_ = 0;
  dragShift_ = 0;
}

void DocumentTabsModel::dragBy(double dx) {
  if (!draggingKey_) {
    return;
  }
  const QString key = *draggingKey_;
  const auto found = indexOf(key);
  if (!found) {
    return;
  }
  const int a = *found;
  const int n = static_cast<int>(items_.size());
  const double step = tabStep();
  // The sum is left unclamped, so a pointer that ran past the end must come back as far before the
  // tab moves again.
  dragDistance_ += dx;
  const double c = clampedOffset(a, dragDistance_ - dragShift_);
  // std::round rounds halves away from zero.
  const int g = std::clamp(static_cast<int>(std::round((a * step + c) / step)), 0, n - 1);
  if (g == a) {
    dragOffset_ = c;
    emit offsetsChanged();
    return;
  }
  // Slot and offset change together, so the tab stays under the pointer: 120 pixels from slot 0
  // with a step of 209 becomes slot 1 at -89.
  dragShift_ += (g - a) * step;
  dragOffset_ = clampedOffset(g, dragDistance_ - dragShift_);
  emit offsetsChanged();
  if (callbacks_.onReorder) {
    callbacks_.onReorder(key, g);
  }
}

void DocumentTabsModel::settleDrag() {
  if (!draggingKey_) {
    return;
  }
  const QString key = *draggingKey_;
  const double dropped = dragOffset_;
  draggingKey_.reset();
  dragOffset_ = 0;
  emit offsetsChanged();
  if (std::abs(dropped) < 1.0) {
    return;
  }
  // The tab glides from where it was let go into its slot.
  slideOffsets_.clear();
  slideOffsets_[key] = dropped;
  startSlide();
}

double DocumentTabsModel::rowWidth(double visibleWidth) const {
  if (items_.empty()) {
    return 0;
  }
  const double tabs = tabStep() * static_cast<double>(items_.size()) - kTabGap;
  if (tabs <= visibleWidth) {
    return tabs;
  }
  // Five tabs with a step of 209 take 1041; in a view of 600 the 441 beyond it round up to three
  // steps, giving 1227 and a furthest scroll of 627, the start of tab 3.
  return visibleWidth + std::ceil((tabs - visibleWidth) / tabStep()) * tabStep();
}

std::optional<double> DocumentTabsModel::revealTarget(double scrollOffset, double visibleWidth,
                                                      double maxScroll) const {
  if (!activeKey_) {
    return std::nullopt;
  }
  return revealTarget(*activeKey_, scrollOffset, visibleWidth, maxScroll);
}

std::optional<double> DocumentTabsModel::revealTarget(const QString& key, double scrollOffset, double visibleWidth,
                                                      double maxScroll) const {
  const auto index = indexOf(key);
  if (!index) {
    return std::nullopt;
  }
  // For tab 3 at 627 to 832 in a view of 600 scrolled to 0, the end calls for 232, rounded up to
  // 418, the start of tab 2.
  const double start = *index * tabStep();
  const double end = start + tabWidth();
  double target = scrollOffset;
  if (start < scrollOffset) {
    target = start;
  } else if (end > scrollOffset + visibleWidth) {
    // The first tab in view whole; the active one too, unless the view is
    // narrower than a tab.
    target = std::min(start, std::ceil((end - visibleWidth) / tabStep()) * tabStep());
  } else {
    // The tab is in view, but the strip may start inside a tab (the
    // tab width changed with the window): on to the next tab's start, which
    // keeps the active one in view, so the strip never opens on a cut tab's
    // close button. Within a pixel of a start counts as on it.
    target = std::ceil((scrollOffset - 1.0) / tabStep()) * tabStep();
  }
  target = std::clamp(target, 0.0, std::max(0.0, maxScroll));
  if (std::abs(target - scrollOffset) < 1.0) {
    return std::nullopt;
  }
  return target;
}
