// The workspace's vault reads: result pages, collection pages and records.
#include <exception>

#include "app/common/json.h"
#include "app/common/lenient_json.h"
#include "app/common/unicode_text.h"
#include "app/workspace/model/diary_load_failure.h"
#include "app/workspace/model/diary_query_parts.h"
#include "app/workspace/state/diary_workspace_state.h"
#include "app/workspace/state/editor_fields.h"

using namespace diary_workspace;
using namespace diary_labels;

using diary_query::kAllFormats;
using diary_query::paging;

Json DiaryWorkspaceState::query(const QString& unit, const std::optional<Json>& basis, const QString& collectionName,
                                const std::optional<QStringList>& entryKinds, bool includeSearch) const {
  Json map = Json::object();
  map["unit"] = lenient::fromQString(unit);
  if (entryKinds) {
    map["entryKinds"] = lenient::fromQStringList(*entryKinds);
  }
  map["collection"] = lenient::fromQString(collectionName);
  // A basis passed by the caller is dropped when the filters hold dates: a dashboard query with a
  // date filter goes out without "basis", and the dates decide alone.
  if (basis && filters.dates.isEmpty()) {
    map["basis"] = *basis;
  }
  map["filters"] = filters.toJson();
  map["search"] = includeSearch ? lenient::fromQString(search) : Json("");
  map["formats"] = lenient::fromQStringList(kAllFormats);
  Json important = Json::array();
  for (const DiaryNavigationTarget& target : favorites) {
    // Only favorite entries that follow the latest revision are named. Events, schedules and
    // entries fixed to one revision are left out.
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
  // The override replaces single keys and leaves the rest. For the wiki screen, the one from
  // recordsOverride turns collection "all" into "related" and may add a basis, while filters and
  // search stay those of the workspace.
  if (collectionQueryOverride && collectionQueryOverride->is_object()) {
    for (const auto& [key, value] : collectionQueryOverride->items()) {
      map[key] = value;
    }
  }
  return map;
}

QString DiaryWorkspaceState::recordListKey(DiaryScreen shown) const {
  // Favorites and history list the records the workspace holds, narrowed by
  // the search alone.
  const std::optional<Json> sectionQuery = collectionSectionQuery(shown);
  // The key changes with the scope, the screen and the full query, override included, so two lists
  // with the same key were asked for in the same way.
  return QString::number(scopeGeneration) + u' ' + diary_screen::name(shown) + u' ' +
         (sectionQuery ? QString::fromStdString(json::compact(*sectionQuery)) : search);
}

// The parameters are taken by value because a coroutine keeps its own copies across the wait,
// where references to a caller's temporaries could dangle.
QCoro::Task<DiaryPage> DiaryWorkspaceState::fetchPage(Json itemQuery, std::optional<QString> cursor, int limit) {
  const std::shared_ptr<DiaryApi> api = parameters().api;
  const Json args = Json::array({std::move(itemQuery), paging(cursor, limit)});
  const QString method = QStringLiteral("queryItems");
  const Json answer = co_await api->call(method, args);
  co_return DiaryPage::fromJson(lenient::jsonMap(answer));
}

QCoro::Task<DiaryPage> DiaryWorkspaceState::loadCollectionPage(DiaryScreen shown) {
  if (shown == DiaryScreen::favorites) {
    // Works on a copy, since favorites may be toggled while the reads are under way.
    std::vector<DiaryNavigationTarget> targets(favorites.begin(), favorites.end());
    DiaryPage page = co_await pageForTargets(std::move(targets));
    co_return page;
  }
  if (shown == DiaryScreen::history) {
    std::vector<DiaryNavigationTarget> targets;
    // Walks from the newest visit back and keeps the first sight of each target: visits A, B, C, B
    // give the list B, C, A.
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
  const QString needle = unicode_text::trimmed(search).toLower();
  // The page is put together here rather than by the vault, so it takes the revision of the loaded
  // state, or 0 when there is none.
  const std::int64_t dataRevision = diaryState ? diaryState->dataRevision : 0;
  // Every read starts now, so they run side by side.
  std::vector<std::optional<QCoro::Task<std::optional<DiaryRecord>>>> reads;
  for (const DiaryNavigationTarget& target : targets) {
    if (target.isImported() || target.unit() == u"asset") {
      // An empty slot keeps reads[i] in step with targets[i] for targets that are not read.
      reads.emplace_back(std::nullopt);
    } else {
      reads.emplace_back(getRecordOrMissing(target));
    }
  }
  DiaryPage page;
  page.dataRevision = dataRevision;
  // Results are awaited in target order, so the list keeps that order whichever answer comes
  // first.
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
      // The reason is dereferenced without a test, so an imported target must carry one.
      preview.summary = unavailableNavigationMessage(*target.unavailableReason());
      preview.target = target;
      preview.unavailableReason = target.unavailableReason();
      if (needle.isEmpty() || preview.title.toLower().contains(needle) || preview.summary.toLower().contains(needle)) {
        page.items.push_back(std::move(preview));
      }
      continue;
    }
    std::optional<DiaryRecord> record = co_await std::move(*reads[i]);
    // Targets whose record is missing are left out without an error, and so do not count in the
    // total.
    if (!record) {
      continue;
    }
    if (needle.isEmpty() || record->title().toLower().contains(needle) ||
        record->string("summary").toLower().contains(needle)) {
      page.items.push_back(DiaryPreview::fromRecord(*record, target));
    }
  }
  // Counts what is left after the search, not the number of targets given. No next cursor is set,
  // since the page already holds the full list.
  page.totalCount = static_cast<std::int64_t>(page.items.size());
  co_return page;
}

QCoro::Task<std::optional<DiaryRecord>> DiaryWorkspaceState::getRecord(DiaryNavigationTarget target) {
  if (target.unit() == u"asset") {
    throw DiaryApiException(QStringLiteral("files_suspended"), kFilesSuspended);
  }
  // Imported targets are not sent to the vault; the caller sees the same empty result as for a
  // missing record.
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
    // The second argument is sent only for a fixed revision, for example {"revision": 3}; without
    // it the call names the id alone.
    args.push_back(Json{{"revision", *target.revision()}});
  }
  const std::shared_ptr<DiaryApi> api = parameters().api;
  Json answer = co_await api->call(method, args);
  if (answer.is_null()) {
    co_return std::nullopt;
  }
  DiaryRecord record = DiaryRecord::fromJson(target.unit(), std::move(answer));
  // An answer that does not match the request counts as missing: another id, a revision below 1,
  // or revision 4 when 3 was asked for.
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
    // Only "not_found" becomes an empty result. Other errors pass through, and in pageForTargets
    // one of them fails the whole page.
    if (e.code() != u"not_found") {
      throw;
    }
  }
  co_return std::nullopt;
}
