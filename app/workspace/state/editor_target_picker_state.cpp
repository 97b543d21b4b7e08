/*
 * Builds the vault request for a paged picker and turns the answers into rows. startSearch(),
 * retry() and loadMore() differ only in the cursor they hand to load(), which asks operation() and
 * arguments() for the request and filters the answer through keeps(). Whether targetKind_ is set
 * decides the operation, the filters and how an item is read. generation_ ties an answer to its
 * request, and changed() is emitted when a request starts and when its result is applied.
 */
#include "app/workspace/state/editor_target_picker_state.h"

#include <QPointer>

#include "app/common/unicode_text.h"
#include "app/common/detached.h"
#include "app/common/lenient_json.h"
#include "app/access/local/diary_api.h"
#include "app/workspace/state/editor_fields.h"

namespace {

const QString kLoadFailed = QStringLiteral("이름 검색을 불러오지 못했습니다. 연결 상태를 확인하고 다시 시도하세요.");

Json stringList(const QStringList& values) {
  Json list = Json::array();
  for (const QString& value : values) {
    list.push_back(lenient::fromQString(value));
  }
  return list;
}

}  // namespace

// unit_ is set from the member units_ because the parameter has been moved from by then; this
// relies on units_ being declared before unit_.
EditorTargetPickerState::EditorTargetPickerState(std::shared_ptr<DiaryApi> api, QStringList units,
                                                 std::optional<QString> targetKind,
                                                 std::optional<QStringList> entryKinds, QObject* parent)
    : QObject(parent),
      api_(std::move(api)),
      units_(std::move(units)),
      targetKind_(std::move(targetKind)),
      entryKinds_(std::move(entryKinds)),
      unit_(units_.isEmpty() ? QString() : units_.first()) {}

QString EditorTargetPickerState::title() const {
  if (entryKinds_) {
    return QStringLiteral("연결할 위키 찾기");
  }
  if (targetKind_) {
    return QStringLiteral("분류 대상 찾기");
  }
  return QStringLiteral("연결할 기록 찾기");
}

bool EditorTargetPickerState::showsUnitMenu() const { return !targetKind_ && units_.size() > 1; }

QString EditorTargetPickerState::emptyText() const {
  if (!items_.empty()) {
    return QString();
  }
  // keeps() can reject a whole page while the vault still has more, so an empty list with a cursor
  // invites the next page.
  return nextCursor_ ? QStringLiteral("이 페이지에 해당 대상 없음 · 더 보기")
                     : QStringLiteral("일치하는 대상이 없습니다.");
}

QString EditorTargetPickerState::operation() const {
  return targetKind_ ? QStringLiteral("listTargets") : QStringLiteral("queryItems");
}

Json EditorTargetPickerState::arguments(const std::optional<QString>& cursor) const {
  const Json text = lenient::fromQString(unicode_text::trimmed(search_));
  Json filters = Json::object();
  filters["unit"] = targetKind_ ? Json("all") : lenient::fromQString(unit_);
  filters["collection"] = "all";
  if (entryKinds_) {
    filters["entryKinds"] = stringList(*entryKinds_);
  }
  if (!targetKind_) {
    filters["formats"] =
        entryKinds_ ? stringList(*entryKinds_) : Json{"event", "schedule", "wiki", "reference", "diary"};
  }
  filters["basis"] = nullptr;
  // The typed text goes into exactly one member: targetSearch for targets, search for records.
  filters["search"] = targetKind_ ? Json("") : text;
  if (targetKind_) {
    filters["targetSearch"] = text;
  }
  Json page = Json::object();
  page["cursor"] = cursor ? lenient::fromQString(*cursor) : Json(nullptr);
  page["limit"] = kPageSize;

  Json args = Json::array();
  if (targetKind_) {
    // Misuse by a caller: only the membership editor searches targets, with
    // one of its five kinds.
    args.push_back(lenient::fromQString(diary_workspace::editorMembershipAxis(*targetKind_)));
  }
  args.push_back(std::move(filters));
  args.push_back(std::move(page));
  return args;
}

void EditorTargetPickerState::selectUnit(const QString& unit) {
  unit_ = unit;
  startSearch();
}

void EditorTargetPickerState::startSearch() { detached::start(load(std::nullopt)); }

void EditorTargetPickerState::retry() { detached::start(load(cursor_)); }

// Calling this twice before an answer requests the same page twice. With generations 5 and 6, the
// answer to 5 is discarded and the rows are added once.
void EditorTargetPickerState::loadMore() {
  if (nextCursor_) {
    detached::start(load(nextCursor_));
  }
}

// Runs after paging, so a page may add fewer rows than its limit: 50 items with 12 assets among
// them add at most 38.
bool EditorTargetPickerState::keeps(const EditorChoice& choice) const {
  if (choice.id.isEmpty() || choice.unit == u"asset") {
    return false;
  }
  if (targetKind_ && choice.kind != *targetKind_) {
    return false;
  }
  return !entryKinds_ || entryKinds_->contains(choice.kind);
}

QCoro::Task<void> EditorTargetPickerState::load(std::optional<QString> cursor) {
  QPointer<EditorTargetPickerState> self(this);
  const std::uint64_t generation = ++generation_;
  loading_ = true;
  error_.reset();
  cursor_ = cursor;
  // Only a new search empties the list; a further page adds to it, so its failure leaves the
  // earlier rows in place.
  if (!cursor) {
    items_.clear();
    nextCursor_.reset();
  }
  emit changed();

  std::optional<QString> failure;
  Json answer;
  try {
    const QString method = operation();
    Json args = arguments(cursor);
    answer = co_await api_->call(method, std::move(args));
  } catch (...) {
    failure = diary_workspace::readFailureText(std::current_exception(), kLoadFailed);
  }
  // self is tested first because generation_ belongs to an object that may be gone. A superseded
  // request leaves loading_ alone, since the newer one clears it.
  if (self.isNull() || generation != generation_) {
    co_return;
  }
  if (failure) {
    error_ = failure;
  } else {
    for (const Json& item : lenient::jsonList(lenient::member(answer, "items"))) {
      const Json& object = lenient::jsonMap(item);
      EditorChoice choice = targetKind_ ? EditorChoice::target(object) : EditorChoice::record(object);
      if (keeps(choice)) {
        items_.push_back(std::move(choice));
      }
    }
    nextCursor_ = lenient::nonEmptyString(answer, "nextCursor");
  }
  loading_ = false;
  emit changed();
}
