/*
 * Turns vault JSON and parsed records into the texts, flags and navigation targets that a record
 * reader displays. The functions work from their arguments and return plain values, with
 * record_sources judging a source's navigation and freshness and diary_labels naming units and
 * kinds. citedSources fixes the order and ordinals of the cited sources, and its fields match the
 * arguments sourceTile takes. splitRelated leaves out the outgoing connections citedSources
 * covers, so that a source is not shown again as a related record. A reference that cannot be
 * opened still yields a row or tile, with a reason or placeholder text.
 */
#include "app/workspace/state/record_sections_state.h"

#include <utility>

#include <QHash>

#include "app/common/lenient_json.h"
#include "app/workspace/model/diary_labels.h"
#include "app/workspace/model/diary_suspended_files.h"
#include "app/workspace/state/record_sources.h"

namespace record_sections {
namespace {

const QString kDot = QStringLiteral(" · ");
const QString kEnDash = QStringLiteral("–");

QString text(const Json& object, std::string_view key) { return lenient::string(object, key); }

// "3–7행", "5행", or "" without a line.
QString lineRange(std::optional<std::int64_t> line, std::optional<std::int64_t> end) {
  if (!line)
    return QString();
  QString range = QString::number(*line);
  // An end equal to the line is dropped, so 5 and 5 give "5행" rather than "5–5행".
  if (end && *end != *line)
    range += kEnDash + QString::number(*end);
  return range + QStringLiteral("행");
}

// A target made from parts the vault answered; none when the parts cannot
// make one (an unknown unit, an empty id), so that a control stays inert
// instead of failing when pressed.
std::optional<DiaryNavigationTarget> targetOf(const QString& unit, const QString& id,
                                              std::optional<std::int64_t> revision) {
  if (!DiaryNavigationTarget::isRecordUnit(unit) || id.isEmpty())
    return std::nullopt;
  // Revisions count from 1. A missing revision is fine and makes a target that pins no version.
  if (revision && *revision < 1)
    return std::nullopt;
  return DiaryNavigationTarget(unit, id, {.revision = revision});
}

}  // namespace

// Recurses through lists and objects, so {"a": [1, "x"]} becomes {a: [1, x]}. The result is for
// reading, not parsing back: the text "null" and a real null look the same.
QString plainValueText(const Json& value) {
  if (value.is_string())
    return json::toQString(value.get_ref<const std::string&>());
  if (value.is_null())
    return QStringLiteral("null");
  if (value.is_boolean())
    return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
  if (value.is_array()) {
    QStringList parts;
    for (const Json& item : value)
      parts.append(plainValueText(item));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
  }
  if (value.is_object()) {
    QStringList parts;
    for (auto it = value.begin(); it != value.end(); ++it) {
      parts.append(json::toQString(it.key()) + QStringLiteral(": ") + plainValueText(it.value()));
    }
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
  }
  // Strings, null, booleans and containers have returned by now, which leaves numbers. One that
  // does not read as an integer falls through to its JSON dump.
  if (const auto integer = lenient::integer(value))
    return QString::number(*integer);
  return QString::fromStdString(value.dump());
}

// The two fixed fields come first and are skipped when empty. The knowledgeMetadata members follow
// in the map's own order, and those get a line even when their value is empty.
QStringList documentMetadataLines(const DiaryRecord& record) {
  QStringList lines;
  const QString diaryDate = record.string("diaryDate");
  if (!diaryDate.isEmpty())
    lines.append(QStringLiteral("원문 기록 날짜 ") + diaryDate);
  const QString targetKind = record.string("facetTargetKind");
  if (!targetKind.isEmpty()) {
    // The target kind is current information for a wiki record. For other kinds the heading marks
    // it as earlier data that is merely preserved.
    lines.append((record.kind() == u"wiki" ? QStringLiteral("대상 유형") : QStringLiteral("기존 대상 정보 (보존)")) +
                 QLatin1Char(' ') + diary_labels::facetKindLabel(targetKind));
  }
  const Json& metadata = record.map("knowledgeMetadata");
  for (auto it = metadata.begin(); it != metadata.end(); ++it) {
    lines.append(json::toQString(it.key()) + QStringLiteral(": ") + plainValueText(it.value()));
  }
  return lines;
}

OpenableText membershipChip(const Json& value) {
  const Json& membership = lenient::jsonMap(value);
  const QString targetId = text(membership, "targetId");
  QString label = diary_labels::facetKindLabel(text(membership, "kind"));
  // facetKindLabel was handed an empty string if "kind" is missing or not a text. Whatever it
  // answered must not appear as a real kind, so it is discarded.
  if (!lenient::text(lenient::member(membership, "kind")))
    label.clear();
  label += QLatin1Char(' ') + targetId;
  const QString role = text(membership, "role");
  if (!role.isEmpty())
    label += kDot + role;
  // Membership targets are addressed as entries without a revision. An empty targetId makes the
  // chip inert through targetOf.
  return {label, targetOf(QStringLiteral("entry"), targetId, std::nullopt)};
}

// The label joins relation, unit label and id, then the version if there is one. The target comes
// from diaryLinkNavigationTarget instead of targetOf, so the label can be complete while the chip
// stays inert.
OpenableText linkChip(const Json& value) {
  const Json& link = lenient::jsonMap(value);
  QString label = text(link, "relation") + kDot + diary_labels::unitLabel(text(link, "unit")) + kDot + text(link, "id");
  const std::int64_t revision = lenient::intValue(lenient::member(link, "revision"));
  if (revision >= 1)
    label += QStringLiteral(" · v") + QString::number(revision);
  return {label, diary_workspace::diaryLinkNavigationTarget(link)};
}

// Tries the most specific position first: the written locator, the line numbers, the field name,
// and last the hash. With none of them the result is empty.
QString evidenceLocator(const Json& value) {
  const Json& evidence = lenient::jsonMap(value);
  const QString locator = text(evidence, "locator");
  if (!locator.isEmpty())
    return locator;
  const auto start = lenient::integer(lenient::member(evidence, "startLine"));
  const auto end = lenient::integer(lenient::member(evidence, "endLine"));
  if (start && end)
    return QString::number(*start) + kEnDash + QString::number(*end) + QStringLiteral("행");
  // One bound alone is shown as a single line: a lone endLine of 7 gives "7행".
  if (start || end)
    return QString::number(start ? *start : *end) + QStringLiteral("행");
  const QString field = text(evidence, "field");
  return field.isEmpty() ? text(evidence, "sha256") : field;
}

// The title is built even from incomplete evidence, with "v?" standing in for a revision below 1.
// `ordinal` has to be the position in the record's evidence list, because
// unverifiedHistoricalSource looks the element up by it.
EvidenceRow evidenceRow(const DiaryRecord& record, const Json& value, std::int64_t ordinal) {
  const Json& evidence = lenient::jsonMap(value);
  EvidenceRow row;
  const std::int64_t revision = lenient::intValue(lenient::member(evidence, "revision"));
  row.title = text(evidence, "representation") + kDot + text(evidence, "role") + kDot +
              diary_labels::unitLabel(text(evidence, "unit")) + kDot + text(evidence, "id") + QStringLiteral(" · v") +
              (revision >= 1 ? QString::number(revision) : QStringLiteral("?"));
  const Json& reason = lenient::member(evidence, "unavailableReason");
  // A reason replaces the locator. A reason that is present but not a text, such as a number,
  // still shows the locator, yet the null test further down keeps the row from opening.
  if (const auto reasonText = lenient::text(reason)) {
    row.subtitle = *reasonText;
  } else {
    row.subtitle = evidenceLocator(evidence);
    if (reason.is_null() && record_sources::unverifiedHistoricalSource(record, ordinal)) {
      row.subtitle += QStringLiteral("\n이관 시점 문서에 연결 · 사건 당시 원본 버전 미확인");
    }
  }
  if (!reason.is_null())
    return row;
  const record_sources::SourceNavigation navigation = record_sources::sourceNavigation(evidence);
  // An imported target leaves the row inert. rangeUnsupported travels with the target so that the
  // caller can tell that the cited range cannot be shown.
  if (navigation.target && !navigation.target->isImported()) {
    row.tappable = true;
    row.target = navigation.target;
    row.rangeUnsupported = navigation.rangeUnsupported;
  }
  return row;
}

// Revision 4 with both optional parts reads "버전 4 · operation · title"; an absent part takes its
// separator with it.
QString versionTitle(const DiaryVersion& version) {
  QString title = QStringLiteral("버전 ") + QString::number(version.revision);
  if (version.operation)
    title += kDot + *version.operation;
  if (version.title)
    title += kDot + *version.title;
  return title;
}

// Direction is set before the early return, so an unavailable preview can still be grouped as
// incoming while it shows its reason and has no target.
RelatedRow relatedRow(const DiaryPreview& preview) {
  RelatedRow row;
  row.title = preview.title;
  row.incoming = preview.direction == u"incoming";
  if (preview.unavailableReason) {
    row.subtitle = *preview.unavailableReason;
    return row;
  }
  QStringList parts{diary_labels::unitLabel(preview.unit)};
  if (preview.revision)
    parts.append(QStringLiteral("v") + QString::number(*preview.revision));
  // A preview without a direction is labelled "direct", whereas missing via, relation and role
  // parts are simply left out.
  parts.append(preview.direction.value_or(QStringLiteral("direct")));
  for (const auto* part : {&preview.via, &preview.relation, &preview.role}) {
    if (*part)
      parts.append(**part);
  }
  if (!preview.target)
    parts.append(QStringLiteral("범위를 표시할 수 없습니다. 원문 버전으로 엽니다."));
  row.subtitle = parts.join(kDot);
  // The preview's own target wins. Otherwise one is rebuilt from unit, id and revision, without a
  // range, which is what the sentence added above announces. That can fail too and leave the row
  // inert.
  row.target = preview.target ? preview.target : targetOf(preview.unit, preview.id, preview.revision);
  return row;
}

bool isMaterial(const DiaryRecord& record) {
  return record.unit() == u"entry" && (record.kind() == u"reference" || record.kind() == u"diary");
}

// Folds the stored status of the evidence into at most one notice. A single "changed" outweighs
// everything else: current, missing, changed gives the review notice, while current, missing gives
// the milder one with `changed` false.
std::optional<SummaryNotice> summaryNotice(const DiaryRecord& record) {
  const Json& evidence = record.list("evidence");
  bool allCurrent = true;
  bool anyChanged = false;
  std::int64_t ordinal = 0;
  for (const Json& element : evidence) {
    // Computed on its own line so that the ordinal advances for each element. Inside the && below,
    // the call would be skipped once allCurrent is false and later ordinals would be off.
    const QString status = record_sources::initialSourceStatus(record, element, ordinal++);
    allCurrent = allCurrent && status == u"current";
    anyChanged = anyChanged || status == u"changed";
  }
  // allCurrent starts out true, so an empty list would pass as current anyway; a record without
  // evidence has nothing to warn about.
  if (evidence.empty() || allCurrent)
    return std::nullopt;
  if (anyChanged)
    return SummaryNotice{QStringLiteral("근거 원문 변경 · 요약 재검토 필요"), true};
  return SummaryNotice{QStringLiteral("요약 최신성 미확인 · 출처별 상태를 확인하세요."), false};
}

// A key outside the table is returned unchanged, so unfamiliar stored fields stay visible under
// their raw name.
QString storedRecordLabel(const QString& key) {
  static const QHash<QString, QString> labels = {
      {QStringLiteral("heading"), QStringLiteral("구획 제목")},
      {QStringLiteral("kind"), QStringLiteral("종류")},
      {QStringLiteral("title"), QStringLiteral("제목")},
      {QStringLiteral("body"), QStringLiteral("본문")},
      {QStringLiteral("text"), QStringLiteral("내용")},
      {QStringLiteral("summary"), QStringLiteral("요약")},
      {QStringLiteral("project"), QStringLiteral("프로젝트")},
      {QStringLiteral("impact"), QStringLiteral("영향")},
      {QStringLiteral("status"), QStringLiteral("상태")},
      {QStringLiteral("refs"), QStringLiteral("원문 인용 정보")},
      {QStringLiteral("sourceId"), QStringLiteral("원문 식별자")},
      {QStringLiteral("sourceRevision"), QStringLiteral("원문 버전")},
      {QStringLiteral("sourceSha256"), QStringLiteral("원문 SHA-256")},
      {QStringLiteral("startLine"), QStringLiteral("시작 행")},
      {QStringLiteral("endLine"), QStringLiteral("끝 행")},
      {QStringLiteral("start"), QStringLiteral("시작 (start)")},
      {QStringLiteral("end"), QStringLiteral("끝 (end)")},
      {QStringLiteral("locator"), QStringLiteral("위치 표기")},
      {QStringLiteral("minDays"), QStringLiteral("최소 일수")},
      {QStringLiteral("maxDays"), QStringLiteral("최대 일수")},
      {QStringLiteral("id"), QStringLiteral("식별자")},
  };
  return labels.value(key, key);
}

// An instant is stored under "start", like the beginning of an interval. An unrecognised or
// missing kind asks the reader to check the time instead of showing a partial value.
QString eventTimeLabel(const Json& value) {
  const Json& time = lenient::jsonMap(value);
  const QString kind = text(time, "kind");
  if (kind == u"date")
    return text(time, "date");
  if (kind == u"instant")
    return text(time, "start");
  if (kind == u"interval") {
    const QString end = text(time, "end");
    // An interval without an end is treated as still running, not as incomplete.
    if (end.isEmpty())
      return text(time, "start") + QStringLiteral("부터 진행 중");
    return text(time, "start") + QStringLiteral(" – ") + end;
  }
  return QStringLiteral("시점 확인 필요");
}

QString unsupportedRangeNotice(const DiaryNavigationTarget& target) {
  return QStringLiteral("요청한 범위 ") + lineRange(target.line(), target.endLine()).chopped(1) +
         QStringLiteral("행은 이 기록 형식에서 표시할 수 없습니다.");
}

// A conversion other than these two is shown as stored.
QString conversionLabel(const QString& conversion) {
  if (conversion == u"curated")
    return QStringLiteral("선별·편집 (curated)");
  if (conversion == u"rule")
    return QStringLiteral("규칙 기반 (rule)");
  return conversion;
}

// Copies the sources out of the record, so the list does not depend on the record staying alive.
std::vector<CitedSource> citedSources(const DiaryRecord& record) {
  std::vector<CitedSource> sources;
  std::int64_t ordinal = 0;
  for (const Json& element : record.list("evidence")) {
    sources.push_back({lenient::jsonMap(element), true, ordinal++});
  }
  // Ordinals restart for links and count just the links kept. With links origin, other,
  // attachment, the attachment gets ordinal 1 although it is third in the list. The pair of
  // isEvidence and ordinal identifies a source, not the ordinal alone.
  ordinal = 0;
  for (const Json& element : record.list("links")) {
    const Json& link = lenient::jsonMap(element);
    const QString relation = text(link, "relation");
    if (relation == u"origin" || relation == u"attachment")
      sources.push_back({link, false, ordinal++});
  }
  return sources;
}

// Builds the title from the related page and the subtitle line by line from the source itself, so
// a page that is not loaded costs nothing but the title.
SourceTile sourceTile(const DiaryRecord& record, const Json& value, bool isEvidence, std::int64_t ordinal,
                      const std::optional<DiaryPage>& relatedPage) {
  const Json& source = lenient::jsonMap(value);
  const QString unit = text(source, "unit");
  const QString id = text(source, "id");
  const std::optional<std::int64_t> revision = lenient::positiveInt(lenient::member(source, "revision"));
  const QString reason = text(source, "unavailableReason");
  const QString relation = text(source, "relation");
  const QString role = text(source, "role");
  const QString representation = text(source, "representation");
  const QString locator = text(source, "locator");
  const bool suspended = record_sources::isSuspended(source);
  const record_sources::SourceNavigation navigation = record_sources::sourceNavigation(source, isEvidence);
  const bool unverified = isEvidence && record_sources::unverifiedHistoricalSource(record, ordinal);

  SourceTile tile;
  tile.title = QStringLiteral("자료 제목 미확인");
  if (relatedPage) {
    for (const DiaryPreview& preview : relatedPage->items) {
      if (preview.direction != u"outgoing" || preview.unit != unit || preview.id != id)
        continue;
      // A pinned source must match the exact revision, and a preview without one does not qualify.
      // An unpinned source accepts the first preview that passes the other tests.
      if (revision && preview.revision != revision)
        continue;
      // The same record can be cited in several ways, so the kind of connection has to agree as
      // well. A missing role or relation counts as empty on both sides and therefore matches.
      const bool matches = isEvidence ? preview.via == u"evidence" && preview.role.value_or(QString()) == role
                                      : preview.via == u"link" && preview.relation.value_or(QString()) == relation;
      if (!matches)
        continue;
      tile.title = preview.title;
      break;
    }
  }

  // Any relation but "origin" is labelled an attachment, which relies on the caller passing links
  // that citedSources has filtered.
  QStringList first{isEvidence              ? QStringLiteral("근거")
                    : relation == u"origin" ? QStringLiteral("원문 연결")
                                            : QStringLiteral("첨부 연결")};
  first.append(revision ? QStringLiteral("v") + QString::number(*revision) : QStringLiteral("버전 미확인"));
  if (isEvidence) {
    if (representation == u"markdown")
      first.append(QStringLiteral("Markdown"));
    else if (representation == u"extraction")
      first.append(QStringLiteral("추출 텍스트"));
    else if (representation == u"bytes")
      first.append(QStringLiteral("원본 파일"));
    else if (representation.isEmpty())
      first.append(QStringLiteral("인용 형식 미확인"));
    else
      first.append(QStringLiteral("인용 형식: ") + representation);
  }
  tile.subtitle.append(first.join(kDot));
  if (!navigation.rangeUnsupported && navigation.rangeTarget && navigation.rangeTarget->line()) {
    tile.subtitle.append(lineRange(navigation.rangeTarget->line(), navigation.rangeTarget->endLine()));
  }
  if (!locator.isEmpty())
    tile.subtitle.append(locator);
  // hasRange is also true for a range that cannot be displayed, so such a source is not described
  // as having no position.
  if (!navigation.hasRange && locator.isEmpty())
    tile.subtitle.append(QStringLiteral("세부 위치 미지정"));
  if (unverified)
    tile.subtitle.append(QStringLiteral("이관 시점 원문 · 사건 당시 버전 미확인"));
  if (suspended)
    tile.subtitle.append(QStringLiteral("파일 기능 일시 중지 · 기존 파일과 연결은 보존됩니다."));
  // At most one of these lines appears. A stated reason comes first, then a missing target, and
  // the range remark applies only when the source can be opened.
  if (!reason.isEmpty()) {
    tile.subtitle.append(QStringLiteral("접근 불가: ") + reason);
  } else if (!navigation.target) {
    tile.subtitle.append(QStringLiteral("연결된 기록의 식별자·버전·위치를 확인할 수 없습니다."));
  } else if (navigation.rangeUnsupported) {
    tile.subtitle.append(QStringLiteral("범위를 표시할 수 없습니다. 같은 원문 버전 전체로 엽니다."));
  }
  // Broken and not tappable are different: a suspended or imported source may have a valid target
  // and no reason, and then it is inert without being broken.
  tile.broken = !reason.isEmpty() || !navigation.target;
  tile.target = navigation.target;
  tile.tappable = !suspended && reason.isEmpty() && navigation.target && !navigation.target->isImported();
  return tile;
}

// Keeps the page's order within both lists. Without a page both are empty, and relatedEmptyText
// tells that case from a real absence.
RelatedSplit splitRelated(const DiaryRecord& record, const std::optional<DiaryPage>& relatedPage) {
  RelatedSplit split;
  if (!relatedPage)
    return split;
  const bool material = isMaterial(record);
  for (const DiaryPreview& preview : relatedPage->items) {
    if (preview.unit == u"asset")
      continue;
    // These are the sources citedSources lists. Incoming connections of the same kinds are kept,
    // since they are other records citing this one.
    if (preview.direction == u"outgoing" &&
        (preview.via == u"evidence" || preview.relation == u"origin" || preview.relation == u"attachment")) {
      continue;
    }
    // Only material separates out its referencing records. For another record, an incoming entry
    // goes to `related` with the rest.
    const bool referencing = material && preview.direction == u"incoming" &&
                             (preview.unit == u"entry" || preview.unit == u"event" || preview.unit == u"schedule");
    (referencing ? split.referencing : split.related).push_back(preview);
  }
  return split;
}

QString relatedEmptyText(const std::optional<DiaryPage>& relatedPage, bool referencing) {
  const QString noun = referencing ? QStringLiteral("참조 기록") : QStringLiteral("관련 기록");
  if (!relatedPage)
    return noun + QStringLiteral(" 확인 전");
  // Absence is stated outright only when no further page exists. With a cursor left, the text
  // speaks of the connections loaded so far and points to loading more.
  if (!relatedPage->nextCursor)
    return QStringLiteral("확인한 연결에 ") + noun + QStringLiteral(" 없음");
  return QStringLiteral("불러온 연결에 ") + noun + QStringLiteral(" 없음 · 더 보기");
}

}  // namespace record_sections
