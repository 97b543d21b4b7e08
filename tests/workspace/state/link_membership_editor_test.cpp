/*
 * Drives the link editor and the membership editor the way a form would: set the relation or kind,
 * choose a record, set the pin or role, then add. Each accepted change hands the complete list to
 * a callback, and the harnesses collect those lists, so the number of reports shows whether a
 * change went through and the last one shows its content. The editors get a null first argument,
 * so the tests work from choices and lists they supply themselves.
 */
#include <gtest/gtest.h>

#include "app/workspace/state/link_editor_state.h"
#include "app/workspace/state/membership_editor_state.h"
#include "tests/workspace/form_test_support.h"

namespace {

using form_test::parse;

// An absent revision stands for a record whose version is not known, which is what makes pinning
// it impossible. The title is derived from the id, so b is titled "이름 b".
EditorChoice choice(const char* unit, const char* id, std::optional<std::int64_t> revision, const char* kind = "") {
  return EditorChoice{QString::fromUtf8(id),
                      QString::fromUtf8(unit),
                      QString::fromUtf8(kind),
                      QStringLiteral("이름 ") + QString::fromUtf8(id),
                      revision,
                      QString()};
}

// A link editor that starts empty (so it looks nothing up) and keeps the lists
// it hands back.
struct LinkHarness {
  // Declared before the editor because the editor's callback writes into it; members are built in
  // this order and destroyed in reverse.
  std::vector<Json> reported;
  // The callback captures this, so a harness has to stay where it was built. A copy would still
  // report into the original's list.
  LinkEditorState editor{nullptr, Json::array(), Json::array(), true,
                         [this](const Json& links) { reported.push_back(links); }};

  // The relation comes before the choice because switching it can drop a selection, as a switch to
  // origin does with an event chosen.
  void add(const char* relation, const char* unit, const char* id, std::optional<std::int64_t> revision,
           bool pin = false) {
    editor.setRelation(QString::fromUtf8(relation));
    editor.choose(choice(unit, id, revision), false);
    editor.setPinRevision(pin);
    editor.add();
  }
};

TEST(LinkEditorState, AddsAndRefusesDuplicates) {
  struct Case {
    const char* name;
    const char* relation;
    const char* unit;
    const char* id;
    std::optional<std::int64_t> revision;
    bool pin;
    // A refused add is expected to show this text and to report no new list.
    const char* error;  // nullptr: added
  };
  // Each case adds to a list already holding context entry:a unpinned and
  // origin entry:b pinned at 2.
  const Case cases[] = {
      {"same context link", "context", "entry", "a", 5, false, "같은 직접 연결이 이미 있습니다."},
      {"same record pinned", "context", "entry", "a", 5, true, nullptr},
      {"same record, other relation", "realization", "event", "a", std::nullopt, false, nullptr},
      {"same origin and revision", "origin", "entry", "b", 2, false, "같은 직접 연결이 이미 있습니다."},
      {"origin at another revision", "origin", "entry", "b", 3, false, nullptr},
      {"origin without a revision", "origin", "entry", "c", std::nullopt, false,
       "고정할 버전을 확인하려면 이름 검색에서 기록을 다시 선택하세요."},
      {"pin without a revision", "context", "entry", "c", std::nullopt, true,
       "고정할 버전을 확인하려면 이름 검색에서 기록을 다시 선택하세요."},
  };
  // A link counts as a copy when relation, unit, id and stored revision all match. An unpinned
  // context link stores no revision, so entry a at 5 equals the held one added at 4, while pinning
  // it to 5 makes it a new link. An origin stores its revision without being asked, so b at 3
  // differs from b at 2.
  for (const Case& c : cases) {
    LinkHarness h;
    h.add("context", "entry", "a", 4);
    h.add("origin", "entry", "b", 2);
    ASSERT_EQ(h.reported.size(), 2u);
    h.add(c.relation, c.unit, c.id, c.revision, c.pin);
    if (c.error == nullptr) {
      EXPECT_EQ(h.reported.size(), 3u) << c.name;
      EXPECT_FALSE(h.editor.selected().has_value()) << c.name;
    } else {
      EXPECT_EQ(h.reported.size(), 2u) << c.name;
      EXPECT_EQ(h.editor.error(), QString::fromUtf8(c.error)) << c.name;
      // The selection survives a refusal, so the user can correct the pin or the relation without
      // searching again.
      EXPECT_TRUE(h.editor.selected().has_value()) << c.name;
    }
  }
  LinkHarness h;
  h.add("context", "entry", "a", 4);
  // The record was chosen at revision 4, but without a pin the link is written with a null
  // revision.
  EXPECT_EQ(h.reported.back(), parse(R"([{"relation":"context","unit":"entry","id":"a","revision":null}])"));
}

TEST(LinkEditorState, ChangingKeepsUnknownMembersAndRefusesCopies) {
  LinkHarness h;
  h.add("context", "entry", "a", 1);
  h.add("context", "event", "b", 1);
  h.editor.edit(1);
  EXPECT_EQ(h.editor.relation(), QStringLiteral("context"));
  EXPECT_FALSE(h.editor.pinRevision());
  // The reported links have no title in them, so the editor must remember the names of the records
  // it was given.
  EXPECT_EQ(h.editor.selected()->title, QStringLiteral("이름 b"));
  // Changing a link into itself is accepted.
  h.editor.add();
  // Two adds and one change make three reports. The link being changed is left out of the
  // duplicate check, or saving it untouched would be refused.
  EXPECT_EQ(h.reported.size(), 3u);
  // Into a copy of the other link: refused.
  h.editor.edit(1);
  h.editor.choose(choice("entry", "a", 1), false);
  h.editor.add();
  EXPECT_EQ(h.editor.error(), QStringLiteral("같은 직접 연결이 이미 있습니다."));

  // Three entries the editor cannot change: a link to a file, a value that is not an object, and
  // an attachment. They stay in the list instead of being dropped.
  LinkEditorState imported(nullptr, parse(R"([{"relation":"origin","unit":"asset","id":"f"},"odd",
                {"relation":"attachment","unit":"entry","id":"x"}])"),
                           Json::array(), true, {});
  imported.clearSelection();
  EXPECT_TRUE(imported.isReadOnly(0));
  EXPECT_TRUE(imported.isReadOnly(1));
  EXPECT_TRUE(imported.isReadOnly(2));
  EXPECT_FALSE(h.editor.isReadOnly(0));
  // Removing or editing a read-only entry does nothing, so all three remain and no edit begins.
  imported.remove(0);
  imported.edit(2);
  EXPECT_EQ(imported.links().size(), 3u);
  EXPECT_FALSE(imported.editingIndex().has_value());
  EXPECT_EQ(imported.linkSubtitles(0),
            (QStringList{QStringLiteral("현재 대상"), QStringLiteral("파일 기능 일시 중지 · 기존 연결 보존")}));
}

TEST(LinkEditorState, RelationSwitchAndWikiPick) {
  LinkHarness h;
  h.editor.choose(choice("event", "e", 1), false);
  h.editor.setRelation(QStringLiteral("origin"));
  // An event cannot be an origin, so the switch clears it; the entry chosen next is allowed and
  // stays.
  EXPECT_FALSE(h.editor.selected().has_value());
  h.editor.choose(choice("entry", "w", 1), false);
  h.editor.setRelation(QStringLiteral("origin"));
  EXPECT_TRUE(h.editor.selected().has_value());
  EXPECT_TRUE(h.editor.requiresRevision());
  EXPECT_EQ(h.editor.pinSubtitle(), QStringLiteral("선택한 버전 v1 · 원문·첨부는 고정 필수"));
  h.editor.setPinRevision(true);
  // Picking a wiki entry this way overrides what was set before: the relation goes from origin to
  // context and the pin is taken off.
  h.editor.choose(choice("entry", "w2", 3, "wiki"), true);
  EXPECT_EQ(h.editor.relation(), QStringLiteral("context"));
  EXPECT_FALSE(h.editor.pinRevision());
  EXPECT_EQ(h.editor.pickText(), QStringLiteral("위키 · 이름 w2"));
  EXPECT_EQ(h.editor.pickerUnits(false), (QStringList{QStringLiteral("all"), QStringLiteral("entry"),
                                                      QStringLiteral("event"), QStringLiteral("schedule")}));
}

TEST(LinkEditorState, LinkWithoutAKnownRelationWaitsForOne) {
  LinkEditorState editor(nullptr, Json::array(), Json::array(), true, {});
  // The setter takes an unknown relation, but canAdd stays false until a known one is set. The
  // selection made in between is kept.
  editor.setRelation(QStringLiteral("mentions"));
  editor.choose(choice("entry", "a", 1), false);
  EXPECT_FALSE(editor.canAdd());
  editor.setRelation(QStringLiteral("context"));
  EXPECT_TRUE(editor.canAdd());
}

TEST(LinkEditorState, RemovalShiftsTheChangedLink) {
  struct Case {
    int editing;
    int removed;
    // Where the edit should point afterwards. Editing 2 and removing 0 moves it to 1, removing the
    // edited link ends the edit, and removing a later one leaves the index alone.
    std::optional<int> after;
  };
  const Case cases[] = {{2, 0, 1}, {1, 1, std::nullopt}, {0, 2, 0}};
  for (const Case& c : cases) {
    LinkHarness h;
    h.add("context", "entry", "a", 1);
    h.add("context", "entry", "b", 1);
    h.add("context", "entry", "c", 1);
    h.editor.edit(c.editing);
    h.editor.remove(c.removed);
    EXPECT_EQ(h.editor.editingIndex(), c.after) << c.editing << ' ' << c.removed;
    EXPECT_EQ(h.reported.back().size(), 2u);
    // The selection belongs to the edit, so it goes when the edited link is removed and stays
    // otherwise.
    EXPECT_EQ(h.editor.selected().has_value(), c.after.has_value());
  }
}

struct MembershipHarness {
  std::vector<Json> reported;
  MembershipEditorState editor{nullptr, Json::array(), [this](const Json& list) { reported.push_back(list); }};

  // The kind has to be set before the choice, because changing it clears the selection.
  void add(const char* kind, const char* id, const char* role) {
    editor.setKind(QString::fromUtf8(kind));
    editor.choose(choice("entry", id, std::nullopt, kind));
    editor.setRole(QString::fromUtf8(role));
    editor.add();
  }
};

TEST(MembershipEditorState, AddsAndRefusesDuplicates) {
  struct Case {
    const char* kind;
    const char* id;
    const char* role;
    bool added;
  };
  // Each case adds to a list holding person p with the role "lead".
  const Case cases[] = {
      {"person", "p", " lead ", false},
      {"person", "p", "member", true},
      {"person", "p", "", true},
      {"organization", "p", "lead", true},
  };
  // Kind, target and role together identify a membership. The role is trimmed first, so " lead "
  // collides with the held "lead", while another role, an empty one or another kind makes a new
  // entry.
  for (const Case& c : cases) {
    MembershipHarness h;
    h.add("person", "p", "lead");
    h.add(c.kind, c.id, c.role);
    EXPECT_EQ(h.reported.size(), c.added ? 2u : 1u) << c.kind << ' ' << c.role;
    if (!c.added) {
      EXPECT_EQ(h.editor.error(), QStringLiteral("같은 대상과 역할의 관계가 이미 있습니다."));
    }
  }
  MembershipHarness h;
  // A project takes no role, so the one given here is missing from the reported entry.
  h.add("project", "x", "ignored");
  h.add("person", "p", " lead ");
  EXPECT_EQ(h.reported.back(), parse(R"([{"kind":"project","targetId":"x"},
                                         {"kind":"person","targetId":"p","role":"lead"}])"));
}

TEST(MembershipEditorState, ChangingKindDropsRoleAndSelection) {
  MembershipHarness h;
  h.add("person", "p", "lead");
  h.editor.edit(0);
  EXPECT_EQ(h.editor.role(), QStringLiteral("lead"));
  h.editor.setKind(QStringLiteral("project"));
  EXPECT_FALSE(h.editor.selected().has_value());
  // The role text is still held after the switch; it is left out when the project membership is
  // written.
  EXPECT_EQ(h.editor.role(), QStringLiteral("lead"));
  h.editor.choose(choice("entry", "q", std::nullopt, "project"));
  // With an edit open, add replaces the edited entry, which is why the list ends with one
  // membership and not two.
  h.editor.add();
  EXPECT_EQ(h.reported.back(), parse(R"([{"kind":"project","targetId":"q"}])"));
}

TEST(MembershipEditorState, UnknownKindsAreKeptReadOnly) {
  MembershipEditorState editor(nullptr, parse(R"([{"kind":"place","targetId":"x"},7])"), {});
  EXPECT_TRUE(editor.isReadOnly(0));
  EXPECT_TRUE(editor.isReadOnly(1));
  // Both calls are ignored for a read-only entry, which keeps data of an unknown kind from being
  // lost here.
  editor.remove(0);
  editor.edit(0);
  EXPECT_EQ(editor.memberships().size(), 2u);
  EXPECT_FALSE(editor.editingIndex().has_value());
  // No name is known for this target, so the title is put together from the raw kind and id.
  EXPECT_EQ(editor.rowTitle(0), QStringLiteral("place · 기존 대상 · x"));
  EXPECT_TRUE(editor.rowSubtitles(0).isEmpty());
}

TEST(MembershipEditorState, RemovalShiftsTheChangedMembership) {
  MembershipHarness h;
  h.add("topic", "a", "");
  h.add("topic", "b", "");
  h.editor.edit(1);
  h.editor.remove(0);
  // The entry being changed moved from 1 to 0. The second removal then hits that entry itself,
  // which ends the edit and leaves an empty list.
  EXPECT_EQ(h.editor.editingIndex(), 0);
  h.editor.remove(0);
  EXPECT_FALSE(h.editor.editingIndex().has_value());
  EXPECT_EQ(h.reported.back(), Json::array());
}

}  // namespace
