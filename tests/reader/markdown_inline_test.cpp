/*
 * Checks how one piece of Markdown text is split into code spans, tokens, links, image embeds,
 * visible text and highlighted runs. Most tests walk a table of inputs and expected results and
 * print the input on failure, so a new edge case is one more row. Code spans come first: bold and
 * link tokens are looked for only outside them, and the link, embed and visible-text cases build
 * on the same rule. Offsets count from the start of the input, with exclusive ends.
 */
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "app/reader/markdown_inline.h"

namespace {

using namespace markdown_inline;

struct SegmentCase {
  QString text;
  std::vector<MarkdownSegment> segments;
};

// A plain segment has no code value, which is what tells it from a code span, even one holding a
// single space.
MarkdownSegment plain(const QString& text, int start) { return {std::nullopt, text, start}; }
// `code` is the content without its backticks, while `text` keeps them and `start` points at the
// opening one. In "a `b` c" the span starts at 2 and takes three characters, so the next segment
// starts at 5.
MarkdownSegment code(const QString& code, const QString& text, int start) { return {code, text, start}; }

TEST(MarkdownInline, SegmentsPairBacktickRunsOfOneLengthWithinALine) {
  const std::vector<SegmentCase> cases = {
      {"", {}},
      {"plain", {plain("plain", 0)}},
      {"a `b` c", {plain("a ", 0), code("b", "`b`", 2), plain(" c", 5)}},
      // Escaped opening runs stay literal; a closing run is not escaped.
      {"a\\`b\\`c", {plain("a\\`b\\`c", 0)}},
      {"\\\\`x`", {plain("\\\\", 0), code("x", "`x`", 2)}},
      {"`a\\`", {code("a\\", "`a\\`", 0)}},
      // Two backticks pair only with two.
      {"``a`b``", {code("a`b", "``a`b``", 0)}},
      {"`a``", {plain("`a``", 0)}},
      // Never across a line feed.
      {"`a\nb`", {plain("`a\nb`", 0)}},
      // An unmatched run of three does not hide later spans.
      {"```x `y`", {plain("```x ", 0), code("y", "`y`", 5)}},
      {"` `", {code(" ", "` `", 0)}},
  };
  for (const SegmentCase& c : cases) {
    EXPECT_EQ(markdownInlineSegments(c.text), c.segments) << c.text.toStdString();
    // Joined in order, the segments must give back the input exactly: nothing dropped, repeated or
    // normalized, delimiters and backslashes included.
    QString joined;
    for (const MarkdownSegment& s : markdownInlineSegments(c.text))
      joined += s.text;
    EXPECT_EQ(joined, c.text);
  }
}

TEST(MarkdownInline, CodeTextAndMask) {
  EXPECT_EQ(markdown_inline::detail::markdownInlineCodeText(u"a `b` ``c``"), "a b c");
  // The mask puts a space for each character of a span, backticks too, so its length stays 7 and
  // an offset found in the mask is valid in the source.
  EXPECT_EQ(markdown_inline::detail::markdownCodeMask(u"a `b` c"), "a     c");
  EXPECT_EQ(markdown_inline::detail::markdownCodeMask(u"no ticks"), "no ticks");
}

TEST(MarkdownInline, TokensOutsideCodeKeepTheInputText) {
  // The [[x]] at 7 lies inside backticks and gives no token, so the second token is [[y]] at 14 to
  // 19.
  const auto tokens = markdown_inline::detail::markdownTokensOutsideCode(u"**b** `[[x]]` [[y]] [t](`u`) [`c`](d)");
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[0], (MarkdownToken{0, 5, "**b**"}));
  EXPECT_EQ(tokens[1], (MarkdownToken{14, 19, "[[y]]"}));
  // Code spans inside a token are kept in the token's text.
  EXPECT_EQ(tokens[2].text, "[t](`u`)");
  EXPECT_EQ(tokens[3].text, "[`c`](d)");
}

// Pieces share the storage of the text they came from: they must stay valid
// and unchanged once that text is changed or gone.
TEST(MarkdownInline, PiecesOutliveTheirText) {
  std::vector<MarkdownSegment> segments;
  std::vector<MarkdownToken> tokens;
  {
    QString text = QStringLiteral("a `b` **c** [[d|e]]");
    segments = markdownInlineSegments(text);
    tokens = markdown_inline::detail::markdownTokensOutsideCode(text);
    // Overwrites the text while the pieces are still held; the closing brace then destroys it, so
    // the checks below see the source both changed and gone.
    text.fill(u'x');
  }
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[1], code("b", "`b`", 2));
  EXPECT_EQ(segments[2], plain(" **c** [[d|e]]", 5));
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[1], (MarkdownToken{12, 19, "[[d|e]]"}));
}

// Bold and link tokens need some content, though a single space is enough for bold. An opening
// bracket that leads nowhere does not use up the link after it, and an image's "!" stays outside
// its token.
TEST(MarkdownInline, TokenPatternEdges) {
  const std::vector<std::pair<QString, QStringList>> cases = {
      {"**bold**", {"**bold**"}},
      {"** **", {"** **"}},
      {"**a*b**", {}},
      {"****", {}},
      {"[[]]", {}},
      {"[[a\nb]]", {}},
      {"[a](b", {}},
      {"[a]()", {}},
      {"[[a]] and [b](c)", {"[[a]]", "[b](c)"}},
      {"[x [y](z)", {"[y](z)"}},
      {"![p](q.png)", {"[p](q.png)"}},
  };
  for (const auto& [text, expected] : cases) {
    QStringList found;
    for (const MarkdownToken& token : markdown_inline::detail::markdownTokensOutsideCode(text))
      found.append(token.text.toString());
    EXPECT_EQ(found, expected) << text.toStdString();
  }
}

// Expected links are target first, then label. Without a usable label, a wiki link takes the last
// part of its path. A target is trimmed when a bar follows it, but " a " without a bar keeps its
// spaces. Labels lose their backticks; a wiki target keeps them.
TEST(MarkdownInline, LinkOfAToken) {
  const std::vector<std::pair<QString, MarkdownLink>> cases = {
      {"[[folder/page]]", {"folder/page", "page"}},
      {"[[a| ]]", {"a", "a"}},
      {"[[ a |b]]", {"a", "b"}},
      {"[[ a ]]", {" a ", " a "}},
      {"[[x|`y`]]", {"x", "y"}},
      // The bar inside code is no label separator.
      {"[[`a|b`]]", {"`a|b`", "a|b"}},
      {"[`a|b`](t.md)", {"t.md", "a|b"}},
      {"[t](<my file.md>)", {"my file.md", "t"}},
      {"[t](file.md \"Title\")", {"file.md", "t"}},
      {"[t](a b)", {"a b", "t"}},
  };
  for (const auto& [token, link] : cases) {
    EXPECT_EQ(markdownLinkToken(token), link) << token.toStdString();
  }
  EXPECT_FALSE(markdownLinkToken(u"plain").has_value());
  EXPECT_FALSE(markdownLinkToken(u"[x)").has_value());
}

// A quote starts a title only after whitespace that follows some target, and it need not be
// closed: "a \"" gives "a", while "a\"b" and a lone quote stay whole. Spaces alone do not end a
// target.
TEST(MarkdownInline, Targets) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"  a.md  ", "a.md"}, {"<a b.md>", "a b.md"}, {"<>", ""},     {"a.md 'T'", "a.md"}, {"a.md\t\"T\"", "a.md"},
      {"a \"", "a"},        {"a\"b", "a\"b"},       {"a b", "a b"}, {"\"", "\""},
  };
  for (const auto& [raw, target] : cases)
    EXPECT_EQ(markdownTarget(raw), target) << raw.toStdString();
}

TEST(MarkdownInline, LinksOutsideCodeInOrder) {
  EXPECT_EQ(markdownInlineLinks(u"x ![p](q.png) y [[a|b]] `[c](d)` **e**"),
            (std::vector<MarkdownLink>{{"q.png", "p"}, {"a", "b"}}));
  EXPECT_TRUE(markdownInlineLinks(u"`[[x]]`").empty());
}

TEST(MarkdownInline, WholeLineImageEmbeds) {
  // An embed lists its alt text first and its target second, the reverse of MarkdownLink. The alt
  // may be empty, the target may not.
  const std::vector<std::pair<QString, std::optional<MarkdownImageEmbed>>> cases = {
      {"![[pics/a.png]]", MarkdownImageEmbed{"a.png", "pics/a.png"}},
      {"  ![[a.png|Alt]]  ", MarkdownImageEmbed{"Alt", "a.png"}},
      {"![alt](a.png)", MarkdownImageEmbed{"alt", "a.png"}},
      {"![](a.png \"t\")", MarkdownImageEmbed{"", "a.png"}},
      // The target runs to the line's last ")".
      {"![a](b(c).png)", MarkdownImageEmbed{"a", "b(c).png"}},
      {"![[a]]", MarkdownImageEmbed{"a", "a"}},
      {"![a](b) c", std::nullopt},
      {"x ![a](b)", std::nullopt},
      {"![[]]", std::nullopt},
      {"![a]()", std::nullopt},
      {"![a](b\u2028c)", std::nullopt},
      {"![[a]] b", std::nullopt},
      // A second image or link after the first is text of its own: the line
      // is no single image, so nothing after the first ")" is dropped.
      {"![A](a.png \"A\") | ![B](b.png \"B\")", std::nullopt},
      {"![A](a.png) ![B](b.png)", std::nullopt},
      {"![A](a.png) and [B](b.md)", std::nullopt},
  };
  for (const auto& [line, embed] : cases) {
    EXPECT_EQ(embeddedMarkdownImage(line), embed) << line.toStdString();
  }
}

// The "!" goes only together with an image; before bold it is ordinary text. Code content is shown
// as it stands, so brackets inside it are not read as a link.
TEST(MarkdownInline, VisibleText) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"**a** [[x/y]] `c` [t](u) ![p](v)", "a y c t p"},
      {"x ![p](q.png) y", "x p y"},
      {"**`a`**", "a"},
      {"!**b**", "!b"},
      {"a*b", "a*b"},
      {"`[[x]]`", "[[x]]"},
      {"", ""},
  };
  for (const auto& [text, visible] : cases) {
    EXPECT_EQ(markdownVisibleText(text), visible) << text.toStdString();
  }
}

TEST(MarkdownInline, HighlightedRunsCutAtTheClampedRange) {
  RunStyle base;
  base.italic = true;
  base.weight = 400;
  RunStyle mark;
  mark.weight = 700;

  // The range is half-open: 2 to 5 cuts "abcdef" into "ab", "cde" and "f".
  const auto runs = markdownHighlightedTextSpans("abcdef", base, TextRange{2, 5}, mark);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].text, "ab");
  EXPECT_EQ(runs[1].text, "cde");
  EXPECT_EQ(runs[2].text, "f");
  EXPECT_TRUE(runs[1].highlighted);
  EXPECT_EQ(runs[1].style->weight, 700);
  // The mark is laid over the base style: its weight wins, and the italic it leaves unset comes
  // through from the base.
  EXPECT_EQ(runs[1].style->italic, true);
  EXPECT_EQ(runs[0].style->weight, 400);

  // A range wholly past the end clamps to nothing, leaving one run without highlight.
  const auto clamped = markdownHighlightedTextSpans("abc", base, TextRange{4, 99}, mark);
  ASSERT_EQ(clamped.size(), 1u);
  EXPECT_FALSE(clamped[0].highlighted);

  // Clamped to 0 to 3, the range covers the whole text, so no empty runs appear at either side.
  // With no base, the mark alone gives the style.
  const auto whole = markdownHighlightedTextSpans("abc", std::nullopt, TextRange{-3, 99}, mark);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_TRUE(whole[0].highlighted);
  EXPECT_EQ(whole[0].style->weight, 700);

  // Empty text and a reversed range still give one run, so a caller gets something to lay out.
  EXPECT_EQ(markdownHighlightedTextSpans("", base, TextRange{0, 1}, mark).size(), 1u);
  EXPECT_EQ(markdownHighlightedTextSpans("abc", base, TextRange{2, 1}, mark).size(), 1u);
}

}  // namespace
