// Fields and labels that keep outside text as it stands, driven through real
// widgets with keys sent to the focused widget.
#include <functional>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QInputMethodEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/ui/exact_text.h"
#include "app/ui/line_field.h"
#include "hostile_texts.h"
#include "qt_printers.h"
#include "test_support.h"
#include "typing.h"

namespace {

// Shows the widget and gives it the keyboard, so keys go where a user's would.
void focus(QWidget* widget) {
  // Showing comes first, because a hidden window can't become active. activateWindow() acts on the
  // window that holds the widget, so a child widget can be passed as well as a top-level one.
  widget->window()->show();
  widget->activateWindow();
  widget->setFocus();
  // Activation can arrive late from the window system, and the helpers below send their keys to
  // whatever QApplication::focusWidget() returns at that moment, so the wait must end before any
  // key is sent. A failed ASSERT_TRUE returns from this helper only; the calling test records the
  // failure and runs on.
  ASSERT_TRUE(test_support::waitUntil([&] { return QApplication::focusWidget() == widget; }));
}

void typeIntoFocus(const QString& text) { typing::type(QApplication::focusWidget(), text); }

// The clipboard is shared by the whole process and keeps this text afterwards, so each paste sets
// its own text first.
void pasteIntoFocus(const QString& text) {
  QApplication::clipboard()->setText(text);
  QTest::keySequence(QApplication::focusWidget(), QKeySequence::Paste);
}

// Positions here are the document's own, where a stored CR LF counts as one place. Callers that
// hold an offset into the stored text convert it with exact_text::documentPosition() first.
// textCursor() returns a copy, so the moved cursor has to be set back on the field.
void moveCaret(QPlainTextEdit* field, int documentPosition) {
  QTextCursor cursor = field->textCursor();
  cursor.setPosition(documentPosition);
  field->setTextCursor(cursor);
}

TEST(ExactText, AnUneditedFieldGivesBackEachHostileTextByteForByte) {
  QPlainTextEdit field;
  for (const hostile_texts::Case& c : hostile_texts::cases()) {
    exact_text::fill(&field, c.text);
    EXPECT_EQ(exact_text::text(&field), c.text) << c.name;
    // Typing and undoing is no change either.
    focus(&field);
    // Where the caret stands after the fill makes no difference, since the undo takes the
    // character out again. What matters is that the field has gone through a real edit and must
    // still return the stored line ends and special characters.
    typeIntoFocus(QStringLiteral("x"));
    QTest::keySequence(QApplication::focusWidget(), QKeySequence::Undo);
    EXPECT_EQ(exact_text::text(&field), c.text) << c.name;
  }
}

// The editors read the field whenever it reports a change, filling included.
TEST(ExactText, AFieldReadsAsTheTextItIsFilledWithWhileItIsFilled) {
  QPlainTextEdit field;
  // This first fill happens before the signal is connected, so only the second one is recorded. It
  // leaves an older text behind, so a read during the next fill that still answered from it, or
  // that gave a bare line feed for the CR LF, would show up in the list.
  exact_text::fill(&field, QStringLiteral("before\r\n"));
  QStringList read;
  QObject::connect(&field, &QPlainTextEdit::textChanged, [&] { read.append(exact_text::text(&field)); });
  exact_text::fill(&field, QStringLiteral("after\r\n"));
  // Without at least one recorded signal the loop below would check nothing and the test would
  // pass.
  ASSERT_FALSE(read.isEmpty());
  for (const QString& each : read) {
    EXPECT_EQ(each, QStringLiteral("after\r\n"));
  }
}

TEST(ExactText, AKeystrokeChangesOnlyWhatWasTyped) {
  QPlainTextEdit field;
  focus(&field);
  for (const hostile_texts::Case& c : hostile_texts::cases()) {
    // At the start, in the middle and at the end of the stored text.
    for (const qsizetype at : {qsizetype{0}, c.text.size() / 2, c.text.size()}) {
      qsizetype stored = at;
      // Between a CR and its LF, or inside a surrogate pair, the caret sits before.
      if (stored > 0 && stored < c.text.size() &&
          ((c.text[stored - 1] == u'\r' && c.text[stored] == u'\n') || c.text[stored].isLowSurrogate())) {
        // The document has a single place for a CR LF, so the expected text must use the place the
        // caret can really take. In "a\r\nb" the middle is 4 / 2 = 2, between CR and LF; it steps
        // back to 1, and the result is "ax\r\nb".
        --stored;
      }
      // The text is filled in again for each caret place, so that the character typed at the place
      // before is gone. With an empty text all three places are 0.
      exact_text::fill(&field, c.text);
      moveCaret(&field, exact_text::documentPosition(&field, static_cast<int>(stored)));
      typeIntoFocus(QStringLiteral("x"));
      QString expected = c.text;
      expected.insert(stored, QLatin1Char('x'));
      EXPECT_EQ(exact_text::text(&field), expected) << c.name << " at " << stored;
    }
  }
}

TEST(ExactText, LineEndsAndSpacesOutsideAnEditSurvive) {
  struct Case {
    const char* name;
    QString stored;
    // Where the caret goes, in the stored text, and what is typed there.
    int at;
    // Typed one character at a time: a line feed is pressed as the Return key, anything else goes
    // in as text.
    QString keys;
    QString expected;
  };
  const Case cases[] = {
      {"CR LF kept before and after", QStringLiteral("a\r\nb\r\nc"), 3, QStringLiteral("x"),
       QStringLiteral("a\r\nxb\r\nc")},
      {"a typed line break is a line feed", QStringLiteral("a\r\nb"), 4, QStringLiteral("\n"),
       QStringLiteral("a\r\nb\n")},
      {"no-break space and line separators kept", QStringLiteral("a\u00A0b\u2028c\u2029d"), 7, QStringLiteral("x"),
       QStringLiteral("a\u00A0b\u2028c\u2029dx")},
      // A line feed right after a lone CR would make one line break of two.
      {"a line break typed after a lone CR", QStringLiteral("a\rb"), 2, QStringLiteral("\n"),
       QStringLiteral("a\r\r\nb")},
  };
  QPlainTextEdit field;
  focus(&field);
  for (const Case& c : cases) {
    exact_text::fill(&field, c.stored);
    // The table counts in stored units. In "a\r\nb\r\nc" the offset 3 is just before "b", which is
    // position 2 in the document, as the first CR LF takes one place there.
    moveCaret(&field, exact_text::documentPosition(&field, c.at));
    for (const QChar key : c.keys) {
      if (key == u'\n') {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      } else {
        typeIntoFocus(key);
      }
    }
    EXPECT_EQ(exact_text::text(&field), c.expected) << c.name;
  }

  // Deleting the line between a lone CR and a line feed keeps two line breaks.
  exact_text::fill(&field, QStringLiteral("a\rX\nb"));
  // The document holds "a", a break, "X", a break, "b", so position 3 is right after "X". With "X"
  // gone, the stored CR and LF would touch and read as one CR LF; the CR added before the line
  // feed keeps an empty line between them, hence the three blocks checked below.
  moveCaret(&field, 3);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
  EXPECT_EQ(exact_text::text(&field), QStringLiteral("a\r\r\nb"));
  EXPECT_EQ(field.document()->blockCount(), 3);
}

// Keys and clipboard texts sent to the focused field, at caret places given
// in the document's own positions.
namespace keys {

void caret(QPlainTextEdit* field, int documentPosition) { moveCaret(field, documentPosition); }
// Ctrl+End goes to the focused widget, not to the field passed in; the parameter only lets the
// call read like the others that take a field.
void end(QPlainTextEdit*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier); }
// The first setPosition() places the anchor and the second, with KeepAnchor, moves the caret
// alone, so the caret ends up at the second position.
void select(QPlainTextEdit* field, int from, int to) {
  QTextCursor cursor = field->textCursor();
  cursor.setPosition(from);
  cursor.setPosition(to, QTextCursor::KeepAnchor);
  field->setTextCursor(cursor);
}
void type(const QString& text) { typeIntoFocus(text); }
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}
void paste(const QString& text) { pasteIntoFocus(text); }
// Pastes through the field's own menu, as a mouse user does.
void pasteFromMenu(QPlainTextEdit* field, const QString& text) {
  QApplication::clipboard()->setText(text);
  // The event carries the caret's place both in the viewport's coordinates and on the screen, as a
  // real right click would. The search below runs as soon as sendEvent() returns, so it relies on
  // the field opening its menu without waiting for a choice.
  const QPoint at = field->cursorRect().center();
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, field->viewport()->mapToGlobal(at));
  QApplication::sendEvent(field->viewport(), &menuEvent);
  QMenu* menu = nullptr;
  // An open context menu is a window of its own, so it is looked for among the application's
  // top-level widgets. If several menus were visible, the last one found would be used.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* shown = qobject_cast<QMenu*>(top); shown != nullptr && shown->isVisible()) {
      menu = shown;
    }
  }
  ASSERT_NE(menu, nullptr);
  for (QAction* action : menu->actions()) {
    // An entry's text may carry its shortcut after a tab, so only the part before the tab is
    // compared. The other side goes through Qt's own translation context, so the entry is also
    // found when a Qt translation is loaded.
    if (action->text().section(QLatin1Char('\t'), 0, 0) ==
        QCoreApplication::translate("QWidgetTextControl", "&Paste")) {
      action->trigger();
    }
  }
  // The paste has already run, as trigger() calls its slots directly. Removing the menu leaves no
  // visible one for a later call to pick up by mistake.
  delete menu;
}
void undo() { QTest::keySequence(QApplication::focusWidget(), QKeySequence::Undo); }
void redo() { QTest::keySequence(QApplication::focusWidget(), QKeySequence::Redo); }

}  // namespace keys

// An edit that empties a line between a stored lone CR and a stored line
// feed gives the line feed a CR of its own, so that the two breaks stay two;
// text then put in that line, by an input method that composes in place of
// the selection or by keys, leaves the line feed as it was stored.
TEST(ExactText, TextPutInALineEmptiedBesideALoneCrLeavesTheLineFeedAsStored) {
  struct Case {
    const char* name;
    QString stored;
    int selectFrom;  // document positions
    int selectTo;
    std::function<void(QPlainTextEdit*)> edit;
    QString expected;
  };
  // Builds one syllable the way a Korean input method does: each event replaces the composed text
  // of the one before, and the last event, with no composed text, commits the result. The first
  // composing event already takes out the selection, so the line stands empty before the commit
  // arrives.
  const auto compose = [](QPlainTextEdit* field) {
    for (const char* preedit : {"ㅎ", "하", "한"}) {
      QInputMethodEvent composing(QString::fromUtf8(preedit), {});
      QApplication::sendEvent(field, &composing);
    }
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("한"));
    QApplication::sendEvent(field, &committed);
  };
  // Here the selection is removed and the text put in by a single event, with no composing in
  // between.
  const auto commitAtOnce = [](QPlainTextEdit* field) {
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("한"));
    QApplication::sendEvent(field, &committed);
  };
  // With "a\rX\nb" and "X" selected, the Delete key leaves "a\r\r\nb", where the second CR was
  // added to keep two breaks. The typed syllable then takes that CR's place, which gives
  // "a\r한\nb".
  const auto deleteThenType = [](QPlainTextEdit* field) {
    QTest::keyClick(field, Qt::Key_Delete);
    typeIntoFocus(QStringLiteral("한"));
  };
  // Backspace removes the selection just as Delete does, and the text comes back as a paste of
  // several characters. In its case the later "\r\n" in the stored text is untouched and must stay
  // a CR LF.
  const auto deleteThenPaste = [](QPlainTextEdit* field) {
    QTest::keyClick(field, Qt::Key_Backspace);
    pasteIntoFocus(QStringLiteral("한 & %1"));
  };
  const Case cases[] = {
      {"composed in place of the selection", QStringLiteral("a\rX\nb"), 2, 3, compose, QStringLiteral("a\r한\nb")},
      {"committed at once", QStringLiteral("a\rX\nb"), 2, 3, commitAtOnce, QStringLiteral("a\r한\nb")},
      {"deleted, then typed", QStringLiteral("a\rX\nb"), 2, 3, deleteThenType, QStringLiteral("a\r한\nb")},
      {"deleted, then pasted, a longer line", QStringLiteral("\u2028\rXYZ\n\r\n"), 2, 5, deleteThenPaste,
       QStringLiteral("\u2028\r한 & %1\n\r\n")},
      // A CR LF the text held before the edit is its own, and stays.
      {"typed into an empty line the text held", QStringLiteral("a\r\r\nb"), 2, 2,
       [](QPlainTextEdit*) { typeIntoFocus(QStringLiteral("한")); }, QStringLiteral("a\r한\r\nb")},
  };
  QPlainTextEdit field;
  focus(&field);
  for (const Case& c : cases) {
    exact_text::fill(&field, c.stored);
    QTextCursor cursor = field.textCursor();
    // When both positions are equal, as in the last case, this only places the caret. There,
    // position 2 of "a\r\r\nb" is the empty line between the lone CR and the stored CR LF.
    cursor.setPosition(c.selectFrom);
    cursor.setPosition(c.selectTo, QTextCursor::KeepAnchor);
    field.setTextCursor(cursor);
    c.edit(&field);
    EXPECT_EQ(exact_text::text(&field), c.expected) << c.name;
    // Undo takes the edit back to the text as it was stored.
    for (int i = 0; i < 4 && field.document()->isUndoAvailable(); ++i)
      QTest::keySequence(&field, QKeySequence::Undo);
    // The loop above stops after four presses, so a case whose edit takes more undo steps than
    // that to reverse needs a higher bound.
    EXPECT_EQ(exact_text::text(&field), c.stored) << c.name << ", undone";
  }
}

TEST(ExactText, SeparateEditsLeaveEverythingBetweenThemAsStored) {
  struct Case {
    const char* name;
    QString stored;
    std::function<void(QPlainTextEdit*)> edit;
    QString expected;
  };
  using namespace keys;
  // "one", a break, "two", a break, "three": the breaks stand at document
  // positions 3 and 7.
  const QString crLf = QStringLiteral("one\r\ntwo\r\nthree");
  const Case cases[] = {
      {"one character at the start and one at the end", crLf,
       [](QPlainTextEdit* f) {
         caret(f, 0);
         type(QStringLiteral("X"));
         end(f);
         type(QStringLiteral("Y"));
       },
       QStringLiteral("Xone\r\ntwo\r\nthreeY")},
      {"three places", crLf,
       [](QPlainTextEdit* f) {
         caret(f, 0);
         type(QStringLiteral("X"));
         // Positions count in the text as it is after the first edit. With "X" in front, the first
         // break stands at 4 and "two" starts at 5, so 6 is between "t" and "w".
         caret(f, 6);
         type(QStringLiteral("M"));
         end(f);
         type(QStringLiteral("Y"));
       },
       QStringLiteral("Xone\r\ntMwo\r\nthreeY")},
      {"the end first, then the start", crLf,
       [](QPlainTextEdit* f) {
         // The later edit lies before the earlier one and moves it one place on, which must not
         // disturb the two breaks between them.
         end(f);
         type(QStringLiteral("Y"));
         caret(f, 0);
         type(QStringLiteral("X"));
       },
       QStringLiteral("Xone\r\ntwo\r\nthreeY")},
      {"lone CRs between two edits", QStringLiteral("a\rb\rc"),
       [](QPlainTextEdit* f) {
         caret(f, 0);
         type(QStringLiteral("X"));
         end(f);
         type(QStringLiteral("Y"));
       },
       QStringLiteral("Xa\rb\rcY")},
      {"a paragraph separator and frame marks between two edits", QStringLiteral("a\u2029b\uFDD0c\uFDD1d"),
       [](QPlainTextEdit* f) {
         // The separator and both marks each show as a plain block break in the document, so they
         // can't be told apart there; they can only come back from the stored text.
         caret(f, 0);
         type(QStringLiteral("X"));
         end(f);
         type(QStringLiteral("Y"));
       },
       QStringLiteral("Xa\u2029b\uFDD0c\uFDD1dY")},
      {"a line separator and a no-break space between two edits", QStringLiteral("a\u2028b\u00A0c"),
       [](QPlainTextEdit* f) {
         caret(f, 0);
         type(QStringLiteral("X"));
         end(f);
         type(QStringLiteral("Y"));
       },
       QStringLiteral("Xa\u2028b\u00A0cY")},
      {"a paste at the start and a word at the end", crLf,
       [](QPlainTextEdit* f) {
         caret(f, 0);
         paste(QStringLiteral("붙임 "));
         end(f);
         type(QStringLiteral(" 끝"));
       },
       QStringLiteral("붙임 one\r\ntwo\r\nthree 끝")},
      {"a paste from the field's menu at the start of a line, a key at the end", crLf,
       [](QPlainTextEdit* f) {
         // Position 4 is right after the first break. The pasted U+2028 stays as it is, because it
         // breaks a line within a block and starts no new one.
         caret(f, 4);
         pasteFromMenu(f, QStringLiteral("\u2028붙임"));
         end(f);
         type(QStringLiteral("Y"));
       },
       QStringLiteral("one\r\n\u2028붙임two\r\nthreeY")},
      {"a character deleted at each end", QStringLiteral("xone\r\ntwo\rthreex"),
       [](QPlainTextEdit* f) {
         caret(f, 0);
         press(Qt::Key_Delete);
         end(f);
         press(Qt::Key_Backspace);
       },
       QStringLiteral("one\r\ntwo\rthree")},
      {"a selection replaced on the first and on the last line", crLf,
       [](QPlainTextEdit* f) {
         select(f, 0, 3);
         type(QStringLiteral("1"));
         // After the first replacement the text reads "1", "two", "three": the breaks stand at 1
         // and 5, so 6 to 11 covers "three".
         select(f, 6, 11);
         type(QStringLiteral("3"));
       },
       QStringLiteral("1\r\ntwo\r\n3")},
      {"line breaks pasted at the end are line feeds", crLf,
       [](QPlainTextEdit* f) {
         caret(f, 0);
         type(QStringLiteral("X"));
         end(f);
         // Four breaks come in, as CR LF, CR, U+2029 and U+FDD0, and each is stored as one line
         // feed. The CR LF counts once, not twice.
         paste(QStringLiteral("\r\nx\ry\u2029z\uFDD0w"));
       },
       QStringLiteral("Xone\r\ntwo\r\nthree\nx\ny\nz\nw")},
      {"undo of a deleted text brings its CR LF back", crLf,
       [](QPlainTextEdit* f) {
         // The selection runs from "e" to the first letter of "three" and covers both breaks. Undo
         // gives the document two plain block breaks, so their CR LF form has to be remembered
         // from before the deletion.
         select(f, 2, 9);
         press(Qt::Key_Delete);
         undo();
       },
       crLf},
      {"a line break typed over a selected line break keeps the stored one", crLf,
       [](QPlainTextEdit* f) {
         // Only the break itself is selected, and the new one looks the same in the document, so
         // nothing changes. In the next case the selection also takes "e" and "t"; the text does
         // change, and the typed break counts as a line feed.
         select(f, 3, 4);
         press(Qt::Key_Return);
       },
       crLf},
      {"undo of a line break typed over a stored CR LF", crLf,
       [](QPlainTextEdit* f) {
         select(f, 2, 5);
         press(Qt::Key_Return);
         undo();
         // Typing after the undo checks that the restored text is also the one later edits build
         // on.
         end(f);
         type(QStringLiteral("Y"));
       },
       QStringLiteral("one\r\ntwo\r\nthreeY")},
      {"redo after undo gives the typed line feed again", crLf,
       [](QPlainTextEdit* f) {
         select(f, 2, 5);
         press(Qt::Key_Return);
         undo();
         redo();
       },
       QStringLiteral("on\nwo\r\nthree")},
      {"three edits undone and redone", crLf,
       [](QPlainTextEdit* f) {
         caret(f, 0);
         type(QStringLiteral("X"));
         caret(f, 6);
         press(Qt::Key_Backspace);
         end(f);
         paste(QStringLiteral("\r\n"));
         // The three edits lie at separate places, so each one is an undo step of its own. The
         // redo calls must then bring back the deleted "t" as a deletion and the pasted CR LF as a
         // line feed.
         undo();
         undo();
         undo();
         redo();
         redo();
         redo();
       },
       QStringLiteral("Xone\r\nwo\r\nthree\n")},
      {"everything undone is the stored text", crLf,
       [](QPlainTextEdit* f) {
         caret(f, 0);
         type(QStringLiteral("X"));
         end(f);
         press(Qt::Key_Return);
         type(QStringLiteral("Y"));
         // Three edits but four undos: an undo with nothing left to take back changes nothing.
         for (int i = 0; i < 4; ++i) {
           undo();
         }
       },
       crLf},
  };
  QPlainTextEdit field;
  focus(&field);
  for (const Case& c : cases) {
    // The cases share one field, so a fill must leave no undo step that leads back to the previous
    // case's text; the case that undoes more often than it edits depends on that.
    exact_text::fill(&field, c.stored);
    c.edit(&field);
    EXPECT_EQ(exact_text::text(&field), c.expected) << c.name;
  }
}

TEST(ExactText, EditsAtBothEndsAndInTheMiddleKeepEachHostileText) {
  QPlainTextEdit field;
  focus(&field);
  for (const hostile_texts::Case& c : hostile_texts::cases()) {
    qsizetype middle = c.text.size() / 2;
    if (middle > 0 && ((c.text[middle - 1] == u'\r' && c.text[middle] == u'\n') || c.text[middle].isLowSurrogate())) {
      // As in the keystroke test, the caret can't stand inside a CR LF or a surrogate pair. A text
      // of one emoji has size 2 and middle 1, which steps back to 0.
      --middle;
    }
    exact_text::fill(&field, c.text);
    // The middle is edited first, while offsets into the stored text still hold. The edits at the
    // start and the end then need only position 0 and Ctrl+End, and the expected text is put
    // together in the same way.
    moveCaret(&field, exact_text::documentPosition(&field, static_cast<int>(middle)));
    typeIntoFocus(QStringLiteral("M"));
    moveCaret(&field, 0);
    typeIntoFocus(QStringLiteral("X"));
    keys::end(&field);
    typeIntoFocus(QStringLiteral("Y"));
    QString expected = c.text;
    expected.insert(middle, QLatin1Char('M'));
    EXPECT_EQ(exact_text::text(&field), QStringLiteral("X") + expected + QStringLiteral("Y")) << c.name;
    keys::undo();
    keys::undo();
    keys::undo();
    EXPECT_EQ(exact_text::text(&field), c.text) << c.name << ", undone";
  }
}

// A paste of lines in the middle, then Shift+Enter and a heading at the end:
// each line break that came in is a line feed, and undoing everything gives
// back the stored text whole.
TEST(ExactText, APasteAndShiftEnterKeepEachHostileText) {
  QPlainTextEdit field;
  focus(&field);
  for (const hostile_texts::Case& c : hostile_texts::cases()) {
    qsizetype middle = c.text.size() / 2;
    if (middle > 0 && ((c.text[middle - 1] == u'\r' && c.text[middle] == u'\n') || c.text[middle].isLowSurrogate())) {
      --middle;
    }
    exact_text::fill(&field, c.text);
    moveCaret(&field, exact_text::documentPosition(&field, static_cast<int>(middle)));
    // The paste ends in a lone CR right before the rest of the stored text. Both its CR LF and
    // that CR must come in as line feeds, whatever stored character follows.
    pasteIntoFocus(QStringLiteral("붙임\r\n둘째\r"));
    keys::end(&field);
    keys::press(Qt::Key_Return, Qt::ShiftModifier);
    typeIntoFocus(QStringLiteral("## 끝"));
    // The expected text is a plain joining of the parts, so it holds for table texts that don't
    // end in a lone CR. After one, a typed line feed would get a CR of its own, as in the "a\rb"
    // case further up.
    QString expected = c.text;
    expected.insert(middle, QStringLiteral("붙임\n둘째\n"));
    EXPECT_EQ(exact_text::text(&field), expected + QStringLiteral("\n## 끝")) << c.name;
    // The number of undo steps depends on how the field groups the paste, the line break and the
    // typing, so the loop goes on until none is left. The bound of 20 makes a field that always
    // reports another step fail instead of hang.
    for (int undone = 0; field.document()->isUndoAvailable() && undone < 20; ++undone) {
      keys::undo();
    }
    EXPECT_EQ(exact_text::text(&field), c.text) << c.name << ", undone";
  }
}

// A line break typed with Shift is a line feed too, so a line-based reader
// sees the line it shows.
TEST(ExactText, ShiftEnterTypesALineFeed) {
  const struct {
    const char* name;
    QString stored;
    QString expected;
  } cases[] = {
      {"an empty field", QString(), QStringLiteral("a\n## 제목")},
      {"after CR LF lines", QStringLiteral("one\r\ntwo"), QStringLiteral("one\r\ntwoa\n## 제목")},
      {"after a lone CR", QStringLiteral("one\r"), QStringLiteral("one\ra\n## 제목")},
  };
  QPlainTextEdit field;
  focus(&field);
  for (const auto& c : cases) {
    exact_text::fill(&field, c.stored);
    keys::end(&field);
    // The letter keeps the line break from coming right after a stored lone CR, where it would be
    // stored as CR LF instead of a line feed.
    typeIntoFocus(QStringLiteral("a"));
    // QPlainTextEdit normally answers this key with U+2028 inside the same block. Here it has to
    // start a new block, which the check on the raw text below confirms.
    keys::press(Qt::Key_Return, Qt::ShiftModifier);
    typeIntoFocus(QStringLiteral("## 제목"));
    EXPECT_EQ(exact_text::text(&field), c.expected) << c.name;
    // The field shows the line as the reader will.
    EXPECT_FALSE(field.document()->toRawText().contains(QChar(0x2028))) << c.name;
  }
}

TEST(ExactText, PositionsCountCrLfAsTwoStoredUnits) {
  QPlainTextEdit field;
  // In the document the break is at 3 and "two" at 4 to 6; in the stored text CR and LF are at 3
  // and 4 and "two" at 5 to 7. So a place after the break differs by one, while stored offset 4,
  // inside the break, falls back to 3.
  exact_text::fill(&field, QStringLiteral("one\r\ntwo"));
  // After "two": seven places into the document, eight into the stored text.
  EXPECT_EQ(exact_text::storedPosition(&field, 7), 8);
  EXPECT_EQ(exact_text::documentPosition(&field, 8), 7);
  EXPECT_EQ(exact_text::storedPosition(&field, 4), 5);
  EXPECT_EQ(exact_text::documentPosition(&field, 4), 3);  // between CR and LF
}

TEST(ExactText, ALineFieldTakesAStoredTextWholeAndKeepsItThroughAKeystroke) {
  QLineEdit field;
  // A QLineEdit cuts its text at 32767 characters by default. Comparing the whole text after the
  // fill, the keystroke and the paste shows at which of them something was lost.
  const QString stored = hostile_texts::longText();
  exact_text::fillLine(&field, stored);
  EXPECT_EQ(field.text(), stored);
  focus(&field);
  field.setCursorPosition(static_cast<int>(stored.size()));
  typeIntoFocus(QStringLiteral("x"));
  EXPECT_EQ(field.text(), stored + QStringLiteral("x"));
  // A long paste is not cut either.
  field.clear();
  pasteIntoFocus(stored);
  EXPECT_EQ(field.text(), stored);
}

TEST(ExactText, LimitsCountWholeCharactersAndNeverSplitOne) {
  // One character but two UTF-16 units, so the two ways of counting give different results for the
  // same limit.
  const QString emoji = QStringLiteral("\U0001F600");
  struct Case {
    const char* name;
    int limit;
    exact_text::Count count;
    QString before;
    QString pasted;
    QString expected;
  };
  // 128 emoji are 128 characters but 256 units. Under 255 units, 127 of them fit with 254 units
  // and the last unit stays free, as half an emoji can't be kept. In the fifth case "ab" leaves
  // room for three characters, so "c", the emoji and "d" come in and "ef" is dropped.
  const Case cases[] = {
      {"128 emoji fit 255 characters", 255, exact_text::Count::Characters, QString(), emoji.repeated(128),
       emoji.repeated(128)},
      {"128 emoji in 255 units keep 127 whole", 255, exact_text::Count::Utf16Units, QString(), emoji.repeated(128),
       emoji.repeated(127)},
      {"an emoji one unit over is dropped whole", 3, exact_text::Count::Utf16Units, QStringLiteral("ab"), emoji,
       QStringLiteral("ab")},
      {"120 characters of emoji", 120, exact_text::Count::Characters, QString(), emoji.repeated(200),
       emoji.repeated(120)},
      {"the paste's start is kept", 5, exact_text::Count::Characters, QStringLiteral("ab"),
       QStringLiteral("c") + emoji + QStringLiteral("def"), QStringLiteral("abc") + emoji + QStringLiteral("d")},
      {"within the limit nothing changes", 200, exact_text::Count::Characters, QString(),
       hostile_texts::byName("ampersand"), hostile_texts::byName("ampersand")},
  };
  for (const Case& c : cases) {
    LineField field;
    exact_text::limitLength(&field, c.limit, c.count);
    field.setText(c.before);
    focus(&field);
    // Passing false moves the caret without selecting, so the paste is added after the text
    // already there and doesn't replace it.
    field.end(false);
    pasteIntoFocus(c.pasted);
    EXPECT_EQ(field.text(), c.expected) << c.name;
    // Typing at the limit adds nothing.
    if (exact_text::length(field.text(), c.count) == c.limit) {
      // Reached only when the field is exactly full. With 127 emoji in 255 units, or "ab" under a
      // limit of 3, one unit is still free and the letter would rightly fit.
      typeIntoFocus(QStringLiteral("z"));
      EXPECT_EQ(field.text(), c.expected) << c.name;
    }
  }
}

// What a button shows and what assistive technology reads.
QString accessibleName(QObject* object) {
  // These buttons have no accessible name of their own, so Qt derives one from the button's text
  // and drops its mnemonic marks. The result equals the outside text only if each "&" in it was
  // escaped.
  return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
}

TEST(ExactText, ButtonsAndActionsShowOutsideTextAsItStands) {
  for (const QString& text :
       {QStringLiteral("R&D 계획"), QStringLiteral("AT&T로 로그인"), QStringLiteral("&&&"), QStringLiteral("끝에 &"),
        hostile_texts::byName("percent"), hostile_texts::byName("placeholder")}) {
    QWidget window;
    // The buttons live on the stack with the window as their parent. They are declared after it
    // and so destroyed before it; the other way round, the window would try to delete them itself.
    QPushButton push(exact_text::buttonText(text), &window);
    QRadioButton radio(exact_text::buttonText(text), &window);
    QCheckBox check(exact_text::buttonText(text), &window);
    QToolButton tool(&window);
    tool.setText(exact_text::buttonText(text));
    // The element type is spelled out because the four pointers have different types, from which
    // no common list type can be deduced.
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{&push, &radio, &check, &tool}) {
      EXPECT_EQ(accessibleName(button), text);
      // No Alt+letter is taken from the text.
      EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty()) << text.toStdString();
    }
    QAction action(exact_text::buttonText(text), &window);
    EXPECT_TRUE(QKeySequence::mnemonic(action.text()).isEmpty());
    // A menu shows an action's text with its mnemonic marks read.
    EXPECT_EQ(action.iconText(), text);
  }
}

TEST(ExactText, WindowTitlesShowOutsideTextAsItStands) {
  for (const QString& text : {QStringLiteral("할 일 [*] 정리"), QStringLiteral("[*]"), QStringLiteral("[*][*]"),
                              QStringLiteral("a[*]b[*][*]c"), QStringLiteral("[[*]*]"), QStringLiteral("R&D")}) {
    // Qt reads "[*]" in a title as the place of the modified mark: it vanishes while the window is
    // unmodified and turns into an asterisk when it is modified. Both states are tried, as either
    // could alter the text.
    for (const bool modified : {false, true}) {
      QDialog window;
      window.setWindowTitle(exact_text::windowTitle(text));
      window.setWindowModified(modified);
      window.show();
      // The window handle exists only once the widget has been shown. Its title is the one passed
      // on to the window system with the marks already worked out, whereas windowTitle() would
      // return the escaped text.
      ASSERT_NE(window.windowHandle(), nullptr);
      EXPECT_EQ(window.windowHandle()->title(), text) << "modified " << modified;
    }
  }
}

}  // namespace
