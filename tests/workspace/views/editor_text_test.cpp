// Every text field of the record editors, driven with hostile stored texts
// through the real dialogs: saved untouched, a field gives back what it was
// filled with; after one typed character, only that character changed.
#include <functional>
#include <string_view>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>
#include <QWindow>

#include "app/common/lenient_json.h"
#include "app/common/unicode_text.h"
#include "app/workspace/model/diary_record.h"
#include "app/workspace/state/entry_editor_state.h"
#include "app/workspace/state/event_editor_state.h"
#include "app/workspace/state/schedule_editor_state.h"
#include "app/workspace/views/entry_editor_dialog.h"
#include "app/workspace/views/event_editor_dialog.h"
#include "app/workspace/views/schedule_editor_dialog.h"
#include "hostile_texts.h"
#include "tests/support/fake_diary_api.h"
#include "tests/workspace/form_test_support.h"
#include "tests/workspace/runtime_vault.h"
#include "test_support.h"
#include "typing.h"

namespace {

using form_test::SaveLog;

// How a field's saved value relates to what it holds.
enum class Saved {
  // Exactly as held.
  AsHeld,
  // Trimmed at both ends.
  Trimmed,
  // A list of lines; a stored list is written back untouched.
  Lines,
};

// One row of the field table. A test stores a text with `stored`, opens the dialog with `open`,
// finds the widget with `find`, and after the save compares what `read` returns with what
// expected() works out from `saved`.
struct Field {
  // Also the unit the record is parsed as by DiaryRecord::fromJson, so it has to be "entry",
  // "event" or "schedule" and match `open`.
  const char* editor;
  // The field's key, or the label above a field that has none.
  const char* find;
  // Picks the rule in two places: fits() uses it to choose the texts the field is driven with, and
  // expected() to work out the saved value. A wrong rule here changes both.
  Saved saved;
  // The record the editor opens with `text` stored in this field.
  std::function<Json(const Json& text)> stored;
  // The field's value in the record map handed to the save callback.
  std::function<Json(const Json& record)> read;
  std::function<EditorDialogFrame*(std::optional<DiaryRecord> existing, SaveLog& log, QWidget* host)> open;
};

// The dialog is parented to `host`, a local of the calling test, so it goes away with that test
// round and the tests in this file do not delete it.
EditorDialogFrame* openEntry(std::optional<DiaryRecord> existing, SaveLog& log, QWidget* host) {
  auto* dialog =
      new EntryEditorDialog(nullptr, new EntryEditorForm(std::move(existing), false, 16, log.callback(), {}), host);
  dialog->open();
  // The details have to be open before a test types into the aliases, keywords or summary, because
  // Qt gives the keyboard focus only to a visible widget.
  QTest::mouseClick(dialog->findChild<QToolButton*>(QStringLiteral("diary-entry-details")), Qt::LeftButton);
  return dialog;
}

EditorDialogFrame* openEvent(std::optional<DiaryRecord> existing, SaveLog& log, QWidget* host) {
  auto* dialog =
      new EventEditorDialog(nullptr, new EventEditorForm(std::move(existing), Json::array(), log.callback()), host);
  dialog->open();
  return dialog;
}

EditorDialogFrame* openSchedule(std::optional<DiaryRecord> existing, SaveLog& log, QWidget* host) {
  auto* dialog = new ScheduleEditorDialog(
      nullptr, new ScheduleEditorForm(std::move(existing), Json::array(), log.callback()), host);
  dialog->open();
  return dialog;
}

// Builds a wiki entry with `text` where the editor reads that key. "aliases" and "keywords" become
// a list of one item under knowledgeMetadata, so "a" is stored as ["a"]; "summary" goes there as a
// plain value; any other key is set on the record itself and replaces the default title or body.
Json entryWith(const char* key, const Json& text) {
  Json record = Json::object({{"id", "w"}, {"revision", 1}, {"kind", "wiki"}, {"title", "제목"}, {"body", ""}});
  record["knowledgeMetadata"] = Json::object();
  if (std::string_view(key) == "aliases" || std::string_view(key) == "keywords") {
    record["knowledgeMetadata"][key] = Json::array({text});
  } else if (std::string_view(key) == "summary") {
    record["knowledgeMetadata"][key] = text;
  } else {
    record[key] = text;
  }
  return record;
}

// A `key` of "title" overwrites the default title; other keys are added beside it. The time stays
// "unknown", so a test of a text field needs no date.
Json eventWith(const char* key, const Json& text) {
  Json record = Json::object({{"id", "e"}, {"revision", 1}, {"kind", "event"}, {"title", "제목"}});
  record["time"] = Json::object({{"kind", "unknown"}});
  record[key] = text;
  return record;
}

Json scheduleWith(const char* key, const Json& text) {
  Json record = Json::object({{"id", "s"}, {"revision", 1}, {"title", "제목"}});
  record[key] = text;
  return record;
}

// The table pairs each field with the functions that store and read it. Both must name the same
// key, or the test would fill one field and check another.
std::vector<Field> fields() {
  // The returned functions keep only the `key` pointer and outlive this call. That works because
  // the keys passed in are string literals; a pointer into a temporary string would dangle.
  const auto member = [](const char* key) { return [key](const Json& record) { return record[key]; }; };
  const auto metadata = [](const char* key) {
    return [key](const Json& record) { return record["knowledgeMetadata"][key]; };
  };
  const auto entry = [](const char* key) { return [key](const Json& text) { return entryWith(key, text); }; };
  const auto event = [](const char* key) { return [key](const Json& text) { return eventWith(key, text); }; };
  const auto schedule = [](const char* key) { return [key](const Json& text) { return scheduleWith(key, text); }; };
  return {
      {"entry", "diary-entry-title", Saved::Trimmed, entry("title"), member("title"), openEntry},
      {"entry", "diary-entry-body", Saved::AsHeld, entry("body"), member("body"), openEntry},
      {"entry", "diary-entry-aliases", Saved::Lines, entry("aliases"), metadata("aliases"), openEntry},
      {"entry", "diary-entry-keywords", Saved::Lines, entry("keywords"), metadata("keywords"), openEntry},
      {"entry", "diary-entry-summary", Saved::Trimmed, entry("summary"), metadata("summary"), openEntry},
      {"event", "diary-event-title", Saved::Trimmed, event("title"), member("title"), openEvent},
      {"event", "diary-event-summary", Saved::AsHeld, event("summary"), member("summary"), openEvent},
      {"event", "주의 또는 확인 사항 (선택)", Saved::Trimmed, event("caution"), member("caution"), openEvent},
      {"schedule", "diary-schedule-title", Saved::Trimmed, schedule("title"), member("title"), openSchedule},
      {"schedule", "원문 일정 표현", Saved::Trimmed, schedule("rawWhen"), member("rawWhen"), openSchedule},
      {"schedule", "현지 시간 (선택)", Saved::Trimmed, schedule("localTime"), member("localTime"), openSchedule},
  };
}

// The field under its key, or the one laid out right after its label.
QWidget* fieldOf(QWidget* dialog, const char* find) {
  // An object name wins over a label, so a label text is looked up only when no widget carries it
  // as its name.
  const QString name = QString::fromUtf8(find);
  if (auto* keyed = dialog->findChild<QWidget*>(name)) {
    return keyed;
  }
  for (QLabel* label : dialog->findChildren<QLabel*>()) {
    if (label->text() == name) {
      QLayout* layout = label->parentWidget()->layout();
      // The parent's own layout may hold the label only through a nested layout, and indexOf sees
      // direct items alone. So the layouts below the parent are searched for the one that holds
      // the label itself.
      for (QLayout* inner : label->parentWidget()->findChildren<QLayout*>()) {
        if (inner->indexOf(label) >= 0) {
          layout = inner;
        }
      }
      // The field has to be the very next item after its label. A spacer or a nested layout in
      // between would make widget() return null, which the caller reports as a missing field.
      return layout->itemAt(layout->indexOf(label) + 1)->widget();
    }
  }
  return nullptr;
}

// What a field with the stored text saves: when `typed`, after one character
// typed at its end.
Json expected(const Field& field, const QString& stored, bool typed) {
  // The typed character joins the text before any trimming, in the order the editor meets them:
  // "a" typed into becomes "ax" and is then trimmed.
  const QString held = typed ? stored + QStringLiteral("x") : stored;
  switch (field.saved) {
    case Saved::AsHeld:
      return lenient::fromQString(held);
    case Saved::Trimmed:
      return lenient::fromQString(held.trimmed());
    case Saved::Lines:
      // An untouched list must come back unchanged, even as [""] for an empty item. Once typed
      // into, the line is read anew from the field, so its trimmed form is expected: "a" gives
      // ["ax"].
      return typed ? Json::array({lenient::fromQString(held.trimmed())}) : Json::array({lenient::fromQString(held)});
  }
  return {};
}

// The stored texts a field is driven with: trimming fields and line lists
// take the texts whose ends trimming leaves alone, and line lists the texts
// of one line.
bool fits(const Field& field, const QString& text) {
  if (field.saved == Saved::AsHeld) {
    return true;
  }
  // U+FEFF needs its own test because QString::trimmed does not count it as white space, so
  // comparing the text with its trimmed form would let it through.
  if (text.trimmed() != text || text.startsWith(QChar(0xFEFF))) {
    return false;
  }
  // A line break would split the stored item into two lines, while expected() builds a list of
  // one. Only LF and CR are ruled out; a text with U+2028 or U+2029 still runs.
  return field.saved != Saved::Lines || (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')));
}

// Puts the caret at the end and types one "x" there. A failed ASSERT leaves this helper only, not
// the test that called it.
void typeAtTheEnd(QWidget* widget) {
  // QApplication::focusWidget() reports a widget of the active window, so the window is activated
  // first and the wait below covers a change of focus that comes late.
  widget->window()->activateWindow();
  widget->setFocus();
  ASSERT_TRUE(test_support::waitUntil([&] { return QApplication::focusWidget() == widget; }));
  QWidget* focused = QApplication::focusWidget();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(focused)) {
    // End alone stops at the end of the current line. In a field of several lines Ctrl+End is
    // needed to reach the end of the text.
    QTest::keyClick(plain, Qt::Key_End, Qt::ControlModifier);
  } else {
    QTest::keyClick(focused, Qt::Key_End);
  }
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x"));
}

// Runs every fitting text through every field twice, untouched and typed into, with a new host,
// log and dialog each time so that no round sees the edits or saves of another.
TEST(EditorText, EveryFieldSavesItsStoredTextExactlyAndOnlyWhatWasTyped) {
  for (const Field& field : fields()) {
    for (const hostile_texts::Case& c : hostile_texts::cases()) {
      if (!fits(field, c.text)) {
        continue;
      }
      for (const bool typed : {false, true}) {
        const std::string what = std::string(field.editor) + " " + field.find + ", " + c.name +
                                 (typed ? ", one character typed" : ", untouched");
        QWidget host;
        SaveLog log;
        // The text goes in through the same conversion expected() uses, so a difference found at
        // the end comes from the editor and not from two ways of making JSON.
        const Json stored = field.stored(lenient::fromQString(c.text));
        const char* unit = std::string_view(field.editor) == "entry" ? "entry" : field.editor;
        EditorDialogFrame* dialog = field.open(DiaryRecord::fromJson(QString::fromUtf8(unit), stored), log, &host);
        QWidget* widget = fieldOf(dialog, field.find);
        ASSERT_NE(widget, nullptr) << what;
        if (typed) {
          typeAtTheEnd(widget);
        }
        // The save button is taken to be the last push button found in the dialog, which spares a
        // key per editor. A push button that came after it would receive this click instead.
        QTest::mouseClick(dialog->findChildren<QPushButton*>().constLast(), Qt::LeftButton);
        // The saved record is read only after this wait, since records[0] does not exist until the
        // callback has run.
        ASSERT_TRUE(test_support::waitUntil([&] { return log.records.size() == 1; })) << what;
        EXPECT_EQ(field.read(log.records[0]), expected(field, c.text, typed)) << what;
      }
    }
  }
}

// A stored membership's role, changed through its row and saved with the
// entry: untouched, it saves as stored; after one character typed at its
// end, it saves the stored text and that character, line breaks and all
// (both trimmed, as every role is).
TEST(EditorText, AStoredRoleKeepsItsTextThroughAChangeOfItsMembership) {
  // No text is filtered out by fits() here: the expected role is trimmed with
  // unicode_text::trimmed, so texts with white space at their ends can be compared too.
  for (const hostile_texts::Case& c : hostile_texts::cases()) {
    for (const bool typed : {false, true}) {
      const std::string what = std::string(c.name) + (typed ? ", one character typed" : ", untouched");
      QWidget host;
      SaveLog log;
      Json stored = entryWith("title", "회의록");
      stored["memberships"] = Json::array(
          {Json::object({{"kind", "person"}, {"targetId", "kim"}, {"role", lenient::fromQString(c.text)}})});
      // The target's label is looked up; the fake vault knows none.
      auto* dialog = new EntryEditorDialog(
          std::make_shared<test_support::FakeDiaryApi>(),
          new EntryEditorForm(DiaryRecord::fromJson(QStringLiteral("entry"), stored), false, 16, log.callback(), {}),
          &host);
      dialog->open();
      QTest::mouseClick(dialog->findChild<QToolButton*>(QStringLiteral("diary-entry-details")), Qt::LeftButton);
      auto* row = dialog->findChild<QPushButton*>(QStringLiteral("diary-membership-row-0"));
      ASSERT_NE(row, nullptr) << what;
      // Clicking the row loads the stored membership into the role field and turns the add button
      // into a change button. The waits below follow that through the role's visibility and the
      // button's text.
      QTest::mouseClick(row, Qt::LeftButton);
      auto* role = dialog->findChild<QLineEdit*>(QStringLiteral("diary-membership-role"));
      ASSERT_TRUE(test_support::waitUntil([&] { return role != nullptr && role->isVisible(); })) << what;
      if (typed) {
        typeAtTheEnd(role);
      }
      auto* change = dialog->findChild<QPushButton*>(QStringLiteral("diary-membership-add"));
      ASSERT_TRUE(test_support::waitUntil([&] { return change->text() == QStringLiteral("관계 변경"); })) << what;
      test_support::processEventsFor(std::chrono::milliseconds(5));
      QTest::mouseClick(change, Qt::LeftButton);
      // The button reads as an add button again once the change is taken. Saving waits for that,
      // so the record holds the changed membership and not one still being edited.
      ASSERT_TRUE(test_support::waitUntil([&] { return change->text() == QStringLiteral("관계 추가"); })) << what;
      QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("diary-entry-save")), Qt::LeftButton);
      ASSERT_TRUE(test_support::waitUntil([&] { return log.records.size() == 1; })) << what;
      // The "x" is added before trimming. White space at the end of the stored role then lies
      // inside the text and must be kept: "a\n" is saved as "a\nx" when typed into, but as "a"
      // when untouched.
      const QString held = typed ? c.text + QStringLiteral("x") : c.text;
      EXPECT_EQ(
          log.records[0]["memberships"],
          Json::array({Json::object(
              {{"kind", "person"}, {"targetId", "kim"}, {"role", lenient::fromQString(unicode_text::trimmed(held))}})}))
          << what;
    }
  }
}

// Keys sent to a field that has the keyboard, as a user's would go.
void focusField(QWidget* widget) {
  // Must run before pressInFocus and typeInFocus, which send keys to whatever widget has the
  // focus. Unlike typeAtTheEnd it leaves the caret where it is.
  widget->window()->activateWindow();
  widget->setFocus();
  ASSERT_TRUE(test_support::waitUntil([&] { return QApplication::focusWidget() == widget; }));
}

void pressInFocus(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // The target is looked up for each key, so a key that moves the focus sends the next one to the
  // new widget. With no focus there is no widget to send to.
  QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

void typeInFocus(const QString& text) { typing::type(QApplication::focusWidget(), text); }

// One character typed at the start of the field and one at its end.
void typeAtBothEnds() {
  // The two edits enclose the whole stored text. Qt's text document turns CR LF into a single
  // block break, so a field that wrote back the widget's own text between them would lose it:
  // "one\r\ntwo" must become "Xone\r\ntwoY".
  pressInFocus(Qt::Key_Home, Qt::ControlModifier);
  typeInFocus(QStringLiteral("X"));
  pressInFocus(Qt::Key_End, Qt::ControlModifier);
  typeInFocus(QStringLiteral("Y"));
}

// Covers what the single typed character of the test above does not: edits at two places,
// separators typed by the user beside stored ones, and an undone paste.
TEST(EditorText, MultiLineFieldsKeepTheStoredTextBetweenSeparateEdits) {
  const auto member = [](const char* key) { return [key](const Json& record) { return record[key]; }; };
  const auto metadata = [](const char* key) {
    return [key](const Json& record) { return record["knowledgeMetadata"][key]; };
  };
  // entryWith wraps its text in a list of one item, so the list is replaced here to store none or
  // several.
  const auto entryLists = [](const char* key, const Json& items) {
    Json record = entryWith(key, "");
    record["knowledgeMetadata"][key] = items;
    return record;
  };
  struct Case {
    const char* name;
    const char* key;
    Json record;
    // Takes no widget because it acts on the focus, which the loop below gives to the field under
    // `key` first.
    std::function<void()> edit;
    std::function<Json(const Json& record)> read;
    Json expected;
  };
  const Case cases[] = {
      {"a CR LF body typed into at both ends", "diary-entry-body", entryWith("body", "one\r\ntwo\r\nthree"),
       typeAtBothEnds, member("body"), "Xone\r\ntwo\r\nthreeY"},
      {"a body with a lone CR, a paragraph separator and a frame mark", "diary-entry-body",
       entryWith("body", "a\rb\u2029c\uFDD0d"), typeAtBothEnds, member("body"), "Xa\rb\u2029c\uFDD0dY"},
      {"a heading typed after Shift+Enter", "diary-entry-body", entryWith("body", "one\r\ntwo"),
       [] {
         // In a Qt text document Shift+Enter inserts the line separator U+2028 and not a new
         // block. A typed one must be saved as "\n", while the stored CR LF before it stays as it
         // was.
         pressInFocus(Qt::Key_End, Qt::ControlModifier);
         pressInFocus(Qt::Key_Return, Qt::ShiftModifier);
         typeInFocus(QStringLiteral("## 제목"));
       },
       member("body"), "one\r\ntwo\n## 제목"},
      {"aliases with a paragraph separator inside the first", "diary-entry-aliases",
       entryLists("aliases", Json::array({"첫\u2029별칭", "둘째"})), typeAtBothEnds, metadata("aliases"),
       Json::array({"X첫\u2029별칭", "둘째Y"})},
      {"two aliases typed with Shift+Enter between", "diary-entry-aliases", entryLists("aliases", Json::array()),
       [] {
         // The typed separator must divide the list into two items. A stored U+2028 or U+2029 is
         // the opposite case: it belongs to its item and must not split it, as the cases around
         // this one check.
         typeInFocus(QStringLiteral("하나"));
         pressInFocus(Qt::Key_Return, Qt::ShiftModifier);
         typeInFocus(QStringLiteral("둘"));
       },
       metadata("aliases"), Json::array({"하나", "둘"})},
      {"keywords with a line separator inside the first", "diary-entry-keywords",
       entryLists("keywords", Json::array({"a\u2028b", "c"})), typeAtBothEnds, metadata("keywords"),
       Json::array({"Xa\u2028b", "cY"})},
      {"a summary of CR LF and paragraph separator lines", "diary-entry-summary",
       entryWith("summary", "요약\r\n둘째\u2029셋째"), typeAtBothEnds, metadata("summary"), "X요약\r\n둘째\u2029셋째Y"},
      {"an event summary typed into at both ends", "diary-event-summary", eventWith("summary", "one\r\ntwo\r\nthree"),
       typeAtBothEnds, member("summary"), "Xone\r\ntwo\r\nthreeY"},
      {"an event summary pasted into, undone and typed into", "diary-event-summary", eventWith("summary", "one\r\ntwo"),
       [] {
         // The undo must bring back the stored CR LF along with the visible text. The later "X"
         // makes the field count as edited, so the saved text shows whether the break survived:
         // "Xone\r\ntwo".
         pressInFocus(Qt::Key_End, Qt::ControlModifier);
         QApplication::clipboard()->setText(QStringLiteral("\r\nthree"));
         QTest::keySequence(QApplication::focusWidget(), QKeySequence::Paste);
         QTest::keySequence(QApplication::focusWidget(), QKeySequence::Undo);
         pressInFocus(Qt::Key_Home, Qt::ControlModifier);
         typeInFocus(QStringLiteral("X"));
       },
       member("summary"), "Xone\r\ntwo"},
  };
  for (const Case& c : cases) {
    QWidget host;
    SaveLog log;
    // The key's prefix decides both the unit the record is parsed as and the dialog that opens it,
    // so a new case for another editor needs more than a new row.
    const bool event = std::string_view(c.key).starts_with("diary-event");
    const QString unit = event ? QStringLiteral("event") : QStringLiteral("entry");
    EditorDialogFrame* dialog = (event ? openEvent : openEntry)(DiaryRecord::fromJson(unit, c.record), log, &host);
    auto* field = dialog->findChild<QPlainTextEdit*>(QString::fromUtf8(c.key));
    ASSERT_NE(field, nullptr) << c.name;
    focusField(field);
    c.edit();
    QTest::mouseClick(dialog->findChildren<QPushButton*>().constLast(), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] { return log.records.size() == 1; })) << c.name;
    EXPECT_EQ(c.read(log.records[0]), c.expected) << c.name;
  }
}

}  // namespace

namespace {

// Gives the test a vault it can create records in and the `api_` the dialog searches, which the
// link picker needs and the null api of the tests above cannot offer.
class EditorTextOnTheRuntime : public form_test::RuntimeVault {};

TEST_F(EditorTextOnTheRuntime, AnInternalLinkLandsAtTheCaretInACrLfBody) {
  // The event has to exist before the picker opens, so that its choice can be listed. Its id
  // returns twice below: in the name of the choice's row and as the target of the link.
  create("saveEvent", QStringLiteral("e-1"),
         form_test::parse(R"({"kind":"event","title":"Plan","time":{"kind":"unknown"}})"));
  QWidget host;
  SaveLog log;
  auto* form = new EntryEditorForm(DiaryRecord::fromJson(QStringLiteral("entry"), entryWith("body", "one\r\ntwo")),
                                   false, 16, log.callback(), {});
  auto* dialog = new EntryEditorDialog(api_, form, &host);
  dialog->open();
  auto* body = dialog->findChild<QPlainTextEdit*>(QStringLiteral("diary-entry-body"));
  typeAtTheEnd(body);
  // Takes back the "x", leaving the caret at the end and the body equal to the stored text. The
  // wait for a changed body further down would otherwise be met before any link was inserted.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
  QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("diary-entry-insert-link")), Qt::LeftButton);
  QPushButton* row = nullptr;
  ASSERT_TRUE(test_support::waitUntil([&] {
    // The row is looked up again on each poll because it does not exist until the choices have
    // arrived. The search starts at `host`, so it also finds a picker that is not inside the
    // editor dialog.
    row = host.findChild<QPushButton*>(QStringLiteral("diary-editor-choice-event-event-e-1"));
    return row != nullptr && row->isVisible();
  }));
  QTest::mouseClick(row, Qt::LeftButton);
  ASSERT_TRUE(test_support::waitUntil([&] { return form->body() != u"one\r\ntwo"; }));
  // The link is the event's title and id, set at the caret, and the CR LF before it is kept. The
  // document counts that break as one character and the body as two, so a position in one is not
  // an index into the other.
  EXPECT_EQ(form->body(), QStringLiteral("one\r\ntwo[Plan](e-1)"));
  // The caret stands right after the link.
  EXPECT_EQ(body->textCursor().position(), body->document()->characterCount() - 1);
}

}  // namespace
