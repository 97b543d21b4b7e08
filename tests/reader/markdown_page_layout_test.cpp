#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QBuffer>

#include "app/common/errors.h"
#include "app/reader/markdown_page_layout.h"
#include "page_fixtures.h"

namespace {

using namespace markdown_metrics;
using page_fixtures::document;
using page_fixtures::numbered;

constexpr qreal kWidth = 800;

TEST(MarkdownMetrics, SizesFollowTheTypography) {
  EXPECT_DOUBLE_EQ(headingFontSize(1, 16), 25.6);
  EXPECT_DOUBLE_EQ(headingFontSize(2, 16), 16 * 1.38);
  EXPECT_DOUBLE_EQ(headingFontSize(3, 16), 16 * 1.2);
  EXPECT_DOUBLE_EQ(headingFontSize(6, 16), 16 * 1.08);
  const std::vector<std::pair<qreal, qreal>> codeSizes = {{20, 19}, {12, 12}, {16, 15}, {13, 12}};
  for (const auto& [font, code] : codeSizes)
    EXPECT_DOUBLE_EQ(codeFontSize(font), code) << font;
  EXPECT_DOUBLE_EQ(codeLineHeight(2.0), 1.5);
  EXPECT_DOUBLE_EQ(codeLineHeight(1.4), 1.4);

  EXPECT_EQ(listIndent(0, 16, kWidth), 0);
  const qreal c = 4 * 16 * 0.6;
  const qreal e = 0.35 * kWidth;
  EXPECT_DOUBLE_EQ(listIndent(4, 16, kWidth), c * e / (c + e));
  EXPECT_LT(listIndent(400, 16, kWidth), e);

  // Columns of 0.6 × fontSize between 1.4 × fontSize and 0.3 × W; in a
  // narrow column the bounds cross and the upper one holds.
  EXPECT_DOUBLE_EQ(listMarkerWidth(2, 16, kWidth), 1.4 * 16);
  EXPECT_DOUBLE_EQ(listMarkerWidth(5, 16, kWidth), 5 * 16 * 0.6);
  EXPECT_DOUBLE_EQ(listMarkerWidth(100, 16, kWidth), 0.3 * kWidth);
  EXPECT_DOUBLE_EQ(listMarkerWidth(3, 16, 50), 15);

  EXPECT_EQ(tableDialogSize({1000, 600}), QSizeF(920, 492));
  EXPECT_EQ(tableDialogSize({2000, 1200}), QSizeF(1200, 680));

  EXPECT_DOUBLE_EQ(revealOffset(1000, 100, 600, 5000), 1000 - 0.18 * 500);
  EXPECT_DOUBLE_EQ(revealOffset(10, 100, 600, 5000), 0);
  EXPECT_DOUBLE_EQ(revealOffset(1000, 100, 600, 400), 400);
}

class PageLayout : public ::testing::Test {
 protected:
  // Lays out lines `from`..`to` (1-based) of `text`, as a page of the document "doc".
  void open(const QString& text, int from, int to, std::function<void(MarkdownPageInputs&)> adjust = {}) {
    archive_ = std::make_shared<EventArchive>(
        std::vector<ArchiveEvent>{},
        std::vector<SourceDocument>{document("doc", text, "notes/doc.md"), document("plan", "# 계획", "notes/plan.md"),
                                    document("bare", "", "")});
    MarkdownPageInputs inputs = page_fixtures::pageOf(archive_, from, to);
    if (adjust)
      adjust(inputs);
    layout_.setInputs(std::move(inputs));
    layout_.layout(kWidth, theme_);
  }

  std::shared_ptr<EventArchive> archive_;
  AppTheme theme_ = AppDesign::theme(Brightness::Light);
  MarkdownPageLayout layout_;
};

TEST_F(PageLayout, AnchorsRevealTheirLineOrTheNextBlock) {
  open(numbered({{25, ""}, {28, "```"}, {29, "a"}, {30, "b"}, {31, ""}, {32, "c"}, {33, "```"}}), 21, 40);
  // A code line is revealed itself, not its block's top.
  const auto code = layout_.anchorRect(30);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, *layout_.rectForLine(30));
  EXPECT_GT(code->top(), layout_.blockRect(*layout_.anchorBlock(30)).top());
  EXPECT_EQ(layout_.anchorLineFor(30), 30);

  // A blank line brings in the block after it.
  EXPECT_EQ(layout_.anchorLineFor(25), 26);
  EXPECT_EQ(layout_.anchorRect(25), layout_.blockRect(*layout_.anchorBlock(26)));

  // Past the last block: the last block and its first line.
  const int last = int(layout_.blocks().size()) - 1;
  EXPECT_EQ(layout_.anchorBlock(99), last);
  EXPECT_EQ(layout_.anchorLineFor(99), 40);
  EXPECT_EQ(layout_.anchorLineFor(std::nullopt), std::nullopt);

  // An empty code line keeps a line's height and its key.
  ASSERT_TRUE(layout_.rectForLine(31).has_value());
  EXPECT_NEAR(layout_.rectForLine(31)->height(), layout_.rectForLine(30)->height(), 0.5);
}

TEST_F(PageLayout, TheVisibleLineIsTheFirstReachingTheViewportTop) {
  open(numbered({{3, "```"}, {4, "a"}, {5, "b"}, {6, "c"}, {7, "d"}, {8, "e"}, {9, "f"}, {10, "```"}}), 1, 40);
  const QRectF fifth = *layout_.rectForLine(7);
  EXPECT_EQ(layout_.visibleLine(fifth.top() + 1), 7);
  EXPECT_EQ(layout_.visibleLine(fifth.bottom() - 0.5), 7);
  EXPECT_EQ(layout_.visibleLine(0), 1);
  // A block without keyed lines reports its first line.
  EXPECT_EQ(layout_.visibleLine(layout_.blockRect(1).top() + 1), 2);
  EXPECT_EQ(layout_.visibleLine(layout_.height() + 100), 40);
}

TEST_F(PageLayout, HalfPointSizesAreLaidOutAtTheirSize) {
  // Prose, a table cell and code, each at a half-point size: the font asked
  // for is that size, never one rounded to whole pixels.
  const QString prose = QStringLiteral("R&D %1 \u00a0가나다 ") + QStringLiteral("abcdefghij").repeated(3);
  const QString text = prose + "\n\n| " + prose + " | b |\n|---|---|\n\n```\n" + prose + "\n```";
  for (const double size : {14.5, 15.0, 21.5}) {
    open(text, 1, 20,
         [size](MarkdownPageInputs& inputs) { inputs.preferences = ReaderPreferences(size, 1.6, 720, false); });
    std::vector<qreal> points;
    for (const MarkdownPageItem& item : layout_.items()) {
      if (item.kind == MarkdownPageItem::Kind::text && item.text && item.text->text().startsWith(QStringLiteral("R&D")))
        points.push_back(item.text->font().pointSizeF());
    }
    ASSERT_EQ(points.size(), 3u) << size;
    EXPECT_DOUBLE_EQ(points[0], size * 0.75) << size;
    EXPECT_DOUBLE_EQ(points[1], size * 0.75) << size;
    EXPECT_DOUBLE_EQ(points[2], codeFontSize(size) * 0.75) << size;
  }
}

TEST_F(PageLayout, TablesKeyTheirRowsAndHighlightOneCell) {
  open(numbered({{10, "| a | b |"}, {11, "|---|---|"}, {12, "| 1 | 2 |"}, {13, "| x | y | z |"}, {14, "| w |"}}), 1, 40,
       [](MarkdownPageInputs& inputs) {
         inputs.highlightLine = 12;
         inputs.highlightRange = TextRange{2, 3};
       });
  ASSERT_EQ(layout_.tables().size(), 1u);
  const MarkdownPageTable& table = layout_.tables()[0];
  EXPECT_EQ(table.rowLines, (std::vector<std::optional<int>>{10, 12, 13, 14}));
  EXPECT_FALSE(layout_.rectForLine(11).has_value());
  ASSERT_TRUE(layout_.rectForLine(12).has_value());

  int borders = 0;
  int shaded = 0;
  QStringList highlighted;
  for (const MarkdownPageItem& item : layout_.items()) {
    if (item.table != 0)
      continue;
    borders += item.kind == MarkdownPageItem::Kind::border;
    shaded += item.kind == MarkdownPageItem::Kind::fill && item.color == theme_.colors.surfaceContainerLow;
    if (item.kind != MarkdownPageItem::Kind::text)
      continue;
    for (const QTextLayout::FormatRange& format : item.text->formats()) {
      if (format.format.background().color() == theme_.colors.tertiaryContainer) {
        highlighted.append(item.text->text().mid(format.start, format.length));
      }
    }
  }
  EXPECT_EQ(borders, 4 * 3);  // three columns in every row
  EXPECT_EQ(shaded, 1);
  EXPECT_EQ(highlighted, QStringList{"2"});
}

TEST_F(PageLayout, APageCarriesAHeaderFenceOrListFromAbove) {
  const QString text = numbered({{10, "| a | b |"},
                                 {11, "|---|---|"},
                                 {12, "| 1 | 2 |"},
                                 {13, "| 3 | 4 |"},
                                 {20, "- item"},
                                 {21, "  - sub"},
                                 {22, "    continued"},
                                 {30, "```"},
                                 {33, "```"}});
  open(text, 13, 40);
  ASSERT_FALSE(layout_.tables().empty());
  // The repeated header has no source line.
  EXPECT_EQ(layout_.tables()[0].rowLines, (std::vector<std::optional<int>>{std::nullopt, 13}));

  open(text, 22, 40);
  const markdown_blocks::MarkdownBlock& first = layout_.blocks().front();
  EXPECT_EQ(first.kind, markdown_blocks::MarkdownBlockKind::list);
  EXPECT_TRUE(first.continuation);
  EXPECT_EQ(first.listItem->indent, 2);
  EXPECT_EQ(first.text, "continued");

  open(text, 31, 40);
  EXPECT_EQ(layout_.blocks().front().kind, markdown_blocks::MarkdownBlockKind::code);
  EXPECT_EQ(layout_.blocks().front().end, 3);
}

// Below a header carried from above, each row is keyed by its own source
// line, whether the page begins at a row or at a separator and whether a
// second separator follows the page's first row.
TEST_F(PageLayout, RowsBelowACarriedHeaderKeepTheirSourceLines) {
  using Lines = std::vector<std::optional<int>>;
  const QStringList twoSeparators = {"| a | b |", "|---|---|", "| 1 | x |", "|---|---|", "| 2 | y |", "끝"};
  const QStringList oneSeparator = {"| a | b |", "|---|---|", "| 1 | x |", "| 2 | y |", "| 3 | z |", "끝"};
  struct Case {
    QStringList document;
    int from;
    Lines rows;
  };
  const std::vector<Case> cases = {
      {twoSeparators, 3, {std::nullopt, 3, 5}},   {twoSeparators, 2, {std::nullopt, 3, 4, 5}},
      {twoSeparators, 4, {std::nullopt, 5}},      {twoSeparators, 1, {1, 3, 4, 5}},
      {oneSeparator, 3, {std::nullopt, 3, 4, 5}}, {oneSeparator, 2, {std::nullopt, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    const QString where = c.document.join(u'/') + " from " + QString::number(c.from);
    // The search finds the second cell of line 5.
    open(c.document.join(u'\n'), c.from, 6, [](MarkdownPageInputs& inputs) {
      inputs.highlightLine = 5;
      inputs.highlightRange = TextRange{2, 3};
    });
    ASSERT_EQ(layout_.tables().size(), 1u) << where.toStdString();
    EXPECT_EQ(layout_.tables()[0].rowLines, c.rows) << where.toStdString();
    const int row5 = int(std::find(c.rows.begin(), c.rows.end(), std::optional<int>(5)) - c.rows.begin());
    ASSERT_LT(row5, int(c.rows.size())) << where.toStdString();
    // Line 5 is revealed and reported at its own row.
    const MarkdownPageTable& table = layout_.tables()[0];
    EXPECT_EQ(layout_.rectForLine(5), table.rows[row5].translated(0, table.viewport.top())) << where.toStdString();
    EXPECT_EQ(layout_.visibleLine(table.viewport.top() + table.rows[row5].top() + 1), 5) << where.toStdString();
    QStringList highlighted;
    for (const MarkdownPageItem& item : layout_.items()) {
      if (item.kind != MarkdownPageItem::Kind::text || item.table != 0)
        continue;
      for (const QTextLayout::FormatRange& format : item.text->formats()) {
        if (format.format.background().color() == theme_.colors.tertiaryContainer)
          highlighted.append(item.text->text().mid(format.start, format.length));
      }
    }
    EXPECT_EQ(highlighted, QStringList{c.document[4].mid(6, 1)}) << where.toStdString();
  }
}

TEST_F(PageLayout, LinksImagesAndCitedLinesAreKeyed) {
  open(numbered({{2, "see [[plan|계획]] and [[Missing]]"}, {3, "![그림](missing.png)"}}), 1, 5,
       [](MarkdownPageInputs& inputs) {
         inputs.activeLineStart = 2;
         inputs.activeLineEnd = 3;
       });
  QStringList keys;
  for (const MarkdownKeyedRect& keyed : layout_.keyedRects())
    keys.append(keyed.key);
  EXPECT_TRUE(keys.contains("source-link-doc-plan"));
  EXPECT_TRUE(keys.contains("source-link-doc-Missing"));
  EXPECT_TRUE(keys.contains("selected-source-line-2"));
  EXPECT_TRUE(keys.contains("selected-source-line-3"));
  EXPECT_FALSE(keys.contains("selected-source-line-1"));
  // An image that does not resolve is its literal text, not pressable.
  EXPECT_FALSE(keys.contains("embedded-image-doc-missing.png"));

  std::optional<DocumentTarget> opens;
  for (const MarkdownPageTarget& target : layout_.targets()) {
    if (target.key == "source-link-doc-plan")
      opens = target.target;
    if (target.key == "source-link-doc-Missing") {
      EXPECT_FALSE(target.target.has_value());
    }
  }
  ASSERT_TRUE(opens.has_value());
  EXPECT_EQ(opens->source, "plan");
  EXPECT_EQ(opens->revision, "sha-plan");
}

TEST_F(PageLayout, AnUnknownSourceIsRefusedWhenInputsAreSet) {
  EXPECT_THROW(open("a", 1, 1, [](MarkdownPageInputs& inputs) { inputs.sourceId = "nowhere"; }), ArgumentError);
  open("a", 1, 1);
  EXPECT_EQ(layout_.sourceLabel(), "제목 doc (notes/doc.md)");
  open("a", 1, 1, [](MarkdownPageInputs& inputs) { inputs.sourceId = "bare"; });
  EXPECT_EQ(layout_.sourceLabel(), "제목 bare (bare)");
}

// Only the inputs that shape the blocks parse them again.
TEST_F(PageLayout, HighlightsDoNotParseAgain) {
  open(numbered({}), 1, 10);
  MarkdownPageInputs inputs = layout_.inputs();
  inputs.highlightLine = 3;
  inputs.highlightRange = TextRange{0, 2};
  inputs.activeLineStart = 4;
  EXPECT_FALSE(layout_.setInputs(inputs));
  inputs.firstLine = 2;
  EXPECT_TRUE(layout_.setInputs(inputs));
}

}  // namespace

namespace {

// Hostile pages finish: a 1 MB line, a row of 10,000 cells, a page inside a
// fence of 100,000 lines.
TEST_F(PageLayout, HugeLinesRowsAndFencesLayOut) {
  const QString longLine = QStringLiteral("가나다 abc ").repeated(1024 * 1024 / 8);
  QString row = QStringLiteral("|");
  for (int i = 0; i < 10'000; ++i)
    row += QStringLiteral(" c%1 |").arg(i);
  open(longLine + u'\n' + row, 1, 2);
  EXPECT_EQ(layout_.blocks().size(), 2u);
  ASSERT_EQ(layout_.tables().size(), 1u);
  EXPECT_GT(layout_.tables()[0].contentWidth, 10'000);

  QStringList fence{"```"};
  for (int i = 0; i < 100'000; ++i)
    fence.append(QStringLiteral("code %1").arg(i));
  open(fence.join(u'\n'), 99'000, 99'159);
  ASSERT_EQ(layout_.blocks().size(), 1u);
  EXPECT_EQ(layout_.blocks()[0].kind, markdown_blocks::MarkdownBlockKind::code);
  EXPECT_TRUE(layout_.rectForLine(99'159).has_value());
}

// A 300-character word, "&", "%1", NBSP, emoji and U+2028 in every kind of
// block stay inside a page of 700 or 320 pixels: they wrap, nothing is cut.
TEST_F(PageLayout, HostileTextStaysInsideNarrowPages) {
  std::vector<QString> texts = {QString(300, u'w'), QStringLiteral("R&D %1 \u00A0 \U0001F600 ") + QString(300, u'가'),
                                QStringLiteral("a\u2028b\u2028") + QString(300, u'x')};
  for (const QString& t : texts) {
    const QString page = QStringList{"# " + t,       t,
                                     "- " + t,       "  - " + t,
                                     "> " + t,       "123456789012345678901234567890. " + t,
                                     "- [ ] " + t,   "1. [x] " + t,
                                     "```",          t,
                                     "```",          "![" + t + "](nowhere.png)",
                                     "[[" + t + "]]"}
                             .join(u'\n');
    for (qreal width : {700.0, 320.0}) {
      archive_ = std::make_shared<EventArchive>(std::vector<ArchiveEvent>{},
                                                std::vector<SourceDocument>{document("doc", page, "notes/doc.md")});
      MarkdownPageLayout layout;
      layout.setInputs(page_fixtures::pageOf(archive_, 1, 13));
      layout.layout(width, theme_);
      for (const MarkdownPageItem& item : layout.items()) {
        if (item.table >= 0)
          continue;
        EXPECT_LE(item.rect.right(), width + 0.5) << width << " block " << item.block << " kind " << int(item.kind)
                                                  << " " << item.rect.left() << "-" << item.rect.right();
        EXPECT_GE(item.rect.left(), 0);
      }
    }
  }
}

// A list row is as tall as the taller of its marker and its text: a marker
// wider than its box (a long ordered number on a narrow page) wraps inside
// the row and the next block begins below it.
TEST_F(PageLayout, ListMarkersStayInsideTheirRows) {
  struct Case {
    QString item;
    qreal fontSize;
    qreal width;
  };
  const std::vector<Case> cases = {
      {"123456789012. 가", 16, 320},
      {"20240101. 일지", 22, 360},
      {"1234567890123456789012345678901234567890. R&D %1 \U0001F600", 16, 700},
      {"12345678901234567890. [x] 끝낸 일", 16, 320},
      {"1. 짧은 항목", 16, 320},
  };
  for (const Case& c : cases) {
    archive_ = std::make_shared<EventArchive>(
        std::vector<ArchiveEvent>{},
        std::vector<SourceDocument>{document("doc", c.item + "\n\n다음 문단", "notes/doc.md")});
    MarkdownPageLayout layout;
    MarkdownPageInputs inputs = page_fixtures::pageOf(archive_, 1, 3);
    inputs.preferences = inputs.preferences.copyWith({.fontSize = c.fontSize});
    layout.setInputs(std::move(inputs));
    layout.layout(c.width, theme_);
    ASSERT_EQ(layout.blocks().size(), 2u);
    const QRectF row = layout.blockRect(0);
    for (const MarkdownPageItem& item : layout.items()) {
      if (item.block != 0)
        continue;
      EXPECT_LE(item.rect.bottom(), row.bottom()) << c.item.toStdString() << " kind " << int(item.kind);
    }
    EXPECT_LE(row.bottom(), layout.blockRect(1).top()) << c.item.toStdString();
    EXPECT_LE(layout.rectForLine(1)->bottom(), layout.blockRect(1).top()) << c.item.toStdString();
  }
}

// Lines stand exactly their size times their line height apart, also where
// that is less than the font's own height: headings at 1.2, and every step
// of the reader's line height, in one line or wrapped over several.
TEST_F(PageLayout, LinesAreTheirSizeTimesTheirLineHeight) {
  const QString hostile = QStringLiteral("R&D %1 \u00A0\U0001F600 가나다 ");
  for (const qreal lineHeight : {1.35, 1.4, 1.45, 1.5, 1.6, 2.0}) {
    for (const qreal fontSize : {16.0, 22.0}) {
      open("# 제목 " + hostile + "\n## 둘\n### 셋\n#### 넷\n" + hostile + "\n\n" + hostile.repeated(40) + "\n\n> " +
               hostile,
           1, 9, [&](MarkdownPageInputs& inputs) {
             inputs.preferences = inputs.preferences.copyWith({.fontSize = fontSize, .lineHeight = lineHeight});
           });
      const std::string where = std::to_string(fontSize) + " at " + std::to_string(lineHeight);
      for (int level = 1; level <= 4; ++level) {
        EXPECT_NEAR(layout_.blockRect(level - 1).height(), headingFontSize(level, fontSize) * 1.2, 0.01)
            << "level " << level << " " << where;
      }
      EXPECT_NEAR(layout_.blockRect(4).height(), fontSize * lineHeight, 0.01) << where;
      const qreal wrapped = layout_.blockRect(5).height();
      const qreal lines = wrapped / (fontSize * lineHeight);
      EXPECT_GT(lines, 1.5) << where;
      EXPECT_NEAR(lines, std::round(lines), 0.001) << where;
      EXPECT_NEAR(layout_.blockRect(6).height(), fontSize * lineHeight, 0.01) << where;
    }
  }
}

// A picture is decoded once for the page, however often the page is laid out
// again at another width (a window being resized): only a width that needs
// more pixels than the decoded picture holds decodes it again. Two embeds of
// one document share it.
TEST_F(PageLayout, PicturesAreDecodedOnceAcrossWidths) {
  QImage photo(1600, 600, QImage::Format_RGB32);
  photo.fill(QColor(20, 120, 200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  photo.save(&buffer, "PNG");
  SourceDocumentOptions image;
  image.path = "pic.png";
  image.mediaType = "image/png";
  image.imageBytes = bytes;
  archive_ = std::make_shared<EventArchive>(
      std::vector<ArchiveEvent>{},
      std::vector<SourceDocument>{document("doc", "![p](pic.png)\n![q](pic.png)", "notes/doc.md"),
                                  SourceDocument("", "pic", "sha-pic", "pic", image)});
  MarkdownPageLayout layout;
  layout.setInputs(page_fixtures::pageOf(archive_, 1, 2));
  const auto pictureSizes = [&] {
    std::vector<QSize> sizes;
    for (const MarkdownPageItem& item : layout.items()) {
      if (item.kind == MarkdownPageItem::Kind::image)
        sizes.push_back(item.image.size());
    }
    return sizes;
  };
  // Width × 3/8 high, within the 480 pixels.
  const std::vector<std::pair<qreal, QSize>> widths = {{800, {800, 300}}, {640, {640, 240}}, {700, {700, 263}}};
  for (const auto& [width, size] : widths) {
    layout.layout(width, theme_);
    EXPECT_EQ(pictureSizes(), (std::vector<QSize>{size, size})) << width;
  }
  EXPECT_EQ(layout.pictureDecodes(), 1);
  layout.layout(1280, theme_);
  EXPECT_EQ(pictureSizes(), (std::vector<QSize>{{1280, 480}, {1280, 480}}));
  EXPECT_EQ(layout.pictureDecodes(), 2);
}

}  // namespace
