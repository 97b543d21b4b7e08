/*
 * Tests the entry form on its own, with a SaveLog standing where the vault's save would be. A form
 * is opened on nothing or on a stored record, edited through its setters and saved, and the map
 * that reaches the log is compared with the expected one. The recurring rule is that what the user
 * did not touch goes back as stored, even when its type is odd, while edited fields are trimmed,
 * split and checked. When the callback answers with a text, the save has failed and the form stays
 * open, which several tests use to save the same form twice.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/workspace/state/entry_editor_state.h"
#include "tests/workspace/form_test_support.h"
#include "test_support.h"

namespace {

using form_test::parse;
using form_test::record;
using form_test::SaveLog;

// The caller owns the returned form, and each test puts it into a unique_ptr at once. The log is
// declared before the form in the tests, so it is destroyed after the form that holds its
// callback.
EntryEditorForm* entryForm(SaveLog& log, std::optional<DiaryRecord> existing, bool initialGoal = false) {
  return new EntryEditorForm(std::move(existing), initialGoal, 16, log.callback(), {});
}

// The record map handed to the callback by one press of "저장".
Json saved(EntryEditorForm& form, SaveLog& log) {
  // Records pile up in the log across calls and the last one is returned. Null therefore means
  // that nothing has been saved since the log was made, not that this one save was refused.
  test_support::runTask(form.save());
  return log.records.empty() ? Json() : log.records.back();
}

// Pins the full map of a new entry: the title is trimmed, members without a value are sent as null
// or empty instead of being left out, and a successful save asks to close exactly once.
TEST(EntryEditorForm, NewEntryWithOnlyATitle) {
  SaveLog log;
  std::unique_ptr<EntryEditorForm> form(entryForm(log, std::nullopt));
  EXPECT_EQ(form->dialogTitle(), QStringLiteral("위키 작성"));
  EXPECT_FALSE(form->isGoal());
  EXPECT_FALSE(form->targetKind().has_value());
  QSignalSpy closed(form.get(), &EntryEditorForm::closeRequested);
  form->setTitle(QStringLiteral("  첫 문서 "));
  EXPECT_EQ(saved(*form, log), parse(R"({"kind":"wiki","title":"첫 문서","body":"","diaryDate":null,
                      "facetTargetKind":null,"knowledgeMetadata":{},"memberships":[],
                      "links":[],"evidence":[],"provenance":{}})"));
  EXPECT_EQ(closed.count(), 1);
}

// Checks which message wins and which blanks are allowed. The first row breaks both the title and
// the date rule and must report the title.
TEST(EntryEditorForm, ChecksInRuleOrder) {
  struct Case {
    const char* name;
    const char* kind;
    const char* title;
    const char* date;
    bool goal;
    const char* goalDate;
    const char* message;
  };
  // 2024-02-30 and 2024-13-01 have the right digits and dashes but name no real day, so matching
  // the pattern alone would let them through. A goal date of one space counts as empty.
  const Case cases[] = {
      {"blank title first", "diary", "  ", "2024-02-30", false, "", "제목을 입력하세요."},
      {"diary date", "diary", "t", "2024-02-30", false, "", "원문 기록 날짜는 YYYY-MM-DD 형식이어야 합니다."},
      {"goal outside a wiki", "diary", "t", "", true, "",
       "목표는 위키 문서로 저장합니다. 목표 설정을 먼저 해제하세요."},
      {"goal date", "wiki", "t", "", true, "2024-13-01",
       "목표 날짜는 YYYY-MM-DD 형식이어야 합니다. 미정이면 비워 두세요."},
      {"empty diary date passes", "diary", "t", "", false, "", nullptr},
      {"empty goal date passes", "wiki", "t", "", true, " ", nullptr},
  };
  for (const Case& c : cases) {
    SaveLog log;
    // The kind is put into the stored record because it decides which checks apply: the diary date
    // for a diary, the goal only for a wiki.
    const QByteArray stored = QByteArrayLiteral(R"({"id":"e","revision":2,"kind":")") + c.kind + "\"}";
    std::unique_ptr<EntryEditorForm> form(entryForm(log, record("entry", stored.constData())));
    form->setTitle(QString::fromUtf8(c.title));
    form->setDate(QString::fromUtf8(c.date));
    // The goal fields are touched only in the goal rows, so the other rows cannot fail through a
    // goal check.
    if (c.goal) {
      form->setGoal(true);
      form->setGoalDate(QString::fromUtf8(c.goalDate));
    }
    test_support::runTask(form->save());
    // A refused save must leave the log empty, so the checks run before the callback is called.
    if (c.message == nullptr) {
      EXPECT_EQ(log.records.size(), 1u) << c.name;
      EXPECT_FALSE(form->failureText().has_value()) << c.name;
    } else {
      EXPECT_TRUE(log.records.empty()) << c.name;
      EXPECT_EQ(form->failureText(), QString::fromUtf8(c.message)) << c.name;
    }
  }
}

// Follows the goal inside knowledgeMetadata from the stored record through one edit to the saved
// map. Members the form does not know, such as "own", must survive.
TEST(EntryEditorForm, GoalMap) {
  struct Case {
    const char* name;
    const char* metadata;  // the stored "knowledgeMetadata"
    bool initialGoal;
    // A plain function pointer is enough, since none of the lambdas in the table captures
    // anything.
    void (*edit)(EntryEditorForm&);
    const char* goal;  // the saved "goal", or nullptr when it is left out
    bool unsupported;
  };
  // A goal counts as unsupported when its status is unknown or missing, when its date is no date,
  // as with "x", or when it is no map at all. Such a goal still saves untouched: the "x" in the
  // off-and-on row does not stop the save, because the stored goal comes back whole. Only the
  // non-map "soon" is replaced by a fresh active goal.
  const Case cases[] = {
      {"new goal untouched", "{}", true, [](EntryEditorForm&) {}, R"({"status":"active","targetDate":null})", false},
      {"unknown status kept", R"({"goal":{"status":"someday","own":1}})", false, [](EntryEditorForm&) {},
       R"({"status":"someday","own":1})", true},
      {"picking achieved adds no date", R"({"goal":{"status":"someday","own":1}})", false,
       [](EntryEditorForm& f) { f.setGoalStatus(QStringLiteral("achieved")); }, R"({"status":"achieved","own":1})",
       true},
      {"missing status is unsupported", R"({"goal":{"targetDate":"2024-05-01"}})", false, [](EntryEditorForm&) {},
       R"({"targetDate":"2024-05-01"})", true},
      {"switched off", R"({"goal":{"status":"paused"}})", false, [](EntryEditorForm& f) { f.setGoal(false); }, nullptr,
       false},
      {"off and on again", R"({"goal":{"status":"paused","targetDate":"x"}})", false,
       [](EntryEditorForm& f) {
         f.setGoal(false);
         f.setGoal(true);
       },
       R"({"status":"paused","targetDate":"x"})", true},
      {"date typed", R"({"goal":{"status":"active"}})", false,
       [](EntryEditorForm& f) { f.setGoalDate(QStringLiteral(" 2025-01-31 ")); },
       R"({"status":"active","targetDate":"2025-01-31"})", false},
      {"goal over a non-map", R"({"goal":"soon"})", false, [](EntryEditorForm& f) { f.setGoal(true); },
       R"({"status":"active","targetDate":null})", true},
  };
  for (const Case& c : cases) {
    SaveLog log;
    const QByteArray stored =
        QByteArrayLiteral(R"({"id":"w","revision":1,"kind":"wiki","title":"t","knowledgeMetadata":)") + c.metadata +
        "}";
    std::unique_ptr<EntryEditorForm> form(entryForm(log, record("entry", stored.constData()), c.initialGoal));
    // Read before the edit, so it describes the goal as stored and not what the edit makes of it.
    EXPECT_EQ(form->unsupportedGoal(), c.unsupported) << c.name;
    c.edit(*form);
    const Json metadata = saved(*form, log)["knowledgeMetadata"];
    if (c.goal == nullptr) {
      // A goal that was switched off must be missing from the metadata altogether; a null member
      // would fail here.
      EXPECT_FALSE(metadata.contains("goal")) << c.name;
    } else {
      EXPECT_EQ(metadata["goal"], parse(c.goal)) << c.name;
    }
  }
}

// A stored status outside the known three becomes a fourth choice at the front, so opening the
// form does not silently change it to a known one.
TEST(EntryEditorForm, UnknownGoalStatusLeadsTheChoices) {
  SaveLog log;
  std::unique_ptr<EntryEditorForm> form(
      entryForm(log, record("entry", R"({"id":"w","kind":"wiki","knowledgeMetadata":{"goal":{"status":"x"}}})")));
  const auto choices = form->goalStatusChoices();
  // Stops the test when the count is wrong, before the list is indexed.
  ASSERT_EQ(choices.size(), 4);
  EXPECT_EQ(choices[0].value, QStringLiteral("x"));
  EXPECT_EQ(choices[0].label, QStringLiteral("기존 상태: x (원본 유지)"));
  EXPECT_EQ(choices[1].label, QStringLiteral("진행 중"));
}

// Saves the same form before and after editing. The first save proves that showing a value in a
// simplified way does not change it; the second shows what an edit replaces.
TEST(EntryEditorForm, MetadataFieldsOnlyWhenEdited) {
  SaveLog log;
  // Any save is answered with a text, which keeps the form open for the second save.
  log.otherwise = QStringLiteral("again");
  std::unique_ptr<EntryEditorForm> form(
      entryForm(log, record("entry", R"({"id":"w","kind":"wiki","title":"t","knowledgeMetadata":
          {"aliases":"not a list","keywords":["a",1,"b"],"summary":{"s":1},"own":[1]}})")));
  // The text field shows the string items only; the number 1 is hidden here but still goes back in
  // the untouched save.
  EXPECT_EQ(form->keywords(), QStringLiteral("a\nb"));
  EXPECT_EQ(form->summaryHint(), QStringLiteral("수정하면 기존 구조화 요약을 텍스트로 바꿉니다."));
  // Untouched: every stored value goes back as it was.
  EXPECT_EQ(saved(*form, log)["knowledgeMetadata"],
            parse(R"({"aliases":"not a list","keywords":["a",1,"b"],"summary":{"s":1},"own":[1]})"));

  // Typing and clearing again counts as an edit, so the stored "not a list" gives way to an empty
  // list instead of going back.
  form->setAliases(QStringLiteral("x"));
  form->setAliases(QString());
  // Lines may end in either style; each is trimmed and repeats are dropped with the first one
  // kept, so b, a, b becomes ["b","a"].
  form->setKeywords(QStringLiteral("b\r\n a \nb"));
  // A summary of blanks only removes the member, structured value included, whereas cleared
  // aliases stay as an empty list.
  form->setSummary(QStringLiteral("   "));
  EXPECT_EQ(saved(*form, log)["knowledgeMetadata"], parse(R"({"aliases":[],"keywords":["b","a"],"own":[1]})"));
}

// Nearly every stored member here has an unexpected type: a number as the date, a list as the
// metadata, a map as the evidence. With no edits, each must reach the callback unchanged; only the
// missing body is filled in, as an empty string.
TEST(EntryEditorForm, StoredMembersGoBackUnchanged) {
  SaveLog log;
  std::unique_ptr<EntryEditorForm> form(
      entryForm(log, record("entry", R"({"id":"r","revision":4,"kind":"reference","title":"t",
          "diaryDate":7,"facetTargetKind":"person","knowledgeMetadata":[1],
          "memberships":[3,{"kind":"topic","targetId":"t1"}],"links":["x"],
          "evidence":{"odd":true},"provenance":[2]})")));
  EXPECT_EQ(form->dialogTitle(), QStringLiteral("참고문서 편집"));
  EXPECT_EQ(saved(*form, log), parse(R"({"kind":"reference","title":"t","body":"","diaryDate":7,
                      "facetTargetKind":"person","knowledgeMetadata":[1],
                      "memberships":[3,{"kind":"topic","targetId":"t1"}],"links":["x"],
                      "evidence":{"odd":true},"provenance":[2]})"));
}

TEST(EntryEditorForm, DiaryDateAndUnknownTargetKind) {
  SaveLog log;
  log.otherwise = QStringLiteral("again");
  std::unique_ptr<EntryEditorForm> diary(
      entryForm(log, record("entry", R"({"id":"d","kind":"diary","title":"t","diaryDate":"2024-05-01"})")));
  // A blank date removes the stored one and is saved as null, not as an empty string.
  diary->setDate(QStringLiteral(" "));
  EXPECT_EQ(saved(*diary, log)["diaryDate"], Json(nullptr));

  std::unique_ptr<EntryEditorForm> wiki(
      entryForm(log, record("entry", R"({"id":"w","kind":"wiki","title":"t","facetTargetKind":"place"})")));
  // A target kind the form does not know leads the choices and is saved back as it is, until
  // another is picked; the empty choice saves null.
  EXPECT_EQ(wiki->targetKindChoices().front().value, QStringLiteral("place"));
  EXPECT_EQ(saved(*wiki, log)["facetTargetKind"], Json("place"));
  wiki->setTargetKind(QString());
  EXPECT_EQ(saved(*wiki, log)["facetTargetKind"], Json(nullptr));
}

// Inserting a link changes two things together: the text in the body and the list of links. The
// table covers where the text goes, which form it takes, when the list grows and when the
// insertion is refused.
TEST(EntryEditorForm, InternalLinks) {
  struct Case {
    const char* name;
    const char* links;
    EditorChoice chosen;
    int start;
    int end;
    const char* body;   // the body afterwards ("abcd" before)
    const char* added;  // the links afterwards, or nullptr when refused
  };
  // Brackets in a title would break the link text, so each becomes a space and the ends are
  // trimmed: " [a]  b\n" turns into "a   b" with three spaces, one of them from the closing
  // bracket.
  const EditorChoice plain{
      QStringLiteral("e-1"), QStringLiteral("entry"), QString(), QStringLiteral(" [a]  b\n"), 3, QString()};
  // Nothing is left of this title after that, so the unit's label takes its place.
  EditorChoice untitled = plain;
  untitled.title = QStringLiteral("[]");
  // A closing parenthesis would end the (id) part early, so this id is written in the [[id|text]]
  // form.
  EditorChoice spaced = plain;
  spaced.id = QStringLiteral("a)b");
  // This id breaks both forms, having "]]" as well as a parenthesis, so the insertion must be
  // refused.
  EditorChoice closing = plain;
  closing.id = QStringLiteral("a]]b)");
  EditorChoice event = plain;
  event.unit = QStringLiteral("event");
  // Positions 1 to 3 of "abcd" cover "bc", which the link replaces; -1 means no selection and
  // appends. A new link gets a null revision although the choice carries 3. An existing link to
  // the same unit, id and revision is reused, keeping its relation. When the id is already linked
  // under another unit or revision, the text in the body could mean either, so nothing is
  // inserted.
  const Case cases[] = {
      {"replaces the selection", "[]", plain, 1, 3, "a[a   b](e-1)d",
       R"([{"relation":"context","unit":"entry","id":"e-1","revision":null}])"},
      {"appends without a selection", "[]", plain, -1, -1, "abcd[a   b](e-1)",
       R"([{"relation":"context","unit":"entry","id":"e-1","revision":null}])"},
      {"unit label for an empty title", "[]", untitled, 0, 0, "[문서](e-1)abcd",
       R"([{"relation":"context","unit":"entry","id":"e-1","revision":null}])"},
      {"existing link: text only", R"([{"relation":"origin","unit":"entry","id":"e-1","revision":3}])", plain, 4, 4,
       "abcd[a   b](e-1)", R"([{"relation":"origin","unit":"entry","id":"e-1","revision":3}])"},
      {"wiki form for an id with a parenthesis", "[]", spaced, 4, 4, "abcd[[a)b|a   b]]",
       R"([{"relation":"context","unit":"entry","id":"a)b","revision":null}])"},
      {"other unit is ambiguous", R"([{"unit":"event","id":"e-1"}])", plain, 0, 0, "abcd", nullptr},
      {"other revision is ambiguous", R"([{"unit":"entry","id":"e-1","revision":2}])", plain, 0, 0, "abcd", nullptr},
      {"two forms are ambiguous", R"([{"unit":"event","id":"e-1"},{"unit":"event","id":"e-1","revision":5}])", event, 0,
       0, "abcd", nullptr},
      {"unrepresentable id", "[]", closing, 0, 0, "abcd", nullptr},
  };
  for (const Case& c : cases) {
    SaveLog log;
    const QByteArray stored =
        QByteArrayLiteral(R"({"id":"w","kind":"wiki","title":"t","body":"abcd","links":)") + c.links + "}";
    std::unique_ptr<EntryEditorForm> form(entryForm(log, record("entry", stored.constData())));
    const std::optional<int> caret = form->insertBodyLink(c.chosen, c.start, c.end);
    EXPECT_EQ(form->body(), QString::fromUtf8(c.body)) << c.name;
    if (c.added == nullptr) {
      // A refusal must change neither the body nor the links and must say why; a half-done
      // insertion would leave text without its link.
      EXPECT_FALSE(caret.has_value()) << c.name;
      EXPECT_TRUE(form->failureText().has_value()) << c.name;
      EXPECT_EQ(form->links(), parse(c.links)) << c.name;
    } else {
      ASSERT_TRUE(caret.has_value()) << c.name;
      EXPECT_FALSE(form->failureText().has_value()) << c.name;
      EXPECT_EQ(form->links(), parse(c.added)) << c.name;
    }
  }
}

TEST(EntryEditorForm, ReferenceTemplate) {
  const QString& text = EntryEditorForm::referenceTemplate();
  // The size and line count pin the template's exact text, so any rewording has to update both
  // numbers.
  EXPECT_EQ(text.size(), 381);
  EXPECT_EQ(text.count(u'\n'), 28);
  EXPECT_TRUE(text.endsWith(QStringLiteral("별개입니다.\n")));

  SaveLog log;
  std::unique_ptr<EntryEditorForm> form(
      entryForm(log, record("entry", R"({"id":"r","kind":"reference","body":" \n"})")));
  // A body of white space counts as empty, so nothing would be lost and no question is needed.
  EXPECT_FALSE(form->templateNeedsConfirmation());
  form->insertReferenceTemplate();
  // The blank body is replaced, not added to; once the template is in, inserting again would
  // overwrite text and needs a confirmation.
  EXPECT_EQ(form->body(), text);
  EXPECT_TRUE(form->templateNeedsConfirmation());
}

TEST(EntryEditorForm, AnsweredTextKeepsTheFormOpen) {
  SaveLog log;
  // One answer is queued, so the first save fails with this text and the second, with none left,
  // succeeds.
  log.answers = {QStringLiteral("다른 곳에서 먼저 바뀐 기록입니다. 최신 버전을 확인해 주세요.")};
  std::unique_ptr<EntryEditorForm> form(entryForm(log, std::nullopt));
  QSignalSpy closed(form.get(), &EntryEditorForm::closeRequested);
  form->setTitle(QStringLiteral("t"));
  form->setBody(QStringLiteral("typed"));
  test_support::runTask(form->save());
  EXPECT_EQ(closed.count(), 0);
  EXPECT_FALSE(form->saving());
  EXPECT_EQ(form->failureText(), QStringLiteral("다른 곳에서 먼저 바뀐 기록입니다. 최신 버전을 확인해 주세요."));
  EXPECT_EQ(form->body(), QStringLiteral("typed"));
  // Saving again sends the same map.
  test_support::runTask(form->save());
  // Equal maps show that the failed save changed nothing in the form; the close request comes only
  // with the second.
  ASSERT_EQ(log.records.size(), 2u);
  EXPECT_EQ(log.records[0], log.records[1]);
  EXPECT_EQ(closed.count(), 1);
}

}  // namespace
