#include <gtest/gtest.h>

#include "app/common/iso_date.h"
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

}  // namespace
