/*
 * Loads the paged lists behind two sheets, the targets of an axis and the records linked to one
 * target, and keeps the page, error and loading state they show. Each load is a coroutine that
 * calls the API, checks on return that its sheet still wants the answer, and then stores a page or
 * an error and emits changed. A further page is joined to the held one only when both carry the
 * same data revision. The target sheet lets a newer load overtake an older one; the metric sheet
 * refuses a second load while one runs.
 */
#include "app/workspace/state/facet_sheets_state.h"

#include <exception>
#include <utility>

#include <QPointer>

#include "app/common/detached.h"
#include "app/common/lenient_json.h"
#include "app/access/local/diary_api.h"
#include "app/workspace/model/diary_load_failure.h"
#include "app/workspace/model/diary_query_parts.h"
#include "app/workspace/state/editor_fields.h"

namespace {

// Only the conflict flag of the reading is used, so no message text is passed in.
bool isConflict(const std::exception_ptr& error) { return readLoadFailure(error, QString()).conflict; }

}  // namespace

// ---- FacetTargetSheetState

FacetTargetSheetState::FacetTargetSheetState(std::shared_ptr<DiaryApi> api, DiaryAxis axis, Json query,
                                             std::function<bool()> isCurrent, QObject* parent)
    : QObject(parent), api_(std::move(api)), axis_(axis), query_(std::move(query)), isCurrent_(std::move(isCurrent)) {}

void FacetTargetSheetState::start() { detached::start(load()); }

void FacetTargetSheetState::retry() { detached::start(load(failedCursor)); }

// loading is true from construction, so this does nothing until a first load has finished.
void FacetTargetSheetState::loadMore() {
  if (!loading && page && page->nextCursor) {
    detached::start(load(page->nextCursor));
  }
}

void FacetTargetSheetState::close() { shown_ = false; }

QCoro::Task<void> FacetTargetSheetState::load(std::optional<QString> cursor, int restarts) {
  if (!isCurrent()) {
    co_return;
  }
  QPointer<FacetTargetSheetState> self(this);
  // Taking a new number makes any load still waiting stale. If load 4 is waiting when load 5
  // starts, the answer to 4 fails the test in live and is dropped.
  const std::int64_t mine = ++sequence;
  loading = true;
  error.reset();
  emit changed();
  // self is tested first because the sheet may have been destroyed during the await; its members
  // can be read only after that.
  const auto live = [&] { return self && self->isCurrent() && self->sequence == mine; };

  std::exception_ptr failure;
  std::optional<DiaryTargetPage> next;
  try {
    Json args = Json::array();
    args.push_back(lenient::fromQString(diary_axis::queryKey(axis_)));
    args.push_back(query_);
    args.push_back(diary_query::paging(cursor, kPageSize));
    const Json answer = co_await api_->call(QStringLiteral("listTargets"), std::move(args));
    next = DiaryTargetPage::fromJson(axis_, answer);
  } catch (const MisuseError&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!live()) {
    co_return;
  }
  // A later page of another revision would mix two states of the vault.
  const bool otherRevision = !failure && cursor && (!page || page->dataRevision != next->dataRevision);
  // A conflict or a changed revision on a later page drops the held pages and starts over. The
  // second call has no cursor, so it cannot restart again.
  if (cursor && restarts == 0 && (otherRevision || (failure && isConflict(failure)))) {
    page.reset();
    co_await load(std::nullopt, 1);
    co_return;
  }
  if (failure || otherRevision) {
    error = failure ? diary_workspace::readFailureText(failure, facet_sheets::kTargetsFailed)
                    : facet_sheets::kTargetsFailed;
    // Remembered for retry. It is empty when the first page failed, which makes retry ask for that
    // page.
    failedCursor = cursor;
  } else {
    // With a cursor, a held page of the same revision is certain here, since a missing or
    // different one was handled above.
    page = cursor ? page->append(*next) : std::move(*next);
    failedCursor.reset();
  }
  loading = false;
  emit changed();
}

// ---- FacetMetricSheetState

FacetMetricSheetState::FacetMetricSheetState(std::shared_ptr<DiaryApi> api, DiaryFacet target, Json query,
                                             std::function<bool()> isCurrent, QObject* parent)
    : QObject(parent),
      api_(std::move(api)),
      target_(std::move(target)),
      query_(std::move(query)),
      isCurrent_(std::move(isCurrent)) {}

void FacetMetricSheetState::start() { detached::start(load()); }

void FacetMetricSheetState::retry() { detached::start(load()); }

void FacetMetricSheetState::loadMore() {
  if (page && page->nextCursor) {
    detached::start(load(page->nextCursor));
  }
}

void FacetMetricSheetState::close() { shown_ = false; }

// The loading test takes the place of the sequence number used by the target sheet: with one load
// at a time, no older answer can arrive late.
QCoro::Task<void> FacetMetricSheetState::load(std::optional<QString> cursor) {
  if (loading || !isCurrent()) {
    co_return;
  }
  QPointer<FacetMetricSheetState> self(this);
  loading = true;
  error.reset();
  emit changed();

  std::exception_ptr failure;
  std::optional<DiaryPage> next;
  try {
    Json args = Json::array();
    args.push_back(query_);
    args.push_back(diary_query::paging(cursor, kPageSize));
    const Json answer = co_await api_->call(QStringLiteral("queryItems"), std::move(args));
    next = DiaryPage::fromJson(answer);
  } catch (const MisuseError&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || !self->isCurrent()) {
    co_return;
  }
  if (failure) {
    error = diary_workspace::readFailureText(failure, facet_sheets::kMetricFailed);
  } else if (cursor && (!page || page->dataRevision != next->dataRevision)) {
    // The held pages stay; the retry starts again from the first page.
    changedSince = true;
    error = facet_sheets::kMetricChanged;
  } else {
    // Compared before next is moved from below. A sheet opened for 12 linked records that now gets
    // a total of 13 is marked as changed, though its page is still shown.
    changedSince = next->totalCount != target_.linkedRecordCount;
    page = cursor ? page->append(*next) : std::move(*next);
  }
  loading = false;
  emit changed();
}
