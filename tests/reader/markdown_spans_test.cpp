/*
 * Checks how one line of Markdown turns into the runs, links and images a reader shows, against a
 * small archive of a plan, a note and a figure. The fixture hands each line to markdownSpans as if
 * it stood in the note, and the tests compare the returned pieces, the displayed text and the
 * mapping from visible to displayed positions. Active ranges count positions in the visible text,
 * where Markdown's marks and the target shown after an unresolved link take no room.
 */
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "app/reader/markdown_spans.h"

namespace {

using namespace markdown_inline;

// An image document gets a null text, any other a heading. The revision is "sha-" plus the id, and
// the expected targets below are built by the same rule.
SourceDocument document(const QString& id, const QString& path, const QString& mediaType = "text/markdown") {
  SourceDocumentOptions options;
  options.path = path;
  options.mediaType = mediaType;
  return SourceDocument(mediaType.startsWith("image/") ? QString() : QStringLiteral("# 계획"), id, "sha-" + id, id,
                        options);
}

class MarkdownSpans : public ::testing::Test {
 protected:
  // The mark sets a background and nothing else, so a highlighted run has to keep the bold or
  // monospace of its own style.
  MarkdownSpans()
      : archive_({}, {document("plan", "notes/plan.md"), document("note", "notes/note.md"),
                      document("figure", "images/figure.png", "image/png")}) {
    mark_.background = RunColorRole::activeHighlight;
  }

  MarkdownDisplayLine spans(const QString& text, std::optional<TextRange> active = std::nullopt) const {
    return markdownSpans(text, active, mark_, archive_, base_, "note");
  }

  EventArchive archive_;
  RunStyle base_;
  RunStyle mark_;
};

struct Shown {
  QString text;
  bool highlighted = false;
};

// A link counts as highlighted as soon as it holds an active range, even one that covers only part
// of its label.
std::vector<Shown> shown(const MarkdownDisplayLine& line) {
  std::vector<Shown> out;
  for (const MarkdownDisplayPiece& piece : line.pieces) {
    if (piece.run)
      out.push_back({piece.run->text, piece.run->highlighted});
    if (piece.link)
      out.push_back({piece.link->displayText(), piece.link->activeRange.has_value()});
  }
  return out;
}

TEST_F(MarkdownSpans, RunsCarryBoldAndCodeStylesAndTheActiveRange) {
  const MarkdownDisplayLine line = spans("**a** `b` c");
  ASSERT_EQ(line.pieces.size(), 4u);
  EXPECT_EQ(line.displayed, "a b c");
  EXPECT_EQ(line.pieces[0].run->text, "a");
  EXPECT_EQ(line.pieces[0].run->style->weight, 800);
  EXPECT_EQ(line.pieces[1].run->text, " ");
  // base_ sets nothing, so plain text between styled runs carries no style at all.
  EXPECT_FALSE(line.pieces[1].run->style.has_value());
  EXPECT_EQ(line.pieces[2].run->text, "b");
  EXPECT_EQ(line.pieces[2].run->style->monospace, true);
  EXPECT_EQ(line.pieces[3].run->text, " c");

  // In the visible text "a b c" positions 2 to 3 are the "b".
  const MarkdownDisplayLine active = spans("**a** `b` c", TextRange{2, 3});
  std::vector<QString> highlighted;
  for (const Shown& piece : shown(active)) {
    if (piece.highlighted)
      highlighted.push_back(piece.text);
  }
  EXPECT_EQ(highlighted, std::vector<QString>{"b"});
  EXPECT_EQ(active.pieces[2].run->style->background, RunColorRole::activeHighlight);
  EXPECT_EQ(active.pieces[2].run->style->monospace, true);
}

// An active range before a link highlights text runs only; one over the
// label lands inside the link, counted from the label's start.
TEST_F(MarkdownSpans, ActiveRangeSplitsBetweenTextAndLinks) {
  const MarkdownDisplayLine before = spans("ab [[x|yz]]", TextRange{0, 3});
  ASSERT_EQ(before.pieces.size(), 2u);
  EXPECT_TRUE(before.pieces[0].run->highlighted);
  EXPECT_EQ(before.pieces[0].run->text, "ab ");
  EXPECT_FALSE(before.pieces[1].link->activeRange.has_value());

  // The visible text is "ab yz", so 3 to 5 is the label; less the label's start at 3, it becomes 0
  // to 2 inside the link.
  const MarkdownDisplayLine inside = spans("ab [[x|yz]]", TextRange{3, 5});
  ASSERT_EQ(inside.pieces.size(), 2u);
  EXPECT_FALSE(inside.pieces[0].run->highlighted);
  EXPECT_EQ(inside.pieces[1].link->activeRange, (TextRange{0, 2}));
}

TEST_F(MarkdownSpans, LinksShowResolvedLabelsOrTheirTargets) {
  struct Case {
    QString text;
    QString displayed;
    std::optional<QString> opens;  // the id a press opens
  };
  // An unresolved link adds its target in brackets, unless label and target are the same text.
  // "plan.md" resolves because the link is read from the note, which lies in the same folder.
  const std::vector<Case> cases = {
      {"see [[Missing Page]]", "see Missing Page", std::nullopt},
      {"[x](y.md)", "x (y.md)", std::nullopt},
      {"[y.md](y.md)", "y.md", std::nullopt},
      {"[[notes/plan|Plan]]", "Plan", "plan"},
      {"[계획](plan.md) 참고", "계획 참고", "plan"},
  };
  for (const Case& c : cases) {
    const MarkdownDisplayLine line = spans(c.text);
    EXPECT_EQ(line.displayed, c.displayed) << c.text.toStdString();
    const MarkdownLinkPiece* link = nullptr;
    for (const MarkdownDisplayPiece& piece : line.pieces) {
      if (piece.link)
        link = &*piece.link;
    }
    ASSERT_NE(link, nullptr) << c.text.toStdString();
    EXPECT_EQ(link->isResolved(), c.opens.has_value()) << c.text.toStdString();
    if (!c.opens) {
      EXPECT_FALSE(link->openTarget().has_value());
      continue;
    }
    DocumentTarget expected;
    expected.source = *c.opens;
    expected.revision = "sha-" + *c.opens;
    EXPECT_EQ(link->openTarget(), expected) << c.text.toStdString();
  }
}

// The "!" of an inline image is left out, as the visible text leaves it out,
// and visible positions map past the target an unresolved link shows.
TEST_F(MarkdownSpans, VisiblePositionsMapToDisplayedOnes) {
  const MarkdownDisplayLine line = spans("x ![p](q.png) y", TextRange{4, 5});
  EXPECT_EQ(line.displayed, "x p (q.png) y");
  EXPECT_EQ(markdownVisibleText(u"x ![p](q.png) y"), "x p y");
  // The visible "x p y" has its second space at 3. The shown target " (q.png)" adds 8 characters
  // after the "p", so 3 becomes 11 and the end, 5, becomes 13.
  const std::vector<std::pair<int, int>> cases = {{0, 0}, {2, 2}, {3, 11}, {4, 12}, {5, 13}};
  for (const auto& [visible, displayed] : cases)
    EXPECT_EQ(line.displayedOffset(visible), displayed) << visible;
  ASSERT_FALSE(line.pieces.empty());
  EXPECT_EQ(line.pieces.back().run->text, "y");
  EXPECT_TRUE(line.pieces.back().run->highlighted);
}

TEST_F(MarkdownSpans, ImagesResolveToImageDocumentsOnly) {
  // The document is found although it holds no image bytes, so a resolved piece doesn't promise a
  // picture that can be drawn.
  const MarkdownImagePiece figure = markdownImagePiece("그림", "images/figure.png", archive_, "note");
  ASSERT_TRUE(figure.document.has_value());
  EXPECT_FALSE(figure.document->imageBytes().has_value());
  EXPECT_EQ(figure.openTarget()->revision, "sha-figure");

  const MarkdownImagePiece missing = markdownImagePiece("alt", "nowhere.png", archive_, "note");
  EXPECT_FALSE(missing.document.has_value());
  EXPECT_EQ(missing.literalText(), "![alt](nowhere.png)");

  // A link to a document that is not an image shows the literal embed.
  EXPECT_FALSE(markdownImagePiece("", "notes/plan.md", archive_, "note").document.has_value());
}

}  // namespace
