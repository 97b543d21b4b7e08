#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

// Character classes and trimming shared by the Markdown reader's scanners.
namespace markdown_text {

// A line terminator as regular expressions see it: "." never matches one.
[[nodiscard]] constexpr bool isLineTerminator(char16_t c) {
  return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

// "\s" of the patterns: Unicode space separators, the ASCII controls tab to
// carriage return, U+FEFF and the line terminators.
[[nodiscard]] constexpr bool isPatternSpace(char16_t c) {
  if (c < 0x80) return c == u' ' || (c >= u'\t' && c <= u'\r');
  return c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// What trimming removes: Unicode White_Space and U+FEFF.
[[nodiscard]] constexpr bool isTrimSpace(char16_t c) { return c == 0x0085 || isPatternSpace(c); }

[[nodiscard]] inline QStringView trimmedView(QStringView text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && isTrimSpace(text[start].unicode())) ++start;
  while (end > start && isTrimSpace(text[end - 1].unicode())) --end;
  return text.sliced(start, end - start);
}

[[nodiscard]] inline QString trimmed(QStringView text) { return trimmedView(text).toString(); }

// Decided by the first character that is not white space, when there is one.
[[nodiscard]] inline bool isBlank(QStringView text) {
  for (QChar c : text) {
    if (!isTrimSpace(c.unicode())) return false;
  }
  return true;
}

// Whether every character from `from` on is "\s".
[[nodiscard]] inline bool restIsPatternSpace(QStringView text, qsizetype from) {
  for (qsizetype i = from; i < text.size(); ++i) {
    if (!isPatternSpace(text[i].unicode())) return false;
  }
  return true;
}

}  // namespace markdown_text
