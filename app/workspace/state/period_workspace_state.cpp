/*
 * Holds saved scroll offsets back until their lists are loaded and measured, then hands them out
 * as jumps. rebuilt marks offsets as pending, scheduleRestoration allows one registration at a
 * time, and restore uses it up. While an offset is pending, listMoved and recordMoved leave the
 * tab alone. If the record list is too short, restore asks for another page and keeps the offset
 * for a later round.
 */
#include "app/workspace/state/period_workspace_state.h"

#include <algorithm>

DiaryPeriodWorkspaceState::DiaryPeriodWorkspaceState(std::shared_ptr<DiaryPeriodTab> tab) : tab_(std::move(tab)) {
  rangeStart_ = rangeStart();
  pendingList_ = tab_->listOffset;
  if (rangeStart_) {
    pendingRecord_ = tab_->recordOffset;
  }
  recordPageGeneration_ = tab_->recordPageGeneration;
}

std::optional<QString> DiaryPeriodWorkspaceState::rangeStart() const {
  const auto range = tab_->range();
  if (!range) {
    return std::nullopt;
  }
  return range->startDate;
}

void DiaryPeriodWorkspaceState::rebuilt() {
  const std::optional<QString> start = rangeStart();
  // An offset already pending is kept rather than replaced.
  if (!tab_->years && !pendingList_) {
    pendingList_ = tab_->listOffset;
  }
  if (start == rangeStart_) {
    if (!tab_->records && start && !pendingRecord_) {
      pendingRecord_ = tab_->recordOffset;
    }
  } else {
    rangeStart_ = start;
    // Another period replaces even a pending offset, which belonged to the old list; no period
    // drops it.
    pendingRecord_ = start ? std::optional<double>(tab_->recordOffset) : std::nullopt;
  }
  const bool newPages = tab_->recordPageGeneration != recordPageGeneration_;
  if (newPages && start && !pendingRecord_) {
    pendingRecord_ = tab_->recordOffset;
  }
  // A fresh first page, no page or a failed one: what was asked for before no
  // longer stands for this list.
  if (newPages || !tab_->records || tab_->recordsError) {
    recordPageGeneration_ = tab_->recordPageGeneration;
    requestedCursors_.clear();
    requestedItemCount_ = 0;
  }
}

void DiaryPeriodWorkspaceState::listMoved(double offset) {
  // Without the pending check, a list that starts at the top could report 0 and overwrite the
  // saved offset. Negative offsets are stored as 0.
  if (!pendingList_ && tab_->years && !tab_->loadingYears) {
    tab_->listOffset = std::max(0.0, offset);
  }
}

void DiaryPeriodWorkspaceState::recordMoved(double offset) {
  if (!pendingRecord_ && tab_->records) {
    tab_->recordOffset = std::max(0.0, offset);
  }
}

bool DiaryPeriodWorkspaceState::scheduleRestoration() {
  if (scheduled_ || (!pendingList_ && !pendingRecord_)) {
    return false;
  }
  scheduled_ = true;
  return true;
}

DiaryPeriodWorkspaceState::Restoration DiaryPeriodWorkspaceState::restore(std::optional<double> listMaxOffset,
                                                                          std::optional<double> recordMaxOffset) {
  // Cleared even if nothing can be restored yet, so another attempt can be registered.
  scheduled_ = false;
  Restoration result;
  if (pendingList_ && tab_->years && !tab_->loadingYears && !tab_->yearsError && listMaxOffset) {
    // A saved 800 with a maximum of 500 becomes 500. The inner max keeps the upper bound from
    // falling below the lower one, which std::clamp does not allow.
    const double offset = std::clamp(*pendingList_, 0.0, std::max(0.0, *listMaxOffset));
    tab_->listOffset = offset;
    result.listJump = offset;
    pendingList_.reset();
  }
  if (pendingRecord_ && tab_->records && !tab_->loadingRecords && !tab_->recordsError && recordMaxOffset) {
    const DiaryPage& page = *tab_->records;
    const std::size_t loaded = page.items.size();
    const bool beyond = *pendingRecord_ > *recordMaxOffset;
    // Each request must follow real growth. With 900 pending, a maximum of 400 and 50 of 120 items
    // loaded, a page is requested; if 50 are still loaded next time, the list jumps to 400 and
    // stops waiting, while 100 loaded items allow another request.
    if (beyond && page.nextCursor && requestedItemCount_ < loaded &&
        static_cast<std::int64_t>(loaded) < page.totalCount && !requestedCursors_.contains(*page.nextCursor)) {
      requestedCursors_.insert(*page.nextCursor);
      requestedItemCount_ = loaded;
      result.requestMore = true;
    } else {
      const double offset = std::clamp(*pendingRecord_, 0.0, std::max(0.0, *recordMaxOffset));
      tab_->recordOffset = offset;
      result.recordJump = offset;
      pendingRecord_.reset();
    }
  }
  return result;
}
