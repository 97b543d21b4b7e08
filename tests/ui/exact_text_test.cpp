// Fields and labels that keep outside text as it stands, driven through real
// widgets with keys sent to the focused widget.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QKeySequence>
#include <QLineEdit>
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

namespace {

// Shows the widget and gives it the keyboard, so keys go where a user's would.
void focus(QWidget* widget) {
  widget->window()->show();
  widget->activateWindow();
  widget->setFocus();
  ASSERT_TRUE(test_support::waitUntil([&] { return QApplication::focusWidget() == widget; }));
}

void typeIntoFocus(const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); }

void pasteIntoFocus(const QString& text) {
  QApplication::clipboard()->setText(text);
  QTest::keySequence(QApplication::focusWidget(), QKeySequence::Paste);
}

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
    typeIntoFocus(QStringLiteral("x"));
    QTest::keySequence(QApplication::focusWidget(), QKeySequence::Undo);
    EXPECT_EQ(exact_text::text(&field), c.text) << c.name;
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
        --stored;
      }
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
  moveCaret(&field, 3);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
  EXPECT_EQ(exact_text::text(&field), QStringLiteral("a\r\r\nb"));
  EXPECT_EQ(field.document()->blockCount(), 3);
}

TEST(ExactText, PositionsCountCrLfAsTwoStoredUnits) {
  QPlainTextEdit field;
  exact_text::fill(&field, QStringLiteral("one\r\ntwo"));
  // After "two": seven places into the document, eight into the stored text.
  EXPECT_EQ(exact_text::storedPosition(&field, 7), 8);
  EXPECT_EQ(exact_text::documentPosition(&field, 8), 7);
  EXPECT_EQ(exact_text::storedPosition(&field, 4), 5);
  EXPECT_EQ(exact_text::documentPosition(&field, 4), 3);  // between CR and LF
}

TEST(ExactText, ALineFieldTakesAStoredTextWholeAndKeepsItThroughAKeystroke) {
  QLineEdit field;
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
  const QString emoji = QStringLiteral("\U0001F600");
  struct Case {
    const char* name;
    int limit;
    exact_text::Count count;
    QString before;
    QString pasted;
    QString expected;
  };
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
    field.end(false);
    pasteIntoFocus(c.pasted);
    EXPECT_EQ(field.text(), c.expected) << c.name;
    // Typing at the limit adds nothing.
    if (exact_text::length(field.text(), c.count) == c.limit) {
      typeIntoFocus(QStringLiteral("z"));
      EXPECT_EQ(field.text(), c.expected) << c.name;
    }
  }
}

// What a button shows and what assistive technology reads.
QString accessibleName(QObject* object) {
  return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
}

TEST(ExactText, ButtonsAndActionsShowOutsideTextAsItStands) {
  for (const QString& text :
       {QStringLiteral("R&D 계획"), QStringLiteral("AT&T로 로그인"), QStringLiteral("&&&"), QStringLiteral("끝에 &"),
        hostile_texts::byName("percent"), hostile_texts::byName("placeholder")}) {
    QWidget window;
    QPushButton push(exact_text::buttonText(text), &window);
    QRadioButton radio(exact_text::buttonText(text), &window);
    QCheckBox check(exact_text::buttonText(text), &window);
    QToolButton tool(&window);
    tool.setText(exact_text::buttonText(text));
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
    for (const bool modified : {false, true}) {
      QDialog window;
      window.setWindowTitle(exact_text::windowTitle(text));
      window.setWindowModified(modified);
      window.show();
      ASSERT_NE(window.windowHandle(), nullptr);
      EXPECT_EQ(window.windowHandle()->title(), text) << "modified " << modified;
    }
  }
}

}  // namespace
