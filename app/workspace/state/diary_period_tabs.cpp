// Period tabs: their years, their records held to the years' data revision,
// and the choices the period panel makes.
#include "app/workspace/state/diary_period_tabs.h"

#include <algorithm>
#include <exception>
#include <set>

#include <QDate>

#include "app/common/iso_date.h"
#include "app/common/lenient_json.h"
#include "app/workspace/model/diary_explorer_snapshot.h"
#include "app/workspace/model/diary_load_failure.h"
#include "app/workspace/model/diary_query_parts.h"
#include "app/workspace/state/diary_workspace_state.h"

using namespace diary_workspace;
using namespace diary_labels;

namespace {

constexpr int kMinYear = 1;
constexpr int kMaxYear = 9999;

// An item id that names a year the period tabs can show, none otherwise.
std::optional<int> yearOf(const QString& id) {
  // toInt gives 0 on failure, so ok decides, not the value. "2024" yields 2024; "2024-05", "0" and
  // "10000" yield nothing, and loadYears skips them.
  bool ok = false;
  const int year = id.toInt(&ok);
  if (!ok || year < kMinYear || year > kMaxYear) {
    return std::nullopt;
  }
  return year;
}

// Whether a load of `tab` may still apply: the vault scope unchanged, the tab
// still its grain's tab, its load counter unchanged and its query (the year
// query or the period query) still the one it asked with.
bool periodLoadCurrent(const QPointer<DiaryWorkspaceState>& self, const std::shared_ptr<DiaryPeriodTab>& tab,
                       std::int64_t scope, std::int64_t counter, std::int64_t generation, bool yearList,
                       const std::string& asked) {
  if (!self || !self->attached() || self->scopeGeneration != scope || counter != generation) {
    return false;
  }
  const DiaryPeriodTabs& periods = self->periods();
  const Json now = yearList ? periods.yearQuery(*tab) : periods.periodQuery(*tab);
  // Compares the pointer, not just the grain: a tab opened again or restored is a new object, so a
  // load of its predecessor no longer applies.
  return periods.tab(tab->grain) == tab && json::compact(now) == asked;
}

template <typename T>
bool holds(const std::vector<T>& list, const T& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

std::shared_ptr<DiaryPeriodTab> DiaryPeriodTabs::tab(DiaryPeriodGrain grain) const {
  const auto* held = tabs_.find(grain);
  return held != nullptr ? *held : nullptr;
}

bool DiaryPeriodTabs::isOpen(DiaryPeriodGrain grain) const { return holds(open_, grain); }

bool DiaryPeriodTabs::isActive(const std::shared_ptr<DiaryPeriodTab>& tab) const {
  if (!tab || workspace_.selectedTab || workspace_.screen != DiaryScreen::period || selected_ != tab->grain) {
    return false;
  }
  return isOpen(tab->grain) && this->tab(tab->grain) == tab;
}

void DiaryPeriodTabs::clear() {
  tabs_.clear();
  open_.clear();
  selected_.reset();
}

void DiaryPeriodTabs::restore(const DiaryExplorerSnapshot& snapshot) {
  tabs_.clear();
  for (const auto& [grain, tab] : snapshot.periodTabs) {
    tabs_.set(grain, std::make_shared<DiaryPeriodTab>(tab));
  }
  open_ = snapshot.openPeriodTabs;
  selected_ = snapshot.selectedPeriod;
}

void DiaryPeriodTabs::save(DiaryExplorerSnapshot& snapshot) const {
  snapshot.openPeriodTabs = open_;
  snapshot.selectedPeriod = selected_;
  for (const auto& [grain, tab] : tabs_) {
    snapshot.periodTabs.set(grain, *tab);
  }
}

// Takes the grain out of open_ but leaves its tab in tabs_, from where open later takes over the
// year, month, week and offsets.
void DiaryPeriodTabs::close(DiaryPeriodGrain grain) { std::erase(open_, grain); }

Json DiaryPeriodTabs::periodQuery(const DiaryPeriodTab& tab, bool includeRange) const {
  Json map = Json::object();
  map["unit"] = "all";
  map["collection"] = "all";
  Json tabFilters = tab.filters;
  if (includeRange) {
    if (const auto range = tab.range()) {
      Json dateRange = Json::object();
      dateRange["startDate"] = lenient::fromQString(range->startDate);
      dateRange["endDate"] = lenient::fromQString(range->endDate);
      tabFilters["dateRange"] = std::move(dateRange);
    }
  }
  map["filters"] = std::move(tabFilters);
  map["search"] = lenient::fromQString(tab.search);
  map["formats"] = lenient::fromQStringList(diary_query::kAllFormats);
  map["order"] = "newest";
  return map;
}

Json DiaryPeriodTabs::yearQuery(const DiaryPeriodTab& tab) const {
  // The range is left out, so the list is not narrowed to the chosen period, and choosing another
  // period does not make a running year load stale.
  Json map = periodQuery(tab, false);
  map["timeGrain"] = "year";
  return map;
}

void DiaryPeriodTabs::invalidate() {
  for (const auto& [grain, tab] : tabs_) {
    // Raised counters make running loads stale, and a stale load returns without lowering its
    // loading flag. The flags are therefore lowered here; left up, they would make ensure skip the
    // tab.
    ++tab->yearsGeneration;
    ++tab->recordsGeneration;
    tab->years.reset();
    tab->records.reset();
    tab->loadingYears = false;
    tab->loadingRecords = false;
    tab->yearsError.reset();
    tab->recordsError.reset();
  }
}

QCoro::Task<void> DiaryPeriodTabs::ensure(std::shared_ptr<DiaryPeriodTab> tab) {
  if (!workspace_.diaryState || !isActive(tab)) {
    co_return;
  }
  QPointer<DiaryWorkspaceState> self(&workspace_);
  // Years come first because they set the data revision that records are checked against, and
  // their load may fill in a default year and month.
  if (!tab->years && !tab->loadingYears) {
    co_await loadYears(tab);
  }
  // The tabs live as long as their workspace.
  if (!self || !self->attached() || !isActive(tab)) {
    co_return;
  }
  if (tab->years && tab->range() && !tab->records && !tab->loadingRecords) {
    co_await loadRecords(tab);
  }
}

QCoro::Task<void> DiaryPeriodTabs::loadYears(std::shared_ptr<DiaryPeriodTab> tab, int restarts) {
  if (!workspace_.diaryState || !isActive(tab)) {
    co_return;
  }
  DiaryWorkspaceState& workspace = workspace_;
  QPointer<DiaryWorkspaceState> self(&workspace);
  const std::int64_t scope = workspace.scopeGeneration;
  const std::int64_t generation = ++tab->yearsGeneration;
  const Json asked = yearQuery(*tab);
  const std::string askedText = json::compact(asked);
  const auto current = [&] {
    return periodLoadCurrent(self, tab, scope, tab->yearsGeneration, generation, true, askedText);
  };
  tab->loadingYears = true;
  tab->yearsError.reset();
  workspace.notifyChanged();

  const std::shared_ptr<DiaryApi> api = workspace.parameters().api;
  std::set<int> found;
  std::optional<std::int64_t> revision;
  std::optional<QString> cursor;
  // A vault that hands back a cursor it gave before would page for ever.
  std::set<QString> seenCursors;
  bool restart = false;
  std::optional<QString> failure;
  std::exception_ptr misuse;
  try {
    while (true) {
      const Json args = Json::array({"time", asked, diary_query::paging(cursor, kYearPageSize)});
      const QString method = QStringLiteral("listTargets");
      const Json answer = co_await api->call(method, args);
      if (!current()) {
        co_return;
      }
      const Json& object = lenient::jsonMap(answer);
      const auto pageRevision = lenient::integer(lenient::member(object, "dataRevision"));
      if (!pageRevision || *pageRevision < 0) {
        throw FormatError(QStringLiteral("Period revision is missing."));
      }
      // Pages are joined only at one revision. The mismatch is thrown as a conflict so that the
      // catch below treats it like one from the vault: the list is read again from the start once,
      // after that the error is shown.
      if (revision && *revision != *pageRevision) {
        throw DiaryApiException(QStringLiteral("conflict"), kPeriodYearsChanged);
      }
      revision = pageRevision;
      for (const Json& item : lenient::jsonList(lenient::member(object, "items"))) {
        if (const auto year = yearOf(lenient::string(lenient::jsonMap(item), "id"))) {
          found.insert(*year);
        }
      }
      const auto next = lenient::nonEmptyString(object, "nextCursor");
      if (next) {
        if (!seenCursors.insert(*next).second) {
          throw FormatError(QStringLiteral("Period year cursor repeats."));
        }
        // The tab has left the view between pages. The years found so far are dropped, not shown
        // as a complete list, and the flag is lowered below so that ensure can load again later.
        if (!isActive(tab)) {
          break;
        }
        cursor = next;
        continue;
      }
      snapshots_[tab] = *revision;
      // The set has removed duplicates and sorted upwards; reading it backwards puts the newest
      // first, so 2021, 2024, 2022 become 2024, 2022, 2021.
      tab->years = std::vector<int>(found.rbegin(), found.rend());
      if (tab->grain != DiaryPeriodGrain::year) {
        QDate reference = iso_date::parseCalendarDate(workspace.basisDate.value_or(QString()));
        if (!reference.isValid()) {
          reference = iso_date::parseCalendarDate(workspace.diaryState ? workspace.diaryState->todayDate : QString());
        }
        if (reference.isValid()) {
          if (!tab->year) {
            // With reference 2025-06-10 and years 2021 and 2023, the year becomes 2023 and an
            // unset month of a week tab 12; with 2025 listed they become 2025 and 6. An empty list
            // takes the reference year, which also keeps rbegin from being read on an empty set.
            const bool listed = found.empty() || found.contains(reference.year());
            tab->year = listed ? reference.year() : *found.rbegin();
          }
          if (tab->grain == DiaryPeriodGrain::week && !tab->month) {
            tab->month = tab->year == reference.year() ? reference.month() : 12;
          }
        }
      }
      workspace.startTask(workspace.persistNavigationQuietly());
      break;
    }
  } catch (...) {
    DiaryLoadFailure failed = readLoadFailure(std::current_exception(), kPeriodYearsFailed);
    misuse = failed.misuse;
    if (!misuse && current()) {
      if (failed.conflict && restarts == 0 && isActive(tab)) {
        restart = true;
      } else {
        failure = failed.message;
      }
    }
  }
  // The flag must fall before the rethrow, since ensure does not start a year load while it is
  // set.
  if (misuse) {
    if (current()) {
      tab->loadingYears = false;
      workspace.notifyChanged();
    }
    std::rethrow_exception(misuse);
  }
  if (restart) {
    // Awaited here because C++ forbids co_await inside a catch handler. The nested call raises
    // yearsGeneration, so this call is stale afterwards and leaves the flags to it.
    co_await loadYears(tab, 1);
    co_return;
  }
  if (!current()) {
    co_return;
  }
  if (failure) {
    tab->yearsError = *failure;
  }
  tab->loadingYears = false;
  workspace.notifyChanged();
}

QCoro::Task<void> DiaryPeriodTabs::loadRecords(std::shared_ptr<DiaryPeriodTab> tab, bool more, int restarts) {
  if (!isActive(tab) || !tab->range() || tab->loadingRecords) {
    co_return;
  }
  const std::optional<DiaryPage> previous = tab->records;
  std::optional<QString> cursor;
  if (more) {
    cursor = previous ? previous->nextCursor : std::nullopt;
    if (!cursor) {
      co_return;
    }
  }
  DiaryWorkspaceState& workspace = workspace_;
  QPointer<DiaryWorkspaceState> self(&workspace);
  const std::int64_t scope = workspace.scopeGeneration;
  const std::int64_t generation = ++tab->recordsGeneration;
  const Json asked = periodQuery(*tab);
  const std::string askedText = json::compact(asked);
  const auto current = [&] {
    return periodLoadCurrent(self, tab, scope, tab->recordsGeneration, generation, false, askedText);
  };
  if (!more) {
    // Tells a new list from a longer one: raised for a first page, kept while "more" appends.
    ++tab->recordPageGeneration;
  }
  tab->loadingRecords = true;
  tab->recordsError.reset();
  workspace.notifyChanged();

  bool inconsistent = false;
  std::optional<QString> failure;
  std::exception_ptr misuse;
  try {
    DiaryPage page = co_await workspace.fetchPage(asked, cursor);
    if (!current()) {
      co_return;
    }
    const auto snapshot = snapshots_.find(tab);
    // Compares with the revision of the year list, if one is held, and for "more" also with the
    // pages already shown. Years read at 40 and a page at 41 make the tab inconsistent, and the
    // page is not stored.
    if ((snapshot != snapshots_.end() && snapshot->second != page.dataRevision) ||
        (more && previous && previous->dataRevision != page.dataRevision)) {
      inconsistent = true;
    } else {
      tab->records = more && previous ? previous->append(page) : page;
    }
  } catch (...) {
    DiaryLoadFailure failed = readLoadFailure(std::current_exception(), kPeriodRecordsFailed);
    misuse = failed.misuse;
    if (!misuse && current()) {
      // A conflict while continuing means the held pages are out of date, so it leads to the
      // reload below; on a first page it is shown as an ordinary failure.
      if (failed.conflict && more) {
        inconsistent = true;
      } else {
        failure = failed.message;
      }
    }
  }
  if (!current()) {
    if (misuse) {
      std::rethrow_exception(misuse);
    }
    co_return;
  }
  if (failure) {
    tab->recordsError = *failure;
  }
  // Lowered before the reload below, because the nested loadRecords returns at once while the flag
  // is set.
  tab->loadingRecords = false;
  workspace.notifyChanged();
  if (misuse) {
    std::rethrow_exception(misuse);
  }
  if (!inconsistent) {
    co_return;
  }
  tab->records.reset();
  // One reload is allowed: the nested call passes 1, so a second mismatch ends with the error
  // instead of looping while the vault keeps changing.
  if (restarts != 0 || !isActive(tab)) {
    tab->recordsError = kPeriodGaveUp;
    workspace.notifyChanged();
    co_return;
  }
  tab->years.reset();
  snapshots_.erase(tab);
  workspace.notifyChanged();
  co_await loadYears(tab);
  // During the year load the user may have chosen another period, which raises recordsGeneration
  // and starts its own load, or the years may have failed and still be empty. In both cases
  // nothing more is fetched here.
  if (current() && tab->years) {
    co_await loadRecords(tab, false, 1);
  }
}

void DiaryPeriodTabs::open(DiaryPeriodGrain grain) {
  if (isOpen(grain)) {
    return;
  }
  auto tab = std::make_shared<DiaryPeriodTab>();
  tab->grain = grain;
  // Filters and search are copied when the tab opens, so later changes in the workspace do not
  // alter its queries. The dates are emptied because the tab's own range sets the period.
  Json tabFilters = workspace_.filters.toJson();
  tabFilters["dates"] = Json::array();
  tab->filters = std::move(tabFilters);
  const QString& search = workspace_.search;
  tab->search = search;
  if (!search.isEmpty()) {
    tab->contextLabels << QStringLiteral("검색: ") + search;
  }
  for (const DiaryFacet& facet : workspace_.activeFilters()) {
    if (facet.axis != DiaryAxis::time) {
      tab->contextLabels << diary_axis::label(facet.axis) + QStringLiteral(": ") + facet.label;
    }
  }
  // The choice and offsets carry over; years and records do not and are loaded anew. This must
  // come before tabs_.set below, which replaces the entry the pointer refers to.
  if (const auto* earlier = tabs_.find(grain)) {
    tab->year = (*earlier)->year;
    tab->month = (*earlier)->month;
    tab->weekStart = (*earlier)->weekStart;
    tab->listOffset = (*earlier)->listOffset;
    tab->recordOffset = (*earlier)->recordOffset;
  }
  tabs_.set(grain, std::move(tab));
  open_.push_back(grain);
}

void DiaryPeriodTabs::choose(const std::shared_ptr<DiaryPeriodTab>& tab, std::optional<int> year,
                             std::optional<int> month, std::optional<QString> weekStart) {
  if (!tab || (tab->year == year && tab->month == month && tab->weekStart == weekStart)) {
    return;
  }
  tab->year = year;
  tab->month = month;
  tab->weekStart = std::move(weekStart);
  // Makes a running load of the earlier period stale. That load then leaves the flag alone, and
  // loadRecords refuses to start while it is set, so it is lowered here.
  ++tab->recordsGeneration;
  tab->loadingRecords = false;
  tab->recordsError.reset();
  tab->records.reset();
  tab->recordOffset = 0;
  workspace_.notifyChanged();
  workspace_.startTask(workspace_.persistNavigationQuietly());
  if (tab->range()) {
    workspace_.startTask(loadRecords(tab));
  }
}

// Requests made during a running save collapse into one: five calls while it runs lead to a single
// further save, made after it.
void DiaryPeriodTabs::persistMerged() {
  if (mergedSaveRunning_) {
    mergedSaveWanted_ = true;
    return;
  }
  workspace_.startTask(runMergedSaves());
}

QCoro::Task<void> DiaryPeriodTabs::runMergedSaves() {
  DiaryWorkspaceState& workspace = workspace_;
  QPointer<DiaryWorkspaceState> self(&workspace);
  mergedSaveRunning_ = true;
  do {
    // Cleared before the await, not after: a call that arrives during the save sets it again and
    // brings another round, whereas clearing it afterwards would lose that request.
    mergedSaveWanted_ = false;
    co_await workspace.persistNavigationQuietly();
    if (!self) {
      co_return;
    }
  } while (mergedSaveWanted_);
  mergedSaveRunning_ = false;
}
