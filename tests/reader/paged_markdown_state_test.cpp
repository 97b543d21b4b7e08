#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "app/reader/paged_markdown_state.h"
#include "test_support.h"

namespace {

using paged_markdown::parseLineNumber;

// A document of `count` lines, "line 1" to "line N", with `middle` put in at
// the given 1-based lines.
SourceDocument numbered(int count, const std::vector<std::pair<int, QString>>& middle = {}) {
  QStringList lines;
  for (int i = 1; i <= count; ++i)
    lines.append(QStringLiteral("line %1").arg(i));
  // Replaces a line rather than inserting one, so the document keeps `count` lines; each number
  // must lie in 1 to `count`.
  for (const auto& [line, text] : middle)
    lines[line - 1] = text;
  return SourceDocument(lines.join(u'\n'), "doc", QStringLiteral("sha-%1").arg(count), "Doc");
}

PagedMarkdownTarget target(int count, std::optional<int> initialLine = std::nullopt,
                           std::optional<int> highlightLine = std::nullopt) {
  // Two calls with the same arguments give targets with equal values, which the reset test relies
  // on.
  return {numbered(count), initialLine, highlightLine, 0};
}

TEST(PagedMarkdown, PagesOf160Lines) {
  PagedMarkdownState one(target(160));
  EXPECT_EQ(one.pageCount(), 1);
  EXPECT_EQ(one.headerText(), "1–160행 / 160행");
  EXPECT_FALSE(one.showsPageButtons());

  PagedMarkdownState two(target(161));
  EXPECT_EQ(two.pageCount(), 2);
  EXPECT_TRUE(two.showsPageButtons());
  two.goToLastPage();
  EXPECT_EQ(two.headerText(), "161–161행 / 161행");
  EXPECT_EQ(two.pageLines(), QStringList{"line 161"});
  EXPECT_EQ(two.pageKey(), "markdown-page-doc-sha-161-161");

  PagedMarkdownState none({SourceDocument("", "empty", "", "Empty"), 5, std::nullopt, 0});
  EXPECT_EQ(none.pageCount(), 1);
  none.setJumpText("3");
  EXPECT_FALSE(none.jumpToLine());
  none.goToPage(1);
  EXPECT_EQ(none.page(), 0);
}

TEST(PagedMarkdown, ThePageKeyKeepsTheSourceIdAsItStands) {
  struct Case {
    const char* id;
    const char* key;
  };
  // Ids holding place markers catch a key built with chained arg() calls: the %1 inside "note%1"
  // would be filled by a later argument.
  for (const Case& c : {Case{"doc", "markdown-page-doc-sha-1"}, Case{"note%1", "markdown-page-note%1-sha-1"},
                        Case{"50%2x", "markdown-page-50%2x-sha-1"}, Case{"%3", "markdown-page-%3-sha-1"}}) {
    PagedMarkdownState state(
        {SourceDocument("line", QString::fromUtf8(c.id), "sha", "Doc"), std::nullopt, std::nullopt, 0});
    EXPECT_EQ(state.pageKey(), QString::fromUtf8(c.key)) << c.id;
  }
}

TEST(PagedMarkdown, ButtonsFollowThePage) {
  PagedMarkdownState state(target(500));
  struct Step {
    void (PagedMarkdownState::*go)();
    int page;
    bool previous;
    bool next;
  };
  const std::vector<Step> steps = {
      {&PagedMarkdownState::goToPreviousPage, 0, false, true},
      {&PagedMarkdownState::goToNextPage, 1, true, true},
      {&PagedMarkdownState::goToLastPage, 3, true, false},
      {&PagedMarkdownState::goToNextPage, 3, true, false},
  };
  for (const Step& step : steps) {
    (state.*step.go)();
    EXPECT_EQ(state.page(), step.page);
    EXPECT_EQ(state.canGoPrevious(), step.previous) << step.page;
    EXPECT_EQ(state.canGoNext(), step.next) << step.page;
    EXPECT_EQ(state.anchorLine(), state.firstLine());
  }
  // Choosing the same page again anchors its first line again.
  const quint64 before = state.anchorRequest();
  // The anchor line is 481 before and after, so only the request number can show that the page was
  // chosen again.
  state.goToLastPage();
  EXPECT_NE(state.anchorRequest(), before);
}

TEST(PagedMarkdown, LineNumbersParse) {
  // An empty optional means the text is no number, which differs from 0. Hex follows the sign:
  // "0x1F" is 16 + 15 = 31. The last row shows that an overflowing number must still be checked to
  // its end, as a stray letter makes it invalid.
  const std::vector<std::pair<QString, std::optional<qint64>>> cases = {
      {"0", 0},
      {"-5", -5},
      {"42", 42},
      {" 42 ", 42},
      {"+7", 7},
      {"0x1F", 31},
      {"-0x10", -16},
      {"abc", {}},
      {"", {}},
      {"  ", {}},
      {"0x", {}},
      {"1.5", {}},
      {"4 2", {}},
      {"-", {}},
      {"0x1G", {}},
      {"9223372036854775807", 9223372036854775807LL},
      {"-9223372036854775808", std::numeric_limits<qint64>::min()},
      // Beyond 64 bits a number stands at the end of the range it is in, so
      // that a line too large for any document still goes to the last line.
      {"9223372036854775808", std::numeric_limits<qint64>::max()},
      {"99999999999999999999999", std::numeric_limits<qint64>::max()},
      {"+0x10000000000000000", std::numeric_limits<qint64>::max()},
      {"-99999999999999999999999", std::numeric_limits<qint64>::min()},
      {"-0x8000000000000001", std::numeric_limits<qint64>::min()},
      {"99999999999999999999x", {}},
  };
  for (const auto& [text, number] : cases)
    EXPECT_EQ(parseLineNumber(text), number) << text.toStdString();
}

TEST(PagedMarkdown, JumpsClampIntoTheDocument) {
  struct Case {
    QString field;
    std::optional<int> line;  // none: nothing happens
  };
  const std::vector<Case> cases = {
      {"0", 1},
      {"-5", 1},
      {"9999", 500},
      {"abc", {}},
      {"", {}},
      {" 42 ", 42},
      {"0x1F", 31},
      {"200", 200},
      {"99999999999999999999999", 500},
      {"-99999999999999999999999", 1},
  };
  for (const Case& c : cases) {
    PagedMarkdownState state(target(500, 330));
    state.setJumpText(c.field);
    const quint64 before = state.anchorRequest();
    EXPECT_EQ(state.jumpToLine(), c.line.has_value()) << c.field.toStdString();
    if (!c.line) {
      EXPECT_EQ(state.anchorLine(), 330);
      EXPECT_EQ(state.anchorRequest(), before);
      EXPECT_EQ(state.jumpText(), c.field);
      continue;
    }
    EXPECT_EQ(state.anchorLine(), *c.line) << c.field.toStdString();
    EXPECT_EQ(state.page(), (*c.line - 1) / 160) << c.field.toStdString();
    // The field is rewritten with the line reached, so "0x1F" becomes "31" and "9999" becomes
    // "500".
    EXPECT_EQ(state.jumpText(), QString::number(*c.line));
  }
}

TEST(PagedMarkdown, TheTargetLineChoosesThePage) {
  struct Case {
    std::optional<int> initialLine;
    std::optional<int> highlightLine;
    int page;
    std::optional<int> anchor;
  };
  // A highlight line wins over the initial line: 330 with 12 opens page 0. Lines outside the
  // document clamp to 1 or 500, and with neither line there is no anchor.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, 0, std::nullopt},
      {330, std::nullopt, 2, 330},
      {330, 12, 0, 12},
      {9999, std::nullopt, 3, 500},
      {-4, std::nullopt, 0, 1},
  };
  for (const Case& c : cases) {
    PagedMarkdownState state(target(500, c.initialLine, c.highlightLine));
    EXPECT_EQ(state.page(), c.page);
    EXPECT_EQ(state.anchorLine(), c.anchor);
  }
  PagedMarkdownState jumped(target(500));
  jumped.setJumpText("200");
  jumped.jumpToLine();
  EXPECT_EQ(jumped.firstLine(), 161);
  EXPECT_EQ(jumped.lastLine(), 320);
}

// Highlights and typography only redraw; a new reveal request, line or source
// goes back to the target line.
TEST(PagedMarkdown, ResetsOnlyWhenTheTargetChanges) {
  PagedMarkdownState state(target(500, 330));
  state.goToPage(0);
  state.setJumpText("7");
  const quint64 request = state.anchorRequest();

  // An equal target keeps the page the user moved to and the text typed in the field.
  state.setTarget(target(500, 330));
  EXPECT_EQ(state.page(), 0);
  EXPECT_EQ(state.anchorRequest(), request);
  EXPECT_EQ(state.jumpText(), "7");

  PagedMarkdownTarget raised = target(500, 330);
  raised.revealRequest = 1;
  state.setTarget(raised);
  EXPECT_EQ(state.page(), 2);
  EXPECT_EQ(state.anchorLine(), 330);
  EXPECT_NE(state.anchorRequest(), request);
  EXPECT_EQ(state.jumpText(), "");

  PagedMarkdownTarget other = raised;
  other.source = numbered(200);
  state.setTarget(other);
  EXPECT_EQ(state.page(), 1);
  EXPECT_EQ(state.anchorLine(), 200);
}

TEST(PagedMarkdown, PositionReportsAreCoalescedAndClamped) {
  PagedMarkdownState state(target(500, 330));
  std::vector<int> reports;
  QObject::connect(&state, &PagedMarkdownState::readingPositionChanged, &state,
                   [&](int line) { reports.push_back(line); });
  state.goToNextPage();
  state.goToNextPage();
  ASSERT_TRUE(test_support::waitUntil([&] { return !reports.empty(); }));
  // One more turn of the event loop gives a second report the chance to arrive before the list is
  // compared.
  QCoreApplication::processEvents();
  EXPECT_EQ(reports, std::vector<int>{481});
  state.reportPosition(9999);
  EXPECT_EQ(state.readingPosition(), 500);
}

// The lines above a page leave a fence or a table open for it.
TEST(PagedMarkdown, PagesCarryWhatTheLinesAboveLeaveOpen) {
  PagedMarkdownState fence({numbered(400, {{150, "```cpp"}, {170, "```"}}), 161, std::nullopt, 0});
  EXPECT_EQ(fence.initialFence(), "```");
  EXPECT_EQ(fence.initialTableHeader(), std::nullopt);

  PagedMarkdownState table(
      {numbered(400, {{158, "| a | b |"}, {159, "|---|---|"}, {160, "| 1 | 2 |"}, {161, "| 3 | 4 |"}}), 161,
       std::nullopt, 0});
  EXPECT_EQ(table.initialTableHeader(), "| a | b |");
  EXPECT_EQ(table.initialFence(), std::nullopt);
}

}  // namespace
