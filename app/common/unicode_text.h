#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

// Character classes and trimming for text from outside, written once for every
// reader that checks or trims it.
namespace unicode_text {

// What trimming removes: Unicode White_Space and the byte order mark U+FEFF.
[[nodiscard]] constexpr bool isTrimSpace(char16_t c) {
  if (c < 0x80)
    return c == u' ' || (c >= u'\t' && c <= u'\r');
  return c == 0x0085 || c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

[[nodiscard]] inline QStringView trimmedView(QStringView text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && isTrimSpace(text[start].unicode()))
    ++start;
  while (end > start && isTrimSpace(text[end - 1].unicode()))
    --end;
  return text.sliced(start, end - start);
}

[[nodiscard]] inline QString trimmed(QStringView text) { return trimmedView(text).toString(); }

// Empty, or nothing but what trimming removes.
[[nodiscard]] inline bool isBlank(QStringView text) { return trimmedView(text).isEmpty(); }

// U+0000..U+001F and U+007F..U+009F.
[[nodiscard]] constexpr bool isControlCharacter(char16_t c) { return c <= 0x1f || (c >= 0x7f && c <= 0x9f); }

[[nodiscard]] inline bool hasControlCharacter(QStringView text) {
  for (const QChar c : text) {
    if (isControlCharacter(c.unicode()))
      return true;
  }
  return false;
}

}  // namespace unicode_text
