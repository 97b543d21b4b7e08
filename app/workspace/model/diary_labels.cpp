/*
 * Maps the vault's plain words to Korean texts through small constant tables, and builds the lines
 * that lists show for a preview or a record. Each table is searched by one shared lookup, and the
 * public function around it picks the fallback for an unknown word. The preview description builds
 * on the search field labels and the one-line summary, which in turn uses the schedule status
 * labels. The overdue test and the search-index sentence read their input directly.
 */
#include "app/workspace/model/diary_labels.h"

#include <QStringList>

#include "app/common/iso_date.h"
#include "app/common/lenient_json.h"

namespace diary_labels {

namespace {

struct Label {
  const char16_t* word;
  const char16_t* label;
};

// The label of `word` in `table`, or none.
template <std::size_t N>
std::optional<QString> lookUp(const Label (&table)[N], const QString& word) {
  // The match is exact, including case. Tables are a few rows long, so a linear scan is enough.
  for (const Label& row : table) {
    if (word == QStringView(row.word)) {
      return QString::fromUtf16(row.label);
    }
  }
  return std::nullopt;
}

constexpr Label kUnitLabels[] = {
    {u"entry", u"문서"},
    {u"event", u"이벤트"},
    {u"schedule", u"계획"},
    {u"asset", u"파일"},
    {u"unavailable", u"가져온 링크"},
};

// "unavailable" has a label but no row here, so it gets the fallback icon of unitIcon.
constexpr Label kUnitIcons[] = {
    {u"entry", u"article"},
    {u"event", u"event_note"},
    {u"schedule", u"calendar_month"},
    {u"asset", u"file"},
};

// The row order matters: facetKinds hands out the words in this order.
constexpr Label kFacetKindLabels[] = {
    {u"person", u"사람"},   {u"organization", u"조직"}, {u"project", u"프로젝트"},
    {u"resource", u"자원"}, {u"topic", u"주제"},
};

constexpr Label kScheduleStatusLabels[] = {
    {u"tentative", u"잠정 계획"},   {u"confirmed", u"확정 계획"},   {u"needs_confirmation", u"확인 필요 계획"},
    {u"cancelled", u"취소된 계획"}, {u"completed", u"완료된 계획"},
};

constexpr Label kSearchFieldLabels[] = {
    {u"title", u"제목"},   {u"keywords", u"키워드"}, {u"aliases", u"별칭"}, {u"extraction", u"첨부 추출문"},
    {u"summary", u"요약"},
};

const QString kUnconfirmed = QStringLiteral("미확인 · 현재본을 다시 열어 확인하세요.");

}  // namespace

QString horizonLabel(DiaryHorizon horizon) {
  switch (horizon) {
    case DiaryHorizon::past:
      return QStringLiteral("과거");
    case DiaryHorizon::current:
      return QStringLiteral("현재");
    case DiaryHorizon::future:
      return QStringLiteral("미래");
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new horizon is not handled.
  return QString();
}

QString unitLabel(const QString& unit) { return lookUp(kUnitLabels, unit).value_or(unit); }

QString unitIcon(const QString& unit) { return lookUp(kUnitIcons, unit).value_or(QStringLiteral("description")); }

const QStringList& facetKinds() {
  // Built once, on the first call, from the label table, so the offered kinds and their labels
  // cannot drift apart.
  static const QStringList kinds = [] {
    QStringList all;
    for (const Label& row : kFacetKindLabels) {
      all.append(QString::fromUtf16(row.word));
    }
    return all;
  }();
  return kinds;
}

QString facetKindLabel(const QString& kind) { return lookUp(kFacetKindLabels, kind).value_or(kind); }

QString scheduleStatusLabel(const QString& status) { return lookUp(kScheduleStatusLabels, status).value_or(status); }

QString searchFieldLabel(const QString& field) {
  return lookUp(kSearchFieldLabels, field).value_or(QStringLiteral("본문"));
}

QString displaySummary(const DiaryPreview& preview) {
  if (preview.unit != u"schedule") {
    return preview.summary;
  }
  QStringList pieces;
  // Absent parts are skipped, and with none left the result is empty. Status "confirmed", date
  // "2024-05-02", time "09:00" and precision "day" give "확정 계획 · 2024-05-02 09:00 · day".
  if (preview.status) {
    pieces << scheduleStatusLabel(*preview.status);
  }
  // A time without a date is not shown.
  if (preview.localDate) {
    pieces << (preview.localTime ? *preview.localDate + u' ' + *preview.localTime : *preview.localDate);
  }
  // Minute precision adds no piece; other precisions appear as the raw word.
  if (preview.precision && *preview.precision != u"minute") {
    pieces << *preview.precision;
  }
  return pieces.join(QStringLiteral(" · "));
}

QString previewDescription(const DiaryPreview& preview) {
  QStringList lines;
  const Json& matches = lenient::jsonList(preview.searchMatches);
  // Search matches take the place of the summary, so the two are not shown together.
  if (!matches.empty()) {
    for (const Json& match : matches) {
      const Json& object = lenient::jsonMap(match);
      lines << searchFieldLabel(lenient::string(object, "field")) + QStringLiteral(": ") +
                   lenient::string(object, "snippet");
    }
  } else {
    lines << displaySummary(preview);
  }
  const Json& goal = lenient::jsonMap(preview.goal);
  if (!goal.empty()) {
    const QString status = lenient::string(goal, "status");
    // Any other status, a missing one too, reads as in progress.
    const QString state = status == u"achieved" ? QStringLiteral("달성")
                          : status == u"paused" ? QStringLiteral("보류")
                                                : QStringLiteral("진행 중");
    const auto date = lenient::text(lenient::member(goal, "targetDate"));
    lines << QStringLiteral("목표 · ") + state + QStringLiteral(" · ") + date.value_or(QStringLiteral("날짜 없음"));
  }
  // In Qt a null string equals an empty one, so this also drops an empty summary and avoids a
  // blank line above the goal.
  lines.removeAll(QString());
  return lines.join(u'\n');
}

bool isOverdue(const DiaryPreview& preview, const QString& today) {
  if (preview.unit != u"schedule" || !preview.localDate) {
    return false;
  }
  // Vault text such as "2024-5-1" would sort after "2024-05-02" as text; only two
  // calendar dates compare in date order.
  if (!iso_date::isCalendarDate(*preview.localDate) || !iso_date::isCalendarDate(today)) {
    return false;
  }
  // Two ISO dates compare as text in date order. The day itself is not overdue: "2024-05-02"
  // passes this test from "2024-05-03" on.
  if (!(*preview.localDate < today)) {
    return false;
  }
  // An absent status differs from both words, so a schedule without one counts as open.
  return preview.status != u"cancelled" && preview.status != u"completed";
}

QString diarySearchIndexAvailability(const DiaryRecord* record) {
  if (record == nullptr) {
    return QStringLiteral("미확인 · 원본 확인을 실행하세요.");
  }
  const Json& index = lenient::jsonMap(lenient::member(record->json(), "searchIndex"));
  const auto revision = lenient::positiveInt(lenient::member(index, "revision"));
  // The index state must speak of the revision being shown. If it names another one, or none, its
  // status says nothing about this version.
  if (!revision || *revision != record->revision()) {
    return kUnconfirmed;
  }
  const auto indexed = lenient::positiveInt(lenient::member(index, "indexedRevision"));
  const QString current = QString::number(*revision);
  // May be an older revision than the shown one: revision 5 with indexed revision 4 and status
  // "pending" reads "현재 v5 색인 대기 · 반영된 색인 v4" and then the hint to search again.
  const QString reflected =
      indexed ? QStringLiteral("반영된 색인 v") + QString::number(*indexed) : QStringLiteral("반영된 색인 없음");
  const QString status = lenient::string(index, "status");
  // The status word alone is not enough: the indexed revision must equal the shown one. An
  // "indexed" status with another revision, or none, falls through to the unconfirmed text.
  if (status == u"indexed" && indexed == revision) {
    return QStringLiteral("현재 v") + current + QStringLiteral(" 검색 가능");
  }
  if (status == u"pending") {
    return QStringLiteral("현재 v") + current + QStringLiteral(" 색인 대기 · ") + reflected +
           QStringLiteral(" · 잠시 후 다시 검색하세요.");
  }
  if (status == u"historical") {
    return QStringLiteral("과거 v") + current + QStringLiteral(" · 현재 검색 대상 아님 · ") + reflected +
           QStringLiteral(" · 현재본에서 검색하세요.");
  }
  return kUnconfirmed;
}

}  // namespace diary_labels
