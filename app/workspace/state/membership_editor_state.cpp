/*
 * Edits a JSON list of memberships one draft at a time, while a coroutine fills in display names
 * for their targets. choose, setKind, setRole and edit prepare the draft; add appends it or writes
 * it over the row at editingIndex_, and clearSelection ends it. Picked names and names read from
 * the vault share one map keyed by kind and target id, so rows need not know where a name came
 * from. Until a name arrives, rows show the target id instead. Only add and remove alter the list,
 * and both pass it to onChanged_.
 */
#include "app/workspace/state/membership_editor_state.h"

#include <QPointer>
#include <QSet>

#include "app/common/unicode_text.h"
#include "app/common/detached.h"
#include "app/common/errors.h"
#include "app/common/lenient_json.h"
#include "app/access/local/diary_api.h"
#include "app/workspace/model/diary_labels.h"
#include "app/workspace/state/editor_fields.h"

namespace {

const QString kLabelsFailed = QStringLiteral("분류 이름을 불러오지 못했습니다.");

// A vault item carries its id under "id", a membership under "targetId". Both keys must keep the
// same form, such as "person:p1", or rows would not find the names that were read.
QString targetKey(const Json& item) { return lenient::string(item, "kind") + u':' + lenient::string(item, "id"); }

}  // namespace

namespace diary_workspace {

QString editorMembershipKey(const Json& membership) {
  return lenient::string(membership, "kind") + u':' + lenient::string(membership, "targetId");
}

}  // namespace diary_workspace

MembershipEditorState::MembershipEditorState(std::shared_ptr<DiaryApi> api, const Json& memberships,
                                             OnChanged onChanged, QObject* parent)
    : QObject(parent),
      api_(std::move(api)),
      memberships_(diary_workspace::copyItems(memberships)),
      onChanged_(std::move(onChanged)) {
  // Started from the body, when all members are initialised: loadNames reads memberships_ and
  // writes names_ and nameErrors_.
  detached::start(loadNames());
}

const QStringList& MembershipEditorState::kinds() { return diary_labels::facetKinds(); }

bool MembershipEditorState::hasRole(const QString& kind) { return kind == u"person" || kind == u"organization"; }

std::optional<QString> MembershipEditorState::label(const QString& identity) const {
  const auto found = names_.constFind(identity);
  return found == names_.cend() ? std::nullopt : std::optional<QString>(*found);
}

std::optional<QString> MembershipEditorState::axisError(const QString& axis) const {
  const auto found = nameErrors_.constFind(axis);
  return found == nameErrors_.cend() ? std::nullopt : std::optional<QString>(*found);
}

// The index must be a valid row. edit and remove return early on this answer, and loadNames leaves
// such rows out of its lookups.
bool MembershipEditorState::isReadOnly(int index) const {
  const Json& membership = memberships_.at(static_cast<std::size_t>(index));
  return !membership.is_object() || !kinds().contains(lenient::string(membership, "kind"));
}

QString MembershipEditorState::rowTitle(int index) const {
  const Json& membership = memberships_.at(static_cast<std::size_t>(index));
  const std::optional<QString> known = label(diary_workspace::editorMembershipKey(membership));
  return diary_labels::facetKindLabel(lenient::string(membership, "kind")) + QStringLiteral(" · ") +
         known.value_or(QStringLiteral("기존 대상 · ") + lenient::string(membership, "targetId"));
}

QStringList MembershipEditorState::rowSubtitles(int index) const {
  const Json& membership = memberships_.at(static_cast<std::size_t>(index));
  QStringList lines;
  const QString role = lenient::string(membership, "role");
  if (!role.isEmpty()) {
    lines.append(role);
  }
  // loadNames skips read-only rows, so they have no lookup failure to show. For the others the
  // notice is per axis: it also appears on a row whose own name was read from an earlier page.
  if (!isReadOnly(index)) {
    const QString axis = diary_workspace::editorMembershipAxis(lenient::string(membership, "kind"));
    if (const auto failure = axisError(axis)) {
      lines.append(QStringLiteral("이름 조회 실패: ") + *failure + QStringLiteral(" · 기존 관계 유지"));
    }
  }
  return lines;
}

QString MembershipEditorState::pickText() const {
  if (!selected_) {
    return QStringLiteral("이름으로 대상 찾기");
  }
  return selected_->typeLabel() + QStringLiteral(" · ") + selected_->title;
}

void MembershipEditorState::choose(const EditorChoice& choice) {
  selected_ = choice;
  // Stores the title under the key the new row will have, so the row shows its name without a
  // lookup.
  names_.insert(choice.kind + u':' + choice.id, choice.title);
  error_.reset();
  emit changed();
}

void MembershipEditorState::setKind(const QString& kind) {
  // Picking the current kind again keeps the chosen target.
  if (kind == kind_) {
    return;
  }
  kind_ = kind;
  // add pairs kind_ with the id in selected_, so a pick that outlived the change would be saved
  // under the wrong kind. The role and editingIndex_ stay, which lets an edit move a row to
  // another kind.
  selected_.reset();
  emit changed();
}

void MembershipEditorState::add() {
  if (!selected_) {
    return;
  }
  // A change starts from the stored row, so members this editor does not show survive it.
  Json membership = editingIndex_ ? memberships_.at(static_cast<std::size_t>(*editingIndex_)) : Json::object();
  membership["kind"] = lenient::fromQString(kind_);
  membership["targetId"] = lenient::fromQString(selected_->id);
  // Erased first, so a blank role or a kind without roles leaves no "role" member behind instead
  // of the old one.
  membership.erase("role");
  const QString role = unicode_text::trimmed(role_);
  if (hasRole(kind_) && !role.isEmpty()) {
    membership["role"] = lenient::fromQString(role);
  }
  // The same target may appear twice with different roles: "person:p1" as author and as editor
  // both stay, a second author is refused. The row being edited is not compared with itself; with
  // no row in edit, i differs from the empty optional and every row is checked. A refusal keeps
  // the draft, so the user can correct it.
  for (int i = 0; i < static_cast<int>(memberships_.size()); ++i) {
    const Json& other = memberships_.at(static_cast<std::size_t>(i));
    if (i != editingIndex_ && lenient::string(other, "kind") == kind_ &&
        lenient::string(other, "targetId") == selected_->id &&
        lenient::string(other, "role") == lenient::string(membership, "role")) {
      error_ = QStringLiteral("같은 대상과 역할의 관계가 이미 있습니다.");
      emit changed();
      return;
    }
  }
  if (editingIndex_) {
    memberships_.at(static_cast<std::size_t>(*editingIndex_)) = std::move(membership);
  } else {
    memberships_.push_back(std::move(membership));
  }
  // Has to follow the write above, because it resets editingIndex_.
  clearSelection();
  if (onChanged_) {
    onChanged_(memberships_);
  }
}

void MembershipEditorState::edit(int index) {
  if (isReadOnly(index)) {
    return;
  }
  const Json& membership = memberships_.at(static_cast<std::size_t>(index));
  const QString targetId = lenient::string(membership, "targetId");
  editingIndex_ = index;
  kind_ = lenient::string(membership, "kind");
  // Rebuilds a pick from the stored row, with the id as title while no name is known, so a row can
  // be edited before its lookup ends or after it fails.
  selected_ = EditorChoice{
      .id = targetId,
      .unit = QStringLiteral("entry"),
      .kind = kind_,
      .title = label(diary_workspace::editorMembershipKey(membership)).value_or(targetId),
      .revision = std::nullopt,
      .summary = QString(),
  };
  role_ = lenient::string(membership, "role");
  error_.reset();
  emit changed();
}

void MembershipEditorState::remove(int index) {
  if (isReadOnly(index)) {
    return;
  }
  memberships_.erase(memberships_.begin() + index);
  // Taken before editingIndex_ is replaced below. Removing the row in edit discards the draft;
  // removing another row keeps it, as does removing a row while a new membership is being drafted.
  const bool wasChanging = editingIndex_ == index;
  editingIndex_ = diary_workspace::indexAfterRemoval(editingIndex_, index);
  if (wasChanging) {
    clearSelection();
  }
  emit changed();
  if (onChanged_) {
    onChanged_(memberships_);
  }
}

void MembershipEditorState::clearSelection() {
  editingIndex_.reset();
  selected_.reset();
  role_.clear();
  error_.reset();
  emit changed();
}

QCoro::Task<void> MembershipEditorState::loadNames() {
  // The object may be destroyed during the wait below, so members are touched again only after
  // this pointer is checked.
  QPointer<MembershipEditorState> self(this);
  QStringList axes;
  for (int i = 0; i < static_cast<int>(memberships_.size()); ++i) {
    if (isReadOnly(i)) {
      continue;
    }
    const QString axis =
        diary_workspace::editorMembershipAxis(lenient::string(memberships_.at(static_cast<std::size_t>(i)), "kind"));
    // Rows on one axis share its lookup: three person rows cost one series of pages, not three.
    if (!axes.contains(axis)) {
      axes.append(axis);
    }
  }
  for (const QString& axis : axes) {
    // A vault that hands back a cursor it gave before would page for ever.
    QSet<QString> seenCursors;
    std::optional<QString> cursor;
    while (true) {
      std::optional<QString> failure;
      Json answer;
      try {
        Json filters = Json::object();
        filters["unit"] = "all";
        filters["collection"] = "all";
        filters["basis"] = nullptr;
        filters["search"] = "";
        Json page = Json::object();
        page["cursor"] = cursor ? lenient::fromQString(*cursor) : Json(nullptr);
        page["limit"] = kLabelPageSize;
        Json args = Json::array({lenient::fromQString(axis), std::move(filters), std::move(page)});
        const QString method = QStringLiteral("listTargets");
        answer = co_await api_->call(method, std::move(args));
      } catch (...) {
        // Only kept as text here; storing it in nameErrors_ must wait for the check that the
        // object still exists.
        failure = diary_workspace::readFailureText(std::current_exception(), kLabelsFailed);
      }
      if (self.isNull()) {
        co_return;
      }
      if (failure) {
        nameErrors_.insert(axis, *failure);
        emit changed();
        // Ends this axis only. Names from its earlier pages stay, and the next axis is still read.
        break;
      }
      for (const Json& item : lenient::jsonList(lenient::member(answer, "items"))) {
        const Json& target = lenient::jsonMap(item);
        names_.insert(targetKey(target), lenient::string(target, "label"));
      }
      emit changed();
      // Paging stops once each editable row on this axis has a name, so later pages are not read
      // needlessly. The rows are walked again after each page because the user can add or remove
      // some during the wait, and a name stored by choose counts too.
      bool complete = true;
      for (int i = 0; i < static_cast<int>(memberships_.size()) && complete; ++i) {
        const Json& membership = memberships_.at(static_cast<std::size_t>(i));
        complete = isReadOnly(i) ||
                   diary_workspace::editorMembershipAxis(lenient::string(membership, "kind")) != axis ||
                   names_.contains(diary_workspace::editorMembershipKey(membership));
      }
      cursor = lenient::nonEmptyString(answer, "nextCursor");
      // Running out of pages is no error: a row whose target was never listed goes on showing its
      // id.
      if (complete || !cursor) {
        break;
      }
      // With next cursors "a", "b", "a", the third answer stops the axis and marks it as failed.
      if (seenCursors.contains(*cursor)) {
        nameErrors_.insert(axis, kLabelsFailed);
        emit changed();
        break;
      }
      seenCursors.insert(*cursor);
    }
  }
}
