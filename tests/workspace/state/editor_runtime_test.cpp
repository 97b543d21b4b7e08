/*
 * Drives the editor forms, link and membership lists and target picker against a real local vault,
 * so the maps they build and the answers they read are checked from end to end. Each test first
 * puts records into the vault, through a form's save or the fixture's create helper, then lets the
 * state object ask through the shared api_. Lookups finish on the event loop, so tests either run
 * a returned task to its end or wait for a condition before they assert. The last test
 * deliberately lets answers arrive late, after a newer request or after the asking object is gone.
 */
#include <gtest/gtest.h>

#include "app/workspace/model/new_record_id.h"
#include "app/workspace/state/editor_target_picker_state.h"
#include "app/workspace/state/entry_editor_state.h"
#include "app/workspace/state/event_editor_state.h"
#include "app/workspace/state/link_editor_state.h"
#include "app/workspace/state/membership_editor_state.h"
#include "app/workspace/state/schedule_editor_state.h"
#include "tests/workspace/form_test_support.h"
#include "tests/workspace/runtime_vault.h"

namespace {

using form_test::parse;

// The editors against the real local runtime: what they hand to the save
// callback is what the vault takes and gives back.
class EditorsOnTheRuntime : public form_test::RuntimeVault {
 protected:
  // Asks for the stored versions of one entry; the arguments go in by position, the unit name
  // first and then the id. Tests use the item count to tell whether a save really wrote something.
  Json versions(const QString& id) {
    Json args = Json::array();
    args.push_back("entry");
    args.push_back(id.toStdString());
    return call("listVersions", std::move(args))["items"];
  }

  NewRecordId ids_;
};

// Three forms in a row share one id: the first creates revision 1, the second moves it to revision
// 2, and the third still works from revision 1 and must be turned down without losing what was
// typed.
TEST_F(EditorsOnTheRuntime, WritesEditsAndKeepsInputOnAConflict) {
  const QString id = ids_.make(QStringLiteral("entry"));
  // The last argument of saving() is the revision the save builds on: nullopt here, since the
  // record does not exist yet, and 1 for the two edits below.
  EntryEditorForm created(std::nullopt, false, 16, saving(QStringLiteral("saveEntry"), id, std::nullopt), {});
  // Brackets and a line break in a title must not make the vault refuse the save.
  created.setTitle(QStringLiteral("[회의]\n기록"));
  created.setBody(QStringLiteral("첫 본문"));
  test_support::runTask(created.save());
  ASSERT_FALSE(created.failureText().has_value()) << created.failureText()->toStdString();

  const DiaryRecord first = read("getEntry", "entry", id);
  EXPECT_EQ(first.revision(), 1);
  EXPECT_EQ(first.body(), QStringLiteral("첫 본문"));

  EntryEditorForm edited(first, false, 16, saving(QStringLiteral("saveEntry"), id, 1), {});
  edited.setBody(QStringLiteral("둘째 본문"));
  // One keyword per line: the two lines come back from the vault as a list of two strings.
  edited.setKeywords(QStringLiteral("회의\n예산"));
  test_support::runTask(edited.save());
  ASSERT_FALSE(edited.failureText().has_value());
  const DiaryRecord second = read("getEntry", "entry", id);
  EXPECT_EQ(second.revision(), 2);
  EXPECT_EQ(second.map("knowledgeMetadata"), parse(R"({"keywords":["회의","예산"]})"));

  // An editor still holding the first version.
  EntryEditorForm stale(first, false, 16, saving(QStringLiteral("saveEntry"), id, 1), {});
  // The vault is at revision 2 by now while this form's callback still names 1, which is what
  // makes the save a conflict.
  stale.setBody(QStringLiteral("늦은 본문"));
  test_support::runTask(stale.save());
  EXPECT_EQ(stale.failureText(), QStringLiteral("다른 곳에서 먼저 바뀐 기록입니다. 최신 버전을 확인해 주세요."));
  EXPECT_FALSE(stale.saving());
  EXPECT_EQ(stale.body(), QStringLiteral("늦은 본문"));
  // Still two versions and the second body: the refused save left no trace in the vault, while the
  // late text lives on in the form only.
  EXPECT_EQ(versions(id).size(), 2u);
  EXPECT_EQ(read("getEntry", "entry", id).body(), QStringLiteral("둘째 본문"));
}

// Saves an event and a schedule, reads them back and opens a second form on each stored record.
// Equal record maps from both forms show that neither the vault nor the reopening changes a value.
TEST_F(EditorsOnTheRuntime, EventAndScheduleMapsAreTakenAsSent) {
  const QString eventId = ids_.make(QStringLiteral("event"));
  EventEditorForm event(std::nullopt, Json::array(), saving(QStringLiteral("saveEvent"), eventId, std::nullopt));
  event.setTitle(QStringLiteral("노동절"));
  event.setDate(QStringLiteral("2024-05-01"));
  test_support::runTask(event.save());
  ASSERT_FALSE(event.failureText().has_value());
  const DiaryRecord storedEvent = read("getEvent", "event", eventId);
  EXPECT_EQ(storedEvent.map("time"), parse(R"({"kind":"date","date":"2024-05-01"})"));

  // Reopened, the stored event makes the same map again.
  EventEditorForm reopened(storedEvent, Json::array(), {});
  EXPECT_EQ(reopened.recordMap(), event.recordMap());

  const QString scheduleId = ids_.make(QStringLiteral("schedule"));
  ScheduleEditorForm schedule(std::nullopt, Json::array(),
                              saving(QStringLiteral("upsertSchedule"), scheduleId, std::nullopt));
  schedule.setTitle(QStringLiteral("치과"));
  schedule.setPrecision(QStringLiteral("minute"));
  schedule.setLocalDate(QStringLiteral("2024-05-02"));
  schedule.setLocalTime(QStringLiteral("14:30"));
  // The time fields agree with each other: 540 minutes are nine hours, the +09:00 of the start
  // below, and 14:30 is the local time in both.
  schedule.setOffset(QStringLiteral("540"));
  schedule.setStart(QStringLiteral("2024-05-02T14:30:00+09:00"));
  test_support::runTask(schedule.save());
  ASSERT_FALSE(schedule.failureText().has_value());
  ScheduleEditorForm reopenedSchedule(read("getSchedule", "schedule", scheduleId), Json::array(), {});
  // The offset is typed as text, stored as a number and must turn into the same text again.
  EXPECT_EQ(reopenedSchedule.offset(), QStringLiteral("540"));
  EXPECT_EQ(reopenedSchedule.recordMap(), schedule.recordMap());
}

// Covers a pinned link, an unpinned one, a missing record, a unit that cannot be looked up and a
// file link, all in one list, so one failed lookup is also shown not to stop those after it.
TEST_F(EditorsOnTheRuntime, LinkNamesAreLookedUpOnceAndFileLinksNever) {
  const QString wiki =
      create("saveEntry", QStringLiteral("entry-w"), parse(R"({"kind":"wiki","title":"위키 이름","body":""})"));
  const QString event = create("saveEvent", QStringLiteral("event-e"),
                               parse(R"({"kind":"event","title":"행사","time":{"kind":"unknown"}})"));
  LinkEditorState editor(api_, parse(R"([{"relation":"origin","unit":"entry","id":"entry-w","revision":1},
                {"relation":"context","unit":"event","id":"event-e","revision":null},
                {"relation":"context","unit":"entry","id":"missing"},
                {"relation":"context","unit":"place","id":"p"},
                {"relation":"attachment","unit":"asset","id":"f"}])"),
                         parse(R"([{"kind":"topic","targetId":"entry-w"}])"), true, {});
  // Names and errors are kept under unit:id:revision, with null for a link that has no revision.
  // The place link is the fourth, and the three before it are asserted without another wait, so
  // this relies on lookups going through the list in order.
  ASSERT_TRUE(test_support::waitUntil([&] { return editor.nameError(QStringLiteral("place:p:null")).has_value(); }));
  EXPECT_EQ(editor.linkTitle(0), QStringLiteral("원문 · 문서 · 위키 이름"));
  // Only the link with a revision gets this line; link 0 is pinned to revision 1.
  EXPECT_EQ(editor.linkSubtitles(0), QStringList{QStringLiteral("고정 버전 v1")});
  EXPECT_EQ(editor.linkTitle(1), QStringLiteral("맥락 · 이벤트 · 행사"));
  // The vault's own text for a record it does not have.
  const QStringList missing = editor.linkSubtitles(2);
  ASSERT_EQ(missing.size(), 2);
  EXPECT_TRUE(missing[1].startsWith(QStringLiteral("이름 조회 실패: ")));
  EXPECT_TRUE(missing[1].endsWith(QStringLiteral(" · 기존 연결 유지")));
  // The failure shown for the missing entry must carry the vault's own message, not the general
  // text that the place link gets below.
  EXPECT_FALSE(missing[1].contains(QStringLiteral("연결 이름을 불러오지 못했습니다.")));
  EXPECT_EQ(editor.linkSubtitles(3).last(),
            QStringLiteral("이름 조회 실패: 연결 이름을 불러오지 못했습니다. · 기존 연결 유지"));
  // A file link ends with neither a name nor an error, which shows that no lookup was made for it.
  EXPECT_FALSE(editor.name(QStringLiteral("asset:f:null")).has_value());
  EXPECT_FALSE(editor.nameError(QStringLiteral("asset:f:null")).has_value());
  // The membership's target goes by the key without a revision. The link to the same entry is
  // pinned to revision 1, so its name does not answer this one and a separate wait is needed.
  ASSERT_TRUE(test_support::waitUntil([&] { return editor.name(QStringLiteral("entry:entry-w:null")).has_value(); }));
  EXPECT_EQ(editor.membershipTitle(0), QStringLiteral("주제 · 위키 이름"));
  (void)wiki;
  (void)event;
}

// The three entries differ in facetTargetKind, which gives the membership rows targets to name and
// the picker two entries it must leave out.
TEST_F(EditorsOnTheRuntime, MembershipLabelsAndTheTargetSearch) {
  create("saveEntry", QStringLiteral("entry-p"),
         parse(R"({"kind":"wiki","title":"홍길동","body":"","facetTargetKind":"person"})"));
  create("saveEntry", QStringLiteral("entry-o"),
         parse(R"({"kind":"wiki","title":"한빛회","body":"","facetTargetKind":"organization"})"));
  create("saveEntry", QStringLiteral("entry-t"),
         parse(R"({"kind":"wiki","title":"예산","body":"","facetTargetKind":"topic"})"));
  MembershipEditorState memberships(api_, parse(R"([{"kind":"person","targetId":"entry-p","role":"대표"},
                {"kind":"topic","targetId":"entry-t"},{"kind":"place","targetId":"x"}])"),
                                    {});
  // The topic is the second row; the person label before it is asserted without a wait of its own,
  // so the order of the lookups matters here too.
  ASSERT_TRUE(test_support::waitUntil([&] { return memberships.label(QStringLiteral("topic:entry-t")).has_value(); }));
  EXPECT_EQ(memberships.rowTitle(0), QStringLiteral("사람 · 홍길동"));
  EXPECT_EQ(memberships.rowSubtitles(0), QStringList{QStringLiteral("대표")});
  // A kind without a known label shows as its raw name, and the row falls back to the target's id.
  EXPECT_EQ(memberships.rowTitle(2), QStringLiteral("place · 기존 대상 · x"));

  EditorTargetPickerState picker(api_, {QStringLiteral("all")}, QStringLiteral("organization"), std::nullopt);
  // The spaces around the search text are dropped before it is sent; the organization is still
  // found.
  picker.setSearch(QStringLiteral(" 한빛 "));
  test_support::runTask(picker.load(std::nullopt));
  ASSERT_EQ(picker.items().size(), 1u);
  EXPECT_EQ(picker.items()[0].id, QStringLiteral("entry-o"));
  EXPECT_EQ(picker.items()[0].typeLabel(), QStringLiteral("조직"));
  EXPECT_FALSE(picker.loading());
}

// First narrows by entry kind, then by unit, then checks what a failed page load leaves behind.
TEST_F(EditorsOnTheRuntime, RecordSearchFiltersAndRetries) {
  create("saveEntry", QStringLiteral("entry-a"), parse(R"({"kind":"wiki","title":"알파","body":""})"));
  create("saveEntry", QStringLiteral("entry-b"), parse(R"({"kind":"reference","title":"베타","body":""})"));
  create("saveEvent", QStringLiteral("event-c"), parse(R"({"kind":"event","title":"감마","time":{"kind":"unknown"}})"));
  // With the entry kinds limited to wiki, the reference entry and the event stay out, so one row
  // is left.
  EditorTargetPickerState wiki(api_, {QStringLiteral("entry")}, std::nullopt, QStringList{QStringLiteral("wiki")});
  test_support::runTask(wiki.load(std::nullopt));
  ASSERT_EQ(wiki.items().size(), 1u);
  EXPECT_EQ(wiki.items()[0].title, QStringLiteral("알파"));

  // Two units are allowed but only an event exists; the single row must carry its own unit.
  EditorTargetPickerState events(api_, {QStringLiteral("event"), QStringLiteral("schedule")}, std::nullopt,
                                 std::nullopt);
  test_support::runTask(events.load(std::nullopt));
  ASSERT_EQ(events.items().size(), 1u);
  EXPECT_EQ(events.items()[0].unit, QStringLiteral("event"));

  // A cursor the vault does not know fails; the rows stay and a retry asks again.
  test_support::runTask(events.load(QStringLiteral("no-such-cursor")));
  ASSERT_TRUE(events.error().has_value());
  EXPECT_EQ(events.items().size(), 1u);
  // The same cursor is asked for once more, and loading must be off at the end, since a flag left
  // on by a failure would show the picker as busy.
  test_support::runTask(events.load(QStringLiteral("no-such-cursor")));
  EXPECT_TRUE(events.error().has_value());
  EXPECT_FALSE(events.loading());
}

// Each block starts a request and makes its answer outdated before it arrives: by a newer search,
// by deleting the picker, by a new link list, and by deleting editors right after construction.
TEST_F(EditorsOnTheRuntime, LateAnswersAreDropped) {
  create("saveEntry", QStringLiteral("entry-a"), parse(R"({"kind":"wiki","title":"알파","body":""})"));
  create("saveEntry", QStringLiteral("entry-b"), parse(R"({"kind":"wiki","title":"베타","body":""})"));

  // A search started while another is out: only the newer one's rows stay.
  EditorTargetPickerState picker(api_, {QStringLiteral("entry")}, std::nullopt, std::nullopt);
  picker.setSearch(QStringLiteral("알파"));
  // A QCoro task starts running when called, not when awaited, so this request goes out with the
  // first search text before the next line changes it.
  QCoro::Task<void> older = picker.load(std::nullopt);
  picker.setSearch(QStringLiteral("베타"));
  test_support::runTask(picker.load(std::nullopt));
  // The older task is run to its end only after the newer one, giving its answer every chance to
  // overwrite the rows or the loading flag.
  test_support::runTask(std::move(older));
  ASSERT_EQ(picker.items().size(), 1u);
  EXPECT_EQ(picker.items()[0].title, QStringLiteral("베타"));
  EXPECT_FALSE(picker.loading());

  // A picker closed before its answer: the answer touches nothing.
  auto* closed = new EditorTargetPickerState(api_, {QStringLiteral("entry")}, std::nullopt, std::nullopt);
  QCoro::Task<void> pending = closed->load(std::nullopt);
  // The task is still suspended at this point and outlives the picker. There is no assertion: the
  // check is that the resumed task finishes without using the deleted object.
  delete closed;
  test_support::runTask(std::move(pending));

  // The host's new list stops the running lookup at its next answer.
  LinkEditorState links(api_, parse(R"([{"relation":"context","unit":"entry","id":"entry-a"}])"), Json::array(), true,
                        {});
  links.setLinks(parse(R"([{"relation":"context","unit":"entry","id":"entry-b"}])"));
  ASSERT_TRUE(test_support::waitUntil([&] { return links.name(QStringLiteral("entry:entry-b:null")).has_value(); }));
  // An answer that should not show up cannot be waited for, so events run for a fixed time before
  // the old name is checked to be absent.
  test_support::processEventsFor(std::chrono::milliseconds(200));
  EXPECT_FALSE(links.name(QStringLiteral("entry:entry-a:null")).has_value());

  // Editors gone before their first answer.
  delete new LinkEditorState(api_, parse(R"([{"relation":"context","unit":"entry","id":"entry-a"}])"), Json::array(),
                             true, {});
  delete new MembershipEditorState(api_, parse(R"([{"kind":"topic","targetId":"entry-a"}])"), {});
  // Gives the answers meant for the two deleted editors time to arrive; getting through this
  // without a crash is the whole check.
  test_support::processEventsFor(std::chrono::milliseconds(200));
}

}  // namespace
