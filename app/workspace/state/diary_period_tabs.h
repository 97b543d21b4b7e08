#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include <qcoro/qcorotask.h>

#include "app/common/json.h"
#include "app/workspace/model/diary_enums.h"
#include "app/workspace/model/diary_period_tab.h"
#include "app/workspace/model/insertion_ordered.h"

class DiaryWorkspaceState;
struct DiaryExplorerSnapshot;

// The period tabs of one workspace: which grains have a tab, which of them are
// open in the strip and which one is shown, and the loads of a tab's years and
// of its records, held to the data revision its years were listed at. Tabs are
// compared by identity: a replaced tab is another tab, and a load answered for
// a tab that is no longer its grain's tab changes nothing.
class DiaryPeriodTabs {
 public:
  using TabMap = InsertionOrderedMap<DiaryPeriodGrain, std::shared_ptr<DiaryPeriodTab>>;

  static constexpr int kYearPageSize = 100;

  explicit DiaryPeriodTabs(DiaryWorkspaceState& workspace) : workspace_(workspace) {}
  DiaryPeriodTabs(const DiaryPeriodTabs&) = delete;
  DiaryPeriodTabs& operator=(const DiaryPeriodTabs&) = delete;

  [[nodiscard]] const TabMap& tabs() const { return tabs_; }
  [[nodiscard]] const std::vector<DiaryPeriodGrain>& openGrains() const { return open_; }
  [[nodiscard]] std::optional<DiaryPeriodGrain> selected() const { return selected_; }
  // The tab held for `grain`, none when it has none.
  [[nodiscard]] std::shared_ptr<DiaryPeriodTab> tab(DiaryPeriodGrain grain) const;
  [[nodiscard]] bool isOpen(DiaryPeriodGrain grain) const;
  // The tab is its grain's tab, open, selected and shown.
  [[nodiscard]] bool isActive(const std::shared_ptr<DiaryPeriodTab>& tab) const;

  // Drops every tab and the choice of one.
  void clear();
  void restore(const DiaryExplorerSnapshot& snapshot);
  void save(DiaryExplorerSnapshot& snapshot) const;
  // Opens a tab for `grain` unless one is open; a new tab takes the explorer's
  // filters and search, and the place of the grain's earlier tab.
  void open(DiaryPeriodGrain grain);
  void close(DiaryPeriodGrain grain);
  void select(std::optional<DiaryPeriodGrain> grain) { selected_ = grain; }
  // Every tab forgets what it loaded; loads still running are dropped.
  void invalidate();

  [[nodiscard]] Json periodQuery(const DiaryPeriodTab& tab, bool includeRange = true) const;
  [[nodiscard]] Json yearQuery(const DiaryPeriodTab& tab) const;

  // Loads what the active tab lacks: its years, then its records.
  QCoro::Task<void> ensure(std::shared_ptr<DiaryPeriodTab> tab);
  QCoro::Task<void> loadYears(std::shared_ptr<DiaryPeriodTab> tab, int restarts = 0);
  QCoro::Task<void> loadRecords(std::shared_ptr<DiaryPeriodTab> tab, bool more = false, int restarts = 0);
  void choose(const std::shared_ptr<DiaryPeriodTab>& tab, std::optional<int> year, std::optional<int> month,
              std::optional<QString> weekStart);
  // The period panel's scroll-end saves: while one save runs, later requests
  // merge into a single save of the state as it is when that one ends.
  void persistMerged();

 private:
  QCoro::Task<void> runMergedSaves();

  DiaryWorkspaceState& workspace_;
  TabMap tabs_;
  // Only grains that have a tab, in strip order.
  std::vector<DiaryPeriodGrain> open_;
  std::optional<DiaryPeriodGrain> selected_;
  // The data revision of each tab's year list, by tab identity.
  std::map<std::weak_ptr<DiaryPeriodTab>, std::int64_t, std::owner_less<>> snapshots_;
  bool mergedSaveRunning_ = false;
  bool mergedSaveWanted_ = false;
};
