/*
 * Checks the Markdown reader's rules on short literal texts, from single lines up to whole
 * documents. The first tests feed one line at a time to the fence, heading, table and list
 * functions; later ones split a text at line feeds, parse it into blocks and compare kinds, spans
 * and texts. Some cut a document at an index and hand the parser what the lines before it left
 * open, which must give the same blocks as a full parse. The last group searches lines and expects
 * ranges counted in the visible text, not in the Markdown source.
 */
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "app/reader/markdown_blocks.h"

namespace {

using namespace markdown_blocks;
using Kind = MarkdownBlockKind;

QStringList splitLines(const QString& text) { return text.split(u'\n'); }

// A compact picture of the blocks: kind, start, end and text.
struct Shape {
  Kind kind;
  int start;
  int end;
  // Holds nothing for blocks that keep their content elsewhere: code and tables in `lines`, images
  // in `image`.
  std::optional<QString> text;
  friend bool operator==(const Shape&, const Shape&) = default;
};

// Copies each text with toString, so a shape owns its string and compares by content. A block
// without text stays nullopt, which differs from an empty text.
std::vector<Shape> shapes(const std::vector<MarkdownBlock>& blocks) {
  std::vector<Shape> out;
  for (const MarkdownBlock& b : blocks) {
    out.push_back({b.kind, b.start, b.end, b.text ? std::optional<QString>(b.text->toString()) : std::nullopt});
  }
  return out;
}

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of Shape.
void PrintTo(const Shape& s, std::ostream* os) {
  *os << "{" << int(s.kind) << "," << s.start << "," << s.end << "," << (s.text ? s.text->toStdString() : "-") << "}";
}

TEST(MarkdownFences, OpenersAndClosers) {
  // The marker is the entire run, not just its character, because a closer is measured against its
  // length.
  EXPECT_EQ(markdownFenceMarker(u"```js"), "```");
  EXPECT_EQ(markdownFenceMarker(u"  ~~~~ x"), "~~~~");
  // A run needs three equal characters: two are too few, and a backtick does not add up with the
  // tildes after it.
  EXPECT_EQ(markdownFenceMarker(u"``"), std::nullopt);
  EXPECT_EQ(markdownFenceMarker(u"`~~"), std::nullopt);

  struct Case {
    QString line;
    QString marker;
    bool closes;
  };
  // A closer repeats the opener's character at least as often and has only white space around it:
  // four backticks close three, but three do not close four. The last case ends in an ideographic
  // space, which counts as white space too.
  const std::vector<Case> cases = {
      {"```", "```", true},    {"  ````  ", "```", true}, {"```", "````", false}, {"```", "~~~", false},
      {"``` x", "```", false}, {"~~~", "~~~", true},      {"x```", "```", false}, {"```\u3000", "```", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(closesMarkdownFence(c.line, c.marker), c.closes) << c.line.toStdString();
  }
}

// Three leading spaces are allowed, a fourth rules the heading out. A closing run of hashes is
// dropped only when white space precedes it and some title remains: "# a ## ##" loses just its
// last run and gives "a ##", "# a#" keeps its hash, and "# ##" has "##" as its title.
TEST(MarkdownHeadings, Lines) {
  const std::vector<std::pair<QString, std::optional<MarkdownHeadingLine>>> cases = {
      {"# Title ##", MarkdownHeadingLine{1, "Title"}},
      {"### a b  ", MarkdownHeadingLine{3, "a b"}},
      {"   ## x", MarkdownHeadingLine{2, "x"}},
      {"# #", MarkdownHeadingLine{1, "#"}},
      {"# a#", MarkdownHeadingLine{1, "a#"}},
      {"# a ## ##", MarkdownHeadingLine{1, "a ##"}},
      {"######\tsix", MarkdownHeadingLine{6, "six"}},
      {"#Title", std::nullopt},
      {"####### x", std::nullopt},
      {"    # x", std::nullopt},
      {"#  ", std::nullopt},
      {"# ##", MarkdownHeadingLine{1, "##"}},
      {"#", std::nullopt},
  };
  for (const auto& [line, heading] : cases)
    EXPECT_EQ(markdownHeading(line), heading) << line.toStdString();
}

TEST(MarkdownTables, RowsSeparatorsAndCells) {
  EXPECT_TRUE(isMarkdownTableRow(u"|x|"));
  EXPECT_TRUE(isMarkdownTableRow(u"  | a |  "));
  // There must be something between the two bars, and one bar cannot serve as both.
  EXPECT_FALSE(isMarkdownTableRow(u"||"));
  EXPECT_FALSE(isMarkdownTableRow(u"|"));
  EXPECT_TRUE(isMarkdownTableSeparator(u"|---|:---:|---:|"));
  // A separator cell needs at least three dashes, and a single cell of other text spoils the whole
  // line.
  EXPECT_FALSE(isMarkdownTableSeparator(u"|--|"));
  EXPECT_FALSE(isMarkdownTableSeparator(u"|---|x|"));

  // An escaped bar does not split and loses its backslash, while a backslash before another
  // character stays. Bars inside double square brackets do not split either, but backticks give no
  // such cover, so the code span in the fourth case falls apart into two cells.
  const std::vector<std::pair<QString, QStringList>> cases = {
      {"| a \\| b | [[x|y]] |", {"a | b", "[[x|y]]"}},
      {"|x|", {"x"}},
      {"| a | b |", {"a", "b"}},
      {"| `a|b` |", {"`a", "b`"}},
      {"| a\\b | ]] | c |", {"a\\b", "]]", "c"}},
      {"| [[a | b", {"[[a |"}},  // the last character is taken for the outer bar
  };
  for (const auto& [line, cells] : cases)
    EXPECT_EQ(markdownTableCells(line), cells) << line.toStdString();
}

// Cells share their row (or one unescaped copy of it): they stay valid and
// unchanged once the row is changed or gone.
TEST(MarkdownTables, CellsOutliveTheirRow) {
  markdown_text::TextSlices cells;
  {
    // Two cells hold an escaped bar and one does not, so both unescaped text and text taken as
    // written are covered.
    QString row = QStringLiteral("| a \\| b | c | d\\|e |");
    cells = markdownTableCells(row);
    row.fill(u'x');
  }
  EXPECT_EQ(cells, (QStringList{"a | b", "c", "d|e"}));
}

TEST(MarkdownLists, ItemsAndUnindenting) {
  struct Case {
    QString line;
    std::optional<MarkdownListItem> item;
  };
  // The two numbers are the marker's column and the column where the content starts. "12) x" gives
  // 4, three columns of marker and one space; "-" and a tab also give 4, the next tab stop. A task
  // box does not move the content column, and it counts as a box only before white space or the
  // line's end, so "[x]a" stays text.
  const std::vector<Case> cases = {
      {"- a", MarkdownListItem{0, 2, "-", "a", std::nullopt}},
      {"  - b", MarkdownListItem{2, 4, "-", "b", std::nullopt}},
      {"-\tx", MarkdownListItem{0, 4, "-", "x", std::nullopt}},
      {"12) x", MarkdownListItem{0, 4, "12)", "x", std::nullopt}},
      {"- [ ] a", MarkdownListItem{0, 2, "-", "a", false}},
      {"- [x] a", MarkdownListItem{0, 2, "-", "a", true}},
      {"1. [X] a", MarkdownListItem{0, 3, "1.", "a", true}},
      {"- [x]", MarkdownListItem{0, 2, "-", "", true}},
      {"- [x]a", MarkdownListItem{0, 2, "-", "[x]a", std::nullopt}},
      {"-", MarkdownListItem{0, 1, "-", "", std::nullopt}},
      {"---", std::nullopt},
      {"-x", std::nullopt},
      {"1.x", std::nullopt},
      {"a. x", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(markdown_blocks::detail::markdownListItem(c.line), c.item) << c.line.toStdString();

  // Two columns come off a tab that spans four, so that tab turns into the two spaces left over
  // and the second tab stays whole.
  EXPECT_EQ(markdown_blocks::detail::markdownUnindent(u"\t\tx", 2), "  \tx");
  EXPECT_EQ(markdown_blocks::detail::markdownUnindent(u"    x", 2), "  x");
  // Four columns are asked for but one space is there: the cut stops at the text.
  EXPECT_EQ(markdown_blocks::detail::markdownUnindent(u" x", 4), "x");
  // Tab stops lie at multiples of four: "a" fills one column, the tab runs to 4 and "b" ends at 5.
  // Below, space and tab together reach 4 and the second space makes 5.
  EXPECT_EQ(markdown_blocks::detail::markdownColumns(u"a\tb"), 5);
  EXPECT_EQ(markdown_blocks::detail::markdownLeadingColumns(u" \t x"), 5);
}

TEST(MarkdownBlocks, OneBlockPerLineExceptFencesAndTables) {
  const QStringList lines = splitLines(
      "# Title\n"
      "\n"
      "para\n"
      "```js\n"
      "# not a heading\n"
      "```\n"
      "> quote \n"
      "  > x\n"
      "![a](b.png)\n"
      "| a | b |\n"
      "|---|:---:|\n"
      "| 1 | 2 |\n"
      "after");
  const auto blocks = markdown_blocks::detail::parseMarkdownBlocks(lines);
  EXPECT_EQ(shapes(blocks), (std::vector<Shape>{
                                {Kind::heading, 0, 1, "Title"},
                                {Kind::paragraph, 2, 3, "para"},
                                {Kind::code, 3, 6, std::nullopt},
                                {Kind::quote, 6, 7, "quote"},
                                {Kind::paragraph, 7, 8, "  > x"},
                                {Kind::image, 8, 9, std::nullopt},
                                {Kind::table, 9, 12, std::nullopt},
                                {Kind::paragraph, 12, 13, "after"},
                            }));
  EXPECT_EQ(blocks[0].level, 1);
  // Both fence lines are among the code block's lines.
  EXPECT_EQ(blocks[2].lines.size(), 3);
  EXPECT_EQ(blocks[5].image, (MarkdownImage{"a", "b.png"}));
  EXPECT_TRUE(blocks[6].tableHasHeader);
  EXPECT_EQ(blocks[6].lines, (QStringList{"| a | b |", "| 1 | 2 |"}));
}

TEST(MarkdownBlocks, FencesRunToALongEnoughCloserOrTheEnd) {
  EXPECT_EQ(shapes(markdown_blocks::detail::parseMarkdownBlocks(splitLines("````\n```\nx\n````\ny"))),
            (std::vector<Shape>{{Kind::code, 0, 4, std::nullopt}, {Kind::paragraph, 4, 5, "y"}}));
  // Backticks cannot close tildes, so the block runs to the end of the text.
  EXPECT_EQ(shapes(markdown_blocks::detail::parseMarkdownBlocks(splitLines("~~~\n```\nx"))),
            (std::vector<Shape>{{Kind::code, 0, 3, std::nullopt}}));
}

TEST(MarkdownBlocks, ListsContinueAndEnd) {
  // Six lines give five blocks, as the blank one only sets `afterBlank` on "c". The unindented "d"
  // ends the item, so "  e" has nothing to continue and is a paragraph with its indent kept.
  const auto blocks = markdown_blocks::detail::parseMarkdownBlocks(splitLines("- a\n  b\n\n  c\nd\n  e"));
  ASSERT_EQ(blocks.size(), 5u);
  EXPECT_FALSE(blocks[0].continuation);
  EXPECT_EQ(blocks[1].text, "b");
  EXPECT_TRUE(blocks[1].continuation);
  EXPECT_FALSE(blocks[1].afterBlank);
  EXPECT_EQ(blocks[2].text, "c");
  EXPECT_TRUE(blocks[2].afterBlank);
  EXPECT_EQ(blocks[3].kind, Kind::paragraph);
  EXPECT_EQ(blocks[4].kind, Kind::paragraph);
  EXPECT_EQ(blocks[4].text, "  e");

  const auto nested = markdown_blocks::detail::parseMarkdownBlocks(splitLines("- a\n  - b\n- c\n  x"));
  EXPECT_EQ(nested[1].listItem->indent, 2);
  EXPECT_EQ(nested[1].listItem->contentColumn, 4);
  // "  x" reaches column 2, where the content of "- c" starts, so it belongs to that item and not
  // to the nested one before it.
  EXPECT_EQ(nested[3].listItem->text, "c");
  // "- c" stands at column 0 and closes both items above it, which leaves one open.
  EXPECT_EQ(markdown_blocks::detail::markdownListItemsBefore(splitLines("- a\n  - b\n- c"), 3).size(), 1u);

  const auto tabbed = markdown_blocks::detail::parseMarkdownBlocks(splitLines("- a\n\t\tx"));
  // The item's content starts at column 2, so two of the first tab's four columns go and two
  // remain as spaces.
  EXPECT_EQ(tabbed[1].text, "  \tx");

  // A heading, a table, an image and a quote each end every open item.
  for (const QString breaker : {"# h", "|a|", "![a](b)", ">q"}) {
    // Were the item still open, the indented last line would come back as a list block that
    // continues it.
    const auto ended = markdown_blocks::detail::parseMarkdownBlocks(splitLines("- a\n" + breaker + "\n  x"));
    EXPECT_EQ(ended.back().kind, Kind::paragraph) << breaker.toStdString();
  }
}

TEST(MarkdownBlocks, StateBeforeAnIndexLetsASliceParseAsTheWhole) {
  const QStringList lines = splitLines(
      "- a\n"
      "  - b\n"
      "```\n"
      "code\n"
      "```\n"
      "    more\n"
      "| h | i |\n"
      "|---|---|\n"
      "| 1 | 2 |\n"
      "text\n"
      "~~~\n"
      "open");
  const auto whole = markdown_blocks::detail::parseMarkdownBlocks(lines);
  // The last index is one past the final line: the slice is empty there, but the three state
  // functions still have to cope with it.
  for (int index = 0; index <= lines.size(); ++index) {
    MarkdownParseState state;
    state.initialFence = markdownFenceBefore(lines, index);
    state.initialListItems = markdown_blocks::detail::markdownListItemsBefore(lines, index);
    state.initialTableHeader = markdownTableHeaderBefore(lines, index);
    const auto slice = markdown_blocks::detail::parseMarkdownBlocks(lines.mid(index), state);
    // Every block of the whole that starts at or after the index appears in the slice.
    for (const MarkdownBlock& block : whole) {
      if (block.start < index)
        continue;
      // A slice numbers its lines from 0, so the index is added back before the starts are
      // compared.
      const auto found = std::find_if(slice.begin(), slice.end(),
                                      [&](const MarkdownBlock& b) { return b.start + index == block.start; });
      ASSERT_NE(found, slice.end()) << "index " << index << " block " << block.start;
      EXPECT_EQ(found->kind, block.kind);
      EXPECT_EQ(found->text, block.text);
      EXPECT_EQ(found->listItem, block.listItem);
    }
  }
  EXPECT_EQ(markdownFenceBefore(lines, 3), "```");
  EXPECT_EQ(markdownFenceBefore(lines, 5), std::nullopt);
  EXPECT_EQ(markdownFenceBefore(lines, 12), "~~~");
}

TEST(MarkdownBlocks, SliceStartingInsideAFenceOrAtATableSeparator) {
  const QStringList lines = splitLines("```\na\nb\n```\nc");
  // The slice is "b", a closer and "c". Without the carried fence, that closer would be read as an
  // opener.
  const auto fenced =
      markdown_blocks::detail::parseMarkdownBlocks(lines.mid(2), {markdownFenceBefore(lines, 2), {}, {}});
  EXPECT_EQ(shapes(fenced), (std::vector<Shape>{{Kind::code, 0, 2, std::nullopt}, {Kind::paragraph, 2, 3, "c"}}));

  const QStringList table = splitLines("| h |\n|---|\n| 1 |\nx");
  // The header is already reported at the separator and stays open at 3, since "x" on that line is
  // not yet passed; at 4 it is, and the table is over.
  EXPECT_EQ(markdownTableHeaderBefore(table, 1), "| h |");
  EXPECT_EQ(markdownTableHeaderBefore(table, 3), "| h |");
  EXPECT_EQ(markdownTableHeaderBefore(table, 0), std::nullopt);
  EXPECT_EQ(markdownTableHeaderBefore(table, 4), std::nullopt);
  // Rows without a separator among them have no header to carry.
  EXPECT_EQ(markdownTableHeaderBefore(splitLines("| a |\n| b |\n| c |"), 3), std::nullopt);
  const auto page = markdown_blocks::detail::parseMarkdownBlocks(table.mid(1), {std::nullopt, {}, "| h |"});
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].tableHeader, "| h |");
  // The carried row goes to `tableHeader` and is not one of the block's own lines, so the flag
  // stays false. `end` is 2 because the separator still counts towards the span.
  EXPECT_FALSE(page[0].tableHasHeader);
  EXPECT_EQ(page[0].lines, QStringList{"| 1 |"});
  EXPECT_EQ(page[0].end, 2);
}

// Blocks share the parsed list for their lines: the lines must outlive that
// list and read the same whether iterated, indexed or copied out.
TEST(MarkdownBlocks, LinesOutliveTheParsedListAndLeaveOutTheSeparator) {
  std::vector<MarkdownBlock> blocks;
  {
    QStringList lines = splitLines("| h |\n|---|\n| 1 |\n| 2 |\n```\nx\n```");
    blocks = markdown_blocks::detail::parseMarkdownBlocks(lines);
    // The source list is changed, emptied and then destroyed, so no block may depend on it staying
    // as it was.
    lines[0] = "changed";
    lines.clear();
  }
  ASSERT_EQ(blocks.size(), 2u);
  const QStringList rows{"| h |", "| 1 |", "| 2 |"};
  const MarkdownBlockLines& table = blocks[0].lines;
  EXPECT_EQ(table, rows);
  ASSERT_EQ(table.size(), 3);
  QStringList iterated;
  for (const QString& row : table)
    iterated.append(row);
  EXPECT_EQ(iterated, rows);
  EXPECT_EQ(table[1], "| 1 |");
  EXPECT_EQ(table.last(), "| 2 |");
  EXPECT_EQ(QStringList(table), rows);
  EXPECT_EQ(std::distance(table.begin(), table.end()), 3);
  EXPECT_EQ(blocks[1].lines, (QStringList{"```", "x", "```"}));

  // A page that starts at the separator leaves out its first line instead.
  const QStringList page = splitLines("|---|\n| 1 |");
  const auto carried = markdown_blocks::detail::parseMarkdownBlocks(page, {std::nullopt, {}, "| h |"});
  ASSERT_EQ(carried.size(), 1u);
  EXPECT_EQ(carried[0].lines, QStringList{"| 1 |"});
  EXPECT_EQ(carried[0].lines.first(), "| 1 |");
}

TEST(MarkdownSearch, HitsDoNotOverlapAndSkipSeparators) {
  // The query is trimmed first, and an empty one finds nothing.
  EXPECT_TRUE(markdownSearchMatches(splitLines("abc"), u"   ").empty());
  // Lines in a match count from 1, while ranges count from 0 and exclude their end.
  EXPECT_EQ(markdownSearchMatches(splitLines("abc ABC"), u"  AbC "),
            (std::vector<MarkdownSearchMatch>{{1, {0, 3}}, {1, {4, 7}}}));
  // The search resumes at the end of a hit, so {1, 3} is not reported.
  EXPECT_EQ(markdownSearchMatches(splitLines("aaaa"), u"aa"),
            (std::vector<MarkdownSearchMatch>{{1, {0, 2}}, {1, {2, 4}}}));

  const QStringList lines = splitLines(
      "| a | **x** |\n"
      "|---|---|\n"
      "| x | y |\n"
      "```\n"
      "x```\n"
      "```\n"
      "- [[p/x]]\n"
      "![x](x.png)");
  EXPECT_EQ(markdownSearchMatches(lines, u"x"), (std::vector<MarkdownSearchMatch>{
                                                    {1, {2, 3}},  // "a x"
                                                    {3, {0, 1}},  // "x y"
                                                    {5, {0, 1}},
                                                    {7, {0, 1}},  // visible label "x"
                                                    {8, {0, 1}},  // the alt text
                                                }));
  EXPECT_TRUE(markdownSearchMatches(lines, u"---").empty());
}

// Texts are skipped when they hold nothing the query can start with: a hit
// that only the visible text forms, or that starts with a character whose
// lower case is another one, must still be found.
TEST(MarkdownSearch, FindsHitsThatOnlyVisibleOrLowerCasedTextForms) {
  struct Case {
    QString line;
    QString query;
    std::vector<MarkdownSearchMatch> hits;
  };
  // Ranges follow the visible text: "a [b](x) c" reads "a b c", so "b c" is {2, 5}. U+212A
  // lower-cases to a plain k, and U+0130 to two code units, yet its hit is {0, 3} because the
  // cell's own character is one unit long. In the last case the two alt texts read "A | B", which
  // puts "B" at 4.
  const std::vector<Case> cases = {
      {"**\uAC80\uD1A0** \uC758\uACAC", "\uAC80\uD1A0 \uC758\uACAC", {{1, {0, 5}}}},
      {"a [b](x) c", "b c", {{1, {2, 5}}}},
      {"- `x`y", "XY", {{1, {0, 2}}}},
      {"\u212A9", "k9", {{1, {0, 2}}}},
      {"| \u0130 | z |", "i\u0307 z", {{1, {0, 3}}}},
      {"plain", "q", {}},
      {"![A](a.png \"A\") | ![B](b.png \"B\")", "b", {{1, {4, 5}}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(markdownSearchMatches(QStringList{c.line}, c.query), c.hits) << c.line.toStdString();
  }
}

TEST(MarkdownSearch, RangesStayInTheOriginalTextWhenLowerCasingChangesLength) {
  // "İ" lower-cases to two code units; the hit after it must still cover "ab".
  const QString line = QStringLiteral("\u0130 ab \u0130x");
  // In the lower-cased line "ab" starts at 3, in the original at 2, so the hit has to be mapped
  // back before it is cut out.
  const auto hits = markdownSearchMatches(QStringList{line}, u"AB");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(line.mid(hits[0].range.start, hits[0].range.end - hits[0].range.start), "ab");

  const auto dotted = markdownSearchMatches(QStringList{line}, u"\u0130X");
  ASSERT_EQ(dotted.size(), 1u);
  EXPECT_EQ(dotted[0].range, (TextRange{5, 7}));

  // A hit that would end inside one character's lower-case form is no hit.
  EXPECT_TRUE(markdownSearchMatches(QStringList{QStringLiteral("\u0130")}, u"i").empty());

  // Characters outside the basic plane fold as whole pairs.
  const QString deseret = QStringLiteral("x\U00010400AB");
  // The pair takes units 1 and 2 and "A" unit 3, hence {1, 4}; "B" follows at 4.
  EXPECT_EQ(markdownSearchMatches(QStringList{deseret}, QStringLiteral("\U00010428a")),
            (std::vector<MarkdownSearchMatch>{{1, {1, 4}}}));
  EXPECT_EQ(markdownSearchMatches(QStringList{deseret}, u"b"), (std::vector<MarkdownSearchMatch>{{1, {4, 5}}}));

  const QString korean = QStringLiteral("가나다 ABC 가나다");
  EXPECT_EQ(markdownSearchMatches(QStringList{korean}, u"나다"),
            (std::vector<MarkdownSearchMatch>{{1, {1, 3}}, {1, {9, 11}}}));
}

}  // namespace
