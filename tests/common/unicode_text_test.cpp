/*
 * Checks the text helpers that trim white space, detect blank text and find control characters,
 * using tables of samples and expected answers. Trimming and blankness share one table because
 * they have to agree on what white space is.
 */
#include <gtest/gtest.h>

#include "app/common/unicode_text.h"
#include "qt_printers.h"

namespace {

TEST(UnicodeText, TrimmingRemovesWhiteSpaceAndTheByteOrderMarkOnly) {
  struct Case {
    const char16_t* text;
    const char16_t* trimmed;
  };
  const Case cases[] = {
      {u"", u""},
      {u" \t\n\r\v\f", u""},
      {u"\u00a0a b\u3000", u"a b"},
      {u"\ufeffa\u0085", u"a"},
      {u"\u2028a\u2029", u"a"},
      {u"\u200ba\u200b", u"\u200ba\u200b"},  // zero width space is not white space
      {u"\u180ea", u"\u180ea"},              // nor, since Unicode 6.3, this separator
      {u"\u0000a", u"\u0000a"},
  };
  for (const Case& c : cases) {
    const QString text = QString::fromUtf16(c.text);
    const QString expected = QString::fromUtf16(c.trimmed);
    EXPECT_EQ(unicode_text::trimmed(text), expected) << text.toStdString();
    // Blankness is derived from the expected trimmed text: a row is blank exactly when nothing is
    // left of it.
    EXPECT_EQ(unicode_text::isBlank(text), expected.isEmpty()) << text.toStdString();
  }
}

TEST(UnicodeText, ControlCharactersAreBothC0AndC1) {
  for (const char16_t c : {u'\u0000', u'\t', u'\u001f', u'\u007f', u'\u0085', u'\u009f'}) {
    EXPECT_TRUE(unicode_text::isControlCharacter(c)) << int(c);
  }
  // Space, ~ and U+00A0 sit right beside the control ranges: they are next to U+001F, U+007F and
  // U+009F, which are accepted above.
  for (const char16_t c : {u' ', u'~', u'\u00a0', u'\u2028', u'\ufeff'}) {
    EXPECT_FALSE(unicode_text::isControlCharacter(c)) << int(c);
  }
  // One control character in the middle is enough.
  EXPECT_TRUE(unicode_text::hasControlCharacter(u"a\u0085b"));
  EXPECT_FALSE(unicode_text::hasControlCharacter(u"보관함 a"));
}

}  // namespace
