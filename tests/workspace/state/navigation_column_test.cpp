/*
 * Checks what the navigation column shows for given data: the face of the list panel, the texts
 * and actions of empty states, filter chips, the draft caption, search coverage and record tiles.
 * Pages and previews are parsed from JSON literals, much as a reply would be, and handed to
 * functions of navigation_column whose results are compared at once. The tests share no state and
 * need no event loop or API.
 */
#include <gtest/gtest.h>

#include "app/common/json.h"
#include "app/workspace/state/navigation_column.h"
#include "tests/support/qt_printers.h"

namespace {

using navigation_column::EmptyAction;
using navigation_column::ListFace;

DiaryPreview preview(const char* json) { return DiaryPreview::fromJson(json::parse(std::string_view(json))); }

DiaryPage page(const char* json) { return DiaryPage::fromJson(json::parse(std::string_view(json))); }

// The rows run in order of precedence. The first two carry a failure and a filled page as well, so
// they prove that loading hides an error and that an error hides the records already there.
TEST(NavigationColumn, TheListPanelShowsTheFirstFaceThatHolds) {
  const DiaryPage empty = page(R"({"dataRevision":1,"totalCount":0,"items":[],"nextCursor":null})");
  const DiaryPage emptyWithMore = page(R"({"dataRevision":1,"totalCount":40,"items":[],"nextCursor":"c2"})");
  const DiaryPage one =
      page(R"({"dataRevision":1,"totalCount":1,"items":[{"unit":"entry","id":"e1"}],"nextCursor":null})");
  const std::optional<QString> failure = QStringLiteral("기록 목록을 불러오지 못했습니다.");
  const struct {
    // With no load, error or page the face is waiting, which keeps a list that was not asked for
    // yet apart from one that came back empty.
    bool loading;
    std::optional<QString> error;
    std::optional<DiaryPage> page;
    ListFace face;
  } cases[] = {
      {true, failure, one, ListFace::loading},
      {false, failure, one, ListFace::error},
      {false, std::nullopt, std::nullopt, ListFace::waiting},
      {false, std::nullopt, empty, ListFace::empty},
      // A next cursor behind an empty page is a list, never the empty state.
      {false, std::nullopt, emptyWithMore, ListFace::list},
      {false, std::nullopt, one, ListFace::list},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(navigation_column::listFace(c.loading, c.error, c.page), c.face);
  }
}

TEST(NavigationColumn, EmptyStatesOfferWhatFitsTheCollectionSearchAndFilters) {
  using A = EmptyAction;
  // A search outranks filters: with both set, only clearing the search is offered. Without either,
  // both collections offer creating, importing and the tutorial, and the diary adds a schedule.
  const struct {
    DiaryScreen collection;
    bool search;
    bool filters;
    const char16_t* text;
    std::vector<EmptyAction> actions;
  } cases[] = {
      {DiaryScreen::diary,
       false,
       false,
       u"아직 기록이 없습니다.",
       {A::create, A::createSchedule, A::import, A::tutorial}},
      {DiaryScreen::wiki, false, false, u"아직 기록이 없습니다.", {A::create, A::import, A::tutorial}},
      {DiaryScreen::wiki, true, true, u"검색 결과가 없습니다.", {A::clearSearch}},
      {DiaryScreen::diary, false, true, u"선택한 필터에 맞는 기록이 없습니다.", {A::clearFilters}},
  };
  for (const auto& c : cases) {
    // The text does not depend on the collection, which is why the first two rows expect the same
    // words but different actions.
    EXPECT_EQ(navigation_column::emptyText(c.search, c.filters), QString::fromUtf16(c.text));
    EXPECT_EQ(navigation_column::emptyActions(c.collection, c.search, c.filters), c.actions);
  }
  EXPECT_EQ(navigation_column::collectionName(DiaryScreen::diary), QStringLiteral("다이어리"));
  EXPECT_EQ(navigation_column::collectionName(DiaryScreen::wiki), QStringLiteral("위키"));
}

TEST(NavigationColumn, ChipsAndTheDraftCount) {
  DiaryFacet facet;
  facet.axis = DiaryAxis::relationship;
  facet.id = QStringLiteral("p-7");
  facet.label = QStringLiteral("김서연");
  EXPECT_EQ(navigation_column::filterChipText(facet), QStringLiteral("관계: 김서연"));
  // The key is built from the axis and the id, not from the label, so facets that share a label
  // still get different keys.
  EXPECT_EQ(navigation_column::filterChipKey(facet), QStringLiteral("diary-active-filter-relationship-p-7"));
  facet.axis = DiaryAxis::time;
  EXPECT_EQ(navigation_column::filterChipText(facet), QStringLiteral("시간: 김서연"))
      << "the chips say 시간 for the time axis";
  // Zero drafts give no caption at all rather than a caption that says 0.
  EXPECT_FALSE(navigation_column::draftCaption(0));
  EXPECT_EQ(navigation_column::draftCaption(3), QStringLiteral("서버 초안 3개"));
}

TEST(NavigationColumn, SearchCoverageReadsTheScopeLeniently) {
  // A missing page and a page without a scope both count as still checking, so the coverage claims
  // nothing before the scope is known.
  EXPECT_TRUE(navigation_column::searchCoverage(std::nullopt).checking);
  DiaryPage scoped = page(R"({"dataRevision":1,"totalCount":0,"items":[]})");
  EXPECT_TRUE(navigation_column::searchCoverage(scoped).checking) << "an empty scope";

  // The scope is put on the parsed page as raw JSON, so each step can change its shape without
  // building a new page.
  scoped.searchScope = json::parse(
      std::string_view(R"({"status":"building","unavailableExtractionCount":2,"fields":["title","body"]})"));
  auto coverage = navigation_column::searchCoverage(scoped);
  EXPECT_FALSE(coverage.checking);
  EXPECT_EQ(coverage.unavailableExtractions, 2);
  // The limit comes from the status "building"; the known fields turn into their Korean labels,
  // joined by a middle dot.
  EXPECT_TRUE(coverage.limited);
  EXPECT_EQ(coverage.fields, QStringLiteral("제목 · 본문"));
  EXPECT_EQ(navigation_column::unavailableExtractionsText(2),
            QStringLiteral("첨부 2개 내용 검색 불가 · 파일명만 검색"));

  // A fractional or negative count is no count; "ready" lifts the limit.
  scoped.searchScope =
      json::parse(std::string_view(R"({"status":"ready","unavailableExtractionCount":2.5,"fields":"title"})"));
  coverage = navigation_column::searchCoverage(scoped);
  // 2.5 is dropped to 0, not rounded to 2 or 3.
  EXPECT_EQ(coverage.unavailableExtractions, 0);
  EXPECT_FALSE(coverage.limited);
  // Here fields is a plain string instead of a list, so it gives no labels, even though "title" is
  // a known name.
  EXPECT_EQ(coverage.fields, QString());
}

TEST(NavigationColumn, RecordTilesNameTheirRecordOrWhyItCannotOpen) {
  // The id is no use as a title for a reader, so the tile shows the word for the unit. It still
  // opens the record, and without search matches the subtitle gets one line.
  auto tile = navigation_column::recordTile(preview(R"({"unit":"entry","id":"e1","title":"e1"})"));
  EXPECT_EQ(tile.title, QStringLiteral("문서")) << "a title equal to the id names the unit";
  ASSERT_TRUE(tile.target);
  EXPECT_EQ(*tile.target, DiaryNavigationTarget(QStringLiteral("entry"), QStringLiteral("e1")));
  EXPECT_EQ(tile.icon, QStringLiteral("article"));
  EXPECT_EQ(tile.subtitleLines, 1);

  // The revision in the preview has to reach the target, so that the tile opens revision 3. The
  // unit event also picks another icon than entry does.
  tile = navigation_column::recordTile(preview(
      R"({"unit":"event","id":"v1","revision":3,"title":"회의","summary":"본문 요약",
          "searchMatches":[{"field":"body","text":"요약"}]})"));
  EXPECT_EQ(tile.title, QStringLiteral("회의"));
  EXPECT_EQ(tile.target->revision(), 3);
  EXPECT_EQ(tile.icon, QStringLiteral("event_note"));
  EXPECT_EQ(tile.subtitleLines, 3) << "search matches get three lines";
  EXPECT_FALSE(tile.unavailable);

  // An unavailable reason takes over the tile: a fixed text replaces the empty title, the reason
  // itself becomes the subtitle, and the icon is the broken link rather than the one for entry.
  tile = navigation_column::recordTile(
      preview(R"({"unit":"entry","id":"x","title":"","unavailableReason":"missing-record"})"));
  EXPECT_TRUE(tile.unavailable);
  EXPECT_EQ(tile.title, QStringLiteral("불러올 수 없는 가져온 링크"));
  EXPECT_EQ(tile.subtitle, QStringLiteral("missing-record"));
  EXPECT_EQ(tile.subtitleLines, 0);
  EXPECT_EQ(tile.icon, QStringLiteral("link_off"));

  // A unit the vault should not send names no target; the tile opens nothing.
  tile = navigation_column::recordTile(preview(R"({"unit":"wiki","id":"w1","title":"이상한 항목"})"));
  EXPECT_FALSE(tile.target);
  // The unknown unit falls back to a general icon, and the tile is still built although it has no
  // target.
  EXPECT_EQ(tile.icon, QStringLiteral("description"));
}

}  // namespace
