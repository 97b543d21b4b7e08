// The workspace's vault reads: result pages, collection pages and the record
// shown in the reader with its versions and related records.
#include <exception>

#include "app/common/lenient_json.h"
#include "app/workspace/model/diary_load_failure.h"
#include "app/workspace/model/diary_query_parts.h"
#include "app/workspace/state/diary_workspace_state.h"
#include "app/workspace/state/editor_fields.h"

using namespace diary_workspace;
using namespace diary_labels;

using diary_query::kAllFormats;
using diary_query::paging;

namespace {

// Sorts a failed next-page load: a conflict restarts the list (none), another
// vault failure gives its own text, anything else `fallback`. Misuse passes on.
std::optional<QString> nextPageFailure(const std::exception_ptr& error, const QString& fallback) {
  const DiaryLoadFailure failure = readLoadFailure(error, fallback);
  if (failure.misuse) {
    std::rethrow_exception(failure.misuse);
  }
  if (failure.conflict) {
    return std::nullopt;
  }
  return failure.message;
}

}  // namespace

Json DiaryWorkspaceState::query(const QString& unit, const std::optional<Json>& basis, const QString& collectionName,
                                const std::optional<QStringList>& entryKinds, bool includeSearch) const {
  Json map = Json::object();
  map["unit"] = lenient::fromQString(unit);
  if (entryKinds) {
    map["entryKinds"] = lenient::fromQStringList(*entryKinds);
  }
  map["collection"] = lenient::fromQString(collectionName);
  if (basis && filters.dates.isEmpty()) {
    map["basis"] = *basis;
  }
  map["filters"] = filters.toJson();
  map["search"] = includeSearch ? lenient::fromQString(search) : Json("");
  map["formats"] = lenient::fromQStringList(kAllFormats);
  Json important = Json::array();
  for (const DiaryNavigationTarget& target : favorites) {
    if (target.unit() == u"entry" && !target.revision()) {
      important.push_back(lenient::fromQString(target.id()));
    }
  }
  map["importantTargetIds"] = std::move(important);
  map["targetSort"] = lenient::fromQString(targetSort);
  return map;
}

Json DiaryWorkspaceState::collectionQuery(const QString& unit, const std::optional<QStringList>& entryKinds) const {
  return query(unit, std::nullopt, QStringLiteral("all"), entryKinds);
}

std::optional<Json> DiaryWorkspaceState::collectionSectionQuery(DiaryScreen shown) const {
  Json map;
  if (shown == DiaryScreen::diary) {
    map = collectionQuery(QStringLiteral("all"), std::nullopt);
    map["formats"] =
        lenient::fromQStringList({QStringLiteral("event"), QStringLiteral("schedule"), QStringLiteral("diary")});
  } else if (shown == DiaryScreen::wiki) {
    map = query(QStringLiteral("entry"), std::nullopt, QStringLiteral("all"),
                QStringList{QStringLiteral("wiki"), QStringLiteral("reference")});
  } else {
    return std::nullopt;
  }
  if (collectionQueryOverride && collectionQueryOverride->is_object()) {
    for (const auto& [key, value] : collectionQueryOverride->items()) {
      map[key] = value;
    }
  }
  return map;
}

QCoro::Task<DiaryPage> DiaryWorkspaceState::fetchPage(Json itemQuery, std::optional<QString> cursor, int limit) {
  const std::shared_ptr<DiaryApi> api = parameters().api;
  const Json args = Json::array({std::move(itemQuery), paging(cursor, limit)});
  const QString method = QStringLiteral("queryItems");
  const Json answer = co_await api->call(method, args);
  co_return DiaryPage::fromJson(lenient::jsonMap(answer));
}

QCoro::Task<DiaryPage> DiaryWorkspaceState::loadCollectionPage(DiaryScreen shown) {
  if (shown == DiaryScreen::favorites) {
    std::vector<DiaryNavigationTarget> targets(favorites.begin(), favorites.end());
    DiaryPage page = co_await pageForTargets(std::move(targets));
    co_return page;
  }
  if (shown == DiaryScreen::history) {
    std::vector<DiaryNavigationTarget> targets;
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
      if (std::find(targets.begin(), targets.end(), *it) == targets.end()) {
        targets.push_back(*it);
      }
    }
    DiaryPage page = co_await pageForTargets(std::move(targets));
    co_return page;
  }
  const std::optional<Json> sectionQuery = collectionSectionQuery(shown);
  if (!sectionQuery) {
    throw ArgumentError(QStringLiteral("screen"), QStringLiteral("is not a collection"), diary_screen::name(shown));
  }
  DiaryPage page = co_await fetchPage(*sectionQuery);
  co_return page;
}

QCoro::Task<DiaryPage> DiaryWorkspaceState::pageForTargets(std::vector<DiaryNavigationTarget> targets) {
  const QString needle = search.trimmed().toLower();
  const std::int64_t dataRevision = diaryState ? diaryState->dataRevision : 0;
  // Every read starts now, so they run side by side.
  std::vector<std::optional<QCoro::Task<std::optional<DiaryRecord>>>> reads;
  for (const DiaryNavigationTarget& target : targets) {
    if (target.isImported() || target.unit() == u"asset") {
      reads.emplace_back(std::nullopt);
    } else {
      reads.emplace_back(getRecordOrMissing(target));
    }
  }
  DiaryPage page;
  page.dataRevision = dataRevision;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const DiaryNavigationTarget& target = targets[i];
    if (target.unit() == u"asset") {
      continue;
    }
    if (target.isImported()) {
      DiaryPreview preview;
      preview.unit = target.unit();
      preview.id = target.id();
      preview.revision = target.revision();
      preview.title = target.id().isEmpty() ? QStringLiteral("식별자 없음") : target.id();
      preview.summary = unavailableNavigationMessage(*target.unavailableReason());
      preview.target = target;
      preview.unavailableReason = target.unavailableReason();
      if (needle.isEmpty() || preview.title.toLower().contains(needle) || preview.summary.toLower().contains(needle)) {
        page.items.push_back(std::move(preview));
      }
      continue;
    }
    std::optional<DiaryRecord> record = co_await std::move(*reads[i]);
    if (!record) {
      continue;
    }
    if (needle.isEmpty() || record->title().toLower().contains(needle) ||
        record->string("summary").toLower().contains(needle)) {
      page.items.push_back(DiaryPreview::fromRecord(*record, target));
    }
  }
  page.totalCount = static_cast<std::int64_t>(page.items.size());
  co_return page;
}

bool DiaryWorkspaceState::isActivePeriodTab(const std::shared_ptr<DiaryPeriodTab>& tab) const {
  if (!tab || selectedTab || screen != DiaryScreen::period || selectedPeriod != tab->grain) {
    return false;
  }
  if (std::find(openPeriodTabs.begin(), openPeriodTabs.end(), tab->grain) == openPeriodTabs.end()) {
    return false;
  }
  const auto* held = periodTabs.find(tab->grain);
  return held != nullptr && *held == tab;
}

QCoro::Task<std::optional<DiaryRecord>> DiaryWorkspaceState::getRecord(DiaryNavigationTarget target) {
  if (target.unit() == u"asset") {
    throw DiaryApiException(QStringLiteral("files_suspended"), kFilesSuspended);
  }
  if (target.isImported()) {
    co_return std::nullopt;
  }
  QString method;
  if (target.unit() == u"entry") {
    method = QStringLiteral("getEntry");
  } else if (target.unit() == u"event") {
    method = QStringLiteral("getEvent");
  } else if (target.unit() == u"schedule") {
    method = QStringLiteral("getSchedule");
  } else {
    throw ArgumentError(QStringLiteral("target.unit"), QStringLiteral("is not a record unit"), target.unit());
  }
  Json args = Json::array({lenient::fromQString(target.id())});
  if (target.revision()) {
    args.push_back(Json{{"revision", *target.revision()}});
  }
  const std::shared_ptr<DiaryApi> api = parameters().api;
  Json answer = co_await api->call(method, args);
  if (answer.is_null()) {
    co_return std::nullopt;
  }
  DiaryRecord record = DiaryRecord::fromJson(target.unit(), std::move(answer));
  if (record.id() != target.id() || record.revision() < 1 ||
      (target.revision() && record.revision() != *target.revision())) {
    co_return std::nullopt;
  }
  co_return record;
}

QCoro::Task<std::optional<DiaryRecord>> DiaryWorkspaceState::getRecordOrMissing(DiaryNavigationTarget target) {
  try {
    std::optional<DiaryRecord> record = co_await getRecord(std::move(target));
    co_return record;
  } catch (const DiaryApiException& e) {
    if (e.code() != u"not_found") {
      throw;
    }
  }
  co_return std::nullopt;
}

QCoro::Task<void> DiaryWorkspaceState::loadReader(DiaryNavigationTarget target) {
  QPointer<DiaryWorkspaceState> self(this);
  const std::int64_t generation = ++readerGeneration;
  const auto current = [&] { return self && self->attached() && self->readerGeneration == generation; };
  relatedLoading = false;
  versionsLoading = false;
  relatedError.reset();
  versionsError.reset();
  revealDetails = false;
  detailsExpanded = false;
  historyExpanded = false;
  readerLoading = !target.isImported();
  openRecord.reset();
  relatedPage.reset();
  loadedTarget.reset();
  versionPage.reset();
  notifyChanged();
  if (target.unit() == u"asset") {
    readerLoading = false;
    notifyChanged();
    finishContentChange();
    co_return;
  }
  if (target.isImported()) {
    finishContentChange();
    co_return;
  }
  std::optional<QString> failure;
  try {
    std::optional<DiaryRecord> record = co_await getRecordOrMissing(target);
    if (current() && selectedTab == target) {
      openRecord = record;
      if (record) {
        targetTitles[target] = record->title();
      }
      loadedTarget.reset();
      if (record && !record->isTombstone()) {
        loadedTarget = DiaryNavigationTarget(record->unit(), record->id(), {.revision = record->revision()});
      }
      notifyChanged();
      startTask(loadReaderVersions(target, generation));
      if (loadedTarget) {
        startTask(loadReaderRelated(*loadedTarget, generation));
      }
    }
  } catch (...) {
    failure = diary_workspace::readFailureText(std::current_exception(), kRecordFailed);
  }
  if (!current()) {
    co_return;
  }
  if (failure) {
    errorMessage = *failure;
  }
  readerLoading = false;
  notifyChanged();
  finishContentChange();
}

QCoro::Task<void> DiaryWorkspaceState::loadReaderVersions(DiaryNavigationTarget target, std::int64_t generation) {
  QPointer<DiaryWorkspaceState> self(this);
  const auto live = [&] { return self && self->attached() && self->readerGeneration == generation; };
  if (!live() || selectedTab != target || versionsLoading) {
    co_return;
  }
  versionsLoading = true;
  versionsError.reset();
  notifyChanged();
  const std::shared_ptr<DiaryApi> api = parameters().api;
  std::optional<QString> failure;
  try {
    const Json args = Json::array(
        {lenient::fromQString(target.unit()), lenient::fromQString(target.id()), paging(std::nullopt, kPageSize)});
    const QString method = QStringLiteral("listVersions");
    const Json answer = co_await api->call(method, args);
    if (!answer.is_object()) {
      throw FormatError(QStringLiteral("Diary version page is not an object."));
    }
    DiaryVersionPage page = DiaryVersionPage::fromJson(answer);
    if (live() && self->selectedTab == target) {
      versionPage = std::move(page);
    }
  } catch (...) {
    failure = diary_workspace::readFailureText(std::current_exception(), kVersionsFailed);
  }
  if (!live()) {
    co_return;
  }
  if (failure && selectedTab == target) {
    versionsError = *failure;
  }
  versionsLoading = false;
  notifyChanged();
}

QCoro::Task<void> DiaryWorkspaceState::loadReaderRelated(DiaryNavigationTarget target, std::int64_t generation) {
  QPointer<DiaryWorkspaceState> self(this);
  const auto live = [&] { return self && self->attached() && self->readerGeneration == generation; };
  if (!live() || loadedTarget != target || relatedLoading) {
    co_return;
  }
  relatedLoading = true;
  relatedError.reset();
  notifyChanged();
  std::optional<QString> failure;
  try {
    DiaryPage page = co_await fetchRelatedPage(target);
    if (live() && self->loadedTarget == target) {
      relatedPage = std::move(page);
    }
  } catch (...) {
    failure = diary_workspace::readFailureText(std::current_exception(), kRelatedFailed);
  }
  if (!live()) {
    co_return;
  }
  if (failure && loadedTarget == target) {
    relatedError = *failure;
  }
  relatedLoading = false;
  notifyChanged();
}

QCoro::Task<DiaryPage> DiaryWorkspaceState::fetchRelatedPage(DiaryNavigationTarget target,
                                                             std::optional<QString> cursor) {
  if (target.isImported()) {
    co_return DiaryPage();
  }
  Json subject = Json::object();
  subject["unit"] = lenient::fromQString(target.unit());
  subject["id"] = lenient::fromQString(target.id());
  if (target.revision()) {
    subject["revision"] = *target.revision();
  }
  subject["direction"] = "both";
  const Json args = Json::array({std::move(subject), paging(cursor, kPageSize)});
  const std::shared_ptr<DiaryApi> api = parameters().api;
  const QString method = QStringLiteral("listRelated");
  const Json answer = co_await api->call(method, args);
  co_return DiaryPage::fromJson(lenient::jsonMap(answer));
}

QCoro::Task<void> DiaryWorkspaceState::loadMoreVersions() {
  QPointer<DiaryWorkspaceState> self(this);
  const std::int64_t generation = readerGeneration;
  const std::optional<DiaryNavigationTarget> target = selectedTab;
  const std::optional<DiaryVersionPage> shown = versionPage;
  if (!target || target->isImported() || !shown || !shown->nextCursor || readerLoading || versionsLoading) {
    co_return;
  }
  const auto current = [&] { return self && self->attached() && self->readerGeneration == generation; };
  versionsLoading = true;
  notifyChanged();
  bool restart = false;
  std::optional<QString> failure;
  try {
    const Json args = Json::array({lenient::fromQString(target->unit()), lenient::fromQString(target->id()),
                                   paging(shown->nextCursor, kPageSize)});
    const QString method = QStringLiteral("listVersions");
    const std::shared_ptr<DiaryApi> api = parameters().api;
    const Json answer = co_await api->call(method, args);
    if (current() && self->selectedTab == target) {
      const DiaryVersionPage next = DiaryVersionPage::fromJson(lenient::jsonMap(answer));
      if (next.dataRevision == shown->dataRevision) {
        versionPage = shown->append(next);
        notifyChanged();
      } else {
        showNotice(QStringLiteral("기록이 변경되어 버전 이력을 새로 불러옵니다."));
        restart = true;
      }
    }
  } catch (...) {
    failure = nextPageFailure(std::current_exception(), kVersionsFailed);
    restart = !failure;
  }
  if (!current()) {
    co_return;
  }
  if (restart) {
    // The first-page load refuses to start while a version request is in flight.
    versionsLoading = false;
    co_await loadReaderVersions(*target, generation);
  } else if (failure) {
    versionsError = *failure;
    notifyChanged();
  }
  if (current()) {
    versionsLoading = false;
    notifyChanged();
  }
}

QCoro::Task<void> DiaryWorkspaceState::loadMoreRelated() {
  QPointer<DiaryWorkspaceState> self(this);
  const std::int64_t generation = readerGeneration;
  const std::optional<DiaryNavigationTarget> target = selectedTab;
  const std::optional<DiaryNavigationTarget> subject = loadedTarget;
  const std::optional<DiaryPage> shown = relatedPage;
  if (!target || !subject || subject->isImported() || !shown || !shown->nextCursor || readerLoading || relatedLoading) {
    co_return;
  }
  const auto current = [&] {
    return self && self->attached() && self->readerGeneration == generation && self->loadedTarget == subject &&
           self->selectedTab == target;
  };
  relatedLoading = true;
  notifyChanged();
  bool restart = false;
  std::optional<QString> failure;
  try {
    DiaryPage next = co_await fetchRelatedPage(*subject, shown->nextCursor);
    if (current()) {
      if (next.dataRevision == shown->dataRevision) {
        relatedPage = shown->append(next);
        notifyChanged();
      } else {
        restart = true;
      }
    }
  } catch (...) {
    failure = nextPageFailure(std::current_exception(), kRelatedFailed);
    restart = !failure;
  }
  if (restart && current()) {
    showNotice(QStringLiteral("기록이 변경되어 관련 목록을 새로 불러옵니다."));
    try {
      DiaryPage first = co_await fetchRelatedPage(*subject);
      if (current()) {
        relatedPage = std::move(first);
        notifyChanged();
      }
    } catch (...) {
      failure = diary_workspace::readFailureText(std::current_exception(), kRelatedFailed);
    }
  }
  if (failure && current()) {
    relatedError = *failure;
    notifyChanged();
  }
  if (self && self->attached() && self->readerGeneration == generation) {
    relatedLoading = false;
    notifyChanged();
  }
}
