/*
 * Covers the diary index from JSON to merged pages, and the filters built from its facets. An
 * index without a valid revision or page count is refused with a FormatError, while lesser defects
 * only drop the value or entry concerned. Merging lays a later index over an earlier one axis by
 * axis. The filters are values: withFacet and withoutFacet return a new set and leave the old one
 * unchanged, which lets the tests branch several cases off one set.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/common/errors.h"
#include "app/common/json.h"
#include "app/workspace/model/diary_index.h"
#include "model_test_support.h"

namespace {

using model_tests::parse;

// Gives the refusal's message, or an empty string when the text is accepted. Other exception types
// are not caught and fail the test.
QString refusal(const char* text) {
  try {
    (void)DiaryIndex::fromJson(parse(text));
  } catch (const FormatError& e) {
    return e.message();
  }
  return QString();
}

// Keeps the order of the facets, so comparing the result checks their sequence as well as their
// presence.
QStringList ids(const std::vector<DiaryFacet>& facets) {
  QStringList result;
  for (const DiaryFacet& facet : facets) {
    result.append(facet.id);
  }
  return result;
}

// Uses the id as the label too. An omitted role is absent, which is not the same as an empty text.
DiaryFacet facet(DiaryAxis axis, const QString& id, const QString& kind = QString(),
                 std::optional<QString> role = std::nullopt) {
  DiaryFacet result;
  result.axis = axis;
  result.id = id;
  result.kind = kind;
  result.label = id;
  result.role = std::move(role);
  return result;
}

TEST(DiaryAxisNames, KeysQueryKeysAndLabels) {
  EXPECT_EQ(diary_axis::queryKey(DiaryAxis::relationship), QStringLiteral("relationships"));
  EXPECT_EQ(diary_axis::key(DiaryAxis::relationship), QStringLiteral("relationship"));
  EXPECT_EQ(diary_axis::label(DiaryAxis::topic), QStringLiteral("주제"));
  EXPECT_EQ(diary_axis::fromName(QStringLiteral("project")), DiaryAxis::project);
  // Only the singular key is a name; the plural is the query key and is not accepted in its place.
  EXPECT_EQ(diary_axis::fromName(QStringLiteral("projects")), std::nullopt);
  EXPECT_EQ(diary_period_grain::tabKey(DiaryPeriodGrain::week), QStringLiteral("diary-period-week"));
  EXPECT_EQ(diary_period_grain::label(DiaryPeriodGrain::month), QStringLiteral("월간"));
}

TEST(DiaryFacet, ReadsMembersWithFallbacks) {
  const DiaryFacet full = DiaryFacet::fromJson(DiaryAxis::relationship, parse(R"({
      "id":"p-1","kind":"person","label":"김","counts":{"diary":3,"wiki":2.0},"role":"",
      "target":{"unit":"entry","id":"w-1"},"bodyState":"written","linkedRecordCount":3.0,
      "lastActivity":"2024-01-01","important":true})"));
  EXPECT_EQ(full.label, QStringLiteral("김"));
  EXPECT_EQ(full.counts.diary, 3);
  // Counts must be whole numbers in the JSON itself: 2.0 is dropped here, while linkedRecordCount
  // below accepts 3.0 as 3.
  EXPECT_EQ(full.counts.wiki, std::nullopt);
  // An empty role reads as no role at all.
  EXPECT_EQ(full.role, std::nullopt);
  ASSERT_TRUE(full.target.has_value());
  EXPECT_EQ(full.target->id(), QStringLiteral("w-1"));
  EXPECT_EQ(full.bodyState, QStringLiteral("written"));
  EXPECT_EQ(full.linkedRecordCount, 3);
  EXPECT_TRUE(full.important);

  const DiaryFacet bare =
      DiaryFacet::fromJson(DiaryAxis::topic, parse(R"({"id":"t","linkedRecordCount":2.5,"important":"true"})"));
  // Without a label the id is shown.
  EXPECT_EQ(bare.label, QStringLiteral("t"));
  EXPECT_EQ(bare.bodyState, QStringLiteral("missing"));
  // A number with a fraction reads as 0, but a text such as "2" further down reads as absent.
  EXPECT_EQ(bare.linkedRecordCount, 0);
  // Only a real boolean counts; the text "true" does not.
  EXPECT_FALSE(bare.important);
  EXPECT_EQ(DiaryFacet::fromJson(DiaryAxis::topic, parse(R"({"linkedRecordCount":"2"})")).linkedRecordCount,
            std::nullopt);
}

TEST(DiaryIndex, RefusalsNameTheMissingMember) {
  EXPECT_EQ(refusal(R"({"axes":{}})"), QStringLiteral("Diary index revision is missing."));
  // The revision must be a whole number that is not negative: 1.0 is refused for its form and -2
  // for its sign, with the same message as a missing one.
  EXPECT_EQ(refusal(R"({"dataRevision":1.0})"), QStringLiteral("Diary index revision is missing."));
  EXPECT_EQ(refusal(R"({"dataRevision":-2})"), QStringLiteral("Diary index revision is missing."));
  EXPECT_EQ(refusal(R"({"dataRevision":1,"axisPages":{"projects":{"nextCursor":""}}})"),
            QStringLiteral("Diary axis page count is missing."));
  // An axis that is present but null is refused like a page without a count. It is not treated as
  // if the axis had been left out.
  EXPECT_EQ(refusal(R"({"dataRevision":1,"axisPages":{"topics":null}})"),
            QStringLiteral("Diary axis page count is missing."));
  EXPECT_EQ(refusal(R"({"dataRevision":1,"axisPages":{"topics":{"totalCount":4.0}}})"),
            QStringLiteral("Diary axis page count is missing."));
  // Members under names that are no axis's query key are not looked at.
  EXPECT_EQ(refusal(R"({"dataRevision":1,"axisPages":{"project":{}}})"), QString());
}

TEST(DiaryIndex, ReadsAxesCountsAndPages) {
  const DiaryIndex index = DiaryIndex::fromJson(parse(R"({
      "dataRevision":7,
      "counts":{"diary":10,"wiki":"5"},
      "axisCounts":{"topics":3,"projects":2.0,"relationships":4},
      "axisPages":{"projects":{"totalCount":4,"nextCursor":""},
                   "topics":{"totalCount":9,"nextCursor":"t2"}},
      "axes":{"topics":[{"id":"t1"},{"id":""},"x",{"id":"t2"}],"projects":[],"resources":{}}})"));
  EXPECT_EQ(index.dataRevision, 7);
  EXPECT_EQ(index.counts.diary, 10);
  EXPECT_EQ(index.counts.wiki, std::nullopt);
  // Three counts go in and two remain, because 2.0 for projects is no whole number.
  EXPECT_EQ(index.axisCounts.size(), 2u);
  // The entries come in the order of the axes, not of the JSON, where topics stand first.
  EXPECT_EQ(index.axisCounts.entries()[0].first, DiaryAxis::relationship);
  EXPECT_EQ(*index.axisCounts.find(DiaryAxis::topic), 3);
  // An empty cursor reads as none, so a page with no successor has just one form.
  EXPECT_EQ(*index.axisPages.find(DiaryAxis::project), (DiaryAxisPage{std::nullopt, 4}));
  EXPECT_EQ(index.axisPages.find(DiaryAxis::topic)->nextCursor, QStringLiteral("t2"));
  // find() gives a null pointer for an absent axis, so this must hold before the list is read.
  ASSERT_NE(index.axes.find(DiaryAxis::topic), nullptr);
  // The entry with an empty id and the one that is no object are skipped without harm to their
  // neighbours.
  EXPECT_EQ(ids(*index.axes.find(DiaryAxis::topic)), (QStringList{QStringLiteral("t1"), QStringLiteral("t2")}));
  EXPECT_EQ(index.axes.find(DiaryAxis::topic)->front().axis, DiaryAxis::topic);
  ASSERT_NE(index.axes.find(DiaryAxis::project), nullptr);
  // An empty list is kept as an axis without facets, while the object given for resources is no
  // list and leaves that axis absent.
  EXPECT_TRUE(index.axes.find(DiaryAxis::project)->empty());
  EXPECT_EQ(index.axes.find(DiaryAxis::resource), nullptr);
}

TEST(DiaryIndex, MergeAppendsOrReplacesPerAxis) {
  const DiaryIndex base = DiaryIndex::fromJson(parse(R"({
      "dataRevision":1,"counts":{"diary":3,"wiki":2},"axisCounts":{"projects":2,"topics":1},
      "axisPages":{"projects":{"totalCount":3,"nextCursor":"p2"}},
      "axes":{"projects":[{"id":"a"},{"id":"b"}],"topics":[{"id":"t"}]}})"));
  const DiaryIndex more = DiaryIndex::fromJson(parse(R"({
      "dataRevision":2,"counts":{"wiki":5},"axisCounts":{"projects":3,"resources":1},
      "axisPages":{"projects":{"totalCount":3}},
      "axes":{"projects":[{"id":"c"}],"resources":[{"id":"r"}]}})"));

  const DiaryIndex appended = base.merge(more, true);
  EXPECT_EQ(appended.dataRevision, 2);
  // Merged member by member: diary stays 3 because the newer index has no value for it, and wiki
  // goes from 2 to 5.
  EXPECT_EQ(appended.counts, (FacetCounts{3, 5}));
  EXPECT_EQ(ids(*appended.axes.find(DiaryAxis::project)),
            (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
  EXPECT_EQ(ids(*appended.axes.find(DiaryAxis::topic)), QStringList{QStringLiteral("t")});
  EXPECT_EQ(ids(*appended.axes.find(DiaryAxis::resource)), QStringList{QStringLiteral("r")});
  // The newer count replaces the older one, giving 3 and not 2 + 3, even when the facets are
  // appended.
  EXPECT_EQ(*appended.axisCounts.find(DiaryAxis::project), 3);
  EXPECT_EQ(*appended.axisCounts.find(DiaryAxis::topic), 1);
  // The other's entries go over this index's entries, in this index's order.
  EXPECT_EQ(appended.axisCounts.entries()[0].first, DiaryAxis::project);
  // An axis that only the newer index has goes to the end, behind the two that were there before.
  EXPECT_EQ(appended.axisCounts.entries()[2].first, DiaryAxis::resource);
  // The page is replaced as a whole. Were the old "p2" kept, the last page would still seem to
  // have one after it.
  EXPECT_EQ(appended.axisPages.find(DiaryAxis::project)->nextCursor, std::nullopt);

  // With false the newer list takes the place of the older one, but only on axes that the newer
  // index has; topics stay as they were.
  const DiaryIndex replaced = base.merge(more, false);
  EXPECT_EQ(ids(*replaced.axes.find(DiaryAxis::project)), QStringList{QStringLiteral("c")});
  EXPECT_EQ(ids(*replaced.axes.find(DiaryAxis::topic)), QStringList{QStringLiteral("t")});
}

TEST(DiaryFilters, WithFacetTogglesAndKeepsOneChoicePerAxis) {
  const DiaryFacet first = facet(DiaryAxis::project, QStringLiteral("p1"));
  const DiaryFacet second = facet(DiaryAxis::project, QStringLiteral("p2"));
  const DiaryFilters one = DiaryFilters().withFacet(first);
  EXPECT_EQ(one.projects, QStringList{QStringLiteral("p1")});
  // A different facet on the same axis takes the place of the old choice, so p1 is gone.
  const DiaryFilters other = one.withFacet(second);
  EXPECT_EQ(other.projects, QStringList{QStringLiteral("p2")});
  // Choosing the selected facet again clears it, which leaves the whole set empty.
  EXPECT_TRUE(other.withFacet(second).projects.isEmpty());
  EXPECT_TRUE(other.withFacet(second).isEmpty());

  const DiaryFilters mixed = other.withFacet(facet(DiaryAxis::time, QStringLiteral("2024")))
                                 .withFacet(facet(DiaryAxis::topic, QStringLiteral("t")));
  EXPECT_EQ(mixed.projects, QStringList{QStringLiteral("p2")});
  // The time axis is stored under dates, and choices on other axes do not disturb it.
  EXPECT_EQ(mixed.dates, QStringList{QStringLiteral("2024")});
  EXPECT_FALSE(mixed.isEmpty());
}

TEST(DiaryFilters, RelationshipsMatchOnRoleButAreRemovedWithoutIt) {
  const DiaryFacet withRole =
      facet(DiaryAxis::relationship, QStringLiteral("p"), QStringLiteral("person"), QStringLiteral("owner"));
  const DiaryFacet withoutRole = facet(DiaryAxis::relationship, QStringLiteral("p"), QStringLiteral("person"));
  const DiaryFilters filters = DiaryFilters().withFacet(withRole);
  EXPECT_TRUE(filters.contains(withRole));
  // A match needs the same kind, id and role, so a missing role does not stand for any role.
  EXPECT_FALSE(filters.contains(withoutRole));
  // Removal ignores the role, so a facet that carries none can still clear the choice.
  EXPECT_TRUE(filters.withoutFacet(withoutRole).relationships.empty());
  EXPECT_FALSE(filters.contains(
      facet(DiaryAxis::relationship, QStringLiteral("p"), QStringLiteral("org"), QStringLiteral("owner"))));
  // withFacet of the role-less facet replaces rather than toggles.
  const DiaryFilters replaced = filters.withFacet(withoutRole);
  // The role differs, so this is not the selected facet and nothing is toggled off. The axis still
  // keeps one choice, now without a role.
  ASSERT_EQ(replaced.relationships.size(), 1u);
  EXPECT_EQ(replaced.relationships[0].role, std::nullopt);
}

TEST(DiaryFilters, ToJsonWritesMembersInOrder) {
  const DiaryFilters filters =
      DiaryFilters()
          .withFacet(facet(DiaryAxis::relationship, QStringLiteral("p"), QStringLiteral("person")))
          .withFacet(facet(DiaryAxis::resource, QStringLiteral("r")));
  EXPECT_EQ(json::compact(filters.toJson()),
            R"({"relationships":[{"kind":"person","id":"p"}],"projects":[],"resources":["r"],)"
            R"("topics":[],"dates":[]})");
  // The role is written after the id when there is one; the facet above without a role has no such
  // member, not even a null.
  const DiaryFilters withRole = DiaryFilters().withFacet(
      facet(DiaryAxis::relationship, QStringLiteral("p"), QStringLiteral("person"), QStringLiteral("owner")));
  EXPECT_EQ(json::compact(withRole.toJson()["relationships"]), R"([{"kind":"person","id":"p","role":"owner"}])");
}

}  // namespace
