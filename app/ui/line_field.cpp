#include "app/ui/line_field.h"

#include <algorithm>

#include <QPointer>
#include <QValidator>

#include "app/ui/exact_text.h"

namespace {

bool isLineBreak(char16_t c) {
  return c == u'\n' || c == u'\r' || c == 0x000B || c == 0x000C || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

// `text` with each line break made one space; `position`, an index into
// `text`, follows it.
QString oneLine(const QString& text, qsizetype& position) {
  QString line;
  line.reserve(text.size());
  const qsizetype at = position;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      ++i;  // one break: the CR and its LF become one space
      if (i < at) {
        --position;
      }
    }
    line.append(isLineBreak(c) ? QChar(u' ') : text[i]);
  }
  return line;
}

}  // namespace

// Every change of a QLineEdit's text, typed, pasted, dropped, inserted or set,
// passes its validator, which may rewrite the text: the one place where a line
// break can be kept out. Only the span that differs from the text the field
// held is rewritten, so a stored text keeps its own line breaks through an edit.
class LineField::Rules final : public QValidator {
 public:
  using QValidator::QValidator;

  State validate(QString& input, int& pos) const override {
    if (!keep_) {
      const auto [prefix, suffix] = exact_text::sharedEnds(held_, input);
      const qsizetype end = input.size() - suffix;
      qsizetype at = std::clamp<qsizetype>(pos - prefix, 0, end - prefix);
      const QString came = oneLine(input.mid(prefix, end - prefix), at);
      if (pos >= prefix) {
        pos = static_cast<int>(pos > end ? pos - (end - prefix - came.size()) : prefix + at);
      }
      input = input.left(prefix) + came + input.mid(end);
    }
    const State state = rule_ != nullptr ? rule_->validate(input, pos) : Acceptable;
    if (state != Invalid) {
      held_ = input;
    }
    return state;
  }

  void setRule(const QValidator* rule) { rule_ = rule; }
  void keepNext(bool keep) { keep_ = keep; }

 private:
  QPointer<const QValidator> rule_;
  // What the field holds: the text the last change was measured against.
  mutable QString held_;
  bool keep_ = false;
};

LineField::LineField(QWidget* parent) : LineField(QString(), parent) {}

LineField::LineField(const QString& text, QWidget* parent) : QLineEdit(parent), rules_(new Rules(this)) {
  setValidator(rules_);
  setText(text);
}

void LineField::setRule(const QValidator* rule) { rules_->setRule(rule); }

void LineField::showStored(const QString& stored) {
  // The change is validated while the text is set, or not at all when the
  // field holds the text already.
  rules_->keepNext(true);
  setText(stored);
  rules_->keepNext(false);
}
