/*
 * Checks how a cited source is compared with what the vault holds now. The first tests cover plain
 * functions: the line difference, the navigation target, the stored status and the digest. The
 * fixture tests then drive a state object that reads the pinned and the current revision through a
 * fake API and turns both reads into a verdict. The fixture answers from its two body strings, so
 * a test sets them before it runs the check.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include "app/common/json.h"
#include "app/workspace/state/record_source_freshness_state.h"
#include "app/workspace/state/record_sources.h"
#include "fake_diary_api.h"
#include "test_support.h"
#include "tests/support/qt_printers.h"
#include "model_test_support.h"

namespace {

using test_support::FakeDiaryApi;

using model_tests::parse;

DiaryRecord entry(const char* text) { return DiaryRecord::fromJson(QStringLiteral("entry"), parse(text)); }

// toHex writes lower-case digits, the form in which the verdict cases below accept a digest.
QString sha(const char* body) {
  return QString::fromLatin1(QCryptographicHash::hash(QByteArray(body), QCryptographicHash::Sha256).toHex());
}

TEST(RecordSources, LineDifferenceNamesOneHunk) {
  struct Case {
    const char* pinned;
    const char* current;
    const char* difference;
  };
  const Case cases[] = {
      {"a\nb\nc", "a\nb\nc", "인용 표현의 텍스트 변경 없음"},
      {"a\nb\nc", "a\nx\nc", "@@ 고정 2행부터 1행 / 현재 2행부터 1행 @@\n-b\n+x"},
      {"a\nb", "a\nb\nc", "@@ 고정 3행부터 0행 / 현재 3행부터 1행 @@\n+c"},
      {"a\nb\n", "a\nb", "@@ 고정 3행부터 1행 / 현재 3행부터 0행 @@\n-"},
      {"", "x", "@@ 고정 1행부터 1행 / 현재 1행부터 1행 @@\n-\n+x"},
      {"a\r\nb", "a\nb", "@@ 고정 1행부터 1행 / 현재 1행부터 1행 @@\n-a\r\n+a"},
      // Repeated lines: the tail match stops at the common head.
      {"a\na", "a\na\na", "@@ 고정 3행부터 0행 / 현재 3행부터 1행 @@\n+a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(record_sources::lineDifference(QString::fromUtf8(c.pinned), QString::fromUtf8(c.current)),
              QString::fromUtf8(c.difference))
        << c.pinned << " | " << c.current;
  }
}

TEST(RecordSources, NavigationOfACitedSource) {
  struct Case {
    const char* source;
    bool isEvidence;
    // True when the source names a line, even one that cannot be shown.
    bool hasRange;
    // True when the named range was dropped from the target, which then opens the whole revision.
    bool rangeUnsupported;
    const char* target;  // JSON of the target, or "" for none
  };
  // The line may be given as line or startLine and its end as endLine or end. A target needs a
  // positive revision; without one, or for a source that is not a map, there is nothing to open.
  const Case cases[] = {
      // A null line is no range at all.
      {R"({"unit":"entry","id":"a","revision":2,"line":null,"representation":"markdown"})", true, false, false,
       R"({"unit":"entry","id":"a","revision":2})"},
      {R"({"unit":"entry","id":"a","revision":2,"line":3,"endLine":5,"representation":"markdown"})", true, true, false,
       R"({"unit":"entry","id":"a","revision":2,"line":3,"endLine":5})"},
      // Bytes of an entry cannot show lines: the same revision opens whole.
      {R"({"unit":"entry","id":"a","revision":2,"startLine":3,"representation":"bytes"})", true, true, true,
       R"({"unit":"entry","id":"a","revision":2})"},
      // A link shows its range whatever it cites.
      {R"({"unit":"entry","id":"a","revision":2,"line":3,"relation":"origin"})", false, true, false,
       R"({"unit":"entry","id":"a","revision":2,"line":3})"},
      // An end before the line is invalid: the revision still opens.
      {R"({"unit":"entry","id":"a","revision":2,"line":5,"end":3,"representation":"markdown"})", true, true, true,
       R"({"unit":"entry","id":"a","revision":2})"},
      {R"({"unit":"entry","id":"a","representation":"markdown"})", true, false, false, ""},
      {R"({"unit":"entry","id":"a","revision":0})", true, false, false, ""},
      {R"(17)", true, false, false, ""},
  };
  for (const Case& c : cases) {
    const auto navigation = record_sources::sourceNavigation(parse(c.source), c.isEvidence);
    EXPECT_EQ(navigation.hasRange, c.hasRange) << c.source;
    EXPECT_EQ(navigation.rangeUnsupported, c.rangeUnsupported) << c.source;
    if (*c.target == '\0') {
      EXPECT_FALSE(navigation.target) << c.source;
    } else {
      // The ASSERT guards the dereference below and ends the whole test, remaining cases included,
      // when a target is missing.
      ASSERT_TRUE(navigation.target) << c.source;
      EXPECT_EQ(*navigation.target, *DiaryNavigationTarget::tryFromJson(parse(c.target))) << c.source;
    }
  }
}

TEST(RecordSources, StoredFreshnessMatchesExactlyOneEntry) {
  // Entry "b" has no digest, "c" is listed twice with opposite statuses, and the last item is no
  // map and has to be skipped. Ordinal 4 is the one marked as unverified history.
  const DiaryRecord record = entry(R"({"id":"r","revision":1,"sourceFreshness":[
      {"unit":"entry","id":"a","revision":1,"representation":"markdown","sha256":"ab","status":"current"},
      {"unit":"entry","id":"b","revision":1,"representation":"markdown","status":"changed"},
      {"unit":"entry","id":"c","revision":1,"status":"current"},
      {"unit":"entry","id":"c","revision":1,"status":"changed"},
      "not a map"],
    "provenance":{"legacyCurrentSnapshotEvidence":{"historicalVersionVerified":false,"ordinals":[4]}}})");
  struct Case {
    const char* source;
    // The source's place among the evidence; empty for a source that is no evidence, which the
    // unverified ordinals then do not touch.
    std::optional<std::int64_t> ordinal;
    const char* status;
  };
  // An empty status means that no single stored entry matched. A null digest is not the same as an
  // absent one, so it misses entry "b". An unavailable reason or an unverified ordinal wins over a
  // matching "current" entry.
  const Case cases[] = {
      {R"({"unit":"entry","id":"a","revision":1,"representation":"markdown","sha256":"ab"})", 0, "current"},
      // The digest must match exactly.
      {R"({"unit":"entry","id":"a","revision":1,"representation":"markdown","sha256":"AB"})", 0, ""},
      // Absent on both sides counts as equal.
      {R"({"unit":"entry","id":"b","revision":1,"representation":"markdown"})", 0, "changed"},
      {R"({"unit":"entry","id":"b","revision":1,"representation":"markdown","sha256":null})", 0, ""},
      // Two matching entries are none.
      {R"({"unit":"entry","id":"c","revision":1})", 0, ""},
      {R"({"unit":"entry","id":"a","revision":1,"representation":"markdown","sha256":"ab","unavailableReason":"x"})", 0,
       "unavailable"},
      // Unverified history applies to evidence at its ordinal only.
      {R"({"unit":"entry","id":"a","revision":1,"representation":"markdown","sha256":"ab"})", 4, "unavailable"},
      {R"({"unit":"entry","id":"a","revision":1,"representation":"markdown","sha256":"ab"})", std::nullopt, "current"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(record_sources::initialSourceStatus(record, parse(c.source), c.ordinal), QString::fromUtf8(c.status))
        << c.source;
  }
}

TEST(RecordSources, DigestOnlyOfAnEntrysMarkdown) {
  const DiaryRecord withBody = entry(R"({"id":"a","revision":1,"body":"가나"})");
  EXPECT_EQ(record_sources::sourceDigest(withBody, QStringLiteral("markdown")), sha("가나"));
  // A record without a body is digested as empty text and still gives a value; a different
  // representation or unit gives none.
  EXPECT_EQ(record_sources::sourceDigest(entry(R"({"id":"a","revision":1})"), QStringLiteral("markdown")), sha(""));
  EXPECT_FALSE(record_sources::sourceDigest(withBody, QStringLiteral("bytes")));
  EXPECT_FALSE(record_sources::sourceDigest(
      DiaryRecord::fromJson(QStringLiteral("event"), parse(R"({"id":"a","revision":1,"body":"x"})")),
      QStringLiteral("markdown")));
}

// A vault with two revisions of entry "a".
class FreshnessCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // The answer reads the body members at each call, not when it is set up, so a test can change
    // them between checks.
    api->answerWith(QStringLiteral("getEntry"), [this](const Json& args) -> Json {
      // The conditional yields a temporary copy, which the const reference keeps alive until the
      // lambda returns.
      const Json& options = args.size() > 1 ? args[1] : Json::object();
      // A call without a revision asks for the current entry, which is revision 2 here; revision 1
      // is the pinned one.
      const std::int64_t revision = options.contains("revision") ? options["revision"].get<std::int64_t>() : 2;
      if (revision == 1)
        return Json{{"id", "a"}, {"revision", 1}, {"body", pinnedBody}};
      return Json{{"id", "a"}, {"revision", 2}, {"body", currentBody}};
    });
  }

  // Builds the state for a source cited by record "r" at revision 3, with ordinal 0. It takes a
  // std::string because some sources are put together with a computed digest.
  std::unique_ptr<RecordSourceFreshnessState> state(const std::string& source, bool isEvidence = true) {
    return std::make_unique<RecordSourceFreshnessState>(api, entry(R"({"id":"r","revision":3})"),
                                                        json::parse(std::string_view(source)), isEvidence, 0);
  }

  // Runs the check to its end before reading the verdict, and confirms that the result is in and
  // the busy flag is cleared.
  QString verdictAfterCheck(RecordSourceFreshnessState& s) {
    test_support::runTask(s.runCheck());
    EXPECT_TRUE(s.hasResult);
    EXPECT_FALSE(s.checking);
    return s.freshness().text;
  }

  std::shared_ptr<FakeDiaryApi> api = std::make_shared<FakeDiaryApi>();
  std::string pinnedBody = "a\nb";
  // Equal to the pinned body by default, so a check finds no change unless a test sets another
  // text.
  std::string currentBody = "a\nb";
};

TEST_F(FreshnessCheck, VerdictsAfterACheckInTheirOrder) {
  // The digest of the pinned body, so a source carrying it passes the check of its own evidence.
  const std::string hash = sha("a\nb").toStdString();
  struct Case {
    std::string source;
    bool isEvidence;
    std::string current;
    const char* verdict;
    bool needsReview;
  };
  // The evidence is judged before the comparison: an absent, upper-case or otherwise malformed
  // digest leaves the source unverified although both bodies are equal. A well-formed digest of
  // other text is a mismatch and asks for review, as a changed current text does. A link carries
  // no digest and is compared without one.
  const Case cases[] = {
      {R"({"unit":"entry","id":"a","revision":1,"representation":"markdown","sha256":")" + hash + "\"}", true, "a\nb",
       "인용 표현 변경 없음", false},
      {R"({"unit":"entry","id":"a","revision":1,"representation":"markdown","sha256":")" + hash + "\"}", true, "a\nc",
       "인용 원본 표현 변경 · 요약 재검토 필요", true},
      {R"({"unit":"entry","id":"a","revision":1,"representation":"markdown"})", true, "a\nb",
       "최신성 미확인 · 근거 해시 누락 또는 형식 오류", false},
      {R"({"unit":"entry","id":"a","revision":1,"representation":"markdown","sha256":")" +
           sha("other").toUpper().toStdString() + "\"}",
       true, "a\nb", "최신성 미확인 · 근거 해시 누락 또는 형식 오류", false},
      {R"({"unit":"entry","id":"a","revision":1,"representation":"markdown","sha256":")" + sha("other").toStdString() +
           "\"}",
       true, "a\nb", "최신성 미확인 · 고정 근거 해시 불일치 · 재검토 필요", true},
      // A hash followed by a line feed is no hash ("$" would have let it pass).
      {R"({"unit":"entry","id":"a","revision":1,"representation":"markdown","sha256":")" + hash + "\\n\"}", true,
       "a\nb", "최신성 미확인 · 근거 해시 누락 또는 형식 오류", false},
      {R"({"unit":"entry","id":"a","revision":1,"representation":"bytes","line":2})", true, "a\nb",
       "최신성 미확인 · 비교할 원본 표현 사용 불가", false},
      {R"({"unit":"entry","id":"a","revision":1,"relation":"origin"})", false, "a\nb", "연결 원본 표현 변경 없음",
       false},
  };
  for (const Case& c : cases) {
    currentBody = c.current;
    auto s = state(c.source, c.isEvidence);
    // Makes sure that the verdict below comes from a real comparison and not from the text for
    // sources that cannot be checked.
    ASSERT_TRUE(s->canCheck()) << c.source;
    EXPECT_EQ(verdictAfterCheck(*s), QString::fromUtf8(c.verdict)) << c.source;
    EXPECT_EQ(s->freshness().needsReview, c.needsReview) << c.source;
  }
}

TEST_F(FreshnessCheck, SourcesThatCannotBeChecked) {
  // Each source fails for its own reason: the unit, the absent revision, the extraction
  // representation, the attachment relation or the unavailable reason.
  for (const char* source :
       {R"({"unit":"event","id":"a","revision":1})", R"({"unit":"entry","id":"a"})",
        R"({"unit":"asset","id":"a","revision":1,"representation":"extraction"})",
        R"({"unit":"entry","id":"a","revision":1,"relation":"attachment"})",
        R"({"unit":"entry","id":"a","revision":1,"unavailableReason":"legacy_navigation_revision_ambiguous"})"}) {
    // A source that names a relation is passed as a link, the others as evidence.
    auto s = state(source, std::string(source).find("relation") == std::string::npos);
    EXPECT_FALSE(s->canCheck()) << source;
    EXPECT_EQ(s->freshness().text, QStringLiteral("최신성 미확인 · 원본 연결 확인 불가")) << source;
    // Running the check anyway must end without a result, and the call count after the loop shows
    // that it never reached the API.
    test_support::runTask(s->runCheck());
    EXPECT_FALSE(s->hasResult) << source;
  }
  EXPECT_EQ(api->callCount(QStringLiteral("getEntry")), 0);
}

TEST_F(FreshnessCheck, ReadOutcomes) {
  struct Case {
    std::function<void(FakeDiaryApi&)> answer;
    const char* message;
  };
  // The value is copied into the returned function, which runs after this call has ended.
  const auto answering = [](Json value) {
    return [value](FakeDiaryApi& fake) { fake.answerAlways(QStringLiteral("getEntry"), value); };
  };
  const auto failing = [](const char* code) {
    return [code](FakeDiaryApi& fake) {
      fake.failAlways(QStringLiteral("getEntry"), QString::fromUtf8(code), QStringLiteral("거절"));
    };
  };
  // A wrong id, a wrong revision and an answer that is no object share one message. Access errors
  // and other failures add the API's own message, while not_found leaves it out.
  const Case cases[] = {
      {answering(nullptr), "없거나 삭제된 원본"},
      {answering(parse(R"({"id":"b","revision":1})")), "반환된 식별자·버전이 요청과 다릅니다."},
      {answering(parse(R"({"id":"a","revision":2})")), "반환된 식별자·버전이 요청과 다릅니다."},
      {answering(parse(R"([1])")), "반환된 식별자·버전이 요청과 다릅니다."},
      {answering(parse(R"({"id":"a","revision":1,"operation":"delete"})")), "삭제된 원본 · 보존된 과거 인용과 별개"},
      {failing("forbidden"), "접근 제한 · 거절"},
      {failing("unauthorized"), "접근 제한 · 거절"},
      {failing("not_found"), "없거나 접근할 수 없는 원본"},
      {failing("conflict"), "원본 확인 실패 · 거절"},
  };
  for (const Case& c : cases) {
    // A new fake replaces the one SetUp prepared, so no answer carries over from the case before.
    // It has to be in place before state() hands it on.
    api = std::make_shared<FakeDiaryApi>();
    c.answer(*api);
    auto s = state(R"({"unit":"entry","id":"a","revision":1})");
    const DiarySourceRead read = test_support::runTask(s->readSource(QStringLiteral("entry"), QStringLiteral("a"), 1));
    EXPECT_FALSE(read.record) << c.message;
    EXPECT_EQ(read.message, QString::fromUtf8(c.message));
  }
  // This fake has no answer prepared, so the call stays held and its arguments can be looked at.
  api = std::make_shared<FakeDiaryApi>();
  auto s = state(R"({"unit":"entry","id":"a","revision":1})");
  auto task = s->readSource(QStringLiteral("entry"), QStringLiteral("a"), std::nullopt);
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("getEntry")));
  // Without a revision only the id is sent and no options follow; the fixture's answers tell the
  // current read from the pinned one by this.
  EXPECT_EQ(*api->heldArgs(QStringLiteral("getEntry")), parse(R"(["a"])"));
  // An error that is no API failure gives a general message, and its own text "boom" is not shown.
  api->throwOther(QStringLiteral("getEntry"), QStringLiteral("boom"));
  EXPECT_EQ(test_support::runTask(std::move(task)).message, QStringLiteral("원본 응답을 확인하지 못했습니다."));
}

TEST_F(FreshnessCheck, BothReadsRunAtOnceAndALaterVaultDropsTheResult) {
  // Takes back the answers from SetUp, so that both reads stay open while the vault is changed.
  api->holdAgain(QStringLiteral("getEntry"));
  auto s = state(R"({"unit":"entry","id":"a","revision":1,"representation":"markdown"})");
  s->check();
  // Two held calls at once show that neither read waits for the other; run in turn, the second
  // would not start before the first is answered.
  ASSERT_TRUE(test_support::waitUntil([&] { return api->heldCount(QStringLiteral("getEntry")) == 2; }));
  EXPECT_TRUE(s->checking);
  EXPECT_EQ(s->freshness().text, QStringLiteral("최신성 미확인 · 원본 대조 전"));
  auto other = std::make_shared<FakeDiaryApi>();
  // Another API makes the running check obsolete, and the busy flag clears at once instead of when
  // the old reads return.
  s->update(other, s->record(), s->source());
  EXPECT_FALSE(s->checking);
  // The old vault's answers arrive late. The event loop then gets time to deliver them, so the
  // checks below show that they were dropped and not merely still on their way.
  api->answer(QStringLiteral("getEntry"), parse(R"({"id":"a","revision":1,"body":""})"));
  api->answer(QStringLiteral("getEntry"), parse(R"({"id":"a","revision":2,"body":""})"));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_FALSE(s->hasResult);
  EXPECT_FALSE(s->pinnedRead);
}

TEST_F(FreshnessCheck, TheSameVersionKeepsItsResultAndADeletedCurrentIsMissing) {
  // Replaces the fixture's answer: the pinned revision can be read, but the current entry comes
  // back as a deletion.
  api->answerWith(QStringLiteral("getEntry"), [](const Json& args) -> Json {
    if (args.size() > 1)
      return parse(R"({"id":"a","revision":1,"body":"x"})");
    return parse(R"({"id":"a","revision":2,"operation":"delete"})");
  });
  auto s = state(R"({"unit":"entry","id":"a","revision":1,"representation":"markdown"})");
  EXPECT_EQ(verdictAfterCheck(*s), QStringLiteral("최신성 미확인 · 고정 버전 또는 현재 원본 확인 실패"));
  EXPECT_EQ(s->currentRead->message, QStringLiteral("삭제된 원본 · 보존된 과거 인용과 별개"));
  EXPECT_TRUE(s->currentKnownMissing());
  // The record still has id "r" and revision 3, so a new title alone keeps the result. Revision 4,
  // below, discards it.
  s->update(api, entry(R"({"id":"r","revision":3,"title":"renamed"})"), s->source());
  EXPECT_TRUE(s->hasResult);
  s->update(api, entry(R"({"id":"r","revision":4})"), s->source());
  EXPECT_FALSE(s->hasResult);
}

TEST_F(FreshnessCheck, StoredVerdictsBeforeACheck) {
  struct Case {
    const char* status;
    const char* verdict;
  };
  // Without a check the verdict rests on the status stored in the record. A value outside the four
  // known ones, such as "pending", reads as not compared yet.
  const Case cases[] = {
      {"changed", "인용 원본 표현 변경 · 요약 재검토 필요"},
      {"current", "인용 표현 변경 없음"},
      {"missing", "최신성 미확인 · 현재 원본 없음 또는 삭제됨"},
      {"unavailable", "최신성 미확인 · 원본 접근 또는 인용 표현 확인 제한"},
      {"pending", "최신성 미확인 · 원본 대조 전"},
  };
  for (const Case& c : cases) {
    const std::string record =
        std::string(R"({"id":"r","revision":3,"sourceFreshness":[{"unit":"entry","id":"a","revision":1,"status":")") +
        c.status + R"("}]})";
    // The source is a link, yet a stored "current" gives the wording for a citation; the link
    // wording in the cases above comes only after a check.
    RecordSourceFreshnessState s(api,
                                 DiaryRecord::fromJson(QStringLiteral("entry"), json::parse(std::string_view(record))),
                                 parse(R"({"unit":"entry","id":"a","revision":1,"relation":"origin"})"), false, 0);
    EXPECT_EQ(s.freshness().text, QString::fromUtf8(c.verdict));
    // The stored status alone decides this here, as no read has been made.
    EXPECT_EQ(s.currentKnownMissing(), std::string(c.status) == "missing");
  }
}

}  // namespace
