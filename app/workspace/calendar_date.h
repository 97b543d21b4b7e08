#pragma once

#include <QDate>
#include <QString>

// Calendar dates as the vault writes them: "YYYY-MM-DD", without time zones.
namespace calendar_date {

// Year zero-padded to at least 4 digits, month and day to 2. An invalid date
// gives "".
[[nodiscard]] QString formatCalendarDate(const QDate& date);

// Exactly four ASCII digits, "-", two digits, "-", two digits, naming a real
// day of the proleptic Gregorian calendar (so the 30th of February is not one).
[[nodiscard]] bool isCalendarDate(const QString& text);

// The date of a calendar date text, or an invalid QDate. Year 0 has no QDate
// and reads as invalid although it is a calendar date.
[[nodiscard]] QDate parseCalendarDate(const QString& text);

}  // namespace calendar_date
