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

// Multi-line fields. `fill` shows the stored text; `text` gives it back with
// every edit since applied to it where the edit was made: typing, deleting,
// replacing a selection, pasting, dropping, undo and redo and input-method
// composition alike. What lies outside the edits stays byte for byte, line
// ends, no-break spaces and separators included, and undo brings back exactly
// what an edit took away. A line break typed in the field, Enter or
// Shift+Enter, is a line feed, and so is each line break of a pasted or
// dropped text that the field shows as one (CR LF, CR, LF, U+2029, U+FDD0,
// U+FDD1); a pasted U+2028 stays as it is.
void fill(QPlainTextEdit* field, const QString& stored);
[[nodiscard]] QString text(const QPlainTextEdit* field);
// Between a position in the field's document (a cursor position) and the
// matching position in `text(field)`.
[[nodiscard]] int storedPosition(const QPlainTextEdit* field, int documentPosition);
[[nodiscard]] int documentPosition(const QPlainTextEdit* field, int storedPosition);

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

// `text` on one line, as a line field, a one-line label or a drop-down's face
// shows it: each line break (CR LF as one; CR, LF, VT, FF, NEL, U+2028,
// U+2029) becomes a space. `position`, when given, an index into `text`,
// follows the text it stood before.
[[nodiscard]] QString oneLine(const QString& text, qsizetype* position = nullptr);

}  // namespace exact_text
