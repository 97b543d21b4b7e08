#pragma once

#include <QString>

class LineField;
class QLineEdit;
class QPlainTextEdit;

// Text fields and labels that keep outside text as it stands.
//
// A QPlainTextEdit's document holds no carriage return, and toPlainText()
// turns U+00A0 into a blank and U+2028 into a line feed; a QLineEdit cuts
// setText at its maximum length, and setMaxLength counts UTF-16 units, so a
// cut can split a surrogate pair. Buttons and actions read "&" as a mnemonic,
// and a window title drops "[*]". Every field and label that shows vault or
// service text goes through these.
namespace exact_text {

// Multi-line fields. `fill` shows the stored text; `text` gives it back byte
// for byte while the user has not changed the document, and otherwise the
// stored text with only the changed span replaced, so line ends and spaces
// outside what was typed stay as they were stored. A line break typed in the
// field is a line feed.
void fill(QPlainTextEdit* field, const QString& stored);
[[nodiscard]] QString text(const QPlainTextEdit* field);
// Between a position in the field's document (a cursor position) and the
// matching position in `text(field)`.
[[nodiscard]] int storedPosition(const QPlainTextEdit* field, int documentPosition);
[[nodiscard]] int documentPosition(const QPlainTextEdit* field, int storedPosition);

// Where `after` differs from `before`: the units both still share at the
// start and, after those, at the end. The edit is what lies between.
struct Shared {
  qsizetype prefix = 0;
  qsizetype suffix = 0;
};
[[nodiscard]] Shared sharedEnds(QStringView before, QStringView after);

// Line fields. A field that shows stored text takes it whole, however long,
// and typing or pasting is never cut short.
void keepWhole(QLineEdit* field);
// Sets the stored text on a field that keeps it whole, line breaks included.
void fillLine(QLineEdit* field, const QString& stored);

// How a length limit counts.
enum class Count {
  // Unicode characters (code points): an emoji is one.
  Characters,
  // UTF-16 units, for a limit the receiver counts that way; a character is
  // still never split.
  Utf16Units,
};
// Limits what the field holds. Input beyond the limit is dropped from what was
// just typed or pasted, one whole character at a time.
void limitLength(LineField* field, int maximum, Count count = Count::Characters);
[[nodiscard]] qsizetype length(const QString& text, Count count);

// Labels. The text to give a button, radio button, check box, tool button,
// action or menu item so that it shows `text` as it stands, with no mnemonic.
[[nodiscard]] QString buttonText(const QString& text);
// The text to give setWindowTitle so that the window shows `text` as it stands.
[[nodiscard]] QString windowTitle(const QString& text);

}  // namespace exact_text
