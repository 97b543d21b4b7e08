/*
 * Edits a list of links between records and finds the names to show for them. A draft made of
 * selected_, relation_ and pinRevision_ is shaped by choose, setRelation and setPinRevision or
 * loaded from a link by edit, and add writes it to the list. editingIndex_ tells whether add
 * replaces a link or appends one. Changes made here go out through report, while lists set from
 * outside come in through setLinks. Names are fetched in the background and kept by link key,
 * apart from the links themselves.
 */
#include "app/workspace/state/link_editor_state.h"

#include <QPointer>

#include "app/common/detached.h"
#include "app/common/errors.h"
#include "app/common/lenient_json.h"
#include "app/access/local/diary_api.h"
#include "app/workspace/model/diary_labels.h"
#include "app/workspace/state/editor_fields.h"

namespace {

const QString kNameNotFound = QStringLiteral("대상 이름을 찾을 수 없습니다.");
const QString kNameFailed = QStringLiteral("연결 이름을 불러오지 못했습니다.");

// Either mark is enough. Such links are kept and shown but cannot be edited or removed, and their
// names are not looked up.
bool isFileLink(const Json& link) {
  return lenient::string(link, "unit") == u"asset" || lenient::string(link, "relation") == u"attachment";
}

// The throw happens inside the try block of loadNames, so a link with another unit gets a name
// error and the remaining links are still looked up.
QString readOperation(const QString& unit) {
  if (unit == u"entry")
    return QStringLiteral("getEntry");
  if (unit == u"event")
    return QStringLiteral("getEvent");
  if (unit == u"schedule")
    return QStringLiteral("getSchedule");
  throw FormatError(QStringLiteral("Unsupported record type."));
}

std::optional<std::int64_t> pinnedRevision(const Json& link) {
  return lenient::positiveInt(lenient::member(link, "revision"));
}

// The pseudo-link under which a membership's target entry is looked up.
Json membershipLink(const Json& membership) {
  Json link = Json::object();
  link["unit"] = "entry";
  link["id"] = lenient::fromQString(lenient::string(membership, "targetId"));
  return link;
}

}  // namespace

namespace diary_workspace {

QString editorRelationLabel(const QString& relation) {
  if (relation == u"origin")
    return QStringLiteral("원문");
  if (relation == u"context")
    return QStringLiteral("맥락");
  if (relation == u"realization")
    return QStringLiteral("실현");
  if (relation == u"attachment")
    return QStringLiteral("첨부");
  return relation;
}

// The key under which names and name errors are stored. An entry "e7" pinned at 3 gives
// "entry:e7:3", and without a pin "entry:e7:null". The relation is left out, so an origin and a
// context link to the same version share a name.
QString editorLinkKey(const Json& link) {
  const std::optional<std::int64_t> revision = pinnedRevision(link);
  return lenient::string(link, "unit") + u':' + lenient::string(link, "id") + u':' +
         (revision ? QString::number(*revision) : QStringLiteral("null"));
}

}  // namespace diary_workspace

LinkEditorState::LinkEditorState(std::shared_ptr<DiaryApi> api, const Json& links, const Json& memberships,
                                 bool allowWikiLinks, OnChanged onChanged, QObject* parent)
    : QObject(parent),
      api_(std::move(api)),
      links_(diary_workspace::copyItems(links)),
      memberships_(diary_workspace::copyItems(memberships)),
      allowWikiLinks_(allowWikiLinks),
      onChanged_(std::move(onChanged)) {
  // Runs last because the lookup reads links_ and memberships_, which must be filled by then.
  startNames();
}

const QStringList& LinkEditorState::relations() {
  static const QStringList kRelations = {QStringLiteral("origin"), QStringLiteral("context"),
                                         QStringLiteral("realization")};
  return kRelations;
}

// The units a relation may point to. "all" is a marker for the picker and for setRelation, not the
// unit of a record. An unknown relation gives an empty list.
QStringList LinkEditorState::unitsFor(const QString& relation) {
  if (relation == u"origin")
    return {QStringLiteral("entry")};
  if (relation == u"context") {
    return {QStringLiteral("all"), QStringLiteral("entry"), QStringLiteral("event"), QStringLiteral("schedule")};
  }
  if (relation == u"realization")
    return {QStringLiteral("event"), QStringLiteral("schedule")};
  return {};
}

std::optional<QString> LinkEditorState::name(const QString& identity) const {
  const auto found = names_.constFind(identity);
  return found == names_.cend() ? std::nullopt : std::optional<QString>(*found);
}

std::optional<QString> LinkEditorState::nameError(const QString& identity) const {
  const auto found = nameErrors_.constFind(identity);
  return found == nameErrors_.cend() ? std::nullopt : std::optional<QString>(*found);
}

// Items that are not objects are read-only as well: they keep their place in the list, but edit
// and remove leave them alone.
bool LinkEditorState::isReadOnly(int index) const {
  const Json& link = links_.at(static_cast<std::size_t>(index));
  return !link.is_object() || isFileLink(link);
}

// "attachment" is not among relations(), so add can never write a link of that relation.
bool LinkEditorState::canAdd() const { return selected_ && relations().contains(relation_); }

QString LinkEditorState::heading() const {
  return allowWikiLinks_ ? QStringLiteral("위키·기록 연결") : QStringLiteral("연결");
}

// Shows the id until a name has been found, and keeps showing it when the lookup fails.
QString LinkEditorState::linkTitle(int index) const {
  const Json& link = links_.at(static_cast<std::size_t>(index));
  const QString id = lenient::string(link, "id");
  return diary_workspace::editorRelationLabel(lenient::string(link, "relation")) + QStringLiteral(" · ") +
         diary_labels::unitLabel(lenient::string(link, "unit")) + QStringLiteral(" · ") +
         name(diary_workspace::editorLinkKey(link)).value_or(id);
}

QStringList LinkEditorState::linkSubtitles(int index) const {
  const Json& link = links_.at(static_cast<std::size_t>(index));
  QStringList lines;
  const std::optional<std::int64_t> revision = pinnedRevision(link);
  lines.append(revision ? QStringLiteral("고정 버전 v") + QString::number(*revision) : QStringLiteral("현재 대상"));
  if (isFileLink(link)) {
    lines.append(QStringLiteral("파일 기능 일시 중지 · 기존 연결 보존"));
  }
  // A failed lookup only adds a line here; the link itself stays in the list unchanged.
  if (const auto failure = nameError(diary_workspace::editorLinkKey(link))) {
    lines.append(QStringLiteral("이름 조회 실패: ") + *failure + QStringLiteral(" · 기존 연결 유지"));
  }
  return lines;
}

QString LinkEditorState::membershipTitle(int index) const {
  const Json& membership = memberships_.at(static_cast<std::size_t>(index));
  const QString targetId = lenient::string(membership, "targetId");
  return diary_labels::facetKindLabel(lenient::string(membership, "kind")) + QStringLiteral(" · ") +
         name(diary_workspace::editorLinkKey(membershipLink(membership))).value_or(targetId);
}

QStringList LinkEditorState::membershipSubtitles(int index) const {
  const Json& membership = memberships_.at(static_cast<std::size_t>(index));
  QStringList lines;
  const QString role = lenient::string(membership, "role");
  if (!role.isEmpty()) {
    lines.append(role);
  }
  if (const auto failure = nameError(diary_workspace::editorLinkKey(membershipLink(membership)))) {
    lines.append(QStringLiteral("이름 조회 실패: ") + *failure + QStringLiteral(" · 기존 연결 유지"));
  }
  return lines;
}

QString LinkEditorState::pickText() const {
  if (!selected_) {
    return QStringLiteral("이름으로 기록 찾기");
  }
  return selected_->typeLabel() + QStringLiteral(" · ") + selected_->title;
}

// Without a known revision there is nothing to pin, and add refuses a pinned link in that state,
// so the text asks for a new choice from the search.
QString LinkEditorState::pinSubtitle() const {
  if (!selected_ || !selected_->revision) {
    return QStringLiteral("버전 미확인 · 검색에서 다시 선택하세요.");
  }
  QString text = QStringLiteral("선택한 버전 v") + QString::number(*selected_->revision);
  if (requiresRevision()) {
    text += QStringLiteral(" · 원문·첨부는 고정 필수");
  }
  return text;
}

QStringList LinkEditorState::pickerUnits(bool wikiOnly) const {
  return wikiOnly ? QStringList{QStringLiteral("entry")} : unitsFor(relation_);
}

// A wiki-only choice also sets the draft to an unpinned context link, whatever relation was chosen
// before.
void LinkEditorState::choose(const EditorChoice& choice, bool wikiOnly) {
  selected_ = choice;
  if (wikiOnly) {
    relation_ = QStringLiteral("context");
    pinRevision_ = false;
  }
  error_.reset();
  emit changed();
}

void LinkEditorState::setRelation(const QString& relation) {
  relation_ = relation;
  const QStringList units = unitsFor(relation);
  // The choice is dropped when the new relation cannot point to its unit. A chosen entry survives
  // a change to "context", which accepts all units, but not one to "realization", which takes
  // events and schedules.
  if (selected_ && !units.contains(QStringLiteral("all")) && !units.contains(selected_->unit)) {
    selected_.reset();
  }
  error_.reset();
  emit changed();
}

void LinkEditorState::setPinRevision(bool on) {
  if (requiresRevision()) {
    return;  // origin links are always pinned
  }
  pinRevision_ = on;
  emit changed();
}

// Checks the draft, builds the link, looks for a duplicate and only then touches the list. On
// either error the draft stays as it is, so the user can correct it and try again.
void LinkEditorState::add() {
  if (!canAdd()) {
    return;
  }
  const bool pinned = requiresRevision() || pinRevision_;
  if (pinned && !selected_->revision) {
    error_ = QStringLiteral("고정할 버전을 확인하려면 이름 검색에서 기록을 다시 선택하세요.");
    emit changed();
    return;
  }
  // 0 for a link that follows the current version.
  const std::int64_t revision = pinned ? *selected_->revision : 0;
  // Editing starts from a copy of the stored link, so members not set below are carried over. The
  // list keeps the old link until the duplicate check has passed.
  Json link = editingIndex_ ? links_.at(static_cast<std::size_t>(*editingIndex_)) : Json::object();
  link["relation"] = lenient::fromQString(relation_);
  link["unit"] = lenient::fromQString(selected_->unit);
  link["id"] = lenient::fromQString(selected_->id);
  link["revision"] = revision > 0 ? Json(revision) : Json(nullptr);

  for (int i = 0; i < static_cast<int>(links_.size()); ++i) {
    const Json& other = links_.at(static_cast<std::size_t>(i));
    // While a new link is added, editingIndex_ is empty and differs from every i, so all links are
    // compared. While one is edited, that link is skipped and may be saved unchanged. The revision
    // counts as well: a context link to "e7" pinned at 4 compares as 4 against 0 for an unpinned
    // one, so both may exist.
    if (i != editingIndex_ && lenient::string(other, "relation") == relation_ &&
        lenient::string(other, "unit") == selected_->unit && lenient::string(other, "id") == selected_->id &&
        pinnedRevision(other).value_or(0) == revision) {
      error_ = QStringLiteral("같은 직접 연결이 이미 있습니다.");
      emit changed();
      return;
    }
  }
  const QString identity = diary_workspace::editorLinkKey(link);
  // The title is already known from the choice, so no lookup is needed for this key. An older
  // failure is removed so that it does not stay under the link.
  names_.insert(identity, selected_->title);
  nameErrors_.remove(identity);
  if (editingIndex_) {
    links_.at(static_cast<std::size_t>(*editingIndex_)) = std::move(link);
  } else {
    links_.push_back(std::move(link));
  }
  // Has to follow the write above, which still needs editingIndex_.
  clearSelection();
  report();
}

// Loads a link into the draft without changing the list. Saving happens through add, which refuses
// while the link's relation is not one of those offered.
void LinkEditorState::edit(int index) {
  if (isReadOnly(index)) {
    return;
  }
  const Json& link = links_.at(static_cast<std::size_t>(index));
  const std::optional<std::int64_t> revision = pinnedRevision(link);
  const QString id = lenient::string(link, "id");
  editingIndex_ = index;
  relation_ = lenient::string(link, "relation");
  pinRevision_ = revision.has_value();
  // A link does not store kind or summary, so they stay empty. The title falls back to the id when
  // no name is known yet.
  selected_ = EditorChoice{
      .id = id,
      .unit = lenient::string(link, "unit"),
      .kind = QString(),
      .title = name(diary_workspace::editorLinkKey(link)).value_or(id),
      .revision = revision,
      .summary = QString(),
  };
  error_.reset();
  emit changed();
}

void LinkEditorState::remove(int index) {
  if (isReadOnly(index)) {
    return;
  }
  links_.erase(links_.begin() + index);
  // Read before editingIndex_ is adjusted, since afterwards it no longer tells whether the removed
  // link was the one being edited. If it was another link, the draft stays open.
  const bool wasChanging = editingIndex_ == index;
  editingIndex_ = diary_workspace::indexAfterRemoval(editingIndex_, index);
  if (wasChanging) {
    clearSelection();
  }
  report();
}

// relation_ is kept, so the next link starts with the relation used last.
void LinkEditorState::clearSelection() {
  selected_.reset();
  editingIndex_.reset();
  error_.reset();
  pinRevision_ = false;
  emit changed();
}

// Takes a list from outside, so onChanged_ is not called. Memberships stay as they were.
void LinkEditorState::setLinks(const Json& links) {
  links_ = diary_workspace::copyItems(links);
  // An index past the new end would make add write outside the list. If link 3 is being edited and
  // only two links remain, the draft is dropped.
  if (editingIndex_ && *editingIndex_ >= static_cast<int>(links_.size())) {
    clearSelection();
  }
  emit changed();
  startNames();
}

// The one place where edits made here reach the owner, which receives the whole list and not just
// the change. The callback may be unset, and calling an empty one would throw.
void LinkEditorState::report() {
  emit changed();
  if (onChanged_) {
    onChanged_(links_);
  }
}

void LinkEditorState::startNames() { detached::start(loadNames()); }

// Looks up missing names one after another. Each call takes a new generation number, which makes
// an earlier run stop at its next answer.
QCoro::Task<void> LinkEditorState::loadNames() {
  QPointer<LinkEditorState> self(this);
  const std::uint64_t generation = ++namesGeneration_;
  // The loop below works on this copy because links_ can be changed by the user while an answer is
  // awaited.
  Json work = Json::array();
  for (const Json& link : links_) {
    if (link.is_object()) {
      work.push_back(link);
    }
  }
  for (const Json& membership : memberships_) {
    if (membership.is_object()) {
      work.push_back(membershipLink(membership));
    }
  }
  for (const Json& item : work) {
    const QString identity = diary_workspace::editorLinkKey(item);
    // Known names are skipped, also when an earlier item of this run supplied them. Failed ones
    // are not, so a later run tries them again.
    if (isFileLink(item) || names_.contains(identity)) {
      continue;
    }
    std::optional<QString> failure;
    Json answer;
    try {
      const QString method = readOperation(lenient::string(item, "unit"));
      Json args = Json::array({lenient::fromQString(lenient::string(item, "id"))});
      // A pinned link asks for its own revision, so the name shown is that of the pinned version.
      if (const auto revision = pinnedRevision(item)) {
        args.push_back(Json{{"revision", *revision}});
      }
      answer = co_await api_->call(method, std::move(args));
    } catch (...) {
      failure = diary_workspace::readFailureText(std::current_exception(), kNameFailed);
    }
    // The object may be gone after the await, so self is tested before the member namesGeneration_
    // is read.
    if (self.isNull() || generation != namesGeneration_) {
      co_return;
    }
    // A null answer means the call succeeded but found no record, and is shown as a failure of its
    // own.
    if (!failure && answer.is_null()) {
      failure = kNameNotFound;
    }
    if (failure) {
      nameErrors_.insert(identity, *failure);
    } else {
      const Json& record = lenient::jsonMap(answer);
      // The name member serves as the fallback for records without a title.
      names_.insert(identity, lenient::string(record, "title", lenient::string(record, "name")));
      nameErrors_.remove(identity);
    }
    // Emitted for each item, so names appear as they arrive and not only once the whole list is
    // done.
    emit changed();
  }
}
