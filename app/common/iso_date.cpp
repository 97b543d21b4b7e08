#include "app/common/iso_date.h"

#include <QRegularExpression>

namespace iso_date {

namespace {

struct Parts {
  int year = 0;
  int month = 0;
  int day = 0;
};

bool isLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Reads `count` ASCII digits from `pos`; none when any is not a digit.
std::optional<int> digits(QStringView text, qsizetype pos, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) {
    const char16_t c = text.at(pos + i).unicode();
    if (c < u'0' || c > u'9') {
      return std::nullopt;
    }
    value = value * 10 + (c - u'0');
  }
  return value;
}

std::optional<Parts> parts(QStringView text) {
  if (text.size() != 10 || text.at(4) != u'-' || text.at(7) != u'-') {
    return std::nullopt;
  }
  const auto year = digits(text, 0, 4);
  const auto month = digits(text, 5, 2);
  const auto day = digits(text, 8, 2);
  if (!year || !month || !day || !isCalendarDay(*year, *month, *day)) {
    return std::nullopt;
  }
  return Parts{*year, *month, *day};
}

// A skipped stretch of local time is searched back from in steps this long:
// no zone has two transitions this close together, so the first time found
// before the skip still has the offset in force just before it.
constexpr qint64 kGapProbeStepMs = 15 * 60 * 1000;
// The longest skip any zone has made: a whole day, when Samoa crossed the date
// line in 2011. Twice that bounds the search.
constexpr qint64 kLongestGapMs = 48LL * 60 * 60 * 1000;

// Date, optional time and optional zone. It ends in "\z", not "$", which would
// also match before a final line break.
const QRegularExpression& isoDateTimePattern() {
  static const QRegularExpression pattern(
      QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})"
                     "(?:([T ])([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:[.,]([0-9]{1,9}))?)?"
                     "(Z|z|([+-])([0-9]{2})(?::?([0-9]{2}))?)?)?\\z"));
  return pattern;
}

// The same in the basic form, without "-" in the date and ":" in the time,
// with the same groups.
const QRegularExpression& isoBasicDateTimePattern() {
  static const QRegularExpression pattern(
      QStringLiteral("^([0-9]{4})([0-9]{2})([0-9]{2})"
                     "(?:([T ])([0-9]{2})([0-9]{2})(?:([0-9]{2})(?:[.,]([0-9]{1,9}))?)?"
                     "(Z|z|([+-])([0-9]{2})([0-9]{2})?)?)?\\z"));
  return pattern;
}

}  // namespace

bool isCalendarDay(int year, int month, int day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) {
    return false;
  }
  return day <= (month == 2 && isLeapYear(year) ? 29 : kDays[month - 1]);
}

QString formatCalendarDate(const QDate& date) {
  if (!date.isValid()) {
    return QString();
  }
  const int year = date.year();
  QString yearText = QString::number(year < 0 ? -year : year).rightJustified(4, u'0');
  if (year < 0) {
    yearText.prepend(u'-');
  }
  return QStringLiteral("%1-%2-%3")
      .arg(yearText, QString::number(date.month()).rightJustified(2, u'0'),
           QString::number(date.day()).rightJustified(2, u'0'));
}

bool isCalendarDate(QStringView text) { return parts(text).has_value(); }

QDate parseCalendarDate(QStringView text) {
  const auto read = parts(text);
  if (!read) {
    return QDate();
  }
  return QDate(read->year, read->month, read->day);
}

QDateTime localDateTime(const QDate& date, const QTime& time) {
  QDateTime local(date, time, Qt::LocalTime);
  if (local.isValid() || !date.isValid() || !time.isValid()) {
    return local;
  }
  // Qt gives no moment for a time the zone skips. The wall time counted as if
  // it were UTC, less the offset before the skip, is the moment it names.
  const qint64 wall = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
  for (qint64 back = kGapProbeStepMs; back <= kLongestGapMs; back += kGapProbeStepMs) {
    const QDateTime earlier = QDateTime::fromMSecsSinceEpoch(wall - back, Qt::UTC);
    const QDateTime probe(earlier.date(), earlier.time(), Qt::LocalTime);
    if (probe.isValid()) {
      return QDateTime::fromMSecsSinceEpoch(wall - qint64(probe.offsetFromUtc()) * 1000, Qt::LocalTime);
    }
  }
  return local;
}

std::optional<QDateTime> parseIsoDateTime(const QString& text, bool requireT) {
  QRegularExpressionMatch match = isoDateTimePattern().match(text);
  if (!match.hasMatch()) {
    match = isoBasicDateTimePattern().match(text);
  }
  if (!match.hasMatch()) {
    return std::nullopt;
  }
  const auto number = [&](int group) { return match.captured(group).toInt(); };
  const QDate date(number(1), number(2), number(3));
  if (!date.isValid()) {
    return std::nullopt;
  }
  const bool hasTime = match.hasCaptured(4);
  if (requireT && (!hasTime || match.captured(4) != QStringLiteral("T"))) {
    return std::nullopt;
  }
  if (!hasTime) {
    return localDateTime(date, QTime(0, 0));
  }
  int milliseconds = 0;
  if (match.hasCaptured(8)) {
    milliseconds = (match.captured(8) + QStringLiteral("00")).left(3).toInt();
  }
  const QTime time(number(5), number(6), match.hasCaptured(7) ? number(7) : 0, milliseconds);
  if (!time.isValid()) {
    return std::nullopt;
  }
  if (!match.hasCaptured(9)) {
    return localDateTime(date, time);
  }
  if (!match.hasCaptured(10)) {
    return QDateTime(date, time, Qt::UTC);
  }
  const int hours = number(11);
  const int minutes = match.hasCaptured(12) ? number(12) : 0;
  if (hours > 23 || minutes > 59) {
    return std::nullopt;
  }
  const int sign = match.captured(10) == QStringLiteral("-") ? -1 : 1;
  return QDateTime(date, time, Qt::OffsetFromUTC, sign * (hours * 3600 + minutes * 60));
}

}  // namespace iso_date
