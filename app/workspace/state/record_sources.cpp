/*
 * Reads the raw JSON of a cited source and of the record citing it, and answers where the source
 * leads, what freshness was stored for it and how its text differs from the pinned text. Members
 * are reached through the lenient readers, so a missing or oddly typed one becomes a case to
 * branch on. The status lookup builds on the history check and the freshness lookup, while
 * navigation tries the source with its line range first and falls back to the source without it.
 * Nothing is kept between calls.
 */
#include "app/workspace/state/record_sources.h"

#include <array>
#include <string_view>

#include <QCryptographicHash>
#include <QStringList>

#include "app/common/lenient_json.h"

namespace record_sources {
namespace {

// Finding a range, dropping its null members and stripping it all walk this list, so a range
// member left out here would survive the strip in sourceNavigation.
constexpr std::array<std::string_view, 4> kRangeMembers = {"line", "startLine", "endLine", "end"};

bool holdsAnyRange(const Json& map) {
  for (std::string_view member : kRangeMembers) {
    if (lenient::has(map, member))
      return true;
  }
  return false;
}

// Citations name lines only where the cited text is the one the reader shows.
bool rangeSupported(const Json& source, bool isEvidence) {
  if (!isEvidence)
    return true;
  const QString unit = lenient::string(source, "unit");
  const QString representation = lenient::string(source, "representation");
  return (unit == u"entry" && representation == u"markdown") || (unit == u"asset" && representation == u"extraction");
}

// A key absent on both sides counts as equal, a key absent on one side does not: {"revision": 3}
// against {} is a mismatch.
bool equalMember(const Json& a, const Json& b, std::string_view key) {
  const bool inA = lenient::has(a, key);
  const bool inB = lenient::has(b, key);
  if (inA != inB)
    return false;
  return !inA || lenient::member(a, key) == lenient::member(b, key);
}

}  // namespace

bool isSuspended(const Json& source) {
  return lenient::string(source, "unit") == u"asset" || lenient::string(source, "relation") == u"attachment";
}

SourceNavigation sourceNavigation(const Json& sourceValue, bool isEvidence) {
  const Json& source = lenient::jsonMap(sourceValue);
  bool nullRange = false;
  for (std::string_view member : kRangeMembers) {
    if (lenient::has(source, member) && lenient::member(source, member).is_null()) {
      nullRange = true;
    }
  }
  // Nulls are dropped from a copy, so the caller's map stays as it was. A source whose only range
  // member is a null endLine ends up with hasRange false.
  Json map = source;
  if (nullRange) {
    for (std::string_view member : kRangeMembers) {
      const auto found = map.find(member);
      if (found != map.end() && found->is_null())
        map.erase(found);
    }
  }
  SourceNavigation navigation;
  navigation.rangeTarget = DiaryNavigationTarget::tryFromJson(map);
  navigation.hasRange = holdsAnyRange(map);
  navigation.rangeUnsupported = navigation.hasRange && (!navigation.rangeTarget || !rangeSupported(source, isEvidence));
  // This return comes after the range fields are set: a caller still learns that a range was named
  // when there is no target to open.
  if (!lenient::positiveInt(lenient::member(source, "revision"))) {
    return navigation;
  }
  if (!navigation.rangeUnsupported) {
    navigation.target = navigation.rangeTarget;
    return navigation;
  }
  // Evidence of unit "entry" with startLine 4 and a representation other than "markdown" lands
  // here: the four members go, and the rest is read again as a target for the whole entry.
  for (std::string_view member : kRangeMembers) {
    map.erase(std::string(member));
  }
  navigation.target = DiaryNavigationTarget::tryFromJson(map);
  return navigation;
}

std::optional<Json> initialSourceFreshness(const DiaryRecord& record, const Json& sourceValue) {
  const Json& source = lenient::jsonMap(sourceValue);
  const Json* found = nullptr;
  for (const Json& element : lenient::jsonList(lenient::member(record.json(), "sourceFreshness"))) {
    const Json& entry = lenient::jsonMap(element);
    bool matches = true;
    for (std::string_view key : {"unit", "id", "revision", "representation", "sha256"}) {
      matches = matches && equalMember(entry, source, key);
    }
    if (!matches)
      continue;
    // Two matching entries leave it open which one counts, so neither is returned, even when they
    // are identical.
    if (found != nullptr)
      return std::nullopt;
    found = &entry;
  }
  if (found == nullptr)
    return std::nullopt;
  return *found;
}

bool unverifiedHistoricalSource(const DiaryRecord& record, std::optional<std::int64_t> ordinal) {
  if (!ordinal)
    return false;
  const Json& snapshot = lenient::jsonMap(
      lenient::member(lenient::jsonMap(lenient::member(record.json(), "provenance")), "legacyCurrentSnapshotEvidence"));
  // Only a flag read as false goes on to the ordinals; then just the listed ordinals are
  // unverified, not the whole snapshot.
  if (lenient::boolean(lenient::member(snapshot, "historicalVersionVerified")) != false) {
    return false;
  }
  for (const Json& element : lenient::jsonList(lenient::member(snapshot, "ordinals"))) {
    if (lenient::integer(element) == *ordinal)
      return true;
  }
  return false;
}

QString initialSourceStatus(const DiaryRecord& record, const Json& sourceValue, std::optional<std::int64_t> ordinal) {
  const Json& source = lenient::jsonMap(sourceValue);
  // Tested before the freshness entry, so a stored "status" cannot override a source that is known
  // to be unavailable.
  if (!lenient::string(source, "unavailableReason").isEmpty() || unverifiedHistoricalSource(record, ordinal)) {
    return QStringLiteral("unavailable");
  }
  const std::optional<Json> entry = initialSourceFreshness(record, source);
  return entry ? lenient::string(*entry, "status") : QString();
}

std::optional<QString> sourceDigest(const DiaryRecord& record, const QString& representation) {
  if (representation != u"markdown" || record.unit() != u"entry")
    return std::nullopt;
  // The hash covers the UTF-8 bytes of the whole body, so a change in line endings or trailing
  // spaces gives another digest.
  const QByteArray digest = QCryptographicHash::hash(record.body().toUtf8(), QCryptographicHash::Sha256);
  return QString::fromLatin1(digest.toHex());
}

QString comparisonText(const DiaryRecord& record, const QString& /*representation*/) { return record.body(); }

QString lineDifference(const QString& pinned, const QString& current) {
  if (pinned == current)
    return QStringLiteral("인용 표현의 텍스트 변경 없음");
  const QStringList before = pinned.split(QLatin1Char('\n'));
  const QStringList after = current.split(QLatin1Char('\n'));
  const qsizetype shorter = std::min(before.size(), after.size());
  qsizetype head = 0;
  while (head < shorter && before[head] == after[head])
    ++head;
  qsizetype a = before.size();
  qsizetype b = after.size();
  // Both ends stop at head so that no line is counted twice. With "a\na" against "a", head is 1
  // and b is already 1, which leaves one removed line; without the bound the length of b would
  // become -1.
  while (a > head && b > head && before[a - 1] == after[b - 1]) {
    --a;
    --b;
  }
  QStringList lines;
  lines.append(QStringLiteral("@@ 고정 %1행부터 %2행 / 현재 %1행부터 %3행 @@")
                   .arg(QString::number(head + 1), QString::number(a - head), QString::number(b - head)));
  for (qsizetype i = head; i < a; ++i)
    lines.append(QLatin1Char('-') + before[i]);
  for (qsizetype i = head; i < b; ++i)
    lines.append(QLatin1Char('+') + after[i]);
  return lines.join(QLatin1Char('\n'));
}

bool searchIndexCurrent(const DiaryRecord& record) {
  const Json& index = lenient::jsonMap(lenient::member(record.json(), "searchIndex"));
  // Both stored revisions must equal the record's, so an index that is "indexed" for an earlier
  // revision does not count as current.
  return lenient::string(index, "status") == u"indexed" &&
         lenient::positiveInt(lenient::member(index, "revision")) == record.revision() &&
         lenient::positiveInt(lenient::member(index, "indexedRevision")) == record.revision();
}

}  // namespace record_sources
