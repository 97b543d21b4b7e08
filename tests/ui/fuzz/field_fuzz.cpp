// Differential libFuzzer target for the kit's text fields. Each input picks a
// hostile stored text, a multi-line field or a line field that shows it, and a
// sequence of what a user does to a field: moving the caret and selecting,
// typing, Enter and Shift+Enter, deleting a character or a word, cutting,
// pasting and dropping texts that hold CR, LF, CR LF, U+2028, U+2029, U+FDD0,
// U+FDD1, NBSP, U+FEFF and surrogate pairs, composing with an input method,
// undo and redo. Every step goes to a real widget as the keys and events of a
// user would, and after every step the field's text is compared with a model
// that applies the same edit to the stored string. Seeds: field_corpus/.
//
// The model of a multi-line field: an edit replaces the selection's span of
// the stored text (a stored CR LF is one place in the field); a typed line
// break is a line feed, and so is each line break of a pasted, dropped or
// composed text that the field shows as a new line; a line feed after a
// stored lone CR comes in as a CR LF of its own, as two breaks stay two, and
// text put right where that CR came in next takes its place. Undo
// and redo bring back the stored text the field had when its document last
// had as many undo steps. The model of a line field: what comes in has each
// line break as one space, and what leaves the text as it was changes nothing;
// undo and redo bring back a text the field held.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include "app/ui/exact_text.h"
#include "app/ui/line_field.h"
#include "tests/support/hostile_texts.h"

namespace {

// Steps one input takes at most, so that an input's cost stays bounded.
constexpr int kMaxSteps = 48;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  [[nodiscard]] bool done() const { return at_ >= size_; }
  unsigned byte() { return at_ < size_ ? data_[at_++] : 0U; }
  int below(qsizetype n) { return n <= 0 ? 0 : static_cast<int>(byte() % static_cast<unsigned>(n)); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The pieces stored, pasted, dropped and composed texts are made of.
const QString& piece(Input& in) {
  static const QString pieces[] = {
      QStringLiteral("a"),       QStringLiteral("b"),      QStringLiteral("한"),     QStringLiteral(" "),
      QStringLiteral("&"),       QStringLiteral("%1"),     QStringLiteral("\r"),     QStringLiteral("\n"),
      QStringLiteral("\r\n"),    QStringLiteral("\u2028"), QStringLiteral("\u2029"), QStringLiteral("\uFDD0"),
      QStringLiteral("\uFDD1"),  QStringLiteral("\u00A0"), QStringLiteral("\uFEFF"), QStringLiteral("\U0001F600"),
      QStringLiteral("e\u0301"), QStringLiteral("\t"),
  };
  return pieces[in.below(std::size(pieces))];
}

QString pieces(Input& in, int most) {
  QString text;
  for (int n = in.below(most) + 1; n > 0; --n) {
    text += piece(in);
  }
  return text;
}

// What one key types, as its key event carries it.
QString oneKey(Input& in) {
  static const QString keys[] = {
      QStringLiteral("x"),      QStringLiteral("가"),     QStringLiteral(" "),          QStringLiteral("&"),
      QStringLiteral("\u00A0"), QStringLiteral("\uFEFF"), QStringLiteral("\U0001F600"), QStringLiteral("\u2028"),
  };
  return keys[in.below(std::size(keys))];
}

// What a few keys type.
QString typed(Input& in) {
  QString text;
  for (int n = in.below(3) + 1; n > 0; --n) {
    text += oneKey(in);
  }
  return text;
}

// A hostile text of the suite's table, or one made of the pieces. The table's
// long text is left to the suite: laying it out again at every step would
// take most of the time a run has.
QString storedText(Input& in) {
  static const std::vector<QString> table = [] {
    std::vector<QString> texts;
    for (const hostile_texts::Case& c : hostile_texts::cases()) {
      if (c.text.size() < 1000) {
        texts.push_back(c.text);
      }
    }
    return texts;
  }();
  const int pick = in.below(table.size() + 4);
  if (pick < static_cast<int>(table.size())) {
    return table[pick];
  }
  return in.below(8) == 0 ? QString() : pieces(in, 24);
}

QByteArray units(const QString& text) {
  QByteArray shown;
  for (const QChar c : text) {
    shown += c.unicode() >= 0x20 && c.unicode() < 0x7F ? QByteArray(1, char(c.unicode()))
                                                       : "<" + QByteArray::number(c.unicode(), 16) + ">";
  }
  return shown;
}

[[noreturn]] void differ(const char* step, const QString& expected, const QString& actual) {
  std::fprintf(stderr, "after %s\n  expected: %s\n  actual:   %s\n", step, units(expected).constData(),
               units(actual).constData());
  std::abort();
}

// With FIELD_FUZZ_TRACE set, each step is written out as it is taken.
void trace(const char* step, const QString& text) {
  static const bool on = qEnvironmentVariableIsSet("FIELD_FUZZ_TRACE");
  if (on) {
    std::fprintf(stderr, "%s: %s\n", step, units(text).constData());
  }
}

// Drags `text` over `widget` and drops it at `point`, as a drag from another
// program does.
void drop(QWidget* widget, QPoint point, const QString& text) {
  QMimeData mime;
  mime.setText(text);
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
  QDragEnterEvent enter(point, actions, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &enter);
  QDragMoveEvent move(point, actions, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
  QDropEvent dropped(QPointF(point), actions, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &dropped);
}

void key(QWidget* widget, int code, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
  QApplication::sendEvent(widget, &release);
}

void keys(QWidget* widget, QKeySequence::StandardKey standard) {
  const QList<QKeySequence> bindings = QKeySequence::keyBindings(standard);
  if (bindings.isEmpty()) {
    std::fprintf(stderr, "no keys for the standard key %d\n", int(standard));
    std::abort();
  }
  const QKeyCombination combination = bindings.constFirst()[0];
  key(widget, combination.key(), combination.keyboardModifiers());
}

// Types `text` one character at a time, as a keyboard sends it.
void type(QWidget* widget, const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const qsizetype units = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    key(widget, Qt::Key_unknown, Qt::NoModifier, text.mid(i, units));
    i += units - 1;
  }
}

// A text the user pastes or drops: each line break a field shows as a new
// line is one line feed.
QString lineFeeds(const QString& text) {
  QString stored;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      ++i;
    }
    const bool newLine = c == u'\r' || c == u'\n' || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1;
    stored += newLine ? QChar(u'\n') : text[i];
  }
  return stored;
}

// The model of a multi-line field.
class TextModel {
 public:
  explicit TextModel(const QString& stored) : stored_(stored) { byUndoSteps_[0] = stored; }

  [[nodiscard]] const QString& stored() const { return stored_; }

  // What the field's document shows of the stored text.
  [[nodiscard]] QString shown() const { return shownAs(stored_); }

  static QString shownAs(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
      const char16_t c = text[i].unicode();
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
        ++i;
      }
      const bool newLine = c == u'\r' || c == u'\n' || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1;
      shown += newLine ? QChar(0x2029) : text[i];
    }
    return shown;
  }

  // `inserted` (stored units) in place of the field's positions from..to.
  // What the field shows the same as before stays as it was stored.
  void replace(int from, int to, QString inserted) {
    if (shown().mid(from, to - from) == shownAs(inserted)) {
      return;
    }
    std::vector<qsizetype> starts;
    for (qsizetype i = 0; i < stored_.size(); ++i) {
      starts.push_back(i);
      if (stored_[i] == u'\r' && i + 1 < stored_.size() && stored_[i + 1] == u'\n') {
        ++i;
      }
    }
    starts.push_back(stored_.size());
    const qsizetype a = starts.at(from);
    qsizetype b = starts.at(to);
    const QChar next = !inserted.isEmpty() ? inserted[0] : b < stored_.size() ? stored_[b] : QChar();
    if (a > 0 && stored_[a - 1] == u'\r' && next == u'\n') {
      inserted.prepend(QChar(u'\r'));
    }
    // Text put right where the edit before left a CR of its own before a
    // line feed takes that CR's place.
    if (bridge_ == a && a == b && !inserted.isEmpty() && inserted[0] != u'\n' &&
        stored_.mid(a, 2) == QStringLiteral("\r\n")) {
      b = a + 1;
    }
    bridge_ = inserted == QStringLiteral("\r") ? std::optional<qsizetype>(a) : std::nullopt;
    stored_ = stored_.left(a) + inserted + stored_.mid(b);
  }

  // After an edit that took the document from `before` undo steps to
  // `steps`, with redo steps left or none. Steps the edit added between them
  // change no text.
  void settle(int before, int steps, bool redo) {
    if (!redo) {
      byUndoSteps_.erase(byUndoSteps_.upper_bound(before), byUndoSteps_.end());
    }
    byUndoSteps_[steps] = stored_;
  }

  // After undo or redo: what the field had at that many steps. An edit may
  // leave steps of its own that change no text (Enter in an empty line sets
  // the line's format first): those have the text from before the edit.
  void restore(int steps) {
    auto found = byUndoSteps_.upper_bound(steps);
    if (found == byUndoSteps_.begin()) {
      std::fprintf(stderr, "the model has no stored text for %d undo steps\n", steps);
      std::abort();
    }
    stored_ = std::prev(found)->second;
    bridge_.reset();
  }

 private:
  QString stored_;
  // Where the last edit put a CR of its own before a stored line feed.
  std::optional<qsizetype> bridge_;
  std::map<int, QString> byUndoSteps_;
};

QPlainTextEdit& multiLineField() {
  static QPlainTextEdit* field = [] {
    auto* made = new QPlainTextEdit();
    made->resize(320, 240);
    made->show();
    return made;
  }();
  return *field;
}

LineField& lineField() {
  static LineField* field = [] {
    auto* made = new LineField();
    made->resize(320, 30);
    made->show();
    return made;
  }();
  return *field;
}

// A caret place of the document that does not part a surrogate pair.
int placeIn(const QString& raw, int at) {
  if (at > 0 && at < raw.size() && raw[at].isLowSurrogate() && raw[at - 1].isHighSurrogate()) {
    --at;
  }
  return at;
}

void runMultiLine(Input& in) {
  QPlainTextEdit& field = multiLineField();
  QTextDocument* document = field.document();
  TextModel model(storedText(in));
  exact_text::fill(&field, model.stored());
  for (int step = 0; step < kMaxSteps && !in.done(); ++step) {
    const QString raw = document->toRawText();
    const QTextCursor cursor = field.textCursor();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    int stepsBefore = document->availableUndoSteps();
    const char* what = "";
    bool history = false;
    switch (in.below(16)) {
      case 0:
      case 1: {
        what = "a caret move";
        QTextCursor moved = field.textCursor();
        moved.setPosition(placeIn(raw, in.below(raw.size() + 1)));
        if (in.below(2) == 0) {
          moved.setPosition(placeIn(raw, in.below(raw.size() + 1)), QTextCursor::KeepAnchor);
        }
        field.setTextCursor(moved);
        break;
      }
      case 2:
      case 3: {
        what = "typing";
        const QString text = typed(in);
        type(&field, text);
        model.replace(start, end, text);
        break;
      }
      case 4:
        what = "Enter";
        key(&field, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        model.replace(start, end, QStringLiteral("\n"));
        break;
      case 5:
        what = "Shift+Enter";
        key(&field, Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("\r"));
        model.replace(start, end, QStringLiteral("\n"));
        break;
      case 6: {
        what = "Backspace";
        int from = start;
        if (start == end && start > 0) {
          from = start - (start >= 2 && raw[start - 1].isLowSurrogate() && raw[start - 2].isHighSurrogate() ? 2 : 1);
        }
        key(&field, Qt::Key_Backspace, Qt::NoModifier);
        model.replace(from, end, {});
        break;
      }
      case 7: {
        what = "Delete";
        int to = end;
        if (start == end) {
          QTextCursor probe(document);
          probe.setPosition(start);
          probe.movePosition(QTextCursor::NextCharacter);
          to = probe.position();
        }
        key(&field, Qt::Key_Delete, Qt::NoModifier);
        model.replace(start, to, {});
        break;
      }
      case 8: {
        what = "deleting a word";
        const bool back = in.below(2) == 0;
        int from = start;
        int to = end;
        if (start == end) {
          QTextCursor probe(document);
          probe.setPosition(start);
          probe.movePosition(back ? QTextCursor::PreviousWord : QTextCursor::NextWord);
          (back ? from : to) = probe.position();
        }
        keys(&field, back ? QKeySequence::DeleteStartOfWord : QKeySequence::DeleteEndOfWord);
        model.replace(from, to, {});
        break;
      }
      case 9:
      case 10: {
        what = "a paste";
        // What was copied or cut in this input, or a text from elsewhere.
        if (in.below(3) != 0) {
          QApplication::clipboard()->setText(pieces(in, 4));
        }
        const QString pasted = QApplication::clipboard()->text();
        keys(&field, QKeySequence::Paste);
        if (!pasted.isEmpty()) {
          model.replace(start, end, lineFeeds(pasted));
        }
        break;
      }
      case 11: {
        const bool cut = in.below(2) == 0;
        what = cut ? "a cut" : "a copy";
        keys(&field, cut ? QKeySequence::Cut : QKeySequence::Copy);
        if (cut) {
          model.replace(start, end, {});
        }
        break;
      }
      case 12:
      case 13: {
        const bool undo = in.below(3) != 0;
        what = undo ? "undo" : "redo";
        keys(&field, undo ? QKeySequence::Undo : QKeySequence::Redo);
        model.restore(document->availableUndoSteps());
        history = true;
        break;
      }
      case 14: {
        what = "an input method";
        const QString commit = pieces(in, 3);
        // Text coming in takes the selection's place: the composed text
        // first, when it is new to the line the caret is in, or else the
        // commit. An input method composes within a line: a commit that
        // breaks the line comes without composing first (after one, Qt 6.4
        // keeps the composed text drawn in the line left behind, and
        // a later drop there ends in a crash of its own).
        model.replace(start, end, {});
        if (in.below(2) == 0 && TextModel::shownAs(commit).count(QChar(0x2029)) == 0) {
          const QString composed = QStringLiteral("ㄱ");
          const bool takesSelection = field.textCursor().block().layout()->preeditAreaText() != composed;
          QInputMethodEvent composing(composed, {});
          QApplication::sendEvent(&field, &composing);
          if (takesSelection) {
            model.settle(stepsBefore, document->availableUndoSteps(), document->isRedoAvailable());
            stepsBefore = document->availableUndoSteps();
          }
        }
        const int caret = start;
        int from = caret;
        int length = 0;
        if (in.below(2) == 0) {
          const int back = in.below(3);
          const int replaced = in.below(3);
          const int size = document->characterCount() - (end - start);
          // A replacement the field carries out: it starts and ends in the document.
          if (caret - back >= 0 && caret - back + replaced < size) {
            from = caret - back;
            length = replaced;
          }
        }
        QInputMethodEvent committed;
        committed.setCommitString(commit, from - caret, length);
        QApplication::sendEvent(&field, &committed);
        model.replace(from, from + length, lineFeeds(commit));
        break;
      }
      case 15: {
        what = "a drop";
        const QString dropped = pieces(in, 3);
        // A drop lands where the user sees the field, away from its edges,
        // where a drag would scroll it.
        const QRect view = field.viewport()->rect().adjusted(4, 20, -4, -20);
        const QPoint point(view.left() + in.below(view.width()), view.top() + in.below(view.height()));
        drop(field.viewport(), point, dropped);
        // The field leaves its caret right after what it put in. (Asking it
        // where the point falls before the drop can make it lay out a line
        // that the drop then finds gone.)
        const int at = field.textCursor().position() - static_cast<int>(TextModel::shownAs(dropped).size());
        model.replace(at, at, lineFeeds(dropped));
        break;
      }
    }
    if (!history) {
      model.settle(stepsBefore, document->availableUndoSteps(), document->isRedoAvailable());
    }
    trace(what, model.stored());
    // The model must show what the document shows, or it models another field.
    if (model.shown() != document->toRawText()) {
      differ(what, model.shown(), document->toRawText());
    }
    const QString kept = exact_text::text(&field);
    if (kept != model.stored()) {
      differ(what, model.stored(), kept);
    }
  }
}

// A line break that comes into a line field is one space.
QString oneLine(const QString& text) {
  QString line;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      ++i;
    }
    const bool lineBreak =
        c == u'\n' || c == u'\r' || c == 0x000B || c == 0x000C || c == 0x0085 || c == 0x2028 || c == 0x2029;
    line += lineBreak ? QChar(u' ') : text[i];
  }
  return line;
}

void runLine(Input& in) {
  LineField& field = lineField();
  QString model = storedText(in);
  exact_text::fillLine(&field, model);
  if (field.text() != model) {
    differ("showing the stored text", model, field.text());
  }
  // Every text the field held since it was filled: undo and redo bring back one.
  std::vector<QString> held{model};
  for (int step = 0; step < kMaxSteps && !in.done(); ++step) {
    const QString text = field.text();
    const int start = field.hasSelectedText() ? field.selectionStart() : field.cursorPosition();
    const int end = field.hasSelectedText() ? field.selectionEnd() : start;
    const char* what = "";
    // What came in, in place of from..to: a change that leaves the text as
    // it was changes nothing.
    const auto replace = [&](int from, int to, const QString& came) {
      if (model.mid(from, to - from) != came) {
        model = model.left(from) + oneLine(came) + model.mid(to);
      }
    };
    switch (in.below(10)) {
      case 0:
      case 1: {
        what = "a caret move";
        const int caret = placeIn(text, in.below(text.size() + 1));
        if (in.below(2) == 0) {
          const int other = placeIn(text, in.below(text.size() + 1));
          field.setSelection(caret, other - caret);
        } else {
          field.setCursorPosition(caret);
        }
        break;
      }
      case 2: {
        // One key at a time: a line break that comes in makes the field forget
        // what it could undo, so each key is a text the field held.
        what = "typing";
        const QString typedKey = oneKey(in);
        type(&field, typedKey);
        replace(start, end, typedKey);
        break;
      }
      case 3: {
        what = "Backspace";
        int from = start;
        if (start == end && start > 0) {
          from = start - (start >= 2 && text[start - 1].isLowSurrogate() && text[start - 2].isHighSurrogate() ? 2 : 1);
        }
        key(&field, Qt::Key_Backspace, Qt::NoModifier);
        replace(from, end, {});
        break;
      }
      case 4: {
        what = "Delete";
        int to = end;
        if (start == end) {
          field.cursorForward(false);
          to = field.cursorPosition();
          field.setCursorPosition(start);
        }
        key(&field, Qt::Key_Delete, Qt::NoModifier);
        replace(start, to, {});
        break;
      }
      case 5: {
        what = "a paste";
        if (in.below(3) != 0) {
          QApplication::clipboard()->setText(pieces(in, 4));
        }
        const QString pasted = QApplication::clipboard()->text();
        keys(&field, QKeySequence::Paste);
        if (!pasted.isEmpty() || start != end) {
          replace(start, end, pasted);
        }
        break;
      }
      case 6: {
        const bool cut = in.below(2) == 0;
        what = cut ? "a cut" : "a copy";
        keys(&field, cut ? QKeySequence::Cut : QKeySequence::Copy);
        if (cut) {
          replace(start, end, {});
        }
        break;
      }
      case 7: {
        const bool undo = in.below(3) != 0;
        what = undo ? "undo" : "redo";
        keys(&field, undo ? QKeySequence::Undo : QKeySequence::Redo);
        if (std::find(held.begin(), held.end(), field.text()) == held.end()) {
          differ(what, QStringLiteral("a text the field held"), field.text());
        }
        model = field.text();
        break;
      }
      case 8: {
        what = "an input method";
        const QString commit = pieces(in, 3);
        QInputMethodEvent committed;
        committed.setCommitString(commit);
        QApplication::sendEvent(&field, &committed);
        // An input method's text is made one line before it comes in.
        replace(start, end, oneLine(commit));
        break;
      }
      case 9: {
        what = "a drop";
        const QString dropped = pieces(in, 3);
        const int target = placeIn(text, in.below(text.size() + 1));
        field.setCursorPosition(target);
        const QPoint point = field.inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        field.setCursorPosition(start);
        if (end != start) {
          field.setSelection(start, end - start);
        }
        const int at = field.cursorPositionAt(point);
        drop(&field, point, dropped);
        replace(at, at, dropped);
        break;
      }
    }
    trace(what, model);
    if (field.text() != model) {
      differ(what, model, field.text());
    }
    held.push_back(model);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static QApplication* application = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static int argc = 1;
    static char name[] = "field_fuzz";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  (void)application;
  // Each input starts with an empty clipboard, whatever the one before left.
  QApplication::clipboard()->clear();
  Input in(data, size);
  if (in.below(2) == 0) {
    runMultiLine(in);
  } else {
    runLine(in);
  }
  return 0;
}
