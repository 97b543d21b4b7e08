// The dashboard's index load, and the workspace's queries it runs.
#include "app/workspace/state/diary_index_load.h"

#include <exception>

#include "app/common/lenient_json.h"
#include "app/workspace/model/diary_load_failure.h"
#include "app/workspace/model/diary_query_parts.h"
#include "app/workspace/state/diary_workspace_state.h"

using namespace diary_workspace;
using namespace diary_labels;

namespace {

// What a dashboard axis part asks for at a time: a glance, not the list.
constexpr int kAxisPartLimit = 3;
constexpr int kPlansLimit = 5;
constexpr int kUpdatesLimit = 5;

const QString kPartMissing = QStringLiteral("Requested diary index part is missing.");

std::optional<DiaryAxis> axisOf(IndexPart part) {
  switch (part) {
    case IndexPart::project:
      return DiaryAxis::project;
    case IndexPart::relationship:
      return DiaryAxis::relationship;
    case IndexPart::resource:
      return DiaryAxis::resource;
    case IndexPart::topic:
      return DiaryAxis::topic;
    default:
      return std::nullopt;
  }
}

bool isCountPart(IndexPart part) { return part == IndexPart::diaryCount || part == IndexPart::wikiCount; }

// Gives the workspace member that holds a part's page, as a pointer to member, so that reading,
// filling and clearing share one table. A null result means the part lives in dashboardIndex, and
// runPart then asks "queryIndex" instead of fetching a page.
std::optional<DiaryPage> DiaryWorkspaceState::*pageField(IndexPart part) {
  switch (part) {
    case IndexPart::plans:
      return &DiaryWorkspaceState::plansPage;
    case IndexPart::updates:
      return &DiaryWorkspaceState::updatesPage;
    case IndexPart::events:
      return &DiaryWorkspaceState::eventsPage;
    case IndexPart::needsEvents:
      return &DiaryWorkspaceState::needsEventsPage;
    case IndexPart::needsPlans:
      return &DiaryWorkspaceState::needsPlansPage;
    case IndexPart::goals:
      return &DiaryWorkspaceState::goalsPage;
    default:
      return nullptr;
  }
}

std::string axisKey(DiaryAxis axis) { return diary_axis::queryKey(axis).toStdString(); }

// The "queryIndex" options of a part, in the vault's member order.
Json indexOptions(IndexPart part, const std::optional<QString>& cursor,
                  const std::optional<std::int64_t>& expectedRevision) {
  // The options take one of three shapes. diaryCount gives sections ["counts"], empty axes,
  // categories ["diary"] and no limit; axisCounts lists the axes of kDiaryAxes; an axis part names
  // its one axis and adds limit 3.
  Json options = Json::object();
  Json axes = Json::array();
  if (isCountPart(part)) {
    options["sections"] = Json::array({"counts"});
  } else if (part == IndexPart::axisCounts) {
    options["sections"] = Json::array({"axisCounts"});
    for (const DiaryAxis axis : kDiaryAxes) {
      axes.push_back(axisKey(axis));
    }
  } else {
    options["sections"] = Json::array({"axes"});
    axes.push_back(axisKey(*axisOf(part)));
  }
  options["axes"] = std::move(axes);
  if (part == IndexPart::diaryCount) {
    options["categories"] = Json::array({"diary"});
  } else if (part == IndexPart::wikiCount) {
    options["categories"] = Json::array({"wiki"});
  } else {
    options["categories"] = Json::array({"diary", "wiki"});
  }
  if (axisOf(part)) {
    options["limit"] = kAxisPartLimit;
  }
  if (cursor) {
    options["cursor"] = lenient::fromQString(*cursor);
  }
  // The revision is unknown until a first answer has set it, so the jobs started at the beginning
  // of a load go out without an expectation and are compared on return.
  if (expectedRevision) {
    options["expectedDataRevision"] = *expectedRevision;
  }
  return options;
}

// The answer cut to what the part asked for, so that a vault that answers
// more cannot overwrite another part's data.
Json reduceAnswer(IndexPart part, const Json& answer) {
  const Json& object = lenient::jsonMap(answer);
  Json reduced = Json::object();
  reduced["dataRevision"] = lenient::copyJsonValue(lenient::member(object, "dataRevision"));
  if (isCountPart(part)) {
    const char* category = part == IndexPart::diaryCount ? "diary" : "wiki";
    const Json& counts = lenient::jsonMap(lenient::member(object, "counts"));
    Json kept = Json::object();
    kept[category] = lenient::copyJsonValue(lenient::member(counts, category));
    reduced["counts"] = std::move(kept);
  } else if (part == IndexPart::axisCounts) {
    const Json& counts = lenient::jsonMap(lenient::member(object, "axisCounts"));
    Json kept = Json::object();
    for (const DiaryAxis axis : kDiaryAxes) {
      kept[axisKey(axis)] = lenient::copyJsonValue(lenient::member(counts, axisKey(axis)));
    }
    reduced["axisCounts"] = std::move(kept);
  } else {
    const std::string key = axisKey(*axisOf(part));
    const Json& axes = lenient::jsonMap(lenient::member(object, "axes"));
    const Json& pages = lenient::jsonMap(lenient::member(object, "axisPages"));
    Json facets = Json::object();
    facets[key] = lenient::copyJsonValue(lenient::member(axes, key));
    reduced["axes"] = std::move(facets);
    Json page = Json::object();
    if (lenient::has(pages, key)) {
      page[key] = lenient::copyJsonValue(lenient::member(pages, key));
    } else {
      // Without a page entry for the axis, one is made from its total in axisCounts. The null
      // cursor leaves the part with a page but no continuation.
      const Json& counts = lenient::jsonMap(lenient::member(object, "axisCounts"));
      Json fallback = Json::object();
      fallback["totalCount"] = lenient::copyJsonValue(lenient::member(counts, key));
      fallback["nextCursor"] = nullptr;
      page[key] = std::move(fallback);
    }
    reduced["axisPages"] = std::move(page);
  }
  return reduced;
}

bool validCount(const std::optional<std::int64_t>& count) { return count && *count >= 0; }

// A part whose own data is absent fails instead of showing an empty slot.
void requirePart(IndexPart part, const DiaryIndex& index) {
  // A count must exist and be zero or more: a plain 0 passes, a missing or negative count throws.
  // The FormatError is caught in runPart before the answer touches dashboardIndex.
  bool present = true;
  if (part == IndexPart::diaryCount) {
    present = validCount(index.counts.diary);
  } else if (part == IndexPart::wikiCount) {
    present = validCount(index.counts.wiki);
  } else if (part == IndexPart::axisCounts) {
    for (const DiaryAxis axis : kDiaryAxes) {
      const std::int64_t* count = index.axisCounts.find(axis);
      present = present && count != nullptr && *count >= 0;
    }
  } else {
    present = index.axes.contains(*axisOf(part));
  }
  if (!present) {
    throw FormatError(kPartMissing);
  }
}

}  // namespace

Json DiaryWorkspaceState::basisMap(const DiaryState& state) const {
  Json basis = Json::object();
  // With no basis date chosen, today stands in. The basis is part of the index query key, so in
  // that case a change of todayDate also makes a running load stale.
  basis["date"] = lenient::fromQString(basisDate.value_or(state.todayDate));
  basis["timeZone"] = lenient::fromQString(state.timeZone);
  basis["horizon"] = lenient::fromQString(diary_horizon::name(horizon));
  return basis;
}

Json DiaryWorkspaceState::temporalQuery(const DiaryState& state, const QString& unit) const {
  return query(unit, basisMap(state));
}

Json DiaryWorkspaceState::indexQuery(const DiaryState& state) const {
  return temporalQuery(state, QStringLiteral("event"));
}

Json DiaryWorkspaceState::needsQuery(const QString& unit) const {
  return query(unit, std::nullopt, QStringLiteral("needs_confirmation"), std::nullopt, false);
}

Json DiaryWorkspaceState::goalQuery() const {
  Json goal = query(QStringLiteral("entry"));
  goal["entryKinds"] = Json::array({"wiki"});
  goal["goalOnly"] = true;
  goal["basis"] = nullptr;
  // The dates are emptied on a JSON copy, so goals are not narrowed by chosen dates while the
  // workspace's own filters stay as they are.
  Json undated = filters.toJson();
  undated["dates"] = Json::array();
  goal["filters"] = std::move(undated);
  return goal;
}

// Text that stands for what the dashboard shows: start stores it and isCurrent compares it, so a
// change of screen, or of anything the index query contains, makes answers under way stale without
// a counter being raised.
std::string DiaryWorkspaceState::currentIndexQueryKey(const DiaryState& state) const {
  Json key = Json::object();
  key["screen"] = lenient::fromQString(diary_screen::name(screen));
  key["query"] = indexQuery(state);
  return json::compact(key);
}

const std::optional<DiaryPage>* DiaryWorkspaceState::indexPage(IndexPart part) const {
  const auto field = pageField(part);
  return field == nullptr ? nullptr : &(this->*field);
}

// Does nothing unless the list has a loaded page with a next cursor. The cursor is not passed on:
// the part is marked as continued, and runPart reads the cursor from the page once a slot is free.
void DiaryWorkspaceState::loadMoreIndex(IndexList list) {
  const IndexPart part = index_list::part(list);
  const std::optional<DiaryPage>* page = indexPage(part);
  if (page != nullptr && *page && (*page)->nextCursor) {
    indexLoad_.queuePart(part, true);
  }
}

QCoro::Task<DiaryPage> DiaryWorkspaceState::fetchRecentUpdates(std::optional<QString> cursor) {
  const std::shared_ptr<DiaryApi> api = parameters().api;
  const Json args = Json::array({diary_query::paging(cursor, kUpdatesLimit)});
  const QString method = QStringLiteral("listRecentUpdates");
  const Json answer = co_await api->call(method, args);
  co_return DiaryPage::fromJson(lenient::jsonMap(answer));
}

bool DiaryIndexLoad::isCurrent(std::int64_t generation) const {
  // The generation tells loads apart; the other checks catch workspace changes for which no new
  // load has started yet. diaryState must be tested before the key, which dereferences it.
  const DiaryWorkspaceState& ws = workspace_;
  return ws.attached_ && generation == generation_ && ws.scopeGeneration == scopeGeneration_ &&
         ws.contentGeneration == contentGeneration_ && !ws.selectedTab && ws.diaryState &&
         queryKey_ == ws.currentIndexQueryKey(*ws.diaryState);
}

void DiaryIndexLoad::clearPages() {
  DiaryWorkspaceState& ws = workspace_;
  ws.dashboardIndex = DiaryIndex();
  for (const IndexPart part : kIndexParts) {
    if (const auto field = pageField(part)) {
      (ws.*field).reset();
    }
  }
}

void DiaryIndexLoad::start(const DiaryState& state, int restarts) {
  DiaryWorkspaceState& ws = workspace_;
  const Json base = ws.indexQuery(state);
  std::vector<IndexPart> parts;
  if (ws.screen == DiaryScreen::needs) {
    parts = {IndexPart::needsEvents, IndexPart::needsPlans};
  } else {
    for (const IndexPart part : kIndexParts) {
      if ((part == IndexPart::goals && ws.horizon != DiaryHorizon::future) ||
          (part == IndexPart::updates && ws.horizon != DiaryHorizon::current) ||
          (part == IndexPart::plans && ws.horizon == DiaryHorizon::past)) {
        continue;
      }
      parts.push_back(part);
    }
  }
  // The new generation cuts off the jobs of the load before. jobsInFlight_ is not reset, since
  // those jobs still hold slots: with two of them out, the pump below starts nothing, and the new
  // parts start as the old jobs end.
  ++generation_;
  restarts_ = restarts;
  dataRevision_.reset();
  scopeGeneration_ = ws.scopeGeneration;
  contentGeneration_ = ws.contentGeneration;
  queryKey_ = ws.currentIndexQueryKey(state);
  baseQuery_ = base;
  clearPages();
  errors_.clear();
  running_.clear();
  continued_.clear();
  queued_ = InsertionOrderedSet<IndexPart>::from(parts);
  partQueries_.clear();
  // The keys of partQueries_ are the parts of this load, which queuePart and restartChanged rely
  // on, so each part gets an entry, even where runPart sends baseQuery_ itself or, for updates, no
  // query.
  for (const IndexPart part : parts) {
    Json partQuery;
    switch (part) {
      case IndexPart::events:
        partQuery = ws.temporalQuery(state, QStringLiteral("event"));
        break;
      case IndexPart::plans:
        partQuery = ws.temporalQuery(state, QStringLiteral("schedule"));
        break;
      case IndexPart::needsEvents:
        partQuery = ws.needsQuery(QStringLiteral("event"));
        break;
      case IndexPart::needsPlans:
        partQuery = ws.needsQuery(QStringLiteral("schedule"));
        break;
      case IndexPart::goals:
        partQuery = ws.goalQuery();
        break;
      default:
        partQuery = base;
        break;
    }
    partQueries_[part] = std::move(partQuery);
  }
  ws.contentLoading = false;
  ws.notifyChanged();
  pump();
  ws.finishContentChange();
}

void DiaryIndexLoad::pump() {
  if (!isCurrent(generation_)) {
    if (!queued_.empty()) {
      queued_.clear();
      workspace_.notifyChanged();
    }
    return;
  }
  bool started = false;
  while (jobsInFlight_ < kSlots && !queued_.empty()) {
    // Queue, running_ and slot count are updated before runPart is called, because a QCoro task
    // runs at once up to its first suspension and may reach the pump at its own end before this
    // loop goes on.
    const IndexPart part = queued_.values().front();
    queued_.remove(part);
    running_[part] = generation_;
    ++jobsInFlight_;
    started = true;
    workspace_.startTask(runPart(part, generation_));
  }
  if (started) {
    workspace_.notifyChanged();
  }
}

// The load is a member of the workspace: while the workspace lives, so does
// the load, and `self` guards both after every await.
QCoro::Task<void> DiaryIndexLoad::runPart(IndexPart part, std::int64_t generation) {
  DiaryWorkspaceState& ws = workspace_;
  QPointer<DiaryWorkspaceState> self(&ws);
  // Takes the "more" mark and clears it in one step. A failure puts it back, so that a plain retry
  // goes on from the same cursor instead of replacing the longer list with its first page.
  const bool continued = continued_.erase(part) > 0;
  std::optional<QString> cursor;
  if (continued) {
    if (const auto* page = ws.indexPage(part); page != nullptr && *page) {
      cursor = (*page)->nextCursor;
    } else if (const auto axis = axisOf(part); axis && ws.dashboardIndex) {
      if (const DiaryAxisPage* axisPage = ws.dashboardIndex->axisPages.find(*axis)) {
        cursor = axisPage->nextCursor;
      }
    }
  }
  const std::shared_ptr<DiaryApi> api = ws.parameters().api;
  const auto current = [&] { return self && isCurrent(generation); };
  bool restart = false;
  std::optional<QString> failure;
  std::exception_ptr misuse;
  try {
    if (!pageField(part)) {
      const Json args = Json::array({baseQuery_, indexOptions(part, cursor, dataRevision_)});
      const QString method = QStringLiteral("queryIndex");
      const Json answer = co_await api->call(method, args);
      // A stale answer is skipped, not returned from, because the job must still reach the code
      // below that frees its slot.
      if (current()) {
        const DiaryIndex index = DiaryIndex::fromJson(reduceAnswer(part, answer));
        requirePart(part, index);
        // With revision 12 held, an answer at 12 is merged, while one at 13 is thrown away and
        // restarts the load, so parts of two vault states do not stand side by side.
        if (dataRevision_ && *dataRevision_ != index.dataRevision) {
          restart = true;
        } else {
          dataRevision_ = index.dataRevision;
          errors_.erase(part);
          ws.dashboardIndex = ws.dashboardIndex.value_or(DiaryIndex()).merge(index, continued);
          ws.notifyChanged();
        }
      }
    } else {
      DiaryPage page;
      if (part == IndexPart::updates) {
        page = co_await ws.fetchRecentUpdates(cursor);
      } else {
        const Json partQuery = partQueries_[part];
        const int limit = part == IndexPart::plans ? kPlansLimit : DiaryWorkspaceState::kPageSize;
        page = co_await ws.fetchPage(partQuery, cursor, limit);
      }
      if (current()) {
        if (dataRevision_ && *dataRevision_ != page.dataRevision) {
          restart = true;
        } else {
          dataRevision_ = page.dataRevision;
          errors_.erase(part);
          std::optional<DiaryPage>& field = ws.*pageField(part);
          field = continued && field ? field->append(page) : page;
          ws.notifyChanged();
        }
      }
    }
  } catch (...) {
    // Sorts the exception three ways: misuse is kept for rethrowing at the end, a conflict counts
    // like a changed revision, and the rest becomes the part's message. Failures of a stale load
    // leave no message.
    DiaryLoadFailure failed = readLoadFailure(std::current_exception(), kIndexPartFailed);
    misuse = failed.misuse;
    if (!misuse && current()) {
      if (failed.conflict) {
        restart = true;
      } else {
        failure = failed.message;
      }
    }
  }
  if (!self) {
    co_return;
  }
  if (failure) {
    errors_[part] = *failure;
    if (continued) {
      continued_.insert(part);
    }
    ws.notifyChanged();
  }
  // Runs while this job still counts as in flight, so the restarted load may get one slot fewer
  // until the decrement and pump below.
  if (restart) {
    restartChanged();
  }
  // Stale jobs come through here too. A count left raised would take its slot for good, and after
  // two such losses pump could start nothing; misuse is therefore rethrown only after this.
  --jobsInFlight_;
  if (ws.attached_) {
    // After a restart the same part may already run under a newer generation. If the entry says 8
    // and this job is from 7, the entry stays and the part still shows as loading.
    if (const auto running = running_.find(part); running != running_.end() && running->second == generation) {
      running_.erase(running);
      ws.notifyChanged();
    }
  }
  pump();
  if (misuse) {
    std::rethrow_exception(misuse);
  }
}

void DiaryIndexLoad::restartChanged() {
  DiaryWorkspaceState& ws = workspace_;
  if (!ws.diaryState) {
    return;
  }
  if (restarts_ == 0) {
    start(*ws.diaryState, 1);
    return;
  }
  // The raised generation makes outstanding answers stale. restarts_ keeps its value, so if a
  // retry later meets another change, the load gives up again instead of starting over. The
  // cleared revision lets such a retry accept the vault's new state.
  ++generation_;
  queued_.clear();
  running_.clear();
  continued_.clear();
  dataRevision_.reset();
  clearPages();
  for (const auto& [part, partQuery] : partQueries_) {
    errors_[part] = kIndexGaveUp;
  }
  ws.notifyChanged();
}

bool DiaryIndexLoad::partLoading(IndexPart part) const {
  if (queued_.contains(part)) {
    return true;
  }
  const auto running = running_.find(part);
  return running != running_.end() && running->second == generation_;
}

void DiaryIndexLoad::queuePart(IndexPart part, bool more) {
  // partQueries_ lacks the parts that the screen and horizon left out, so asking for one of them
  // is ignored.
  if (!isCurrent(generation_) || partLoading(part) || !partQueries_.contains(part)) {
    return;
  }
  errors_.erase(part);
  if (more) {
    // The mark must be set before pump, which can start the part at once and read it.
    continued_.insert(part);
  }
  queued_.add(part);
  workspace_.notifyChanged();
  pump();
}
