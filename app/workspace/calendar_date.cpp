/*
 * Turns dates into fixed-form text and back without QDate's own parser, so that the accepted form
 * is exactly what parts() checks. Both readers go through parts(), and the QDate is built only
 * from numbers that passed it.
 */
#include "app/workspace/calendar_date.h"

#include <optional>

namespace calendar_date {

namespace {

struct Parts {
  int year = 0;
  int month = 0;
  int day = 0;
};

bool isLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// `month` must be 1 to 12, since it indexes the table; parts() tests the month before it calls
// this.
int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Reads `count` ASCII digits from `pos`; none when any is not a digit.
std::optional<int> digits(const QString& text, qsizetype pos, int count) {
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

std::optional<Parts> parts(const QString& text) {
  // The length is tested first, so that no at() here or in digits() reads past the end.
  if (text.size() != 10 || text.at(4) != u'-' || text.at(7) != u'-') {
    return std::nullopt;
  }
  const auto year = digits(text, 0, 4);
  const auto month = digits(text, 5, 2);
  const auto day = digits(text, 8, 2);
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 ||
      *day > daysInMonth(*year, *month)) {
    return std::nullopt;
  }
  return Parts{*year, *month, *day};
}

}  // namespace

QString formatCalendarDate(const QDate& date) {
  if (!date.isValid()) {
    return QString();
  }
  const int year = date.year();
  // The sign is put on after the padding: -44 gives "-0044", not "0-44". Such a text has 11
  // characters, so parts() refuses it.
  QString yearText = QString::number(year < 0 ? -year : year).rightJustified(4, u'0');
  if (year < 0) {
    yearText.prepend(u'-');
  }
  return QStringLiteral("%1-%2-%3")
      .arg(yearText)
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(date.day(), 2, 10, QLatin1Char('0'));
}

bool isCalendarDate(const QString& text) { return parts(text).has_value(); }

QDate parseCalendarDate(const QString& text) {
  const auto read = parts(text);
  if (!read) {
    return QDate();
  }
  return QDate(read->year, read->month, read->day);
}

}  // namespace calendar_date
