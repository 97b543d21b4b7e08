#pragma once

#include <QClipboard>
#include <QLineEdit>
#include <QString>

class QKeyEvent;
class QValidator;

// A one-line text field: every line field of the app is one of these. A line
// break cannot be typed into it, and one that comes with pasted, dropped,
// inserted, composed or set text becomes a space (a CR LF is one break), so
// the words it parted stay apart and what comes in is one line. Limits,
// counters and checks of the field see the text after that. A stored text
// shown with showStored is the one exception: it is kept as it stands, each
// edit changes only what it typed, pasted or took away, and undo and redo
// bring back what the field held.
//
// Enter in a field does that field's own job: a field whose returnPressed is
// connected (a search, adding what was typed) keeps the key, and a dialog's
// default button never takes it, which would close the dialog and drop what
// was typed. A field with no job of its own leaves Enter to its dialog.
class LineField final : public QLineEdit {
  Q_OBJECT

 public:
  explicit LineField(QWidget* parent = nullptr);
  LineField(const QString& text, QWidget* parent);

  // The field's own rule (a length limit), applied to the text once its line
  // breaks are spaces. Set it here, never with setValidator, which would
  // drop the one-line rule. The field does not own it.
  void setRule(const QValidator* rule);

  // Shows a stored text as it stands, line breaks included.
  void showStored(const QString& stored);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  class Rules;
  void keepCaretInText();
  // Pastes the clipboard's text made one line, as its own undo step.
  void pasteOneLine(QClipboard::Mode mode);
  void partUndoSteps();

  Rules* rules_;
};
