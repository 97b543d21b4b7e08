#pragma once

#include <vector>

#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "app/common/unicode_text.h"

// Character classes and trimming shared by the Markdown reader's scanners.
namespace markdown_text {

// A line terminator as regular expressions see it: "." never matches one.
[[nodiscard]] constexpr bool isLineTerminator(char16_t c) {
  return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

// "\s" of the patterns: Unicode space separators, the ASCII controls tab to
// carriage return, U+FEFF and the line terminators.
[[nodiscard]] constexpr bool isPatternSpace(char16_t c) {
  if (c < 0x80)
    return c == u' ' || (c >= u'\t' && c <= u'\r');
  return c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Trimming is the app's one Unicode trim (White_Space and U+FEFF), which is
// exactly "\s" above plus U+0085.
using unicode_text::isBlank;
using unicode_text::isTrimSpace;
using unicode_text::trimmed;
using unicode_text::trimmedView;

// Whether every character from `from` on is "\s".
[[nodiscard]] inline bool restIsPatternSpace(QStringView text, qsizetype from) {
  for (qsizetype i = from; i < text.size(); ++i) {
    if (!isPatternSpace(text[i].unicode()))
      return false;
  }
  return true;
}

// A piece of a string that shares the string's storage instead of copying
// it: the inline layer hands out many small pieces of each line, and a copy
// of each would cost an allocation apiece. Holding the storage (not a view)
// keeps a piece valid after the text it came from is gone.
class TextSlice {
 public:
  TextSlice() = default;
  TextSlice(QString text) : storage_(std::move(text)), size_(storage_.size()) {}
  TextSlice(const char* utf8) : TextSlice(QString::fromUtf8(utf8)) {}
  TextSlice(QString storage, qsizetype from, qsizetype size) : storage_(std::move(storage)), from_(from), size_(size) {
    Q_ASSERT(from >= 0 && size >= 0 && from + size <= storage_.size());
  }
  // A piece of `storage` that `view` points into.
  TextSlice(const QString& storage, QStringView view)
      : TextSlice(storage, view.data() - storage.constData(), view.size()) {}

  [[nodiscard]] QStringView view() const { return QStringView(storage_).sliced(from_, size_); }
  operator QStringView() const { return view(); }
  // The piece as a string of its own; the whole storage is shared, not copied.
  [[nodiscard]] QString toString() const {
    return from_ == 0 && size_ == storage_.size() ? storage_ : view().toString();
  }
  [[nodiscard]] qsizetype size() const { return size_; }
  [[nodiscard]] bool isEmpty() const { return size_ == 0; }
  [[nodiscard]] QChar operator[](qsizetype i) const { return view()[i]; }
  [[nodiscard]] bool startsWith(QStringView prefix) const { return view().startsWith(prefix); }
  [[nodiscard]] TextSlice sliced(qsizetype from, qsizetype size) const {
    return TextSlice(storage_, from_ + from, size);
  }

  friend bool operator==(const TextSlice& a, const TextSlice& b) { return a.view() == b.view(); }
  friend bool operator==(const TextSlice& a, QStringView b) { return a.view() == b; }
  friend bool operator==(const TextSlice& a, const QString& b) { return a.view() == QStringView(b); }
  friend bool operator==(const TextSlice& a, const char* utf8) { return a.view() == QString::fromUtf8(utf8); }

 private:
  QString storage_;
  qsizetype from_ = 0;
  qsizetype size_ = 0;
};

using TextSlices = std::vector<TextSlice>;

[[nodiscard]] inline bool operator==(const TextSlices& a, const QStringList& b) {
  if (qsizetype(a.size()) != b.size())
    return false;
  for (qsizetype i = 0; i < b.size(); ++i) {
    if (a[size_t(i)] != b[i])
      return false;
  }
  return true;
}

}  // namespace markdown_text
