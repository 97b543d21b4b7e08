#include "app/ui/exact_text.h"

#include <algorithm>
#include <limits>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QValidator>

#include "app/ui/line_field.h"

namespace exact_text {

namespace {

// QLineEdit cuts at 32,767 units unless told otherwise; nothing here is cut.
constexpr int kNoLimit = std::numeric_limits<int>::max();

// The document separates blocks with U+2029 in its raw text.
constexpr char16_t kBlockSeparator = 0x2029;

// What a field was filled with, and the document text it was shown as, kept
// on the field itself.
constexpr char kStored[] = "exactTextStored";
constexpr char kShown[] = "exactTextShown";
constexpr char kFilling[] = "exactTextFilling";

bool isCrLf(const QString& text, qsizetype i) {
  return text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
}

// The stored index that a document position stands for: a stored CR LF is
// one block separator in the document, every other unit one unit.
qsizetype storedIndex(const QString& stored, qsizetype documentPosition) {
  qsizetype i = 0;
  for (qsizetype d = 0; d < documentPosition && i < stored.size(); ++d) {
    i += isCrLf(stored, i) ? 2 : 1;
  }
  return i;
}

qsizetype documentIndex(const QString& stored, qsizetype storedPosition) {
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

QString rawText(const QPlainTextEdit* field) { return field->document()->toRawText(); }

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

void fill(QPlainTextEdit* field, const QString& stored) {
  field->setProperty(kStored, stored);
  // The field reports the change while it is filled: it holds the stored text.
  field->setProperty(kFilling, true);
  field->setPlainText(stored);
  field->setProperty(kShown, rawText(field));
  field->setProperty(kFilling, false);
}

QString text(const QPlainTextEdit* field) {
  // A field never filled was filled with nothing.
  const QString stored = field->property(kStored).toString();
  if (field->property(kFilling).toBool()) {
    return stored;
  }
  const QString shown = field->property(kShown).toString();
  const QString current = rawText(field);
  if (current == shown) {
    return stored;
  }
  // The edit is the span between what the shown and the current document
  // still share at either end; only that span is taken from the document.
  const auto [prefix, suffix] = sharedEnds(shown, current);
  const qsizetype from = storedIndex(stored, prefix);
  const qsizetype to = storedIndex(stored, shown.size() - suffix);
  QString typed = current.mid(prefix, current.size() - suffix - prefix);
  typed.replace(QChar(kBlockSeparator), QChar(u'\n'));
  QString result = stored.left(from) + typed + stored.mid(to);
  // A stored lone CR followed by a line feed would read as one line break
  // where the field shows two: the line feed becomes a CR LF of its own.
  if (from > 0 && from < result.size() && result[from - 1] == u'\r' && result[from] == u'\n') {
    result.insert(from, QChar(u'\r'));
  }
  return result;
}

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

}  // namespace exact_text
