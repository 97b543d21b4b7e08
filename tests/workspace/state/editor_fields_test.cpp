#include <gtest/gtest.h>

#include "app/workspace/model/new_record_id.h"
#include "app/workspace/state/editor_fields.h"

namespace {

TEST(EditorFields, OffsetTimestamps) {
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {"2024-05-01T09:30:00Z", true},
      {"2024-05-01T09:30Z", true},
      {"2024-05-01 09:30:00+09:00", true},
      {"2024-05-01T09:30:00.123456-05:30", true},
      {"2024-05-01T09:30:00", false},       // no zone
      {"2024-05-01T09:30:00z", false},      // lower-case zone
      {"2024-05-01T09:30:00+0900", false},  // zone without the colon
      {"2024-05-01T09:30:00+09", false},
      {"2024-05-01Z", false},           // no time of day
      {"2024-02-30T09:30:00Z", false},  // no such day
      {"2024-05-01T24:30:00Z", false},
      {"2024-05-01T09:30:00+24:00", false},
      {"x2024-05-01T09:30:00Z", false},
      {"Z", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(diary_workspace::isOffsetTimestamp(QString::fromUtf8(c.text)), c.accepted) << c.text;
  }
}

TEST(EditorFields, LinesAreTrimmedUniqueAndInOrder) {
  EXPECT_EQ(diary_workspace::editorLines(QStringLiteral(" b \r\na\n\n b\r\n  \nc")),
            (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
  EXPECT_TRUE(diary_workspace::editorLines(QStringLiteral(" \n\r\n")).isEmpty());
}

TEST(NewRecordId, WritesTimeAndRandomInBase36) {
  const NewRecordId ids([] { return std::int64_t{1'700'000'000'000'000}; }, [] { return std::uint32_t{305'419'896}; });
  EXPECT_EQ(ids.make(QStringLiteral("entry")), QStringLiteral("entry-gqll7vatq8-51u7i0"));

  const NewRecordId edges([] { return std::int64_t{0}; }, [] { return std::uint32_t{0xffffffff}; });
  EXPECT_EQ(edges.make(QStringLiteral("event")), QStringLiteral("event-0-1z141z3"));
}

TEST(NewRecordId, SystemSourcesGiveDistinctWellFormedIds) {
  const NewRecordId ids;
  const QString first = ids.make(QStringLiteral("schedule"));
  const QString second = ids.make(QStringLiteral("schedule"));
  EXPECT_NE(first, second);
  const QStringList parts = first.split(u'-');
  ASSERT_EQ(parts.size(), 3);
  EXPECT_EQ(parts[0], QStringLiteral("schedule"));
  EXPECT_GE(parts[1].size(), 10);  // microseconds after 2001 need ten base-36 digits
  EXPECT_LE(parts[2].size(), 7);
}

}  // namespace
