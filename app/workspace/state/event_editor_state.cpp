/*
 * Holds one event's texts and choices while they are edited and turns them into the JSON record to
 * save. The constructor fills the fields from a stored event or, for a new one, from defaults and
 * the links handed in. validate and recordMap both go through timeMap, which alone decides which
 * time fields count for the chosen kind. recordMap then joins the edited fields with stored
 * members that have no field here.
 */
#include "app/workspace/state/event_editor_state.h"

#include "app/common/unicode_text.h"
#include "app/common/iso_date.h"
#include "app/common/lenient_json.h"
#include "app/workspace/state/editor_fields.h"

// Each pair holds the code written to the record, then the label shown for it. The list is built
// on the first call and shared, so the returned reference stays valid.
const QList<RecordEditorForm::Choice>& EventEditorForm::timeKinds() {
  static const QList<Choice> kChoices = {
      {QStringLiteral("unknown"), QStringLiteral("확인 필요")},
      {QStringLiteral("date"), QStringLiteral("날짜")},
      {QStringLiteral("instant"), QStringLiteral("정확한 시각")},
      {QStringLiteral("interval"), QStringLiteral("구간")},
  };
  return kChoices;
}

const QList<RecordEditorForm::Choice>& EventEditorForm::summaryKinds() {
  static const QList<Choice> kChoices = {
      {QStringLiteral("excerpt"), QStringLiteral("원문 발췌")},
      {QStringLiteral("editorial"), QStringLiteral("편집 요약")},
  };
  return kChoices;
}

EventEditorForm::EventEditorForm(std::optional<DiaryRecord> existing, const Json& initialLinks, OnSave onSave,
                                 QObject* parent)
    : RecordEditorForm(std::move(onSave), parent), existing_(std::move(existing)) {
  // A new event starts as a dated, editorial one, whereas a stored event without these members is
  // read as "unknown" and "excerpt".
  if (!existing_) {
    timeKind_ = QStringLiteral("date");
    summaryKind_ = QStringLiteral("editorial");
    linkList_ = diary_workspace::copyItems(initialLinks);
    return;
  }
  const Json& time = existing_->map("time");
  timeKind_ = lenient::string(time, "kind", QStringLiteral("unknown"));
  summaryKind_ = existing_->string("summaryKind", QStringLiteral("excerpt"));
  title_ = existing_->title();
  summary_ = existing_->string("summary");
  caution_ = existing_->string("caution");
  date_ = lenient::string(time, "date");
  start_ = lenient::string(time, "start");
  end_ = lenient::string(time, "end");
  linkList_ = storedItems(existing_, "links");
}

QString EventEditorForm::dialogTitle() const {
  return existing_ ? QStringLiteral("다이어리 편집") : QStringLiteral("새 다이어리");
}

Json EventEditorForm::memberships() const { return storedItems(existing_, "memberships"); }

// Unlike the plain text setters this emits changed, because the kind decides which of the time
// fields timeMap reads.
void EventEditorForm::setTimeKind(const QString& kind) {
  timeKind_ = kind;
  emit changed();
}

void EventEditorForm::setSummaryKind(const QString& kind) {
  summaryKind_ = kind;
  emit changed();
}

// Starts from an empty object on each call, so text left in the fields of another kind does not
// reach the record.
std::optional<Json> EventEditorForm::timeMap() const {
  Json time = Json::object();
  time["kind"] = lenient::fromQString(timeKind_);
  if (timeKind_ == u"unknown") {
    return time;
  }
  if (timeKind_ == u"date") {
    const QString date = unicode_text::trimmed(date_);
    if (!iso_date::isCalendarDate(date)) {
      return std::nullopt;
    }
    time["date"] = lenient::fromQString(date);
    return time;
  }
  const QString start = unicode_text::trimmed(start_);
  // Both remaining kinds need a start. A kind outside the four also ends here, so validate keeps
  // failing until a known one is chosen.
  if ((timeKind_ != u"instant" && timeKind_ != u"interval") || !diary_workspace::isOffsetTimestamp(start)) {
    return std::nullopt;
  }
  time["start"] = lenient::fromQString(start);
  if (timeKind_ == u"instant") {
    return time;
  }
  const QString end = unicode_text::trimmed(end_);
  if (!end.isEmpty() && !diary_workspace::isOffsetTimestamp(end)) {
    return std::nullopt;
  }
  // A blank end means the interval is still running: it gives "end": null and "ongoing": true,
  // while a filled one gives its text and false.
  time["end"] = end.isEmpty() ? Json(nullptr) : lenient::fromQString(end);
  time["ongoing"] = end.isEmpty();
  return time;
}

std::optional<QString> EventEditorForm::validate() const {
  if (unicode_text::trimmed(title_).isEmpty()) {
    return QStringLiteral("제목을 입력하세요.");
  }
  if (!timeMap()) {
    return QStringLiteral("선택한 시점 형식이 올바르지 않습니다.");
  }
  return std::nullopt;
}

Json EventEditorForm::recordMap() const {
  Json record = Json::object();
  record["kind"] = lenient::fromQString(existing_ ? existing_->string("kind") : QStringLiteral("event"));
  record["title"] = lenient::fromQString(unicode_text::trimmed(title_));
  record["summary"] = lenient::fromQString(summary_);
  // Null stands in when the fields make no time. validate reports that case, so it has to pass
  // before this record is used.
  record["time"] = timeMap().value_or(Json(nullptr));
  record["summaryKind"] = lenient::fromQString(summaryKind_);
  // Anything but a string is written as null, even if the stored event held another type.
  const Json conversion = stored(existing_, "conversion", nullptr);
  record["conversion"] = conversion.is_string() ? conversion : Json(nullptr);
  record["caution"] = lenient::fromQString(unicode_text::trimmed(caution_));
  for (const char* key : {"sections", "actions", "arrival", "outlook"}) {
    record[key] = stored(existing_, key, Json::array());
  }
  record["memberships"] = stored(existing_, "memberships", Json::array());
  record["links"] = linkList_;
  record["evidence"] = stored(existing_, "evidence", Json::array());
  record["provenance"] = stored(existing_, "provenance", Json::object());
  return record;
}
