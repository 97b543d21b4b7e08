// The dashboard's index load: its parts run as small jobs, at most two at a
// time, and all of them must agree on one data revision of the vault.
#include <exception>

#include "app/common/lenient_json.h"
#include "app/workspace/model/diary_load_failure.h"
#include "app/workspace/model/diary_query_parts.h"
#include "app/workspace/state/diary_workspace_state.h"

using namespace diary_workspace;

namespace {

// What a dashboard axis part asks for at a time: a glance, not the list.
constexpr int kAxisPartLimit = 3;
// Applies to the plans part alone; the other parts read through fetchPage use kPageSize.
constexpr int kPlansLimit = 5;
constexpr int kUpdatesLimit = 5;

const QString kPartMissing = QStringLiteral("Requested diary index part is missing.");

// Has a value just for the four parts that show one axis. Counts and page parts give an empty
// result, so callers must rule those out before dereferencing.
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

// Returning a pointer to member lets one piece of code reset, read or fill whichever page belongs
// to a part. A null result means the part is answered by "queryIndex" and lives in dashboardIndex.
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
    // Relies on the earlier branches and on runIndexPart, which sends parts with a page field
    // elsewhere. A new part with neither a page field nor an axis would dereference an empty
    // optional here.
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
  if (expectedRevision) {
    // Unset until the first answer of a load has fixed the revision; parts started after that name
    // the revision they must match.
    options["expectedDataRevision"] = *expectedRevision;
  }
  return options;
}

// The answer cut to what the part asked for, so that a vault that answers
// more cannot overwrite another part's data.
Json reduceAnswer(IndexPart part, const Json& answer) {
  const Json& object = lenient::jsonMap(answer);
  Json reduced = Json::object();
  // The revision is kept for each kind of part, because runIndexPart compares it before merging.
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
      // Without page data for the axis, a page is made up from the axis count. A count of 8 gives
      // totalCount 8 and a null cursor, so there is nothing further to page through.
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

// Zero is a valid count; a missing or negative one is not.
bool validCount(const std::optional<std::int64_t>& count) { return count && *count >= 0; }

// A part whose own data is absent fails instead of showing an empty slot.
void requirePart(IndexPart part, const DiaryIndex& index) {
  bool present = true;
  if (part == IndexPart::diaryCount) {
    present = validCount(index.counts.diary);
  } else if (part == IndexPart::wikiCount) {
    present = validCount(index.counts.wiki);
  } else if (part == IndexPart::axisCounts) {
    for (const DiaryAxis axis : kDiaryAxes) {
      const std::int64_t* count = index.axisCounts.find(axis);
      // Once false, the result stays false, so a single missing or negative axis count fails the
      // whole part.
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
  // Falls back to the vault's today in the same way as shownDate, so the queries and the displayed
  // date agree.
  basis["date"] = lenient::fromQString(basisDate.value_or(state.todayDate));
  basis["timeZone"] = lenient::fromQString(state.timeZone);
  basis["horizon"] = lenient::fromQString(diary_horizon::name(horizon));
  return basis;
}

Json DiaryWorkspaceState::temporalQuery(const DiaryState& state, const QString& unit) const {
  return query(unit, basisMap(state));
}

// Besides being the base query of the dashboard, this serves as its identity: currentIndexQueryKey
// and indexQueryGuard compare its text, so a field added here also decides when a running load
// counts as stale.
Json DiaryWorkspaceState::indexQuery(const DiaryState& state) const {
  return temporalQuery(state, QStringLiteral("event"));
}

Json DiaryWorkspaceState::needsQuery(const QString& unit) const {
  // The last argument leaves the search text out, so the confirmation lists are narrowed by the
  // filters but not by what is typed in the search.
  return query(unit, std::nullopt, QStringLiteral("needs_confirmation"), std::nullopt, false);
}

Json DiaryWorkspaceState::goalQuery() const {
  Json goal = query(QStringLiteral("entry"));
  goal["entryKinds"] = Json::array({"wiki"});
  goal["goalOnly"] = true;
  // Goals are asked for without any time limit: the basis is set to null and the dates are emptied
  // in a copy of the filters, while the other filters still apply.
  goal["basis"] = nullptr;
  Json undated = filters.toJson();
  undated["dates"] = Json::array();
  goal["filters"] = std::move(undated);
  return goal;
}

std::string DiaryWorkspaceState::currentIndexQueryKey(const DiaryState& state) const {
  Json key = Json::object();
  // The screen is part of the key because the needs screen loads other parts than the dashboard
  // even when the query is the same.
  key["screen"] = lenient::fromQString(diary_screen::name(screen));
  key["query"] = indexQuery(state);
  return json::compact(key);
}

// A load counts as current only while everything it started from still holds: its generation, the
// scope and content numbers, no selected tab, and the same screen and query. Jobs ask this after
// each wait before they write results.
bool DiaryWorkspaceState::isCurrentIndex(std::int64_t generation) const {
  return attached_ && generation == indexGeneration && scopeGeneration == indexScopeGeneration &&
         contentGeneration == indexContentGeneration && !selectedTab && diaryState &&
         indexQueryKey == currentIndexQueryKey(*diaryState);
}

// There are two kinds of nothing here: a null pointer means the part has no page of its own, while
// a pointer to an empty optional means its page is not loaded.
const std::optional<DiaryPage>* DiaryWorkspaceState::indexPage(IndexPart part) const {
  const auto field = pageField(part);
  return field == nullptr ? nullptr : &(this->*field);
}

void DiaryWorkspaceState::startIndexLoad(const DiaryState& state, int restarts) {
  const Json base = indexQuery(state);
  std::vector<IndexPart> parts;
  if (screen == DiaryScreen::needs) {
    parts = {IndexPart::needsEvents, IndexPart::needsPlans};
  } else {
    for (const IndexPart part : kIndexParts) {
      // Of these three parts, the past horizon loads none, the current one loads updates and
      // plans, and the future one loads goals and plans.
      if ((part == IndexPart::goals && horizon != DiaryHorizon::future) ||
          (part == IndexPart::updates && horizon != DiaryHorizon::current) ||
          (part == IndexPart::plans && horizon == DiaryHorizon::past)) {
        continue;
      }
      parts.push_back(part);
    }
  }
  // Raising the generation makes the answers of jobs still under way stale. Those jobs are not
  // cancelled and keep their slots until they end.
  ++indexGeneration;
  indexRestarts = restarts;
  indexDataRevision.reset();
  // These snapshots are what isCurrentIndex compares, so they must be taken before pumpIndexJobs
  // runs; otherwise it would see a stale load and empty the queue.
  indexScopeGeneration = scopeGeneration;
  indexContentGeneration = contentGeneration;
  indexQueryKey = currentIndexQueryKey(state);
  indexBaseQuery = base;
  dashboardIndex = DiaryIndex();
  for (const IndexPart part : kIndexParts) {
    if (const auto field = pageField(part)) {
      (this->*field).reset();
    }
  }
  indexPartErrors.clear();
  runningIndexParts.clear();
  continuedIndexParts.clear();
  // The set keeps insertion order, so parts start in the order in which they were listed.
  queuedIndexParts = InsertionOrderedSet<IndexPart>::from(parts);
  indexPartQueries.clear();
  for (const IndexPart part : parts) {
    Json partQuery;
    switch (part) {
      case IndexPart::events:
        partQuery = temporalQuery(state, QStringLiteral("event"));
        break;
      case IndexPart::plans:
        partQuery = temporalQuery(state, QStringLiteral("schedule"));
        break;
      case IndexPart::needsEvents:
        partQuery = needsQuery(QStringLiteral("event"));
        break;
      case IndexPart::needsPlans:
        partQuery = needsQuery(QStringLiteral("schedule"));
        break;
      case IndexPart::goals:
        partQuery = goalQuery();
        break;
      default:
        // Parts read through "queryIndex" use indexBaseQuery, and updates send no query at all.
        // They still need an entry here, because queueIndexPart accepts only parts found in this
        // map.
        partQuery = base;
        break;
    }
    indexPartQueries[part] = std::move(partQuery);
  }
  contentLoading = false;
  notifyChanged();
  pumpIndexJobs();
  finishContentChange();
}

void DiaryWorkspaceState::pumpIndexJobs() {
  // A stale load starts nothing more. Its queue is emptied so that indexPartLoading does not go on
  // reporting the waiting parts as loading.
  if (!isCurrentIndex(indexGeneration)) {
    if (!queuedIndexParts.empty()) {
      queuedIndexParts.clear();
      notifyChanged();
    }
    return;
  }
  bool started = false;
  // The count includes jobs of earlier generations, so a restart does not exceed the slots. With
  // two slots and five parts, two start now, and each job that ends calls this method again to
  // start the next.
  while (indexJobsInFlight < kIndexSlots && !queuedIndexParts.empty()) {
    const IndexPart part = queuedIndexParts.values().front();
    queuedIndexParts.remove(part);
    // The generation is stored with the part so that an older job for the same part cannot clear
    // the entry of a newer one when it ends.
    runningIndexParts[part] = indexGeneration;
    // Counted before the job starts, because the job lowers the count itself and may end before
    // startTask returns.
    ++indexJobsInFlight;
    started = true;
    startTask(runIndexPart(part, indexGeneration));
  }
  if (started) {
    notifyChanged();
  }
}

QCoro::Task<void> DiaryWorkspaceState::runIndexPart(IndexPart part, std::int64_t generation) {
  QPointer<DiaryWorkspaceState> self(this);
  // Erasing both reads and uses up the mark for loading more, so a later plain load of this part
  // begins at the first page.
  const bool continued = continuedIndexParts.erase(part) > 0;
  std::optional<QString> cursor;
  if (continued) {
    if (const auto* page = indexPage(part); page != nullptr && *page) {
      cursor = (*page)->nextCursor;
    } else if (const auto axis = axisOf(part); axis && dashboardIndex) {
      if (const DiaryAxisPage* axisPage = dashboardIndex->axisPages.find(*axis)) {
        cursor = axisPage->nextCursor;
      }
    }
  }
  // The shared pointer keeps the API object alive across the wait even if the workspace goes away.
  const std::shared_ptr<DiaryApi> api = parameters().api;
  const auto current = [&] { return self && self->isCurrentIndex(generation); };
  bool restart = false;
  std::optional<QString> failure;
  std::exception_ptr misuse;
  try {
    if (!pageField(part)) {
      const Json args = Json::array({indexBaseQuery, indexOptions(part, cursor, indexDataRevision)});
      const QString method = QStringLiteral("queryIndex");
      const Json answer = co_await api->call(method, args);
      if (current()) {
        const DiaryIndex index = DiaryIndex::fromJson(reduceAnswer(part, answer));
        requirePart(part, index);
        // The first answer fixes the revision for the whole load. If that was 41 and another part
        // answers with 42, nothing is merged and the load restarts, so the dashboard does not mix
        // two states of the vault.
        if (indexDataRevision && *indexDataRevision != index.dataRevision) {
          restart = true;
        } else {
          indexDataRevision = index.dataRevision;
          indexPartErrors.erase(part);
          dashboardIndex = dashboardIndex.value_or(DiaryIndex()).merge(index, continued);
          notifyChanged();
        }
      }
    } else {
      DiaryPage page;
      if (part == IndexPart::updates) {
        page = co_await fetchRecentUpdates(cursor);
      } else {
        const Json partQuery = indexPartQueries[part];
        const int limit = part == IndexPart::plans ? kPlansLimit : kPageSize;
        page = co_await fetchPage(partQuery, cursor, limit);
      }
      if (current()) {
        if (indexDataRevision && *indexDataRevision != page.dataRevision) {
          restart = true;
        } else {
          indexDataRevision = page.dataRevision;
          indexPartErrors.erase(part);
          std::optional<DiaryPage>& field = this->*pageField(part);
          // Only a continued load with a page already in place appends; otherwise the answer
          // replaces the page.
          field = continued && field ? field->append(page) : page;
          notifyChanged();
        }
      }
    }
  } catch (...) {
    DiaryLoadFailure failed = readLoadFailure(std::current_exception(), kIndexPartFailed);
    // Misuse is held back and rethrown at the very end. Thrown from here, it would skip the lines
    // that free the slot and start the next part.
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
    indexPartErrors[part] = *failure;
    if (continued) {
      // The mark was used up at the start, so it is put back: a retry then continues from the same
      // cursor instead of replacing the rows already shown.
      continuedIndexParts.insert(part);
    }
    notifyChanged();
  }
  if (restart) {
    restartChangedIndex();
  }
  // A restart above happens while this job still holds its slot, so the new load cannot fill all
  // slots at once; the pump below uses the one freed here.
  --indexJobsInFlight;
  if (attached_) {
    // After a restart the same part may be running again under a newer generation, and that entry
    // must stay.
    if (const auto running = runningIndexParts.find(part);
        running != runningIndexParts.end() && running->second == generation) {
      runningIndexParts.erase(running);
      notifyChanged();
    }
  }
  pumpIndexJobs();
  if (misuse) {
    std::rethrow_exception(misuse);
  }
}

void DiaryWorkspaceState::restartChangedIndex() {
  if (!diaryState) {
    return;
  }
  // One restart is allowed. The new load carries the number 1, so a second change of revision ends
  // in the branch below instead of a loop of reloads.
  if (indexRestarts == 0) {
    startIndexLoad(*diaryState, 1);
    return;
  }
  ++indexGeneration;
  queuedIndexParts.clear();
  runningIndexParts.clear();
  continuedIndexParts.clear();
  indexDataRevision.reset();
  dashboardIndex = DiaryIndex();
  for (const IndexPart part : kIndexParts) {
    if (const auto field = pageField(part)) {
      (this->*field).reset();
    }
  }
  // indexPartQueries is kept and its parts are marked as failed, so queueIndexPart can still retry
  // them one by one. indexRestarts stays as it is, so another conflict leads back here.
  for (const auto& [part, partQuery] : indexPartQueries) {
    indexPartErrors[part] = kIndexGaveUp;
  }
  notifyChanged();
}

bool DiaryWorkspaceState::indexPartLoading(IndexPart part) const {
  if (queuedIndexParts.contains(part)) {
    return true;
  }
  const auto running = runningIndexParts.find(part);
  // A job left over from an older generation does not count as loading.
  return running != runningIndexParts.end() && running->second == indexGeneration;
}

void DiaryWorkspaceState::queueIndexPart(IndexPart part, bool more) {
  // The loading test keeps a part from being queued twice, and the map test turns down parts that
  // the current load left out for its screen or horizon.
  if (!isCurrentIndex(indexGeneration) || indexPartLoading(part) || !indexPartQueries.contains(part)) {
    return;
  }
  indexPartErrors.erase(part);
  if (more) {
    continuedIndexParts.insert(part);
  }
  queuedIndexParts.add(part);
  notifyChanged();
  pumpIndexJobs();
}

void DiaryWorkspaceState::loadMoreIndex(IndexList list) {
  const IndexPart part = index_list::part(list);
  const std::optional<DiaryPage>* page = indexPage(part);
  // Needs a loaded page with a next cursor; at the end of a list the call does nothing.
  if (page != nullptr && *page && (*page)->nextCursor) {
    queueIndexPart(part, true);
  }
}

QCoro::Task<DiaryPage> DiaryWorkspaceState::fetchRecentUpdates(std::optional<QString> cursor) {
  const std::shared_ptr<DiaryApi> api = parameters().api;
  // Only the paging is sent, so filters, search and basis date do not narrow the recent updates.
  const Json args = Json::array({diary_query::paging(cursor, kUpdatesLimit)});
  const QString method = QStringLiteral("listRecentUpdates");
  const Json answer = co_await api->call(method, args);
  co_return DiaryPage::fromJson(lenient::jsonMap(answer));
}
