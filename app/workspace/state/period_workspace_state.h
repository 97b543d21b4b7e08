#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>

#include <QString>

#include "app/workspace/model/diary_period_tab.h"

// The scroll memory of one period tab's panel, without widgets: which saved
// offsets still wait to be put back, and which record pages were asked for to
// make the list long enough for them. The view reports its scroll positions
// and extents; this decides what is written into the tab and where to jump.
class DiaryPeriodWorkspaceState final {
 public:
  // What one restoration does; the view carries it out at once, without motion.
  struct Restoration {
    std::optional<double> listJump;
    std::optional<double> recordJump;
    // Ask the workspace for the next record page; the offset stays pending.
    bool requestMore = false;
  };

  explicit DiaryPeriodWorkspaceState(std::shared_ptr<DiaryPeriodTab> tab);

  [[nodiscard]] const std::shared_ptr<DiaryPeriodTab>& tab() const { return tab_; }

  // The workspace rebuilt the panel with its (changed) tab.
  void rebuilt();

  // Scroll movements; each writes its offset into the tab unless a restoration
  // of that list is pending or the list has nothing loaded.
  void listMoved(double offset);
  void recordMoved(double offset);

  // Whether the view should register a restoration for the end of the next
  // frame: none is registered yet and an offset is pending.
  [[nodiscard]] bool scheduleRestoration();
  // The registered restoration runs. A list's largest scroll offset is none
  // while its extents are unknown.
  [[nodiscard]] Restoration restore(std::optional<double> listMaxOffset, std::optional<double> recordMaxOffset);

  [[nodiscard]] std::optional<double> pendingListOffset() const { return pendingList_; }
  [[nodiscard]] std::optional<double> pendingRecordOffset() const { return pendingRecord_; }
  [[nodiscard]] bool restorationScheduled() const { return scheduled_; }

 private:
  [[nodiscard]] std::optional<QString> rangeStart() const;

  std::shared_ptr<DiaryPeriodTab> tab_;
  std::optional<QString> rangeStart_;
  std::optional<double> pendingList_;
  std::optional<double> pendingRecord_;
  bool scheduled_ = false;
  std::set<QString> requestedCursors_;
  std::size_t requestedItemCount_ = 0;
  std::int64_t recordPageGeneration_ = 0;
};
