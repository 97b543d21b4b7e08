/*
 * Checks the functions that turn a diary record, and the evidence, links, previews and versions
 * around it, into display text, rows, tiles and notices. Each test parses small JSON literals,
 * calls a function and compares the Korean text exactly, so a wording change has to be made here
 * too. Many results pair their text with an optional navigation target: the text shows even when
 * there is nothing to open, so the tests check both. No state passes between the tests.
 */
#include <gtest/gtest.h>

#include "app/common/json.h"
#include "app/workspace/state/record_sections_state.h"
#include "tests/support/qt_printers.h"
#include "model_test_support.h"

namespace {

using namespace record_sections;

using model_tests::parse;
// The unit travels beside the JSON because the record literals here carry none of their own at the
// top level.
DiaryRecord record(const char* unit, const char* text) {
  return DiaryRecord::fromJson(QString::fromUtf8(unit), parse(text));
}

TEST(RecordSections, MetadataLines) {
  // Date and target kind come first, then the knowledgeMetadata keys in the order they were
  // written (aliases, n, ok, none, m), not sorted. Nested lists print in square brackets, nested
  // maps in braces, and a null prints as a word instead of dropping its line.
  EXPECT_EQ(documentMetadataLines(record("entry", R"({"id":"a","revision":1,"kind":"wiki",
      "diaryDate":"2026-03-01","facetTargetKind":"person",
      "knowledgeMetadata":{"aliases":["김","Kim"],"n":3,"ok":true,"none":null,"m":{"x":"y"}}})")),
            (QStringList{QStringLiteral("원문 기록 날짜 2026-03-01"), QStringLiteral("대상 유형 사람"),
                         QStringLiteral("aliases: [김, Kim]"), QStringLiteral("n: 3"), QStringLiteral("ok: true"),
                         QStringLiteral("none: null"), QStringLiteral("m: {x: y}")}));
  // The same facetTargetKind reads differently on a diary: it is labelled as older information
  // that is kept, while the wiki above calls it the target kind. An absent date or metadata adds
  // no line.
  EXPECT_EQ(documentMetadataLines(record("entry", R"({"id":"a","kind":"diary","facetTargetKind":"person"})")),
            QStringList{QStringLiteral("기존 대상 정보 (보존) 사람")});
  // A key, inner or outer, keeps a leading U+FEFF and every other character.
  EXPECT_EQ(documentMetadataLines(record("entry",
                                         "{\"id\":\"a\",\"knowledgeMetadata\":"
                                         "{\"\xEF\xBB\xBFkey & %1\":{\"\xEF\xBB\xBFinner\\u2028\":1}}}")),
            QStringList{QStringLiteral("\uFEFFkey & %1: {\uFEFFinner\u2028: 1}")});
}

// The label and the target are decided separately: a chip whose reference cannot be opened still
// shows its text.
TEST(RecordSections, ChipsAreInertWithoutAUsableTarget) {
  struct Case {
    const char* value;
    // Picks the builder: linkChip when true, membershipChip when false.
    bool link;
    const char* label;
    bool opens;
  };
  // Values of the wrong type are left out of the label: kind 3 and role 5 give " x", which still
  // opens because its targetId is usable. An empty targetId, or a unit the code does not know such
  // as "thing", leaves the chip without a target; the unknown unit is shown as written. A missing
  // revision does not stop a link from opening.
  const Case cases[] = {
      {R"({"kind":"person","targetId":"kim","role":"발표"})", false, "사람 kim · 발표", true},
      {R"({"kind":"person","targetId":""})", false, "사람 ", false},
      {R"({"kind":3,"targetId":"x","role":5})", false, " x", true},
      {R"({"relation":"origin","unit":"entry","id":"b","revision":2})", true, "origin · 문서 · b · v2", true},
      // A present revision that is not positive makes no target.
      {R"({"relation":"origin","unit":"entry","id":"b","revision":0})", true, "origin · 문서 · b", false},
      {R"({"relation":"origin","unit":"entry","id":"b"})", true, "origin · 문서 · b", true},
      {R"({"relation":"origin","unit":"thing","id":"b"})", true, "origin · thing · b", false},
  };
  for (const Case& c : cases) {
    const OpenableText chip = c.link ? linkChip(parse(c.value)) : membershipChip(parse(c.value));
    EXPECT_EQ(chip.text, QString::fromUtf8(c.label)) << c.value;
    EXPECT_EQ(chip.target.has_value(), c.opens) << c.value;
  }
}

TEST(RecordSections, EvidenceLocatorAndRows) {
  struct Case {
    const char* evidence;
    const char* locator;
  };
  // The cases fix the order of choice: a written locator beats startLine, and without line numbers
  // the field name and then the digest are used. The string "5" is no line number, so that case
  // falls through to "summary". Evidence that is not a map gives empty text instead of failing.
  const Case cases[] = {
      {R"({"locator":"3쪽","startLine":1})", "3쪽"},
      {R"({"startLine":3,"endLine":7})", "3–7행"},
      {R"({"startLine":5})", "5행"},
      {R"({"startLine":"5","field":"summary"})", "summary"},
      {R"({"sha256":"ab"})", "ab"},
      {R"(7)", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(evidenceLocator(parse(c.evidence)), QString::fromUtf8(c.locator));

  // Only ordinal 0 is listed as having an unverified historical version, so the same record serves
  // both a row with that notice and rows without it.
  const DiaryRecord imported = record("entry", R"({"id":"r","revision":1,
      "provenance":{"legacyCurrentSnapshotEvidence":{"historicalVersionVerified":false,"ordinals":[0]}}})");
  // Ordinal 0 is the listed one, so its subtitle gains a second line under the range 3–4.
  const EvidenceRow first = evidenceRow(imported, parse(R"({"representation":"markdown","role":"quote",
      "unit":"entry","id":"b","revision":2,"startLine":3,"endLine":4})"),
                                        0);
  EXPECT_EQ(first.title, QStringLiteral("markdown · quote · 문서 · b · v2"));
  EXPECT_EQ(first.subtitle, QStringLiteral("3–4행\n이관 시점 문서에 연결 · 사건 당시 원본 버전 미확인"));
  EXPECT_TRUE(first.tappable);
  // An unavailable reason takes over the subtitle and stops the tap. The absent representation and
  // role keep their empty places in the title, hence the doubled separator.
  const EvidenceRow unavailable = evidenceRow(imported, parse(R"({"unit":"entry","id":"b","revision":2,
      "unavailableReason":"missing_legacy_source"})"),
                                              1);
  EXPECT_EQ(unavailable.title, QStringLiteral(" ·  · 문서 · b · v2"));
  EXPECT_EQ(unavailable.subtitle, QStringLiteral("missing_legacy_source"));
  EXPECT_FALSE(unavailable.tappable);
  const EvidenceRow bytes = evidenceRow(imported, parse(R"({"representation":"bytes","unit":"entry","id":"b",
      "revision":2,"startLine":3})"),
                                        1);
  EXPECT_TRUE(bytes.rangeUnsupported);
  EXPECT_FALSE(bytes.target->line());
  EXPECT_TRUE(evidenceRow(imported, parse(R"({"unit":"entry","id":"b"})"), 1).title.endsWith(QStringLiteral(" · v?")));
}

TEST(RecordSections, RelatedAndVersionRows) {
  // No direction is given here, and the row must then count as outgoing.
  DiaryPreview preview = DiaryPreview::fromJson(parse(R"({"unit":"entry","id":"b","revision":2,"title":"B",
      "via":"link","relation":"origin"})"));
  RelatedRow row = relatedRow(preview);
  EXPECT_FALSE(row.incoming);
  EXPECT_TRUE(row.subtitle.startsWith(QStringLiteral("문서 · v2 · direct · link · origin")));
  EXPECT_TRUE(row.target);
  // Without a target and with a unit the code does not know, the row has nothing to open and says
  // so at the end of its subtitle.
  preview.target.reset();
  preview.unit = QStringLiteral("gadget");
  row = relatedRow(preview);
  EXPECT_TRUE(row.subtitle.endsWith(QStringLiteral("범위를 표시할 수 없습니다. 원문 버전으로 엽니다.")));
  EXPECT_FALSE(row.target);
  // A reason replaces the whole subtitle, not just its ending.
  preview.unavailableReason = QStringLiteral("사유");
  EXPECT_EQ(relatedRow(preview).subtitle, QStringLiteral("사유"));
  EXPECT_FALSE(relatedRow(preview).target);

  DiaryVersion version;
  version.revision = 3;
  version.operation = QStringLiteral("update");
  version.title = QStringLiteral("제목");
  EXPECT_EQ(versionTitle(version), QStringLiteral("버전 3 · update · 제목"));
}

TEST(RecordSections, SummaryNotice) {
  struct Case {
    const char* statuses;
    // Empty means no notice at all; true means a source changed, false that freshness could not be
    // confirmed.
    std::optional<bool> changed;
  };
  const Case cases[] = {{"[]", std::nullopt},
                        {R"(["current","current"])", std::nullopt},
                        {R"(["current","changed"])", true},
                        {R"(["current","missing"])", false}};
  for (const Case& c : cases) {
    // Both lists start as explicit arrays, so the "[]" case passes empty lists and not nulls.
    Json members = {{"id", "r"}, {"revision", 1}, {"evidence", Json::array()}, {"sourceFreshness", Json::array()}};
    int i = 0;
    for (const Json& status : parse(c.statuses)) {
      // The evidence and its freshness entry share unit and id ("0", "1" and so on), which is how
      // a status finds its source.
      members["evidence"].push_back({{"unit", "entry"}, {"id", std::to_string(i)}});
      members["sourceFreshness"].push_back({{"unit", "entry"}, {"id", std::to_string(i)}, {"status", status}});
      ++i;
    }
    const auto notice = summaryNotice(DiaryRecord::fromJson(QStringLiteral("entry"), members));
    EXPECT_EQ(notice.has_value(), c.changed.has_value()) << c.statuses;
    // A failed EXPECT does not end the test, so both optionals are checked again before they are
    // dereferenced.
    if (notice && c.changed) {
      EXPECT_EQ(notice->changed, *c.changed);
      EXPECT_EQ(notice->text, *c.changed ? QStringLiteral("근거 원문 변경 · 요약 재검토 필요")
                                         : QStringLiteral("요약 최신성 미확인 · 출처별 상태를 확인하세요."));
    }
  }
}

TEST(RecordSections, EventTimesAndRangeNotices) {
  EXPECT_EQ(eventTimeLabel(parse(R"({"kind":"date","date":"2026-03-01"})")), QStringLiteral("2026-03-01"));
  // An interval without an end reads as still going on; an unknown kind, below, asks for the time
  // to be checked.
  EXPECT_EQ(eventTimeLabel(parse(R"({"kind":"interval","start":"9시"})")), QStringLiteral("9시부터 진행 중"));
  EXPECT_EQ(eventTimeLabel(parse(R"({"kind":"interval","start":"9시","end":"10시"})")), QStringLiteral("9시 – 10시"));
  EXPECT_EQ(eventTimeLabel(parse(R"({"kind":"other"})")), QStringLiteral("시점 확인 필요"));
  const auto at = [](std::int64_t line, std::optional<std::int64_t> end) {
    return DiaryNavigationTarget(QStringLiteral("event"), QStringLiteral("v"),
                                 {.revision = 1, .line = line, .endLine = end});
  };
  // An end equal to the start collapses to one line number: 12 to 12 prints "12행", while 12 to 15
  // prints "12–15행".
  EXPECT_EQ(unsupportedRangeNotice(at(12, 12)),
            QStringLiteral("요청한 범위 12행은 이 기록 형식에서 표시할 수 없습니다."));
  EXPECT_EQ(unsupportedRangeNotice(at(12, 15)),
            QStringLiteral("요청한 범위 12–15행은 이 기록 형식에서 표시할 수 없습니다."));
  EXPECT_EQ(storedRecordLabel(QStringLiteral("sourceSha256")), QStringLiteral("원문 SHA-256"));
  // A key without a label of its own comes back unchanged.
  EXPECT_EQ(storedRecordLabel(QStringLiteral("other")), QStringLiteral("other"));
}

TEST(RecordSections, SourceTiles) {
  // Two evidence items and three links, of which the context link is no source: 2 + 3 - 1 gives
  // the four expected below. The bare 7 stays in, so a malformed citation is still shown to the
  // user.
  const DiaryRecord cited = record("entry", R"({"id":"r","revision":4,"kind":"wiki",
      "evidence":[7,{"unit":"entry","id":"b","revision":2,"representation":"bytes","startLine":3,"role":"q"}],
      "links":[{"relation":"context","unit":"entry","id":"c"},{"relation":"attachment","unit":"entry","id":"d","revision":1},
               {"relation":"origin","unit":"entry","id":"e","revision":1,"line":2}]})");
  const std::vector<CitedSource> sources = citedSources(cited);
  ASSERT_EQ(sources.size(), 4u);
  // Ordinals start again at 0 for the links, so a source is identified by its ordinal together
  // with isEvidence.
  EXPECT_EQ(sources[2].ordinal, 0);
  EXPECT_FALSE(sources[2].isEvidence);

  const SourceTile notAMap = sourceTile(cited, sources[0].source, true, 0, std::nullopt);
  EXPECT_EQ(notAMap.title, QStringLiteral("자료 제목 미확인"));
  EXPECT_EQ(notAMap.subtitle,
            (QStringList{QStringLiteral("근거 · 버전 미확인 · 인용 형식 미확인"), QStringLiteral("세부 위치 미지정"),
                         QStringLiteral("연결된 기록의 식별자·버전·위치를 확인할 수 없습니다.")}));
  EXPECT_FALSE(notAMap.tappable);

  // The two previews differ in role and title only. The evidence has role "q", so taking the first
  // preview with the right id would show the wrong title.
  DiaryPage page;
  page.items.push_back(DiaryPreview::fromJson(parse(R"({"unit":"entry","id":"b","revision":2,"title":"틀림",
      "direction":"outgoing","via":"evidence","role":"other"})")));
  page.items.push_back(DiaryPreview::fromJson(parse(R"({"unit":"entry","id":"b","revision":2,"title":"B 문서",
      "direction":"outgoing","via":"evidence","role":"q"})")));
  const SourceTile bytes = sourceTile(cited, sources[1].source, true, 1, page);
  EXPECT_EQ(bytes.title, QStringLiteral("B 문서"));
  EXPECT_EQ(bytes.subtitle, (QStringList{QStringLiteral("근거 · v2 · 원본 파일"),
                                         QStringLiteral("범위를 표시할 수 없습니다. 같은 원문 버전 전체로 엽니다.")}));
  EXPECT_TRUE(bytes.tappable);
  EXPECT_FALSE(bytes.target->line());

  // An attachment stays listed with its version but cannot be tapped, even though its id and
  // revision are complete.
  const SourceTile attachment = sourceTile(cited, sources[2].source, false, 0, page);
  EXPECT_EQ(attachment.subtitle.first(), QStringLiteral("첨부 연결 · v1"));
  EXPECT_TRUE(attachment.subtitle.contains(QStringLiteral("파일 기능 일시 중지 · 기존 파일과 연결은 보존됩니다.")));
  EXPECT_FALSE(attachment.tappable);

  const SourceTile origin = sourceTile(cited, sources[3].source, false, 1, page);
  EXPECT_EQ(origin.subtitle, (QStringList{QStringLiteral("원문 연결 · v1"), QStringLiteral("2행")}));
  EXPECT_TRUE(origin.tappable);
}

TEST(RecordSections, RelatedSplitFollowsTheMaterialRule) {
  DiaryPage page;
  // One preview for each way of being sorted: an incoming link, a cited source, an origin link, an
  // asset and a plain context link.
  for (const char* item : {R"({"unit":"event","id":"v","direction":"incoming","via":"link"})",
                           R"({"unit":"entry","id":"e","direction":"outgoing","via":"evidence"})",
                           R"({"unit":"entry","id":"o","direction":"outgoing","via":"link","relation":"origin"})",
                           R"({"unit":"asset","id":"f","direction":"incoming","via":"link"})",
                           R"({"unit":"entry","id":"w","direction":"outgoing","via":"link","relation":"context"})"}) {
    page.items.push_back(DiaryPreview::fromJson(parse(item)));
  }
  // The evidence, the origin link and the asset appear in neither list of a diary; the incoming
  // event and the context link get one list each.
  const RelatedSplit diary = splitRelated(record("entry", R"({"id":"a","kind":"diary"})"), page);
  ASSERT_EQ(diary.referencing.size(), 1u);
  EXPECT_EQ(diary.referencing[0].id, QStringLiteral("v"));
  ASSERT_EQ(diary.related.size(), 1u);
  EXPECT_EQ(diary.related[0].id, QStringLiteral("w"));
  // A wiki has no separate referencing list, and its related list holds one record more than the
  // diary's.
  const RelatedSplit wiki = splitRelated(record("entry", R"({"id":"a","kind":"wiki"})"), page);
  EXPECT_TRUE(wiki.referencing.empty());
  EXPECT_EQ(wiki.related.size(), 2u);

  // The flag picks the wording for referencing records (true) or related ones (false). No page
  // means not looked up yet, which must not read as "none".
  EXPECT_EQ(relatedEmptyText(std::nullopt, true), QStringLiteral("참조 기록 확인 전"));
  EXPECT_EQ(relatedEmptyText(page, false), QStringLiteral("확인한 연결에 관련 기록 없음"));
  // With a next page left, the text limits its claim to the connections loaded so far.
  page.nextCursor = QStringLiteral("c");
  EXPECT_EQ(relatedEmptyText(page, true), QStringLiteral("불러온 연결에 참조 기록 없음 · 더 보기"));
}

}  // namespace
