#include <gtest/gtest.h>

#include "app/common/iso_date.h"
#include "local_time_zone.h"
#include "qt_printers.h"

namespace {

TEST(IsoDate, CalendarDatesAreRealDaysWrittenInFull) {
  struct Case {
    const char16_t* text;
    bool expected;
  };
  const Case cases[] = {
      {u"2024-02-29", true},  {u"2023-02-29", false}, {u"1900-02-29", false},  {u"2000-02-29", true},
      {u"0000-01-01", true},  {u"9999-12-31", true},  {u"2024-13-01", false},  {u"2024-00-10", false},
      {u"2024-04-31", false}, {u"2024-4-30", false},  {u"2024-04-30 ", false}, {u"２０２４-04-30", false},
      {u"+024-04-30", false}, {u"", false},           {u"2024/04/30", false},  {u"2024-04-30\n", false},
  };
  for (const Case& c : cases) {
    const QString text = QString::fromUtf16(c.text);
    EXPECT_EQ(iso_date::isCalendarDate(text), c.expected) << text.toStdString();
  }
  EXPECT_EQ(iso_date::formatCalendarDate(QDate(987, 3, 4)), QStringLiteral("0987-03-04"));
  EXPECT_EQ(iso_date::formatCalendarDate(QDate()), QString());
}

TEST(IsoDate, DateTimesEndWhereTheTextEnds) {
  struct Case {
    const char* text;
    bool requireT;
    bool expected;
  };
  const Case cases[] = {
      {"2026-03-01T09:30:00Z", true, true}, {"2026-03-01T09:30:00Z\n", true, false},
      {"2026-03-01\n", false, false},       {"2026-03-01 09:30\n", false, false},
      {"2026-02-29", false, false},         {"2024-02-29", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(iso_date::parseIsoDateTime(QString::fromLatin1(c.text), c.requireT).has_value(), c.expected);
  }
}

TEST(IsoDate, DateTimesInTheBasicFormReadAsTheExtendedOnes) {
  struct Case {
    const char* basic;
    const char* extended;  // null: refused
  };
  const Case cases[] = {
      {"20240102T030405Z", "2024-01-02T03:04:05Z"},
      {"20240102T0304Z", "2024-01-02T03:04Z"},
      {"20240102T030405.25+0900", "2024-01-02T03:04:05.25+09:00"},
      {"20240102 030405-01", "2024-01-02 03:04:05-01:00"},
      {"20240102T030405", "2024-01-02T03:04:05"},
      {"20240102", "2024-01-02"},
      // One form or the other, never a mix; still real days and times.
      {"20240102T03:04:05Z", nullptr},
      {"2024-01-02T030405Z", nullptr},
      {"202401-02", nullptr},
      {"20230229T000000Z", nullptr},
      {"20240102T250000Z", nullptr},
      {"20240102T030405Z\n", nullptr},
      {"2024010T030405Z", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.basic);
    const auto basic = iso_date::parseIsoDateTime(QString::fromLatin1(c.basic), false);
    ASSERT_EQ(basic.has_value(), c.extended != nullptr);
    if (basic) {
      EXPECT_EQ(*basic, *iso_date::parseIsoDateTime(QString::fromLatin1(c.extended), false));
      EXPECT_EQ(basic->timeSpec(), iso_date::parseIsoDateTime(QString::fromLatin1(c.extended), false)->timeSpec());
    }
  }
  EXPECT_TRUE(iso_date::parseIsoDateTime(QStringLiteral("20240102T030405Z"), true).has_value());
  EXPECT_FALSE(iso_date::parseIsoDateTime(QStringLiteral("20240102 030405Z"), true).has_value());
}

TEST(IsoDate, LocalTimesInAClockGapReadAsTheTimeAfterIt) {
  // A wall time the zone skips reads with the offset in force before the skip,
  // so it lies as far past the skip's end as it lay past its start.
  struct Case {
    const char* zone;
    const char* local;     // read in the zone
    const char* moment;    // the moment it must name
    const char* wallTime;  // and the local wall time that shows it
  };
  const Case cases[] = {
      // 02:00 to 03:00 skipped.
      {"Europe/Berlin", "2026-03-29T02:30", "2026-03-29T01:30:00Z", "03:30:00.000"},
      {"Europe/Berlin", "2026-03-29T02:00:00", "2026-03-29T01:00:00Z", "03:00:00.000"},
      {"Europe/Berlin", "2026-03-29 02:59:59.999", "2026-03-29T01:59:59.999Z", "03:59:59.999"},
      {"Europe/Berlin", "20260329T021500", "2026-03-29T01:15:00Z", "03:15:00.000"},
      // Midnight skipped: a date alone is its first moment.
      {"America/Santiago", "2024-09-08", "2024-09-08T04:00:00Z", "01:00:00.000"},
      // Half an hour skipped.
      {"Australia/Lord_Howe", "2025-10-05T02:15", "2025-10-04T15:45:00Z", "02:45:00.000"},
      // A whole day skipped.
      {"Pacific/Apia", "2011-12-30T12:00", "2011-12-30T22:00:00Z", "12:00:00.000"},
      // Beside a skip, times read as they always did.
      {"Europe/Berlin", "2026-03-29T01:59:59.999", "2026-03-29T00:59:59.999Z", "01:59:59.999"},
      {"Europe/Berlin", "2026-03-29T03:00", "2026-03-29T01:00:00Z", "03:00:00.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.local);
    const LocalTimeZone zone(c.zone);
    const auto read = iso_date::parseIsoDateTime(QString::fromLatin1(c.local), false);
    ASSERT_TRUE(read.has_value());
    ASSERT_TRUE(read->isValid());
    EXPECT_EQ(read->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(read->toUTC(), *iso_date::parseIsoDateTime(QString::fromLatin1(c.moment), true));
    EXPECT_EQ(read->time().toString(QStringLiteral("HH:mm:ss.zzz")), QString::fromLatin1(c.wallTime));
  }

  // A time written in UTC or with an offset is no local time and never moves.
  const LocalTimeZone berlin("Europe/Berlin");
  EXPECT_EQ(iso_date::parseIsoDateTime(QStringLiteral("2026-03-29T02:30:00Z"), true)->time(), QTime(2, 30));
  EXPECT_EQ(iso_date::parseIsoDateTime(QStringLiteral("2026-03-29T02:30:00+01:00"), true)->toUTC().time(),
            QTime(1, 30));
  // The fall-back hour exists twice: it reads as one of its two moments.
  const auto repeated = iso_date::parseIsoDateTime(QStringLiteral("2026-10-25T02:30"), true);
  ASSERT_TRUE(repeated && repeated->isValid());
  EXPECT_EQ(repeated->time(), QTime(2, 30));
}

}  // namespace
