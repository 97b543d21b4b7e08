#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <QString>

#include <qcoro/qcorotask.h>

#include "app/common/json.h"
#include "app/workspace/model/diary_index.h"
#include "app/workspace/model/insertion_ordered.h"

class DiaryWorkspaceState;
struct DiaryState;

// The dashboard's index load of one workspace: its parts run as small jobs, at
// most kSlots at a time, and all of them must agree on one data revision of the
// vault. The parts of one load share its generation, the workspace's scope and
// content generations and the query key it started under; a part answered for
// another load changes nothing. The pages it fills are the workspace's.
class DiaryIndexLoad {
 public:
  static constexpr int kSlots = 2;

  explicit DiaryIndexLoad(DiaryWorkspaceState& workspace) : workspace_(workspace) {}
  DiaryIndexLoad(const DiaryIndexLoad&) = delete;
  DiaryIndexLoad& operator=(const DiaryIndexLoad&) = delete;

  // Starts a new load of every part the screen and horizon show; `restarts`
  // counts the loads already restarted because the vault changed under them.
  void start(const DiaryState& state, int restarts = 0);
  // Starts queued parts while slots are free; a stale load drops its queue.
  void pump();
  // The dashboard's retry and "more": for a part of the current load that is
  // neither waiting nor running.
  void queuePart(IndexPart part, bool more = false);
  [[nodiscard]] bool partLoading(IndexPart part) const;
  [[nodiscard]] bool isCurrent(std::int64_t generation) const;

  [[nodiscard]] std::int64_t generation() const { return generation_; }
  [[nodiscard]] const Json& baseQuery() const { return baseQuery_; }
  [[nodiscard]] const std::map<IndexPart, Json>& partQueries() const { return partQueries_; }
  [[nodiscard]] const InsertionOrderedSet<IndexPart>& queued() const { return queued_; }
  // The generation each running part was started under.
  [[nodiscard]] const std::map<IndexPart, std::int64_t>& running() const { return running_; }
  [[nodiscard]] const std::map<IndexPart, QString>& errors() const { return errors_; }
  // Requests still out, counting those of abandoned loads until they end.
  [[nodiscard]] int jobsInFlight() const { return jobsInFlight_; }
  [[nodiscard]] int restarts() const { return restarts_; }

 private:
  QCoro::Task<void> runPart(IndexPart part, std::int64_t generation);
  // A part saw another data revision: the first time the load starts over,
  // the second time every part gives up with one message.
  void restartChanged();
  void clearPages();

  DiaryWorkspaceState& workspace_;
  std::int64_t generation_ = 0;
  std::int64_t scopeGeneration_ = 0;
  std::int64_t contentGeneration_ = 0;
  std::string queryKey_;
  Json baseQuery_ = Json::object();
  std::map<IndexPart, Json> partQueries_;
  InsertionOrderedSet<IndexPart> queued_;
  std::map<IndexPart, std::int64_t> running_;
  std::map<IndexPart, QString> errors_;
  std::set<IndexPart> continued_;
  int jobsInFlight_ = 0;
  int restarts_ = 0;
  std::optional<std::int64_t> dataRevision_;
};
