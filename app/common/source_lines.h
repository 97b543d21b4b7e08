#pragma once

#include <cstdint>
#include <vector>

#include <QString>
#include <QStringList>
#include <QStringView>

// A text and where each of its lines starts in it. Lines are views into the
// one text, never strings of their own: a document of 100,000 lines costs one
// vector of positions, not 100,000 allocations. Lines break at LF, CR LF and
// lone CR; a final break adds no empty line.
class SourceLines final {
 public:
  SourceLines() = default;
  explicit SourceLines(QString text);
  // The same, keeping eight-byte positions once the text is longer than
  // `narrowLimit` code units; the one-argument form sets the limit where
  // four-byte positions end.
  SourceLines(QString text, qsizetype narrowLimit);

  [[nodiscard]] const QString& text() const { return text_; }
  [[nodiscard]] int size() const { return int(wide_ ? wideStarts_.size() : starts_.size()) - 1; }
  [[nodiscard]] bool isEmpty() const { return size() <= 0; }
  // Line `i` (0-based) without its line break.
  [[nodiscard]] QStringView operator[](int i) const {
    const qsizetype from = start(i);
    return QStringView(text_.constData() + from, end(i) - from);
  }
  [[nodiscard]] QStringView at(int i) const { return (*this)[i]; }
  // Where line `i` starts in the text.
  [[nodiscard]] qsizetype offset(int i) const { return start(i); }

  // Copies of `count` lines from `from` on, clamped to the lines there are.
  [[nodiscard]] QStringList mid(int from, int count = -1) const;
  [[nodiscard]] QStringList toList() const { return mid(0); }

 private:
  // Where line `i` ends: before the break in front of the next line's start.
  // A line never holds CR or LF, so a CR before the LF belongs to the break.
  [[nodiscard]] qsizetype end(int i) const {
    const QChar* text = text_.constData();
    const qsizetype from = start(i);
    qsizetype at = start(i + 1);
    if (at > from && (text[at - 1] == u'\n' || text[at - 1] == u'\r')) {
      --at;
      if (text[at] == u'\n' && at > from && text[at - 1] == u'\r')
        --at;
    }
    return at;
  }
  [[nodiscard]] qsizetype start(int i) const { return wide_ ? wideStarts_[size_t(i)] : qsizetype(starts_[size_t(i)]); }

  QString text_;
  // The start of every line, then where a line after the last would start.
  // Positions take four bytes each; only a text too long for them keeps
  // eight-byte positions instead, so that a text of line feeds costs
  // twice its size in positions, not four times.
  std::vector<std::uint32_t> starts_{0};
  std::vector<qsizetype> wideStarts_;
  bool wide_ = false;
};
