/*
 * Holds the schedule editor's fields as text and turns them into the JSON of a schedule. The
 * constructor fills the fields from a stored schedule or from defaults, the setters change them,
 * validate names the first problem, and recordMap builds the map to save. Both of the last two
 * trim the text again and use the same minute parser, so validate has to pass first: recordMap
 * reports no bad input and would write an unreadable offset as null. Members without a field are
 * carried over from the stored record.
 */
#include "app/workspace/state/schedule_editor_state.h"

#include <algorithm>

#include "app/common/unicode_text.h"
#include "app/common/iso_date.h"
#include "app/common/lenient_json.h"
#include "app/workspace/state/editor_fields.h"

namespace {

// An emptied field is saved as null, not as "", so a cleared date or time reads as absent.
Json textOrNull(const QString& text) { return text.isEmpty() ? Json(nullptr) : lenient::fromQString(text); }

// A stored offset as the field shows it: an integer as its digits, a text as
// it is, anything else as its JSON text.
QString offsetText(const Json& value) {
  // Null gives an empty field, which recordMap turns back into null. A value that is neither
  // integer nor text shows as JSON, so a stored [540] appears as such and validate refuses it
  // instead of dropping it unseen.
  if (value.is_null()) {
    return QString();
  }
  if (const std::optional<std::int64_t> number = lenient::integer(value)) {
    return QString::number(*number);
  }
  if (const std::optional<QString> text = lenient::text(value)) {
    return *text;
  }
  return QString::fromStdString(json::compact(value));
}

}  // namespace

namespace schedule_editor {

// Checks the characters first and the range second: "+540" gives 540 and "-90" gives -90, while
// "+-5", "9.5" and " 60" give none. Callers trim the text beforehand.
std::optional<std::int64_t> wholeMinutes(const QString& text) {
  QStringView digits(text);
  if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
    digits = digits.mid(1);
  }
  // The empty test is needed because all_of is true for an empty range, which would let a lone "-"
  // pass. Comparing with '0' to '9' keeps out the digits of other scripts.
  if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
    return std::nullopt;
  }
  // A leading "+" is not something toLongLong reads in every locale.
  bool ok = false;
  // Only the size can still fail here: 9223372036854775808 is one past the 64-bit limit and leaves
  // ok false.
  const qlonglong value = (text.startsWith(u'+') ? QStringView(text).mid(1) : QStringView(text)).toLongLong(&ok);
  return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

}  // namespace schedule_editor

const QList<RecordEditorForm::Choice>& ScheduleEditorForm::statuses() {
  static const QList<Choice> kChoices = {
      {QStringLiteral("tentative"), QStringLiteral("잠정")},
      {QStringLiteral("confirmed"), QStringLiteral("확정")},
      {QStringLiteral("needs_confirmation"), QStringLiteral("확인 필요")},
      {QStringLiteral("cancelled"), QStringLiteral("취소")},
      {QStringLiteral("completed"), QStringLiteral("완료")},
  };
  return kChoices;
}

const QList<RecordEditorForm::Choice>& ScheduleEditorForm::precisions() {
  static const QList<Choice> kChoices = {
      {QStringLiteral("date"), QStringLiteral("날짜")},
      {QStringLiteral("minute"), QStringLiteral("분")},
      {QStringLiteral("approximate"), QStringLiteral("대략")},
      {QStringLiteral("unresolved"), QStringLiteral("미정")},
  };
  return kChoices;
}

ScheduleEditorForm::ScheduleEditorForm(std::optional<DiaryRecord> existing, const Json& initialLinks, OnSave onSave,
                                       QObject* parent)
    : RecordEditorForm(std::move(onSave), parent), existing_(std::move(existing)) {
  // Set before the stored record is read, because the same values serve as fallbacks below when
  // "status" or "precision" is not stored.
  status_ = QStringLiteral("needs_confirmation");
  precision_ = QStringLiteral("unresolved");
  if (!existing_) {
    // The initial links count only for a new schedule; an existing one takes its stored links.
    linkList_ = diary_workspace::copyItems(initialLinks);
    return;
  }
  title_ = existing_->title();
  rawWhen_ = existing_->string("rawWhen");
  localDate_ = existing_->string("localDate");
  localTime_ = existing_->string("localTime");
  start_ = existing_->string("startInstant");
  end_ = existing_->string("endInstant");
  offset_ = offsetText(lenient::member(existing_->json(), "utcOffsetMinutes"));
  status_ = existing_->string("status", status_);
  precision_ = existing_->string("precision", precision_);
  linkList_ = storedItems(existing_, "links");
}

QString ScheduleEditorForm::dialogTitle() const {
  return existing_ ? QStringLiteral("계획 편집") : QStringLiteral("새 계획");
}

Json ScheduleEditorForm::memberships() const { return storedItems(existing_, "memberships"); }

// Signals the change, which the inline text setters do not do: a chosen status has to be shown by
// whoever listens.
void ScheduleEditorForm::setStatus(const QString& status) {
  status_ = status;
  emit changed();
}

void ScheduleEditorForm::setPrecision(const QString& precision) {
  precision_ = precision;
  emit changed();
}

// Stops at the first problem and returns its message; none means the fields can be saved. Empty
// date, instant and offset fields pass, except where the precision asks for a date.
std::optional<QString> ScheduleEditorForm::validate() const {
  if (unicode_text::trimmed(title_).isEmpty()) {
    return QStringLiteral("제목을 입력하세요.");
  }
  const QString date = unicode_text::trimmed(localDate_);
  if (!date.isEmpty() && !iso_date::isCalendarDate(date)) {
    return QStringLiteral("날짜는 YYYY-MM-DD 형식이어야 합니다.");
  }
  // With "minute" or "approximate" and no date the save is refused; "unresolved" is the one
  // precision that goes without.
  if (precision_ != u"unresolved" && date.isEmpty()) {
    return QStringLiteral("선택한 시간 정밀도에는 현지 날짜가 필요합니다.");
  }
  const QString start = unicode_text::trimmed(start_);
  const QString end = unicode_text::trimmed(end_);
  if ((!start.isEmpty() && !diary_workspace::isOffsetTimestamp(start)) ||
      (!end.isEmpty() && !diary_workspace::isOffsetTimestamp(end))) {
    return QStringLiteral("시각은 UTC 또는 offset ISO 8601 형식이어야 합니다.");
  }
  // Saving a typed offset as null would lose it without a word.
  const QString offset = unicode_text::trimmed(offset_);
  if (!offset.isEmpty() && !schedule_editor::wholeMinutes(offset)) {
    return QStringLiteral("UTC 시차는 분 단위 정수여야 합니다.");
  }
  return std::nullopt;
}

// Builds the full map anew, so a member not written here is absent from the result. A member the
// form does not show must be taken over from the stored record, as is done below.
Json ScheduleEditorForm::recordMap() const {
  const std::optional<std::int64_t> offset = schedule_editor::wholeMinutes(unicode_text::trimmed(offset_));
  // A blank stored origin counts as none and becomes "app_user", as for a new schedule.
  const QString origin = existing_ ? unicode_text::trimmed(existing_->string("inputOrigin")) : QString();
  Json record = Json::object();
  record["title"] = lenient::fromQString(unicode_text::trimmed(title_));
  record["status"] = lenient::fromQString(status_);
  record["precision"] = lenient::fromQString(precision_);
  record["rawWhen"] = lenient::fromQString(unicode_text::trimmed(rawWhen_));
  record["localDate"] = textOrNull(unicode_text::trimmed(localDate_));
  record["localTime"] = textOrNull(unicode_text::trimmed(localTime_));
  record["utcOffsetMinutes"] = offset ? Json(*offset) : Json(nullptr);
  record["startInstant"] = textOrNull(unicode_text::trimmed(start_));
  record["endInstant"] = textOrNull(unicode_text::trimmed(end_));
  // The last argument is what a new schedule gets, which gives lists, objects and nulls their
  // right JSON type from the first save on.
  record["participants"] = stored(existing_, "participants", Json::array());
  record["project"] = stored(existing_, "project", nullptr);
  record["location"] = stored(existing_, "location", nullptr);
  record["inputOrigin"] = lenient::fromQString(origin.isEmpty() ? QStringLiteral("app_user") : origin);
  record["memberships"] = stored(existing_, "memberships", Json::array());
  // Taken from the form's own list, which started as the stored or initial links, and not from the
  // stored record.
  record["links"] = linkList_;
  record["evidence"] = stored(existing_, "evidence", Json::array());
  record["provenance"] = stored(existing_, "provenance", Json::object());
  return record;
}
