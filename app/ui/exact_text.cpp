#include "app/ui/exact_text.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QValidator>

#include "app/ui/line_field.h"

namespace exact_text {

namespace {

// QLineEdit cuts at 32,767 units unless told otherwise; nothing here is cut.
constexpr int kNoLimit = std::numeric_limits<int>::max();

// The document separates blocks with U+2029 in its raw text.
constexpr char16_t kBlockSeparator = 0x2029;
// Text inserted into a document starts a new block at each of these, and at a
// CR LF (one break); QTextDocument reads U+FDD0 and U+FDD1 as frame marks.
constexpr char16_t kFrameStart = 0xFDD0;
constexpr char16_t kFrameEnd = 0xFDD1;

bool breaksBlock(QChar c) {
  const char16_t u = c.unicode();
  return u == u'\n' || u == u'\r' || u == kBlockSeparator || u == kFrameStart || u == kFrameEnd;
}

bool isCrLf(QStringView text, qsizetype i) { return text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n'; }

// The stored index that a document position stands for: a stored CR LF is
// one block separator in the document, every other unit one unit.
qsizetype storedIndex(QStringView stored, qsizetype documentPosition) {
  qsizetype i = 0;
  for (qsizetype d = 0; d < documentPosition && i < stored.size(); ++d) {
    i += isCrLf(stored, i) ? 2 : 1;
  }
  return i;
}

qsizetype documentIndex(QStringView stored, qsizetype storedPosition) {
  qsizetype i = 0;
  qsizetype d = 0;
  while (i < storedPosition && i < stored.size()) {
    const qsizetype step = isCrLf(stored, i) ? 2 : 1;
    if (i + step > storedPosition) {
      break;  // between a CR and its LF: before the line break
    }
    i += step;
    ++d;
  }
  return d;
}

// What a document holds once `text` is inserted as plain text.
QString documentForm(QStringView text) {
  QString shown;
  shown.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (isCrLf(text, i)) {
      ++i;
    }
    shown.append(breaksBlock(text[i]) ? QChar(kBlockSeparator) : text[i]);
  }
  return shown;
}

// Whether the document's raw text is what `stored` is shown as.
bool shows(QStringView stored, QStringView raw) {
  qsizetype d = 0;
  for (qsizetype i = 0; i < stored.size(); ++i, ++d) {
    if (isCrLf(stored, i)) {
      ++i;
    }
    const QChar expected = breaksBlock(stored[i]) ? QChar(kBlockSeparator) : stored[i];
    if (d >= raw.size() || raw[d] != expected) {
      return false;
    }
  }
  return d == raw.size();
}

// What the user put into the document, as it is stored: a block break is a
// line feed, every other unit stays as it is.
QString storedForm(QStringView shown) {
  QString stored = shown.toString();
  stored.replace(QChar(kBlockSeparator), QChar(u'\n'));
  return stored;
}

// Where `after` differs from `before`: the units both still share at the
// start and, after those, at the end. The change is what lies between.
struct Shared {
  qsizetype prefix = 0;
  qsizetype suffix = 0;
};

Shared sharedEnds(QStringView before, QStringView after) {
  const qsizetype common = std::min(before.size(), after.size());
  Shared shared;
  while (shared.prefix < common && after[shared.prefix] == before[shared.prefix]) {
    ++shared.prefix;
  }
  while (shared.suffix < common - shared.prefix &&
         after[after.size() - 1 - shared.suffix] == before[before.size() - 1 - shared.suffix]) {
    ++shared.suffix;
  }
  return shared;
}

// One change of a stored text: `removed` at `at` gave way to `inserted`.
struct Splice {
  qsizetype at = 0;
  QString removed;
  QString inserted;
  // The document's undo steps once the change was made: undo to fewer steps
  // takes it back.
  int step = 0;
};

void apply(QString& stored, const Splice& splice) { stored.replace(splice.at, splice.removed.size(), splice.inserted); }

void revert(QString& stored, const Splice& splice) {
  stored.replace(splice.at, splice.inserted.size(), splice.removed);
}

// The stored change for `added` (a document text) put in place of `removed`
// document units at `position`.
Splice spliceAt(QStringView stored, qsizetype position, qsizetype removed, QStringView added) {
  Splice splice;
  splice.at = storedIndex(stored, position);
  splice.removed = stored.mid(splice.at, storedIndex(stored, position + removed) - splice.at).toString();
  splice.inserted = storedForm(added);
  // A stored lone CR followed by a line feed would read as one line break
  // where the field shows two: the line feed becomes a CR LF of its own.
  const qsizetype after = splice.at + splice.removed.size();
  const QChar next = !splice.inserted.isEmpty() ? splice.inserted[0] : after < stored.size() ? stored[after] : QChar();
  if (splice.at > 0 && stored[splice.at - 1] == u'\r' && next == u'\n') {
    splice.inserted.prepend(QChar(u'\r'));
  }
  return splice;
}

// A change a document is about to make, in its own positions and text.
struct DocumentEdit {
  int position = 0;
  int removed = 0;
  QString added;
};

// The changes a field is known to make, read when the document reports them.
using Expected = std::function<std::vector<DocumentEdit>()>;

// Keeps the stored text of one multi-line field and applies to it every change
// of the field's document as the document reports it, so that what lies
// outside the changes stays as it was stored, whatever their number and order.
// Undo and redo take back or make again the stored changes themselves.
class Keeper final : public QObject {
 public:
  explicit Keeper(QPlainTextEdit* field) : QObject(field), field_(field) {
    field->installEventFilter(this);
    field->viewport()->installEventFilter(this);
    watch(field->document());
    stored_ = storedForm(field->document()->toRawText());
  }

  static Keeper* of(const QPlainTextEdit* field) {
    auto* editable = const_cast<QPlainTextEdit*>(field);
    auto* keeper = editable->property(kKeeper).value<QObject*>();
    if (keeper == nullptr) {
      keeper = new Keeper(editable);
      editable->setProperty(kKeeper, QVariant::fromValue(keeper));
    }
    return static_cast<Keeper*>(keeper);
  }

  void fill(const QString& stored) {
    // The field reports the change while it is filled: it holds the stored
    // text from the start.
    watch(field_->document());
    stored_ = stored;
    filling_ = true;
    field_->setPlainText(stored);
    filling_ = false;
    forget();
  }

  const QString& stored() {
    // A field given another document shows that document's text.
    if (field_->document() != document_) {
      watch(field_->document());
      stored_ = storedForm(document_->toRawText());
      forget();
    }
    return stored_;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (field_->isReadOnly() || bracketing_ || (watched != field_ && watched != field_->viewport())) {
      return false;
    }
    switch (event->type()) {
      case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (watched != field_) {
          return false;
        }
        if (key->matches(QKeySequence::InsertLineSeparator)) {
          // The document's line separator is no line break to a line-based
          // reader: Shift+Enter breaks the line as Enter does.
          QTextCursor cursor = field_->textCursor();
          cursor.insertBlock();
          field_->setTextCursor(cursor);
          field_->ensureCursorVisible();
          return true;
        }
        if (key->matches(QKeySequence::Paste)) {
          // Ctrl+Shift+Insert pastes the selection where there is one.
          const bool selection = QGuiApplication::clipboard()->supportsSelection() &&
                                 key->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) &&
                                 key->key() == Qt::Key_Insert;
          return bracket(pasted(selection ? QClipboard::Selection : QClipboard::Clipboard),
                         [&] { QCoreApplication::sendEvent(watched, event); });
        }
        return false;
      }
      case QEvent::InputMethod:
        return watched == field_ &&
               bracket([edits = composed(*static_cast<QInputMethodEvent*>(event))] { return edits; },
                       [&] { QCoreApplication::sendEvent(watched, event); });
      case QEvent::Drop:
        return watched == field_->viewport() &&
               bracket(dropped(*static_cast<QDropEvent*>(event)), [&] { QCoreApplication::sendEvent(watched, event); });
      case QEvent::MouseButtonRelease: {
        // A middle click pastes the selection where the clipboard keeps one.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (watched != field_->viewport() || mouse->button() != Qt::MiddleButton ||
            !QGuiApplication::clipboard()->supportsSelection()) {
          return false;
        }
        return bracket(pastedAtCaret(QClipboard::Selection), [&] { QCoreApplication::sendEvent(watched, event); });
      }
      case QEvent::ContextMenu:
        if (field_->contextMenuPolicy() != Qt::DefaultContextMenu) {
          return false;
        }
        showMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
      default:
        return false;
    }
  }

 private:
  static constexpr char kKeeper[] = "exactTextKeeper";

  void watch(QTextDocument* document) {
    if (document == document_) {
      return;
    }
    if (document_ != nullptr) {
      document_->disconnect(this);
    }
    document_ = document;
    connect(document, &QTextDocument::contentsChange, this, &Keeper::changed);
    connect(document, &QTextDocument::undoCommandAdded, this, [this] { commandAdded_ = true; });
  }

  void forget() {
    bridge_.reset();
    done_.clear();
    undone_.clear();
    steps_ = document_->availableUndoSteps();
    commandAdded_ = false;
  }

  void changed(int position, int removed, int added) {
    if (filling_) {
      return;
    }
    const QString raw = document_->toRawText();
    const QString before = stored_;
    const int steps = document_->availableUndoSteps();
    const bool history = document_->isUndoRedoEnabled() && !commandAdded_;
    if (history && steps != steps_) {
      bridge_.reset();
    }
    if (history && steps < steps_) {
      while (!done_.empty() && done_.back().step > steps) {
        revert(stored_, done_.back());
        undone_.push_back(std::move(done_.back()));
        done_.pop_back();
      }
    } else if (history && steps > steps_) {
      while (!undone_.empty() && undone_.back().step <= steps) {
        apply(stored_, undone_.back());
        done_.push_back(std::move(undone_.back()));
        undone_.pop_back();
      }
    } else {
      edit(position, removed, QStringView(raw).mid(position, added), steps);
    }
    if (!document_->isUndoRedoEnabled()) {
      done_.clear();
    }
    if (!document_->isRedoAvailable()) {
      undone_.clear();
    }
    steps_ = steps;
    commandAdded_ = false;
    if (!shows(stored_, raw)) {
      resync(before, raw, steps);
    }
  }

  // A new change: the one the document reports, or the ones the field was
  // known to make.
  void edit(int position, int removed, QStringView added, int steps) {
    std::vector<DocumentEdit> edits;
    if (expected_) {
      edits = expected_();
      expected_ = nullptr;
    } else {
      edits.push_back({position, removed, added.toString()});
    }
    for (const DocumentEdit& each : edits) {
      // A span that shows the same text as before keeps its stored text: a
      // format set again, an input method's text laid out in it, or text
      // put in place of the same text.
      const qsizetype from = storedIndex(stored_, each.position);
      const QStringView span =
          QStringView(stored_).mid(from, storedIndex(stored_, each.position + each.removed) - from);
      if (documentForm(span) == each.added) {
        continue;
      }
      Splice splice = spliceAt(stored_, each.position, each.removed, each.added);
      // Text put where an edit just left a CR before the line feed after it
      // takes that CR's place: the line feed is as it was stored again. (An
      // input method takes the selection away before it composes in its
      // place, and commits its text in a change of its own.)
      if (bridge_ && splice.at == *bridge_ && splice.removed.isEmpty() && !splice.inserted.isEmpty() &&
          splice.inserted[0] != u'\n' && stored_.size() > splice.at + 1 && stored_[splice.at] == u'\r' &&
          stored_[splice.at + 1] == u'\n') {
        splice.removed = QStringLiteral("\r");
      }
      bridge_.reset();
      // Only a CR of this class's own is ever inserted alone.
      if (splice.inserted.size() == 1 && splice.inserted[0] == u'\r') {
        bridge_ = splice.at;
      }
      splice.step = steps;
      apply(stored_, splice);
      done_.push_back(std::move(splice));
    }
  }

  // The document changed in a way no report described: the stored text takes
  // the span between what the document still shares with it at either end.
  void resync(const QString& before, const QString& raw, int steps) {
    bridge_.reset();
    stored_ = before;
    const QString shown = documentForm(before);
    const auto [prefix, suffix] = sharedEnds(shown, raw);
    done_.clear();
    undone_.clear();
    Splice splice = spliceAt(stored_, prefix, shown.size() - suffix - prefix,
                             QStringView(raw).mid(prefix, raw.size() - suffix - prefix));
    splice.step = steps;
    apply(stored_, splice);
  }

  // What an input method event changes, as the field makes it: a commit or
  // a new preedit text takes the selection away, and the commit then takes
  // the place of the span it replaces around the caret.
  std::vector<DocumentEdit> composed(const QInputMethodEvent& event) const {
    const QTextCursor cursor = field_->textCursor();
    const QTextLayout* layout = cursor.block().layout();
    const bool input = !event.commitString().isEmpty() || event.replacementLength() > 0 ||
                       (layout != nullptr && event.preeditString() != layout->preeditAreaText());
    std::vector<DocumentEdit> edits;
    int caret = cursor.position();
    int length = document_->characterCount();
    if (input && cursor.hasSelection()) {
      edits.push_back({cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart(), {}});
      caret = cursor.selectionStart();
      length -= edits.back().removed;
    }
    if (!event.commitString().isEmpty() || event.replacementLength() != 0) {
      // A cursor set outside the document stays where it was.
      const auto within = [length](int at) { return at >= 0 && at < length; };
      const int from = within(caret + event.replacementStart()) ? caret + event.replacementStart() : caret;
      const int to = within(from + event.replacementLength()) ? from + event.replacementLength() : from;
      edits.push_back({std::min(from, to), std::abs(to - from), documentForm(event.commitString())});
    }
    return edits;
  }

  // Text dropped into the field comes in where it was dropped; a selection
  // dragged to another place of the same field first goes from where it was.
  // Where the text came in is read once it is in: the field leaves its caret
  // right after it. (Asking the field where a point falls while it handles a
  // drop can make it lay out a line it then finds gone.)
  Expected dropped(const QDropEvent& event) const {
    const QMimeData* mime = event.mimeData();
    if (mime == nullptr || !mime->hasText() || mime->text().isEmpty()) {
      return [] { return std::vector<DocumentEdit>{}; };
    }
    std::optional<DocumentEdit> taken;
    const QTextCursor cursor = field_->textCursor();
    if (event.source() == field_->viewport() && event.dropAction() == Qt::MoveAction && cursor.hasSelection()) {
      taken = DocumentEdit{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart(), {}};
    }
    return [this, taken, added = documentForm(mime->text())] {
      std::vector<DocumentEdit> edits;
      if (taken) {
        edits.push_back(*taken);
      }
      edits.push_back({field_->textCursor().position() - static_cast<int>(added.size()), 0, added});
      return edits;
    };
  }

  // A paste: the clipboard's text takes the place of the selection. An empty
  // text changes nothing, the selection included.
  Expected pasted(QClipboard::Mode mode) const {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(mode);
    const QTextCursor cursor = field_->textCursor();
    std::vector<DocumentEdit> edits;
    if (mime != nullptr && !mime->text().isEmpty()) {
      edits.push_back(
          {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart(), documentForm(mime->text())});
    }
    return [edits] { return edits; };
  }

  // A middle click pastes where it clicks, which the caret shows once the
  // text is in.
  Expected pastedAtCaret(QClipboard::Mode mode) const {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(mode);
    if (mime == nullptr || mime->text().isEmpty()) {
      return [] { return std::vector<DocumentEdit>{}; };
    }
    return [this, added = documentForm(mime->text())] {
      return std::vector<DocumentEdit>{{field_->textCursor().position() - static_cast<int>(added.size()), 0, added}};
    };
  }

  // The field's menu, as the field shows it, with its paste made known.
  void showMenu(QPoint where) {
    QMenu* menu = field_->createStandardContextMenu();
    for (QAction* paste : menu->actions()) {
      // Found by the menu's own text for it, before the shortcut it shows.
      if (paste->text().section(QLatin1Char('\t'), 0, 0) !=
          QCoreApplication::translate("QWidgetTextControl", "&Paste")) {
        continue;
      }
      paste->disconnect();
      connect(paste, &QAction::triggered, this, [this] {
        if (!field_->isReadOnly()) {
          bracket(pasted(QClipboard::Clipboard), [this] { field_->paste(); });
        }
      });
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(where);
  }

  // Runs `act` while the changes it makes are known: the document reports
  // those of a paste, a drop or an input method as one span that takes in
  // the text around them, or the whole block.
  template <typename Act>
  bool bracket(Expected expected, Act act) {
    bracketing_ = true;
    expected_ = std::move(expected);
    act();
    expected_ = nullptr;
    bracketing_ = false;
    return true;
  }

  QPlainTextEdit* field_;
  QPointer<QTextDocument> document_;
  QString stored_;
  bool filling_ = false;
  bool bracketing_ = false;
  Expected expected_;
  // Stored changes the document can undo, oldest first, and those it can redo,
  // the next to redo last.
  std::vector<Splice> done_;
  std::vector<Splice> undone_;
  // The document's undo steps after the last change, and whether a command
  // was added to them since.
  int steps_ = 0;
  bool commandAdded_ = false;
  // Where the last change put a CR of its own before a stored line feed, so
  // that a lone CR before it would not read as one line break with it.
  std::optional<qsizetype> bridge_;
};

// Drops whole characters from what was just typed or pasted (the units before
// the caret) until the text is within the limit; a text set whole from
// outside loses its end instead.
class LengthLimit final : public QValidator {
 public:
  LengthLimit(int maximum, Count count, QObject* parent) : QValidator(parent), maximum_(maximum), count_(count) {}

  State validate(QString& input, int& pos) const override {
    qsizetype over = length(input, count_) - maximum_;
    if (over <= 0) {
      return Acceptable;
    }
    const auto dropBefore = [&](qsizetype end) {
      qsizetype start = end;
      while (over > 0 && start > 0) {
        const bool pair = start >= 2 && input[start - 1].isLowSurrogate() && input[start - 2].isHighSurrogate();
        const qsizetype units = pair ? 2 : 1;
        over -= count_ == Count::Characters ? 1 : units;
        start -= units;
      }
      input.remove(start, end - start);
      return start;
    };
    pos = static_cast<int>(dropBefore(std::clamp<qsizetype>(pos, 0, input.size())));
    if (over > 0) {
      dropBefore(input.size());
      pos = std::min(pos, static_cast<int>(input.size()));
    }
    return Acceptable;
  }

 private:
  int maximum_;
  Count count_;
};

}  // namespace

void fill(QPlainTextEdit* field, const QString& stored) { Keeper::of(field)->fill(stored); }

QString text(const QPlainTextEdit* field) { return Keeper::of(field)->stored(); }

int storedPosition(const QPlainTextEdit* field, int documentPosition) {
  return static_cast<int>(storedIndex(text(field), documentPosition));
}

int documentPosition(const QPlainTextEdit* field, int storedPosition) {
  return static_cast<int>(documentIndex(text(field), storedPosition));
}

void keepWhole(QLineEdit* field) { field->setMaxLength(kNoLimit); }

void fillLine(QLineEdit* field, const QString& stored) {
  keepWhole(field);
  if (auto* line = qobject_cast<LineField*>(field)) {
    line->showStored(stored);
  } else {
    field->setText(stored);
  }
}

void limitLength(LineField* field, int maximum, Count count) {
  keepWhole(field);
  field->setRule(new LengthLimit(maximum, count, field));
}

qsizetype length(const QString& text, Count count) {
  if (count == Count::Utf16Units) {
    return text.size();
  }
  qsizetype characters = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!(text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate())) {
      ++characters;
    }
  }
  return characters;
}

QString buttonText(const QString& text) {
  QString escaped = text;
  escaped.replace(QChar(u'&'), QStringLiteral("&&"));
  return escaped;
}

QString windowTitle(const QString& text) {
  // Qt drops a lone "[*]" (or shows it as the modified mark) and reads each
  // doubled one as one literal "[*]".
  QString escaped = text;
  escaped.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
  return escaped;
}

QString oneLine(const QString& text, qsizetype* position) {
  const auto isLineBreak = [](char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x000B || c == 0x000C || c == 0x0085 || c == 0x2028 || c == 0x2029;
  };
  QString line;
  line.reserve(text.size());
  const qsizetype at = position != nullptr ? *position : 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      ++i;  // one break: the CR and its LF become one space
      if (position != nullptr && i < at) {
        --*position;
      }
    }
    line.append(isLineBreak(c) ? QChar(u' ') : text[i]);
  }
  return line;
}

}  // namespace exact_text
