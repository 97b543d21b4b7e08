/*
 * Holds the working copy of one record while it is edited and builds the JSON to save from it. The
 * constructor fills the fields from the existing record or starts a new wiki entry, and the
 * setters change fields and mark what was touched. Those marks let metadataMap() rewrite only the
 * edited members and send the rest back as stored, so data the form cannot show survives a save.
 * insertBodyLink() keeps the body text and the link list in step. validate() has to pass before
 * recordMap() is used, because recordMap() writes the dates without checking them.
 */
#include "app/workspace/state/entry_editor_state.h"

#include <set>
#include <utility>

#include "app/common/unicode_text.h"
#include "app/common/iso_date.h"
#include "app/common/lenient_json.h"
#include "app/reader/markdown_inline.h"
#include "app/workspace/model/diary_labels.h"
#include "app/workspace/state/editor_fields.h"

namespace {

const QStringList kGoalStatusValues = {QStringLiteral("active"), QStringLiteral("achieved"), QStringLiteral("paused")};

Json linesJson(const QString& text) {
  Json lines = Json::array();
  for (const QString& line : diary_workspace::editorLines(text)) {
    lines.push_back(lenient::fromQString(line));
  }
  return lines;
}

// A value that is not a list shows as an empty field. The stored value is still kept unless the
// field is edited, because metadataMap() goes by the edit flag and not by this text.
QString joinedTexts(const Json& value) { return value.is_array() ? lenient::strings(value).join(u'\n') : QString(); }

// A missing goal counts as supported. A goal that is present must be an object with one of the
// three known statuses and a targetDate that is null or a calendar date, so a date such as
// "someday" makes it unsupported.
bool isSupportedGoal(const Json& metadata) {
  if (!lenient::has(metadata, "goal")) {
    return true;
  }
  const Json& goal = lenient::member(metadata, "goal");
  if (!goal.is_object()) {
    return false;
  }
  const std::optional<QString> status = lenient::text(lenient::member(goal, "status"));
  if (!status || !kGoalStatusValues.contains(*status)) {
    return false;
  }
  const Json& targetDate = lenient::member(goal, "targetDate");
  const std::optional<QString> date = lenient::text(targetDate);
  return targetDate.is_null() || (date && iso_date::isCalendarDate(*date));
}

}  // namespace

const QString& EntryEditorForm::referenceTemplate() {
  static const QString kTemplate = QStringLiteral(
      "## 자료 종류\n"
      "\n"
      "미확인\n"
      "\n"
      "## 설명·맥락\n"
      "\n"
      "설명·맥락 미확인\n"
      "\n"
      "## 원본 본문·파일\n"
      "\n"
      "원본 본문·파일 미확인. 직접 작성한 본문·표는 이 구획에 원래 열·행·주석을 유지해 "
      "작성합니다. 사진·파일은 보존된 원본을 연결하며 첨부마다 설명 문서를 복제하지 않습니다.\n"
      "\n"
      "- 원본·참조 버전: 미확인\n"
      "- 위치·연결: 미확인\n"
      "- 파생 표현·변경 범위·한계: 미확인\n"
      "\n"
      "## 출처·관련 날짜\n"
      "\n"
      "- 출처 구분: 미확인\n"
      "- 원출처·작성 경위: 미확인\n"
      "- 작성자·촬영자: 미확인\n"
      "- 권리·이용 조건: 미확인\n"
      "- 작성일·촬영일: 미확인\n"
      "- 기준일·대상 기간: 미확인\n"
      "\n"
      "## 참조하는 기록\n"
      "\n"
      "참조 기록 미확인. 확인한 후속 기록과 용도를 작성합니다. 본문에 적은 목록과 실제 저장된 "
      "연결은 별개입니다.\n");
  return kTemplate;
}

const QList<RecordEditorForm::Choice>& EntryEditorForm::goalStatuses() {
  static const QList<Choice> kChoices = {
      {QStringLiteral("active"), QStringLiteral("진행 중")},
      {QStringLiteral("achieved"), QStringLiteral("달성")},
      {QStringLiteral("paused"), QStringLiteral("보류")},
  };
  return kChoices;
}

const QList<RecordEditorForm::Choice>& EntryEditorForm::targetKinds() {
  static const QList<Choice> kChoices = [] {
    // The empty value stands for no target kind; setTargetKind() turns it back into an absent one.
    QList<Choice> choices{{QString(), QStringLiteral("일반 문서")}};
    for (const QString& kind : diary_labels::facetKinds()) {
      choices.append({kind, diary_labels::facetKindLabel(kind)});
    }
    return choices;
  }();
  return kChoices;
}

EntryEditorForm::EntryEditorForm(std::optional<DiaryRecord> existing, bool initialGoal, double documentFontSize,
                                 OnSave onSave, OnFontSize onFontSize, QObject* parent)
    : RecordEditorForm(std::move(onSave), parent),
      existing_(std::move(existing)),
      onFontSize_(std::move(onFontSize)),
      fontSize_(documentFontSize) {
  kind_ = existing_ ? existing_->kind() : QStringLiteral("wiki");
  if (existing_) {
    targetKind_ = lenient::nonEmptyString(existing_->json(), "facetTargetKind");
    title_ = existing_->title();
    body_ = existing_->string("body");
    date_ = existing_->string("diaryDate");
    // This copy stays as loaded: the setters write to separate fields, and goalIsNew() and
    // metadataMap() use it as the stored state to compare with and build on.
    metadata_ = lenient::copyJsonValue(existing_->map("knowledgeMetadata"));
  }
  aliases_ = joinedTexts(lenient::member(metadata_, "aliases"));
  keywords_ = joinedTexts(lenient::member(metadata_, "keywords"));
  summary_ = lenient::string(metadata_, "summary");

  const Json& goal = lenient::member(metadata_, "goal");
  isGoal_ = goal.is_object() || initialGoal;
  // Opening a record as a goal sets the same flag as setGoal(), so a goal that is not stored yet
  // counts as toggled without a click. A stored goal object leaves the flag off.
  goalToggled_ = initialGoal && !goal.is_object();
  goalStatus_ = lenient::string(goal, "status", QStringLiteral("active"));
  goalDate_ = lenient::string(goal, "targetDate");
  unsupportedGoal_ = !isSupportedGoal(metadata_);

  membershipList_ = storedItems(existing_, "memberships");
  linkList_ = storedItems(existing_, "links");
}

QString EntryEditorForm::dialogTitle() const {
  if (kind_ == u"diary")
    return QStringLiteral("다이어리 편집");
  if (kind_ == u"reference")
    return QStringLiteral("참고문서 편집");
  return QStringLiteral("위키 ") + (existing_ ? QStringLiteral("편집") : QStringLiteral("작성"));
}

QString EntryEditorForm::detailsHeading() const {
  return isWiki() ? QStringLiteral("분류와 연결") : QStringLiteral("속성과 연결");
}

QString EntryEditorForm::summaryHint() const {
  const bool structured = lenient::has(metadata_, "summary") && !lenient::member(metadata_, "summary").is_string();
  return structured ? QStringLiteral("수정하면 기존 구조화 요약을 텍스트로 바꿉니다.") : QString();
}

// A stored status outside the known three gets a first row of its own, so the menu can show it and
// the user can leave it as it is.
QList<RecordEditorForm::Choice> EntryEditorForm::goalStatusChoices() const {
  if (kGoalStatusValues.contains(goalStatus_)) {
    return goalStatuses();
  }
  QList<Choice> choices{
      Choice{goalStatus_, QStringLiteral("기존 상태: ") + goalStatus_ + QStringLiteral(" (원본 유지)")}};
  choices.append(goalStatuses());
  return choices;
}

QList<RecordEditorForm::Choice> EntryEditorForm::targetKindChoices() const {
  return choicesWith(targetKinds(), targetKind_.value_or(QString()));
}

// The flag is set even when the text ends up as it was, so any edit makes metadataMap() rebuild
// the list with trimmed lines and without blanks or repeats.
void EntryEditorForm::setAliases(const QString& text) {
  aliases_ = text;
  aliasesEdited_ = true;
}

void EntryEditorForm::setKeywords(const QString& text) {
  keywords_ = text;
  keywordsEdited_ = true;
}

void EntryEditorForm::setSummary(const QString& text) {
  summary_ = text;
  summaryEdited_ = true;
}

void EntryEditorForm::setGoalDate(const QString& text) {
  goalDate_ = text;
  goalDateEdited_ = true;
}

void EntryEditorForm::setGoal(bool on) {
  isGoal_ = on;
  goalToggled_ = true;
  emit changed();
}

void EntryEditorForm::setGoalStatus(const QString& status) {
  goalStatus_ = status;
  goalStatusChosen_ = true;
  emit changed();
}

void EntryEditorForm::setTargetKind(const QString& kind) {
  targetKind_ = kind.isEmpty() ? std::nullopt : std::optional<QString>(kind);
  emit changed();
}

void EntryEditorForm::setFontSize(double size) {
  fontSize_ = size;
  emit changed();
  if (onFontSize_) {
    onFontSize_(size);
  }
}

// A stored goal that is not an object also counts as new, so metadataMap() then writes both its
// status and its date.
bool EntryEditorForm::goalIsNew() const { return isGoal_ && !lenient::member(metadata_, "goal").is_object(); }

// Returns the message of the first rule broken, or none when the form can be saved. Empty dates
// pass, because they are saved as null.
std::optional<QString> EntryEditorForm::validate() const {
  if (unicode_text::trimmed(title_).isEmpty()) {
    return QStringLiteral("제목을 입력하세요.");
  }
  const QString date = unicode_text::trimmed(date_);
  if (kind_ == u"diary" && !date.isEmpty() && !iso_date::isCalendarDate(date)) {
    return QStringLiteral("원문 기록 날짜는 YYYY-MM-DD 형식이어야 합니다.");
  }
  if (goalChanged() && isGoal_ && !isWiki()) {
    return QStringLiteral("목표는 위키 문서로 저장합니다. 목표 설정을 먼저 해제하세요.");
  }
  const QString goalDate = unicode_text::trimmed(goalDate_);
  // The date is checked only when it will be written. A stored goal with an odd date that nobody
  // edited therefore does not block saving a change to the title.
  if (isGoal_ && (goalIsNew() || goalDateEdited_) && !goalDate.isEmpty() && !iso_date::isCalendarDate(goalDate)) {
    return QStringLiteral("목표 날짜는 YYYY-MM-DD 형식이어야 합니다. 미정이면 비워 두세요.");
  }
  return std::nullopt;
}

Json EntryEditorForm::metadataMap() const {
  const bool touched = aliasesEdited_ || keywordsEdited_ || summaryEdited_ || goalChanged();
  if (!touched && existing_ && lenient::has(existing_->json(), "knowledgeMetadata")) {
    // Untouched metadata goes back as stored, even when it is no map.
    return stored(existing_, "knowledgeMetadata", Json::object());
  }
  // Starting from the stored members keeps those the form has no field for.
  Json metadata = metadata_;
  if (aliasesEdited_) {
    metadata["aliases"] = linesJson(aliases_);
  }
  if (keywordsEdited_) {
    metadata["keywords"] = linesJson(keywords_);
  }
  if (summaryEdited_) {
    const QString summary = unicode_text::trimmed(summary_);
    // Clearing the summary removes the member instead of storing an empty text.
    if (summary.isEmpty()) {
      metadata.erase("summary");
    } else {
      metadata["summary"] = lenient::fromQString(summary);
    }
  }
  if (goalChanged()) {
    if (isGoal_) {
      const bool isNew = goalIsNew();
      Json goal = lenient::copyJsonValue(lenient::jsonMap(lenient::member(metadata_, "goal")));
      // The status is written only for a new goal or after a choice. If a stored goal has the
      // status "blocked" and only its date is cleared, the status stays "blocked" and targetDate
      // becomes null.
      if (isNew || goalStatusChosen_) {
        goal["status"] = lenient::fromQString(goalStatus_);
      }
      if (isNew || goalDateEdited_) {
        const QString date = unicode_text::trimmed(goalDate_);
        goal["targetDate"] = date.isEmpty() ? Json(nullptr) : lenient::fromQString(date);
      }
      metadata["goal"] = std::move(goal);
    } else {
      metadata.erase("goal");
    }
  }
  return metadata;
}

// Builds a whole record, not a set of changes, so members without a field here, such as evidence
// and provenance, are copied from the existing record. The title is trimmed, while the body goes
// out exactly as typed.
Json EntryEditorForm::recordMap() const {
  Json record = Json::object();
  record["kind"] = lenient::fromQString(kind_);
  record["title"] = lenient::fromQString(unicode_text::trimmed(title_));
  record["body"] = lenient::fromQString(body_);
  if (kind_ == u"diary") {
    const QString date = unicode_text::trimmed(date_);
    record["diaryDate"] = date.isEmpty() ? Json(nullptr) : lenient::fromQString(date);
  } else {
    // The date field counts only for a diary; for other kinds the stored date is passed through,
    // so saving does not erase it.
    record["diaryDate"] = stored(existing_, "diaryDate", nullptr);
  }
  if (isWiki()) {
    record["facetTargetKind"] = targetKind_ ? lenient::fromQString(*targetKind_) : Json(nullptr);
  } else {
    record["facetTargetKind"] = stored(existing_, "facetTargetKind", nullptr);
  }
  record["knowledgeMetadata"] = metadataMap();
  record["memberships"] = membershipList_;
  record["links"] = linkList_;
  record["evidence"] = stored(existing_, "evidence", Json::array());
  record["provenance"] = stored(existing_, "provenance", Json::object());
  return record;
}

// Puts a link to the chosen record at the selection and returns the caret position behind it, or
// none with a failure text. Both refusals come before the first change, so a refused insert leaves
// body and links untouched.
std::optional<int> EntryEditorForm::insertBodyLink(const EditorChoice& chosen, int selectionStart, int selectionEnd) {
  // Pairs of unit and pinned revision (0 for none) among links with this id.
  std::set<std::pair<QString, std::int64_t>> forms;
  bool sameId = false;
  bool conflicting = false;
  for (const Json& link : linkList_) {
    if (lenient::string(link, "id") != chosen.id) {
      continue;
    }
    sameId = true;
    const QString unit = lenient::string(link, "unit");
    const std::int64_t revision = lenient::positiveInt(lenient::member(link, "revision")).value_or(0);
    forms.emplace(unit, revision);
    // An unpinned link fits any revision. A link pinned to 3 fits only a choice with revision 3; a
    // choice without a revision counts as 0 and conflicts.
    if (unit != chosen.unit || (revision > 0 && revision != chosen.revision.value_or(0))) {
      conflicting = true;
    }
  }
  // Links that each fit the choice can still differ from one another: one unpinned and one pinned
  // to 3 both fit revision 3, yet make two forms. The body link names only the id, so it could not
  // tell them apart.
  if (conflicting || forms.size() > 1) {
    setFailureText(
        QStringLiteral("같은 ID의 다른 종류나 버전 연결이 있어 본문 링크가 모호합니다. 기존 연결은 유지됩니다."));
    return std::nullopt;
  }

  QString label = chosen.title;
  // Brackets and line breaks would end the link text early, so they become spaces: "a[1]" turns
  // into "a 1" after trimming.
  for (QChar& c : label) {
    if (c == u'[' || c == u']' || c == u'\r' || c == u'\n') {
      c = u' ';
    }
  }
  label = unicode_text::trimmed(label);
  if (label.isEmpty()) {
    label = diary_labels::unitLabel(chosen.unit);
  }
  const QString candidates[] = {
      u'[' + label + QStringLiteral("](") + chosen.id + u')',
      QStringLiteral("[[") + chosen.id + u'|' + label + QStringLiteral("]]"),
  };
  std::optional<QString> linkText;
  // Each form is read back with the inline link parser, and the first that yields the same id and
  // label is used. An id that breaks one form may still work in the other.
  for (const QString& candidate : candidates) {
    const auto links = markdown_inline::markdownInlineLinks(candidate);
    if (!links.empty() && links.front().target == chosen.id && links.front().label == label) {
      linkText = candidate;
      break;
    }
  }
  if (!linkText) {
    setFailureText(
        QStringLiteral("이 식별자는 현재 본문 링크 문법으로 표현할 수 없습니다. 직접 연결에서 기록을 선택하세요."));
    return std::nullopt;
  }

  int caret = 0;
  // One negative position is enough to append at the end. Otherwise the ends may come in either
  // order and are cut to the body: with 10 characters, a selection from 8 to 4 and a link of 12,
  // characters 4 to 7 are replaced and the caret lands at 16.
  if (selectionStart >= 0 && selectionEnd >= 0) {
    const int start = std::min({selectionStart, selectionEnd, static_cast<int>(body_.size())});
    const int end = std::min(std::max(selectionStart, selectionEnd), static_cast<int>(body_.size()));
    body_.replace(start, end - start, *linkText);
    caret = start + static_cast<int>(linkText->size());
  } else {
    body_ += *linkText;
    caret = static_cast<int>(body_.size());
  }
  emit bodyReplaced();
  // An existing link with this id already covers the body link, so no second one is added. The new
  // link is unpinned, so inserting the same record again passes the checks above and adds only
  // text.
  if (!sameId) {
    Json links = linkList_;
    Json link = Json::object();
    link["relation"] = "context";
    link["unit"] = lenient::fromQString(chosen.unit);
    link["id"] = lenient::fromQString(chosen.id);
    link["revision"] = nullptr;
    links.push_back(std::move(link));
    linkList_ = std::move(links);
    emit linksReplaced();
  }
  // Clears the message of an earlier refused insert.
  setFailureText(std::nullopt);
  return caret;
}

// Replaces the whole body rather than adding to it, so text already in the field is lost from the
// form.
void EntryEditorForm::insertReferenceTemplate() {
  body_ = referenceTemplate();
  emit bodyReplaced();
  emit changed();
}
