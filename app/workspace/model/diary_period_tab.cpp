/*
 * Reads and writes the saved state of a period tab and works out the dates it covers.
 * tryFromJson() refuses a tab for an unknown grain alone; other bad values become unset or
 * defaults, so a tab can exist without a full selection. range() therefore checks that the fields
 * its grain needs are there, and selectionLabel() builds its text on that result.
 */
#include "app/workspace/model/diary_period_tab.h"

#include <QDate>

#include "app/common/iso_date.h"
#include "app/common/lenient_json.h"

namespace {

constexpr int kMaxYear = 9999;

// Rebuilds the filters from known keys, so the result has the same five lists whatever comes in.
// Unknown members are dropped, and "dates" is empty even when the input holds some.
Json readFilters(const Json& value) {
  const Json& object = lenient::jsonMap(value);
  Json filters = Json::object();
  Json relationships = Json::array();
  for (const Json& element : lenient::jsonList(lenient::member(object, "relationships"))) {
    Json relationship = Json::object();
    relationship["kind"] = lenient::fromQString(lenient::string(element, "kind"));
    relationship["id"] = lenient::fromQString(lenient::string(element, "id"));
    // An empty role is left out just like an absent one, so both give the same relationship.
    if (const auto role = lenient::nonEmptyString(element, "role")) {
      relationship["role"] = lenient::fromQString(*role);
    }
    relationships.push_back(std::move(relationship));
  }
  filters["relationships"] = std::move(relationships);
  filters["projects"] = lenient::fromQStringList(lenient::strings(lenient::member(object, "projects")));
  filters["resources"] = lenient::fromQStringList(lenient::strings(lenient::member(object, "resources")));
  filters["topics"] = lenient::fromQStringList(lenient::strings(lenient::member(object, "topics")));
  filters["dates"] = Json::array();
  return filters;
}

// A missing, non-finite or negative offset becomes 0; there is no upper bound here, because the
// length of the list is not known.
double readOffset(const Json& value) {
  const auto offset = lenient::finiteNumber(value);
  return offset && *offset >= 0 ? *offset : 0.0;
}

}  // namespace

Json DiaryPeriodTab::emptyFilters() { return readFilters(Json::object()); }

std::optional<DiaryPeriodTab> DiaryPeriodTab::tryFromJson(const Json& value) {
  const Json& object = lenient::jsonMap(value);
  const auto grainName = lenient::text(lenient::member(object, "grain"));
  const auto grain = grainName ? diary_period_grain::fromName(*grainName) : std::nullopt;
  if (!grain) {
    return std::nullopt;
  }
  DiaryPeriodTab tab;
  tab.grain = *grain;
  tab.filters = readFilters(lenient::member(object, "filters"));
  tab.search = lenient::string(object, "search");
  tab.contextLabels = lenient::strings(lenient::member(object, "contextLabels"));
  const std::int64_t year = lenient::intValue(lenient::member(object, "year"));
  const std::int64_t month = lenient::intValue(lenient::member(object, "month"));
  // Values out of range leave the field unset instead of being clamped: month 13 gives no month,
  // and then no week start can match either.
  if (year >= 1 && year <= kMaxYear) {
    tab.year = static_cast<int>(year);
  }
  if (month >= 1 && month <= 12) {
    tab.month = static_cast<int>(month);
  }
  const QString weekStart = lenient::string(object, "weekStart");
  const QDate weekStartDate = iso_date::parseCalendarDate(weekStart);
  // A week is cut to its month, so it starts on a Monday or on the 1st. For May 2024, Monday
  // 2024-05-06 and Wednesday 2024-05-01 pass, while 2024-05-07 and 2024-04-29 do not. An unset
  // year or month equals no number, so both must be read before this.
  if (weekStartDate.isValid() && tab.year == weekStartDate.year() && tab.month == weekStartDate.month() &&
      (weekStartDate.dayOfWeek() == Qt::Monday || weekStartDate.day() == 1)) {
    tab.weekStart = weekStart;
  }
  tab.listOffset = readOffset(lenient::member(object, "listOffset"));
  tab.recordOffset = readOffset(lenient::member(object, "recordOffset"));
  return tab;
}

Json DiaryPeriodTab::toJson() const {
  Json object = Json::object();
  object["grain"] = lenient::fromQString(diary_period_grain::name(grain));
  object["filters"] = filters;
  object["search"] = lenient::fromQString(search);
  object["contextLabels"] = lenient::fromQStringList(contextLabels);
  if (year) {
    object["year"] = *year;
  }
  if (month) {
    object["month"] = *month;
  }
  if (weekStart) {
    object["weekStart"] = lenient::fromQString(*weekStart);
  }
  object["listOffset"] = listOffset;
  object["recordOffset"] = recordOffset;
  return object;
}

std::optional<DiaryPeriodTab::Range> DiaryPeriodTab::range() const {
  if (!year || *year < 1 || *year > kMaxYear) {
    return std::nullopt;
  }
  QDate start;
  QDate end;
  switch (grain) {
    case DiaryPeriodGrain::year:
      start = QDate(*year, 1, 1);
      end = QDate(*year, 12, 31);
      break;
    case DiaryPeriodGrain::month:
      if (!month) {
        return std::nullopt;
      }
      start = QDate(*year, *month, 1);
      // February 2024 ends on the 29th. A month outside 1 to 12 makes both dates invalid, which
      // the check after the switch turns into none.
      end = QDate(*year, *month, start.daysInMonth());
      break;
    case DiaryPeriodGrain::week: {
      if (!month || !weekStart) {
        return std::nullopt;
      }
      start = iso_date::parseCalendarDate(*weekStart);
      const QDate monthStart(*year, *month, 1);
      if (!start.isValid() || !monthStart.isValid()) {
        return std::nullopt;
      }
      // dayOfWeek() runs from 1 for Monday to 7 for Sunday, so this reaches the Sunday of the same
      // week. From 2024-05-01, day 3, it adds 4 and gives 2024-05-05; from Monday 2024-05-27 it
      // gives 2024-06-02, which is cut to 2024-05-31 below.
      const QDate sunday = start.addDays(7 - start.dayOfWeek());
      const QDate monthEnd(*year, *month, monthStart.daysInMonth());
      end = sunday > monthEnd ? monthEnd : sunday;
      break;
    }
  }
  if (!start.isValid() || !end.isValid()) {
    return std::nullopt;
  }
  return Range{iso_date::formatCalendarDate(start), iso_date::formatCalendarDate(end)};
}

QString DiaryPeriodTab::selectionLabel() const {
  // A range exists only when the fields its grain needs are set, so year and month can be
  // dereferenced below without another check.
  const std::optional<Range> chosen = range();
  if (!chosen) {
    return QString();
  }
  switch (grain) {
    case DiaryPeriodGrain::year:
      return QStringLiteral("%1년").arg(*year);
    case DiaryPeriodGrain::month:
      return QStringLiteral("%1년 %2월").arg(QString::number(*year), QString::number(*month));
    case DiaryPeriodGrain::week:
      // A week has no name of its own, so it leaves the switch and is shown by its first and last
      // date.
      break;
  }
  return chosen->startDate + QStringLiteral(" ~ ") + chosen->endDate;
}
