/*
 * Checks the picker's logic without a vault: how a choice is read from the two kinds of answer,
 * how it is labelled, and which request the picker would send. EditorChoice turns loosely typed
 * JSON into fixed fields, and the picker state turns its units, target kind and entry kinds into
 * an operation name and arguments. Nothing is loaded here, so the picker is built on a null api
 * and only asked for values it can work out by itself.
 */
#include <gtest/gtest.h>

#include "app/common/errors.h"
#include "app/workspace/state/editor_target_picker_state.h"
#include "tests/workspace/form_test_support.h"

namespace {

using form_test::parse;

TEST(EditorChoice, ReadsItemsLeniently) {
  // Each odd value has its own rule: the kind 7 is not text, so the kind comes from
  // summaryMetadata; the empty title is text and stays, without falling back to the name "meta";
  // 3.0 is a whole number and reads as revision 3.
  const EditorChoice record = EditorChoice::record(parse(
      R"({"id":"e","unit":"entry","kind":7,"title":"","revision":3.0,
          "summaryMetadata":{"kind":"wiki","name":"meta","summary":"요약"}})"));
  EXPECT_EQ(record, (EditorChoice{QStringLiteral("e"), QStringLiteral("entry"), QStringLiteral("wiki"), QString(), 3,
                                  QStringLiteral("요약")}));
  // A target answer names no unit, so the choice becomes an entry; its label serves as the title,
  // and revision 0 counts as having no revision.
  const EditorChoice target =
      EditorChoice::target(parse(R"({"id":"p","kind":"person","label":"홍길동","target":{"revision":0}})"));
  EXPECT_EQ(target, (EditorChoice{QStringLiteral("p"), QStringLiteral("entry"), QStringLiteral("person"),
                                  QStringLiteral("홍길동"), std::nullopt, QString()}));
}

TEST(EditorChoice, TypeLabels) {
  struct Case {
    const char* unit;
    const char* kind;
    const char* label;
  };
  // For entries the kind decides the label, with a general one when the kind is empty. A schedule
  // is labelled by its unit, and an unknown unit shows as its raw name.
  const Case cases[] = {
      {"entry", "wiki", "위키"},       {"entry", "reference", "참고문서"},
      {"entry", "diary", "원문 기록"}, {"entry", "organization", "조직"},
      {"entry", "", "문서"},           {"event", "event", "이벤트"},
      {"schedule", "", "계획"},        {"thing", "other", "thing"},
  };
  for (const Case& c : cases) {
    EditorChoice choice;
    choice.unit = QString::fromUtf8(c.unit);
    choice.kind = QString::fromUtf8(c.kind);
    EXPECT_EQ(choice.typeLabel(), QString::fromUtf8(c.label)) << c.unit << ' ' << c.kind;
  }
}

TEST(EditorChoice, MembershipAxes) {
  EXPECT_EQ(diary_workspace::editorMembershipAxis(QStringLiteral("organization")), QStringLiteral("relationships"));
  EXPECT_EQ(diary_workspace::editorMembershipAxis(QStringLiteral("topic")), QStringLiteral("topics"));
  // An unknown kind must throw instead of giving some default axis; the explicit failure catches
  // the case where nothing is thrown.
  try {
    (void)diary_workspace::editorMembershipAxis(QStringLiteral("place"));
    ADD_FAILURE() << "no error";
  } catch (const FormatError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Unsupported membership kind: place"));
  }
}

TEST(EditorTargetPickerState, RequestShapes) {
  struct Case {
    const char* name;
    QStringList units;
    std::optional<QString> targetKind;
    std::optional<QStringList> entryKinds;
    const char* title;
    bool unitMenu;
    const char* arguments;  // with the search text " 회의 " and the cursor "c2"
  };
  const QStringList all = {QStringLiteral("all"), QStringLiteral("entry"), QStringLiteral("event"),
                           QStringLiteral("schedule")};
  // With several units the first one is preselected and the menu appears; a single unit needs no
  // menu, and a target search shows none even with four. The target search also puts the typed
  // text into targetSearch and leaves search empty.
  const Case cases[] = {
      {"record search",
       {QStringLiteral("event"), QStringLiteral("schedule")},
       std::nullopt,
       std::nullopt,
       "연결할 기록 찾기",
       true,
       R"([{"unit":"event","collection":"all","formats":["event","schedule","wiki","reference","diary"],
            "basis":null,"search":"회의"},{"cursor":"c2","limit":50}])"},
      {"wiki search",
       {QStringLiteral("entry")},
       std::nullopt,
       QStringList{QStringLiteral("wiki")},
       "연결할 위키 찾기",
       false,
       R"([{"unit":"entry","collection":"all","entryKinds":["wiki"],"formats":["wiki"],
            "basis":null,"search":"회의"},{"cursor":"c2","limit":50}])"},
      {"target search", all, QStringLiteral("organization"), std::nullopt, "분류 대상 찾기", false,
       R"(["relationships",{"unit":"all","collection":"all","basis":null,"search":"",
            "targetSearch":"회의"},{"cursor":"c2","limit":50}])"},
  };
  for (const Case& c : cases) {
    // The null api is enough because load() is not called.
    EditorTargetPickerState state(nullptr, c.units, c.targetKind, c.entryKinds);
    EXPECT_EQ(state.title(), QString::fromUtf8(c.title)) << c.name;
    EXPECT_EQ(state.showsUnitMenu(), c.unitMenu) << c.name;
    state.setSearch(QStringLiteral(" 회의 "));
    EXPECT_EQ(state.arguments(QStringLiteral("c2")), parse(c.arguments)) << c.name;
    EXPECT_EQ(state.operation(), c.targetKind ? QStringLiteral("listTargets") : QStringLiteral("queryItems"));
  }
  // Without a cursor the paging argument still has both members, the cursor being null.
  EditorTargetPickerState first(nullptr, all, std::nullopt, std::nullopt);
  EXPECT_EQ(first.arguments(std::nullopt)[1], parse(R"({"cursor":null,"limit":50})"));
  EXPECT_EQ(first.emptyText(), QStringLiteral("일치하는 대상이 없습니다."));
}

}  // namespace
