// The reader's load of the shown record with its versions and related records,
// and its values for the loaded record: the version and kind labels, the
// overflow menu, and the outline of an entry.
#include "app/workspace/state/diary_reader_load.h"

#include <algorithm>
#include <exception>

#include <QPointer>

#include "app/common/lenient_json.h"
#include "app/common/unicode_text.h"
#include "app/reader/imported_workspace.h"
#include "app/reader/markdown_blocks.h"
#include "app/reader/markdown_document.h"
#include "app/reader/markdown_inline.h"
#include "app/workspace/model/diary_labels.h"
#include "app/workspace/model/diary_load_failure.h"
#include "app/workspace/model/diary_query_parts.h"
#include "app/workspace/model/diary_reader_projection.h"
#include "app/workspace/state/diary_workspace_state.h"
#include "app/workspace/state/editor_fields.h"

using namespace diary_labels;
using diary_query::paging;

namespace {

// Sorts a failed next-page load: a conflict restarts the list (none), another
// vault failure gives its own text, anything else `fallback`. Misuse passes on.
std::optional<QString> nextPageFailure(const std::exception_ptr& error, const QString& fallback) {
  const DiaryLoadFailure failure = readLoadFailure(error, fallback);
  // Misuse is tested before the conflict case, so it leaves the calling coroutine as an exception
  // and never turns into a message or a restart.
  if (failure.misuse) {
    std::rethrow_exception(failure.misuse);
  }
  // Both callers set `restart = !failure`, so the empty answer is the signal to restart. A text
  // returned here would show an error and leave the outdated list standing.
  if (failure.conflict) {
    return std::nullopt;
  }
  return failure.message;
}

}  // namespace

// Each running load captured the generation it started with and compares it after every wait, so
// raising the number is enough to drop them all. A dropped load returns before its closing resets,
// which is why the refreshing flag is cleared here. With shown_ empty, the next reload clears the
// pane as a plain load does.
void DiaryReaderLoad::supersede() {
  ++generation_;
  shown_.reset();
  workspace_.readerRefreshing = false;
}

QCoro::Task<void> DiaryReaderLoad::load(DiaryNavigationTarget target) { return read(std::move(target), false); }

// The pane keeps its contents only when shown_ and the selected tab both name this target. A first
// load still running has readerLoading set without readerRefreshing; it has no finished record to
// keep, so reading again then starts from a cleared pane.
QCoro::Task<void> DiaryReaderLoad::reload(DiaryNavigationTarget target) {
  // A refresh that is still reading keeps the record in view as well: a
  // second refresh goes on showing it.
  const bool keepShown = shown_ == target && workspace_.selectedTab == target &&
                         (!workspace_.readerLoading || workspace_.readerRefreshing);
  return read(std::move(target), keepShown);
}

QCoro::Task<void> DiaryReaderLoad::read(DiaryNavigationTarget target, bool keepShown) {
  DiaryWorkspaceState& workspace = workspace_;
  // The workspace can be destroyed while this coroutine waits. The QPointer then reads as null,
  // and `current` tests it before anything else, so after each wait the `workspace` reference may
  // be used only once `current()` has held.
  QPointer<DiaryWorkspaceState> self(&workspace);
  const std::int64_t generation = ++generation_;
  const auto current = [&] { return self && self->attached() && self->reader().generation() == generation; };
  // The shown record stays shown while it is read again.
  if (!keepShown) {
    shown_.reset();
  }
  // The new generation has just outdated any versions or related load in flight, and those return
  // without clearing their own flags. Left set, the flags would make loadVersions and loadRelated
  // refuse to start for this record.
  workspace.relatedLoading = false;
  workspace.versionsLoading = false;
  workspace.readerFailure.reset();
  workspace.readerLoading = !target.isImported();
  workspace.readerRefreshing = keepShown;
  // Read again, the shown record stays in view with what the user opened in
  // it; the answers replace it, its versions and its related records as they
  // arrive.
  if (!keepShown) {
    workspace.relatedError.reset();
    workspace.versionsError.reset();
    workspace.revealDetails = false;
    workspace.detailsExpanded = false;
    workspace.historyExpanded = false;
    workspace.openRecord.reset();
    workspace.relatedPage.reset();
    workspace.loadedTarget.reset();
    workspace.versionPage.reset();
  }
  workspace.notifyChanged();
  // No record is fetched for an asset. The loading flag was raised above for every target that is
  // not imported, so it has to be taken back and announced before leaving.
  if (target.unit() == u"asset") {
    workspace.readerLoading = false;
    workspace.notifyChanged();
    workspace.finishContentChange();
    co_return;
  }
  if (target.isImported()) {
    workspace.finishContentChange();
    co_return;
  }
  std::optional<QString> failure;
  try {
    std::optional<DiaryRecord> record = co_await workspace.getRecordOrMissing(target);
    // Selecting another tab need not raise the generation, so both are compared before the answer
    // is put on screen.
    if (current() && workspace.selectedTab == target) {
      std::optional<DiaryNavigationTarget> loaded;
      // The loaded target is pinned to the revision that was read: a target without a revision
      // answered by revision 7 becomes a target for revision 7. A missing record or a tombstone
      // leaves it empty, so versions are still loaded below but related records are not.
      if (record && !record->isTombstone()) {
        loaded = DiaryNavigationTarget(record->unit(), record->id(), {.revision = record->revision()});
      }
      if (keepShown) {
        // The same answer keeps the shown record object, so that nothing
        // made of it is made anew.
        if (record && workspace.openRecord && record->unit() == workspace.openRecord->unit() &&
            record->json() == workspace.openRecord->json()) {
          record = workspace.openRecord;
        }
        // Related records of another version are not this one's.
        if (loaded != workspace.loadedTarget) {
          workspace.relatedPage.reset();
          workspace.relatedError.reset();
        }
      }
      workspace.openRecord = record;
      if (record) {
        workspace.targetTitles[target] = record->title();
      }
      workspace.loadedTarget = loaded;
      workspace.notifyChanged();
      // Neither load is awaited, so the record is visible while they run. Versions are asked for
      // the selected target and related records for the pinned one, and both carry this read's
      // generation, so one newer load outdates all three.
      workspace.startTask(loadVersions(target, generation));
      if (workspace.loadedTarget) {
        workspace.startTask(loadRelated(*workspace.loadedTarget, generation));
      }
    }
  } catch (...) {
    failure = diary_workspace::readFailureText(std::current_exception(), kRecordFailed);
  }
  // An outdated read leaves without touching flags or messages, even when it failed, because by
  // now they describe the newer load.
  if (!current()) {
    co_return;
  }
  if (failure) {
    workspace.errorMessage = *failure;
    // A refresh that failed leaves the record it read before in view; the
    // banner tells of the failure.
    if (!keepShown) {
      workspace.readerFailure = *failure;
    }
  }
  // A failed refresh still counts as shown, since its earlier record is in view. A failed first
  // load leaves shown_ empty, so the next reload clears the pane again.
  if ((!failure || keepShown) && workspace.selectedTab == target) {
    shown_ = target;
  }
  workspace.readerLoading = false;
  workspace.readerRefreshing = false;
  workspace.notifyChanged();
  workspace.finishContentChange();
}

QCoro::Task<void> DiaryReaderLoad::loadVersions(DiaryNavigationTarget target, std::int64_t generation) {
  DiaryWorkspaceState& workspace = workspace_;
  QPointer<DiaryWorkspaceState> self(&workspace);
  const auto live = [&] { return self && self->attached() && self->reader().generation() == generation; };
  // Refusing while versionsLoading is set keeps two requests from filling the same page. A caller
  // that already holds the flag, as loadMoreVersions does, must lower it first.
  if (!live() || workspace.selectedTab != target || workspace.versionsLoading) {
    co_return;
  }
  workspace.versionsLoading = true;
  workspace.versionsError.reset();
  workspace.notifyChanged();
  // This copy of the pointer lives in the coroutine's frame and keeps the API object alive through
  // the wait, even if the workspace goes.
  const std::shared_ptr<DiaryApi> api = workspace.parameters().api;
  std::optional<QString> failure;
  try {
    const Json args = Json::array({lenient::fromQString(target.unit()), lenient::fromQString(target.id()),
                                   paging(std::nullopt, DiaryWorkspaceState::kPageSize)});
    const QString method = QStringLiteral("listVersions");
    const Json answer = co_await api->call(method, args);
    // The exception is caught below, so a malformed answer ends as a failed versions load and the
    // page held before stays.
    if (!answer.is_object()) {
      throw FormatError(QStringLiteral("Diary version page is not an object."));
    }
    DiaryVersionPage page = DiaryVersionPage::fromJson(answer);
    if (live() && self->selectedTab == target) {
      workspace.versionPage = std::move(page);
    }
  } catch (...) {
    failure = diary_workspace::readFailureText(std::current_exception(), kVersionsFailed);
  }
  if (!live()) {
    co_return;
  }
  if (failure && workspace.selectedTab == target) {
    workspace.versionsError = *failure;
  }
  // The flag is lowered even when another tab was selected meanwhile: the generation is still this
  // one, so no other load would lower it, and later requests would be refused.
  workspace.versionsLoading = false;
  workspace.notifyChanged();
}

QCoro::Task<void> DiaryReaderLoad::loadRelated(DiaryNavigationTarget target, std::int64_t generation) {
  DiaryWorkspaceState& workspace = workspace_;
  QPointer<DiaryWorkspaceState> self(&workspace);
  const auto live = [&] { return self && self->attached() && self->reader().generation() == generation; };
  // Related records belong to one revision, so this load is tied to the pinned loadedTarget, where
  // loadVersions is tied to the selected tab.
  if (!live() || workspace.loadedTarget != target || workspace.relatedLoading) {
    co_return;
  }
  workspace.relatedLoading = true;
  workspace.relatedError.reset();
  workspace.notifyChanged();
  std::optional<QString> failure;
  try {
    DiaryPage page = co_await fetchRelatedPage(target);
    if (live() && self->loadedTarget == target) {
      workspace.relatedPage = std::move(page);
    }
  } catch (...) {
    failure = diary_workspace::readFailureText(std::current_exception(), kRelatedFailed);
  }
  if (!live()) {
    co_return;
  }
  if (failure && workspace.loadedTarget == target) {
    workspace.relatedError = *failure;
  }
  workspace.relatedLoading = false;
  workspace.notifyChanged();
}

// Only fetches and parses; it changes nothing in the workspace, so each caller must check after
// the wait that the answer is still wanted. Without a cursor it asks for the first page, which the
// restart in loadMoreRelated relies on.
QCoro::Task<DiaryPage> DiaryReaderLoad::fetchRelatedPage(DiaryNavigationTarget target, std::optional<QString> cursor) {
  if (target.isImported()) {
    co_return DiaryPage();
  }
  Json subject = Json::object();
  subject["unit"] = lenient::fromQString(target.unit());
  subject["id"] = lenient::fromQString(target.id());
  // The revision is sent only when the target names one. For revision 7 of an entry the subject
  // holds unit "entry", the id, revision 7 and direction "both".
  if (target.revision()) {
    subject["revision"] = *target.revision();
  }
  subject["direction"] = "both";
  const Json args = Json::array({std::move(subject), paging(cursor, DiaryWorkspaceState::kPageSize)});
  const std::shared_ptr<DiaryApi> api = workspace_.parameters().api;
  const QString method = QStringLiteral("listRelated");
  const Json answer = co_await api->call(method, args);
  co_return DiaryPage::fromJson(lenient::jsonMap(answer));
}

QCoro::Task<void> DiaryReaderLoad::loadMoreVersions() {
  DiaryWorkspaceState& workspace = workspace_;
  QPointer<DiaryWorkspaceState> self(&workspace);
  // The generation is read, not raised: paging belongs to the load on screen, and a newer load
  // must be able to outdate it.
  const std::int64_t generation = generation_;
  const std::optional<DiaryNavigationTarget> target = workspace.selectedTab;
  const std::optional<DiaryVersionPage> shown = workspace.versionPage;
  // A page without a next cursor is the last one, so there is nothing to ask for. While the record
  // itself is being read its lists are about to be replaced, so paging waits for that as well.
  if (!target || target->isImported() || !shown || !shown->nextCursor || workspace.readerLoading ||
      workspace.versionsLoading) {
    co_return;
  }
  const auto current = [&] { return self && self->attached() && self->reader().generation() == generation; };
  workspace.versionsLoading = true;
  workspace.notifyChanged();
  bool restart = false;
  std::optional<QString> failure;
  try {
    const Json args = Json::array({lenient::fromQString(target->unit()), lenient::fromQString(target->id()),
                                   paging(shown->nextCursor, DiaryWorkspaceState::kPageSize)});
    const QString method = QStringLiteral("listVersions");
    const std::shared_ptr<DiaryApi> api = workspace.parameters().api;
    const Json answer = co_await api->call(method, args);
    if (current() && self->selectedTab == target) {
      const DiaryVersionPage next = DiaryVersionPage::fromJson(lenient::jsonMap(answer));
      // Pages of two data revisions must not be joined, since rows may have moved between them and
      // could appear twice or not at all. With the shown page at revision 40 and the next at 41,
      // the new page is discarded and the list starts over.
      if (next.dataRevision == shown->dataRevision) {
        workspace.versionPage = shown->append(next);
        workspace.notifyChanged();
      } else {
        workspace.showNotice(QStringLiteral("기록이 변경되어 버전 이력을 새로 불러옵니다."));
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
    workspace.versionsLoading = false;
    co_await loadVersions(*target, generation);
  } else if (failure) {
    workspace.versionsError = *failure;
    workspace.notifyChanged();
  }
  // Checked again because the restart above may have waited. The append and failure paths still
  // hold the flag here; after a restart loadVersions has already lowered it, and lowering it twice
  // does no harm.
  if (current()) {
    workspace.versionsLoading = false;
    workspace.notifyChanged();
  }
}

QCoro::Task<void> DiaryReaderLoad::loadMoreRelated() {
  DiaryWorkspaceState& workspace = workspace_;
  QPointer<DiaryWorkspaceState> self(&workspace);
  const std::int64_t generation = generation_;
  const std::optional<DiaryNavigationTarget> target = workspace.selectedTab;
  const std::optional<DiaryNavigationTarget> subject = workspace.loadedTarget;
  const std::optional<DiaryPage> shown = workspace.relatedPage;
  if (!target || !subject || subject->isImported() || !shown || !shown->nextCursor || workspace.readerLoading ||
      workspace.relatedLoading) {
    co_return;
  }
  // The subject is the pinned revision the request is about and the target is the tab it was
  // opened from. Both must be unchanged, or the page would be appended to another record's list.
  const auto current = [&] {
    return self && self->attached() && self->reader().generation() == generation && self->loadedTarget == subject &&
           self->selectedTab == target;
  };
  workspace.relatedLoading = true;
  workspace.notifyChanged();
  bool restart = false;
  std::optional<QString> failure;
  try {
    DiaryPage next = co_await fetchRelatedPage(*subject, shown->nextCursor);
    if (current()) {
      if (next.dataRevision == shown->dataRevision) {
        workspace.relatedPage = shown->append(next);
        workspace.notifyChanged();
      } else {
        restart = true;
      }
    }
  } catch (...) {
    failure = nextPageFailure(std::current_exception(), kRelatedFailed);
    restart = !failure;
  }
  // The restart fetches directly because loadRelated would refuse while relatedLoading is set. The
  // old list stays until the new first page arrives. A failure of this second fetch, a conflict
  // included, becomes a message, so one call restarts at most once.
  if (restart && current()) {
    workspace.showNotice(QStringLiteral("기록이 변경되어 관련 목록을 새로 불러옵니다."));
    try {
      DiaryPage first = co_await fetchRelatedPage(*subject);
      if (current()) {
        workspace.relatedPage = std::move(first);
        workspace.notifyChanged();
      }
    } catch (...) {
      failure = diary_workspace::readFailureText(std::current_exception(), kRelatedFailed);
    }
  }
  if (failure && current()) {
    workspace.relatedError = *failure;
    workspace.notifyChanged();
  }
  // This test is weaker than `current` on purpose: if only the tab or the loaded target changed,
  // the page is dropped but the flag must still come down, or related records could not be loaded
  // again under this generation.
  if (self && self->attached() && self->reader().generation() == generation) {
    workspace.relatedLoading = false;
    workspace.notifyChanged();
  }
}

std::optional<std::int64_t> DiaryReaderLoad::currentRevision() const {
  if (!workspace_.versionPage)
    return std::nullopt;
  // The page's own field wins; the first listed version stands in when the field is absent. A page
  // with neither gives none, which isCurrent treats as not current.
  if (workspace_.versionPage->currentRevision)
    return workspace_.versionPage->currentRevision;
  if (!workspace_.versionPage->items.empty())
    return workspace_.versionPage->items.front().revision;
  return std::nullopt;
}

bool DiaryReaderLoad::isCurrent() const {
  return workspace_.openRecord && workspace_.versionPage && currentRevision() == workspace_.openRecord->revision() &&
         !workspace_.versionPage->currentDeleted;
}

QString DiaryReaderLoad::versionLabel() const {
  if (!workspace_.openRecord)
    return QString();
  const std::int64_t revision = workspace_.openRecord->revision();
  const std::optional<std::int64_t> current = currentRevision();
  // An unknown current revision is treated like a matching one, so revision 3 reads "버전 3" until
  // the versions arrive. Once the current revision is known to be 5, it reads "표시 버전 3 · 현재 버전 5",
  // with the deletion mark added if that one is deleted.
  if (!current || *current == revision)
    return QStringLiteral("버전 ") + QString::number(revision);
  QString label =
      QStringLiteral("표시 버전 %1 · 현재 버전 %2").arg(QString::number(revision), QString::number(*current));
  if (workspace_.versionPage && workspace_.versionPage->currentDeleted)
    label += QStringLiteral(" (삭제됨)");
  return label;
}

QString DiaryReaderLoad::kindLabel() const {
  if (!workspace_.openRecord)
    return QString();
  if (workspace_.openRecord->unit() == u"entry") {
    const QString kind = workspace_.openRecord->kind();
    if (kind == u"diary")
      return QStringLiteral("원문 기록");
    if (kind == u"reference")
      return QStringLiteral("참고문서");
    if (kind == u"wiki")
      return QStringLiteral("위키");
  }
  // Reached by every unit other than an entry, and by an entry whose kind is none of the three
  // above.
  return diary_labels::unitLabel(workspace_.openRecord->unit());
}

std::vector<DiaryReaderMenuItem> DiaryReaderLoad::menuItems() const {
  std::vector<DiaryReaderMenuItem> items;
  if (!workspace_.openRecord)
    return items;
  // With a record open, exactly one of openCurrent and deleteRecord is offered. Until the versions
  // arrive this is false, so deletion is held back.
  const bool current = isCurrent();
  if (!current) {
    items.push_back({DiaryReaderAction::openCurrent, QStringLiteral("현재 버전 열기")});
  }
  if (workspace_.openRecord->unit() == u"entry") {
    const QString kind = workspace_.openRecord->kind();
    if (kind == u"diary" || kind == u"reference") {
      items.push_back({DiaryReaderAction::createEvent, QStringLiteral("이 기록에서 이벤트 만들기")});
      items.push_back({DiaryReaderAction::createSchedule, QStringLiteral("이 기록에서 계획 만들기")});
    } else if (kind == u"wiki" &&
               lenient::member(workspace_.openRecord->map("knowledgeMetadata"), "goal").is_object()) {
      // A wiki entry gets this item only when its metadata holds a goal object; other wiki entries
      // get no create item.
      items.push_back({DiaryReaderAction::createSchedule, QStringLiteral("이 목표에 연결된 일정 만들기")});
    }
  }
  if (current)
    items.push_back({DiaryReaderAction::deleteRecord, QStringLiteral("삭제")});
  return items;
}

const std::vector<MarkdownHeading>& DiaryReaderLoad::headingsFor(const DiaryRecord& record) {
  static const std::vector<MarkdownHeading> kNone;
  if (record.unit() != u"entry")
    return kNone;
  // The comparison is by address, not by content. outlineRecord_ holds its own copy, which keeps
  // the JSON object alive, so its address cannot be reused by a different record while the outline
  // is kept.
  if (outlineRecord_ && &outlineRecord_->json() == &record.json())
    return workspace_.outlineHeadings;
  outlineRecord_ = record;
  // The body's one line index, shared with the body view.
  SourceDocumentOptions options;
  options.lineIndex = record.bodyLines();
  const SourceDocument document(record.body(), record.id(), diary_workspace::diaryReaderSourceRevision(record),
                                record.title(), std::move(options));
  workspace_.outlineHeadings = markdown_document::markdownHeadings(document);
  workspace_.titleIsFirstHeading = false;
  const SourceLines& lines = document.lineIndex();
  const int start = imported_workspace::parseMarkdownFrontmatter(lines).bodyStartLine - 1;
  for (int i = std::max(0, start); i < lines.size(); ++i) {
    if (unicode_text::isBlank(lines[i]))
      continue;
    // Only the first line that is not blank decides. For the title "Trip", a body opening with "#
    // Trip" sets the flag, while "## Trip" does not, nor does a paragraph with "# Trip" further
    // down.
    const auto heading = markdown_blocks::markdownHeading(lines[i]);
    workspace_.titleIsFirstHeading =
        heading && heading->level == 1 &&
        markdown_inline::markdownVisibleText(heading->text) == markdown_inline::markdownVisibleText(record.title());
    break;
  }
  return workspace_.outlineHeadings;
}
