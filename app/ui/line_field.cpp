#include "app/ui/line_field.h"
#include "app/ui/exact_text.h"

#include <algorithm>

#include <QAction>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMetaMethod>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QValidator>

namespace {

qsizetype sharedStart(const QString& a, const QString& b) {
  const qsizetype common = std::min(a.size(), b.size());
  qsizetype i = 0;
  while (i < common && a[i] == b[i]) {
    ++i;
  }
  return i;
}

}  // namespace

// Every change of a QLineEdit's text, typed, pasted, dropped, inserted, set,
// undone or redone, passes its validator, which may rewrite the text: the one
// place where a line break can be kept out. Only what came in is rewritten:
// an insertion begins where the selection or the caret stood before it and
// ends at the caret it leaves, so a stored text keeps its own line breaks
// through every edit, wherever the edit is.
class LineField::Rules final : public QValidator {
 public:
  explicit Rules(LineField* field) : QValidator(field), field_(field) {}

  State validate(QString& input, int& pos) const override {
    if (input != held_ && keeping_ == 0) {
      // A text set whole leaves the field with nothing to undo: all of it came
      // in.
      const qsizetype start =
          field_->isUndoAvailable() ? std::min({sharedStart(held_, input), qsizetype{pos}, changeStart_}) : 0;
      const qsizetype end = std::clamp<qsizetype>(pos, start, input.size());
      qsizetype caret = end - start;
      const QString came = exact_text::oneLine(input.mid(start, end - start), &caret);
      pos = static_cast<int>(start + caret);
      input = input.left(start) + came + input.mid(end);
    }
    const State state = rule_ != nullptr ? rule_->validate(input, pos) : Acceptable;
    if (state != Invalid) {
      held_ = input;
    }
    return state;
  }

  void setRule(const QValidator* rule) { rule_ = rule; }
  // Where the next change begins: the selection's start, or the caret.
  void noteChangeStart() {
    changeStart_ = field_->hasSelectedText() ? field_->selectionStart() : field_->cursorPosition();
  }

  // While one lives, changes keep the text as it comes: a stored text shown
  // whole, the field's own undo and redo, which bring back what it held, and
  // an input method's text, made one line before it comes in.
  class Keep {
   public:
    explicit Keep(Rules* rules) : rules_(rules) { ++rules_->keeping_; }
    ~Keep() { --rules_->keeping_; }
    Keep(const Keep&) = delete;
    Keep& operator=(const Keep&) = delete;

   private:
    Rules* rules_;
  };

 private:
  LineField* field_;
  QPointer<const QValidator> rule_;
  // What the field holds: the text the last change was measured against.
  mutable QString held_;
  qsizetype changeStart_ = 0;
  int keeping_ = 0;
};

LineField::LineField(QWidget* parent) : LineField(QString(), parent) {}

LineField::LineField(const QString& text, QWidget* parent) : QLineEdit(parent), rules_(new Rules(this)) {
  setValidator(rules_);
  // The signals come once a change has passed the rules, and when the caret
  // or the selection moves: what they note is where the next change begins.
  connect(this, &QLineEdit::cursorPositionChanged, this, [this] { rules_->noteChangeStart(); });
  connect(this, &QLineEdit::selectionChanged, this, [this] { rules_->noteChangeStart(); });
  setText(text);
}

void LineField::setRule(const QValidator* rule) { rules_->setRule(rule); }

void LineField::showStored(const QString& stored) {
  // The change is validated while the text is set, or not at all when the
  // field holds the text already.
  const Rules::Keep keep(rules_);
  setText(stored);
}

void LineField::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Paste) && !isReadOnly()) {
    // Ctrl+Shift+Insert pastes the selection where there is one.
    const bool selection = QGuiApplication::clipboard()->supportsSelection() &&
                           event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) &&
                           event->key() == Qt::Key_Insert;
    pasteOneLine(selection ? QClipboard::Selection : QClipboard::Clipboard);
    event->accept();
    return;
  }
  if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
    {
      const Rules::Keep keep(rules_);
      QLineEdit::keyPressEvent(event);
    }
    keepCaretInText();
    return;
  }
  QLineEdit::keyPressEvent(event);
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && isSignalConnected(QMetaMethod::fromSignal(&QLineEdit::returnPressed))) {
    // The field's own job took the key: it goes no further.
    event->accept();
  }
}

// A line break that reached the rules would be made a space there, but the
// field takes a text its validator changed as a text set whole and forgets
// its undo history. A paste is made one line before it comes in instead.
void LineField::pasteOneLine(QClipboard::Mode mode) {
  const QString pasted = QGuiApplication::clipboard()->text(mode);
  if (pasted.isEmpty() && !hasSelectedText()) {
    return;
  }
  partUndoSteps();
  insert(exact_text::oneLine(pasted));
  partUndoSteps();
}

void LineField::partUndoSteps() {
  // QLineEdit parts its undo steps where the caret moves: the paste is undone
  // on its own, apart from what was typed before and after it, as the
  // field's own paste is. The caret goes one place away and back, the
  // selection with it.
  const bool marked = hasSelectedText();
  if (cursorPosition() > 0) {
    cursorBackward(marked);
    cursorForward(marked);
  } else if (cursorPosition() < text().size()) {
    cursorForward(marked);
    cursorBackward(marked);
  }
}

void LineField::mouseReleaseEvent(QMouseEvent* event) {
  // A middle click pastes the selection where the clipboard keeps one.
  if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection() && !isReadOnly()) {
    deselect();
    pasteOneLine(QClipboard::Selection);
    event->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(event);
}

void LineField::dropEvent(QDropEvent* event) {
  // Dropped text comes in as one line before the field takes it, for the
  // same reason as a paste.
  const QMimeData* dropped = event->mimeData();
  if (dropped == nullptr || !dropped->hasText() || exact_text::oneLine(dropped->text()) == dropped->text()) {
    QLineEdit::dropEvent(event);
    return;
  }
  QMimeData line;
  line.setText(exact_text::oneLine(dropped->text()));
  QDropEvent lineEvent(event->position(), event->possibleActions(), &line, event->buttons(), event->modifiers());
  lineEvent.setDropAction(event->dropAction());
  QLineEdit::dropEvent(&lineEvent);
  event->setDropAction(lineEvent.dropAction());
  event->setAccepted(lineEvent.isAccepted());
}

void LineField::keepCaretInText() {
  // QLineEdit's redo can leave the caret past the end of the text, or a
  // selection that starts before it: the next character typed or pasted would
  // come in after padding spaces, and the next key would cut from the end.
  const int end = static_cast<int>(text().size());
  if (hasSelectedText() && (selectionStart() < 0 || selectionEnd() > end)) {
    deselect();
  }
  if (cursorPosition() > end) {
    setCursorPosition(end);
  }
}

void LineField::inputMethodEvent(QInputMethodEvent* event) {
  // The commit string is made one line here, where it is known whole: the
  // caret an input method leaves need not stand at its end.
  const Rules::Keep keep(rules_);
  const QString commit = exact_text::oneLine(event->commitString());
  if (commit == event->commitString()) {
    QLineEdit::inputMethodEvent(event);
    return;
  }
  QInputMethodEvent oneLineEvent(event->preeditString(), event->attributes());
  oneLineEvent.setCommitString(commit, event->replacementStart(), event->replacementLength());
  QLineEdit::inputMethodEvent(&oneLineEvent);
  event->setAccepted(oneLineEvent.isAccepted());
}

void LineField::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  // The menu's undo and redo bring back what the field held, as the keys do.
  struct Restore {
    const char* action;
    void (QLineEdit::*slot)();
  };
  for (QAction* action : menu->actions()) {
    // The menu's paste comes in as one line, as the key's does.
    if (action->text().section(QLatin1Char('\t'), 0, 0) == QLineEdit::tr("&Paste")) {
      action->disconnect(this);
      connect(action, &QAction::triggered, this, [this] {
        if (!isReadOnly()) {
          pasteOneLine(QClipboard::Clipboard);
        }
      });
    }
  }
  for (const Restore restore : {Restore{"&Undo", &QLineEdit::undo}, Restore{"&Redo", &QLineEdit::redo}}) {
    for (QAction* action : menu->actions()) {
      // Found by the menu's own text for it, before the shortcut it shows.
      if (action->text().section(QLatin1Char('\t'), 0, 0) != QLineEdit::tr(restore.action)) {
        continue;
      }
      action->disconnect(this);
      connect(action, &QAction::triggered, this, [this, slot = restore.slot] {
        {
          const Rules::Keep keep(rules_);
          (this->*slot)();
        }
        keepCaretInText();
      });
    }
  }
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}
