#pragma once

#include <vector>

#include <QString>
#include <QStringList>
#include <QStringView>

// A text and where each of its lines lies in it. Lines are views into the
// one text, never strings of their own: a document of 100,000 lines costs one
// vector of positions, not 100,000 allocations. Lines break at LF, CR LF and
// lone CR; a final break adds no empty line.
class SourceLines final {
 public:
  SourceLines() = default;
  explicit SourceLines(QString text);

  [[nodiscard]] const QString& text() const { return text_; }
  [[nodiscard]] int size() const { return int(spans_.size()); }
  [[nodiscard]] bool isEmpty() const { return spans_.empty(); }
  // Line `i` (0-based) without its line break.
  [[nodiscard]] QStringView operator[](int i) const {
    const Span& span = spans_[size_t(i)];
    return QStringView(text_.constData() + span.from, span.size);
  }
  [[nodiscard]] QStringView at(int i) const { return (*this)[i]; }
  // Where line `i` starts in the text.
  [[nodiscard]] qsizetype offset(int i) const { return spans_[size_t(i)].from; }

  // Copies of `count` lines from `from` on, clamped to the lines there are.
  [[nodiscard]] QStringList mid(int from, int count = -1) const;
  [[nodiscard]] QStringList toList() const { return mid(0); }

 private:
  struct Span {
    qsizetype from = 0;
    qsizetype size = 0;
  };
  QString text_;
  std::vector<Span> spans_;
};
