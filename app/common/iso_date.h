#pragma once

#include <optional>

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>

// ISO 8601 dates and date-times as this app reads and writes them: one
// calendar check and one reader for every caller.
namespace iso_date {

// Whether the numbers name a real day of the proleptic Gregorian calendar (so
// the 30th of February is not one).
[[nodiscard]] bool isCalendarDay(int year, int month, int day);

// Calendar dates as the vault writes them: "YYYY-MM-DD", without time zones.
// Year zero-padded to at least 4 digits, month and day to 2. An invalid date
// gives "".
[[nodiscard]] QString formatCalendarDate(const QDate& date);

// Exactly four ASCII digits, "-", two digits, "-", two digits, naming a real
// day (isCalendarDay).
[[nodiscard]] bool isCalendarDate(QStringView text);

// The date of a calendar date text, or an invalid QDate. Year 0 has no QDate
// and reads as invalid although it is a calendar date.
[[nodiscard]] QDate parseCalendarDate(QStringView text);

// The moment that a wall-clock time of the local zone names. A time that the
// zone skips (the hour a spring-forward transition leaves out) reads with the
// UTC offset in force before the skip, so it lands as far past the skip's end
// as it lay past its start: 02:30 in a 02:00-03:00 gap reads as 03:30. A time
// that occurs twice reads as Qt reads it. Invalid only when the date or the
// time is. Every local time this reader makes comes from here.
[[nodiscard]] QDateTime localDateTime(const QDate& date, const QTime& time);

// A date, optionally followed by "T" or a space and a time of day (hours and
// minutes, optional seconds and fraction) and an optional zone ("Z" or an
// offset), in the extended form ("2024-01-02T03:04:05Z") or the basic one
// ("20240102T030405Z"), never a mix of the two. With `requireT`, the time
// must be there and follow a "T". A value without a zone is taken in local
// time (localDateTime).
[[nodiscard]] std::optional<QDateTime> parseIsoDateTime(const QString& text, bool requireT);

}  // namespace iso_date
