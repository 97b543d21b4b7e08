#include <algorithm>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/app_design.h"
#include "app/ui/app_motion.h"
#include "app/ui/app_panel.h"
#include "app/reader/markdown_blocks.h"
#include "app/reader/paged_markdown_view.h"
#include "app/workspace/state/markdown_body_state.h"
#include "app/workspace/views/markdown_body_view.h"
#include "app/workspace/views/markdown_contents_list.h"
#include "app/workspace/views/reader_find_bar.h"
#include "fake_diary_api.h"
#include "test_support.h"
#include "tests/support/qt_printers.h"
#include "tests/support/theme_shots.h"

namespace {

using test_support::waitUntil;

// A body of `sections` level-1 headings, each with a level-2 heading and
// prose, long enough to scroll the pane.
QString longBody(int sections) {
  QString text;
  for (int i = 1; i <= sections; ++i) {
    text += QStringLiteral("# 장 %1\n\n본문 alpha %1\n\n## 절 %1.1\n\n").arg(i);
    for (int line = 0; line < 6; ++line)
      text += QStringLiteral("설명 문장 %1 text line\n").arg(line);
    text += u'\n';
  }
  return text;
}

std::vector<MarkdownHeading> headingsOf(const QString& body) {
  std::vector<MarkdownHeading> headings;
  const QStringList lines = body.split(u'\n');
  for (int i = 0; i < lines.size(); ++i) {
    if (lines[i].startsWith(QStringLiteral("## ")))
      headings.push_back({lines[i].mid(3), i + 1, 2});
    else if (lines[i].startsWith(QStringLiteral("# ")))
      headings.push_back({lines[i].mid(2), i + 1, 1});
  }
  return headings;
}

// The body in a scrolling pane, as the reader holds it.
struct BodyHost {
  std::shared_ptr<test_support::FakeDiaryApi> api = std::make_shared<test_support::FakeDiaryApi>();
  ReaderCommandController commands;
  QScrollArea pane;
  MarkdownBodyView* body = nullptr;

  explicit BodyHost(const QString& text, QSize size = QSize(900, 700), Brightness brightness = Brightness::Light,
                    std::optional<std::int64_t> line = std::nullopt)
      : BodyHost(Json{{"id", "a"}, {"revision", 1}, {"title", "A"}, {"kind", "wiki"}, {"body", text.toStdString()}},
                 size, brightness, line) {}

  // The entry "a" at revision 1 with the members of `json`, opened at `line`
  // when one is given.
  explicit BodyHost(const Json& json, QSize size = QSize(900, 700), Brightness brightness = Brightness::Light,
                    std::optional<std::int64_t> line = std::nullopt) {
    const DiaryRecord record = DiaryRecord::fromJson(QStringLiteral("entry"), json);
    const QString text = record.body();
    const DiaryNavigationTarget target(QStringLiteral("entry"), QStringLiteral("a"), {.revision = 1, .line = line});
    auto* column = new QWidget();
    auto* layout = new QVBoxLayout(column);
    body = new MarkdownBodyView(
        api, record, target, ReaderPreferences(), headingsOf(text), [](const DiaryNavigationTarget&) {}, &commands,
        column);
    layout->addWidget(body);
    pane.setWidgetResizable(true);
    pane.setWidget(column);
    AppDesign::install(&pane, AppDesign::theme(brightness));
    pane.resize(size);
    pane.show();
    test_support::processEventsFor(std::chrono::milliseconds(20));
  }

  MarkdownContentsList* list() const { return body->contentsList(); }
  QRect rowRect(int line) const {
    const int row = list()->rowOfKey(QStringLiteral("diary-reader-heading-") + QString::number(line));
    return row < 0 ? QRect() : list()->visualRect(list()->model()->index(row, 0));
  }
  void clickRow(int line) const { QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rowRect(line).center()); }
  QScrollBar* paneBar() { return pane.verticalScrollBar(); }
};

class MarkdownBodyViewTest : public ::testing::Test {
 protected:
  void TearDown() override { app_motion::setAnimationsEnabled(true); }
};

TEST(MarkdownContentsList, IndentKeepsRoomForTheText) {
  struct Case {
    int depth;
    int width;
    int indent;
  };
  const Case cases[] = {{3, 300, 48}, {3, 200, 10}, {3, 150, 0}, {0, 900, 0}, {1, 900, 16}, {5, 181, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(MarkdownContentsList::indentFor(c.depth, c.width), c.indent) << c.depth << " " << c.width;
  }
}

TEST_F(MarkdownBodyViewTest, AThousandHeadingsArePaintedRowsNotWidgetsAndAnswerToTheirKeys) {
  app_motion::setAnimationsEnabled(false);
  BodyHost host(longBody(500));
  MarkdownContentsList* list = host.list();
  ASSERT_EQ(list->rowCount(), 1000);
  // No widget per heading: the outline stays cheap however long the body is.
  EXPECT_LT(list->findChildren<QWidget*>().size(), 10);
  EXPECT_EQ(list->model()->index(1, 0).data().toString(), QStringLiteral("1.1. 절 1.1"));
  EXPECT_EQ(list->model()->index(2, 0).data().toString(), QStringLiteral("2. 장 2"));
  // At most 0.6 of the window high, and scrolling beyond.
  EXPECT_LE(list->height(), std::max(MarkdownContentsList::kMinListHeight, int(0.6 * host.pane.height())));
  EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
  // A level-1 heading after the first stands 12 px lower than its row's start.
  const QRect first = host.rowRect(1);
  const QRect second = host.rowRect(5);
  const QRect third = host.rowRect(headingsOf(longBody(2))[2].line);
  EXPECT_EQ(third.height(), first.height() + MarkdownContentsList::kTopLevelGap);
  EXPECT_EQ(second.height(), first.height());
  EXPECT_EQ(list->rowOfKey(QStringLiteral("diary-reader-heading-99999")), -1);
}

TEST_F(MarkdownBodyViewTest, ChoosingARowByPointerOrKeyboardPlacesTheViewOnTheHeading) {
  app_motion::setAnimationsEnabled(false);
  BodyHost host(longBody(3));
  const std::vector<MarkdownHeading> headings = headingsOf(longBody(3));
  host.clickRow(headings[3].line);
  EXPECT_EQ(host.body->state()->selectedHeadingLine(), headings[3].line);
  EXPECT_EQ(host.body->state()->focusLine(), headings[3].line);
  const QModelIndex row = host.list()->model()->index(1, 0);
  host.list()->setFocus();
  host.list()->setCurrentIndex(row);
  QTest::keyClick(host.list(), Qt::Key_Return);
  EXPECT_EQ(host.body->state()->selectedHeadingLine(), headings[1].line);
}

TEST_F(MarkdownBodyViewTest, TheOutlineFoldsOverTimeAndTakesNoInputWhileFolded) {
  app_motion::setAnimationsEnabled(true);
  BodyHost host(longBody(40));
  auto* toggle = host.body->findChild<QToolButton*>(QStringLiteral("diary-reader-contents-toggle"));
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->text(), QStringLiteral("접기"));
  EXPECT_EQ(host.body->contentsFold(), 1.0);
  host.list()->setFocus();
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_FALSE(host.body->state()->contentsExpanded());
  EXPECT_EQ(toggle->text(), QStringLiteral("펼치기"));
  // Input stops at once; the fold itself takes its time.
  EXPECT_EQ(host.list()->focusPolicy(), Qt::NoFocus);
  EXPECT_FALSE(host.list()->hasFocus());
  EXPECT_TRUE(host.list()->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_GT(host.body->contentsFold(), 0.0);
  ASSERT_TRUE(waitUntil([&] { return host.body->contentsFold() == 0.0; }));
  EXPECT_FALSE(host.list()->isVisible());

  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_TRUE(host.list()->isVisible());
  EXPECT_EQ(host.list()->focusPolicy(), Qt::StrongFocus);
  EXPECT_LT(host.body->contentsFold(), 1.0);
  ASSERT_TRUE(waitUntil([&] { return host.body->contentsFold() == 1.0; }));

  // Reduced motion folds at once.
  app_motion::setAnimationsEnabled(false);
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_EQ(host.body->contentsFold(), 0.0);
}

TEST_F(MarkdownBodyViewTest, ReturningToTheContentsOpensThemThenScrollsBackToTheChosenHeading) {
  app_motion::setAnimationsEnabled(true);
  BodyHost host(longBody(40), QSize(900, 500));
  const std::vector<MarkdownHeading> headings = headingsOf(longBody(40));
  ASSERT_GT(host.paneBar()->maximum(), 400);
  host.paneBar()->setValue(150);
  host.clickRow(headings[2].line);
  // The paged view places itself on the heading first.
  test_support::processEventsFor(std::chrono::milliseconds(50));
  host.paneBar()->setValue(host.paneBar()->maximum());
  QTest::mouseClick(host.body->findChild<QToolButton*>(QStringLiteral("diary-reader-contents-toggle")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return host.body->contentsFold() == 0.0; }));

  host.body->returnToContents();
  EXPECT_TRUE(host.body->state()->contentsExpanded());
  // The pane moves only once the outline stands open, and then over time.
  EXPECT_EQ(host.paneBar()->value(), host.paneBar()->maximum());
  ASSERT_TRUE(waitUntil([&] { return host.body->contentsFold() == 1.0; }));
  ASSERT_TRUE(waitUntil([&] { return host.paneBar()->value() != host.paneBar()->maximum(); }));
  EXPECT_NE(host.paneBar()->value(), 150);
  ASSERT_TRUE(waitUntil([&] { return host.paneBar()->value() == 150; }));

  // Folded again before the opening ended, the pane stays where it is.
  QTest::mouseClick(host.body->findChild<QToolButton*>(QStringLiteral("diary-reader-contents-toggle")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return host.body->contentsFold() == 0.0; }));
  host.paneBar()->setValue(300);
  host.body->returnToContents();
  host.body->state()->toggleContents();
  ASSERT_TRUE(waitUntil([&] { return host.body->contentsFold() == 0.0; }));
  test_support::processEventsFor(std::chrono::milliseconds(300));
  EXPECT_EQ(host.paneBar()->value(), 300);
}

// The outline's bound is 0.6 of the window's height, at least 240 px, as the
// window is now: resized after the body was built, the list follows.
TEST_F(MarkdownBodyViewTest, TheOutlinesHeightFollowsTheWindowAsItIsResized) {
  app_motion::setAnimationsEnabled(false);
  BodyHost host(longBody(200));
  auto* fold = host.body->findChild<QWidget*>(QStringLiteral("diary-reader-contents-fold"));
  ASSERT_NE(fold, nullptr);
  struct Case {
    int window;
    int list;
  };
  for (const Case c : {Case{1000, 600}, Case{450, 270}, Case{900, 540}, Case{300, 240}}) {
    host.pane.resize(900, c.window);
    test_support::processEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(host.list()->height(), c.list) << "a window " << c.window << " px high";
    EXPECT_EQ(fold->height(), c.list) << "the open outline shows the whole list";
  }
}

// A body of 400 lines whose line 330 links to "notes/a.md": only the linked
// record l1, once read, answers to that path.
Json linkedEntry() {
  QString text;
  for (int line = 1; line <= 400; ++line) {
    text +=
        line == 330 ? QStringLiteral("메모는 [여기](notes/a.md)에 있습니다.\n") : QStringLiteral("줄 %1\n").arg(line);
  }
  return Json{{"id", "a"},
              {"revision", 1},
              {"title", "A"},
              {"kind", "wiki"},
              {"body", text.toStdString()},
              {"links", Json::array({Json{{"relation", "context"}, {"unit", "entry"}, {"id", "l1"}}})}};
}

// The linked records arrive while the reader is on the body's last page with
// a line number typed: the page, its place and the typed number stay, and the
// link on the page now leads to the record read.
TEST_F(MarkdownBodyViewTest, LinkedRecordsArrivingKeepThePageItsPlaceAndTheTypedLine) {
  app_motion::setAnimationsEnabled(false);
  BodyHost host(linkedEntry());
  ASSERT_TRUE(host.api->waitForHeld(QStringLiteral("getEntry")));
  QPointer<PagedMarkdownDocument> pages = host.body->pages();
  ASSERT_TRUE(pages);
  for (int i = 0; i < 2; ++i) {
    QTest::mouseClick(pages->findChild<QPushButton*>(QStringLiteral("document-next")), Qt::LeftButton);
  }
  ASSERT_EQ(pages->state().headerText(), QStringLiteral("321–400행 / 400행"));
  QTest::keyClicks(pages->findChild<QLineEdit*>(QStringLiteral("line-jump")), QStringLiteral("77"));
  const quint64 placed = pages->state().anchorRequest();
  const auto linksToTheRecord = [&host] {
    PagedMarkdownDocument* shown = host.body->pages();
    if (shown == nullptr || shown->page() == nullptr) {
      return false;
    }
    const auto& targets = shown->page()->pageLayout().targets();
    return std::any_of(targets.begin(), targets.end(), [](const MarkdownPageTarget& target) {
      return target.target && target.target->source.contains(QStringLiteral("l1"));
    });
  };
  EXPECT_FALSE(linksToTheRecord());

  const auto before = host.body->state()->projection().sharedArchive();
  ASSERT_TRUE(host.api->answer(QStringLiteral("getEntry"), Json{{"id", "l1"},
                                                                {"revision", 1},
                                                                {"title", "메모"},
                                                                {"body", "메모 본문"},
                                                                {"provenance", {{"legacyPath", "notes/a.md"}}}}));
  ASSERT_TRUE(waitUntil([&] { return host.body->state()->projection().sharedArchive() != before; }));
  test_support::processEventsFor(std::chrono::milliseconds(20));

  EXPECT_EQ(host.body->pages(), pages.data()) << "the paged view was made anew";
  PagedMarkdownDocument* shown = host.body->pages();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->state().headerText(), QStringLiteral("321–400행 / 400행"));
  EXPECT_EQ(shown->findChild<QLineEdit*>(QStringLiteral("line-jump"))->text(), QStringLiteral("77"));
  EXPECT_EQ(shown->state().anchorRequest(), placed) << "the view placed itself again";
  EXPECT_TRUE(linksToTheRecord());
}

TEST(ReaderFindBar, OneRowOnlyWhenWideAndTextIsNotEnlarged) {
  struct Case {
    int width;
    double scale;
    bool oneRow;
  };
  // 14 px × 1.28 = 17.92 fits; × 1.3 = 18.2 does not.
  const Case cases[] = {{600, 1.0, true}, {599, 1.0, false}, {1200, 1.28, true}, {1200, 1.3, false}, {0, 1.0, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(ReaderFindBar::oneRow(c.width, c.scale), c.oneRow) << c.width << " " << c.scale;
  }
}

TEST_F(MarkdownBodyViewTest, ANarrowFindBarStacksTheFieldOverItsButtonsAtTheEnd) {
  app_motion::setAnimationsEnabled(false);
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    BodyHost host(longBody(3), QSize(420, 600), brightness);
    host.commands.requestFind();
    ReaderFindBar* bar = host.body->findBar();
    ASSERT_TRUE(bar->isVisible());
    bar->setTextScale(1.0);
    QTest::keyClicks(bar->field(), QStringLiteral("alpha"));
    test_support::processEventsFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(bar->isOneRow());
    auto* counter = bar->findChild<QLabel*>(QStringLiteral("diary-reader-find-counter"));
    auto* close = bar->findChild<QToolButton*>(QStringLiteral("diary-reader-find-close"));
    EXPECT_EQ(counter->text(), QStringLiteral("1/3"));
    // Under the field, and flush with the bar's end.
    EXPECT_GE(counter->mapTo(bar, QPoint(0, 0)).y(), bar->field()->geometry().bottom());
    EXPECT_EQ(close->mapTo(bar, QPoint(close->width(), 0)).x(), bar->width());
    EXPECT_EQ(bar->field()->width(), bar->width());
    host.paneBar()->setValue(0);
    test_support::saveScreenshot(&host.pane, brightness == Brightness::Light
                                                 ? QStringLiteral("reader-find-narrow-light")
                                                 : QStringLiteral("reader-find-narrow-dark"));

    // Wide again, or with larger text, it lays itself out anew.
    host.pane.resize(900, 600);
    test_support::processEventsFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(bar->isOneRow());
    EXPECT_EQ(counter->mapTo(bar, QPoint(0, 0)).y(), close->mapTo(bar, QPoint(0, 0)).y());
    EXPECT_LT(bar->field()->width(), bar->width() - close->width());
    bar->setTextScale(1.5);
    EXPECT_FALSE(bar->isOneRow());
  }
}

// A body too long to search between two keystrokes: typed into the focused
// field, the hits come for the last query only, and the hits of the queries
// it overtook are never shown.
// Rows of `band` (a strip of `picture`) drawn in `colour` across its middle.
int linesOfColour(const QImage& picture, const QRect& band, const QColor& colour) {
  int lines = 0;
  for (int y = band.top(); y <= band.bottom(); ++y) {
    int hits = 0;
    for (int x = band.left(); x <= band.right(); x += 8)
      hits += picture.pixelColor(x, y).rgb() == colour.rgb() ? 1 : 0;
    // Most of the row, not a glyph's stroke.
    lines += hits * 8 > band.width() * 3 / 4 ? 1 : 0;
  }
  return lines;
}

TEST_F(MarkdownBodyViewTest, TheOutlineIsAListUnderADrawnRuleAndTheRangeNoticeKeepsItsGap) {
  app_motion::setAnimationsEnabled(false);
  // Asked for lines far past the body's end: the notice stands above the pages.
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    for (const int width : {900, 700}) {
      BodyHost host(longBody(2), QSize(width, 700), brightness, 400);
      auto* section = host.body->findChild<AppSection*>(QStringLiteral("diary-reader-contents"));
      ASSERT_NE(section, nullptr);
      auto* icon = section->findChild<AppIconBox*>();
      ASSERT_NE(icon, nullptr);
      EXPECT_EQ(icon->icon(), AppIcon::List) << "the outline's icon is a bulleted list";
      auto* notice = host.body->findChild<QLabel*>(QStringLiteral("diary-reader-range-notice"));
      ASSERT_NE(notice, nullptr);
      ASSERT_TRUE(notice->isVisible());
      auto* pages = host.body->findChild<PagedMarkdownDocument*>();
      ASSERT_NE(pages, nullptr);
      const auto top = [&](QWidget* w) { return w->mapTo(host.body, QPoint(0, 0)).y(); };
      EXPECT_EQ(top(pages) - (top(notice) + notice->height()), 8) << "between the notice and the pages";
      // Under the outline a 24 px band with a rule drawn across it.
      const int below = top(section) + section->height();
      EXPECT_EQ(top(notice) - below, 24);
      const QImage picture = host.body->grab().toImage();
      const QRect band(0, below, host.body->width(), top(notice) - below);
      EXPECT_EQ(linesOfColour(picture, band, AppDesign::current().colors.outlineVariant), 1)
          << "one rule in the band under the outline, " << width << " px";
      if (width == 900 && brightness == Brightness::Light)
        test_support::saveInBothThemes(&host.pane, &host.pane, QStringLiteral("markdown-body-range-notice"));
    }
  }
}

TEST_F(MarkdownBodyViewTest, FindInALongBodyShowsTheHitsOfTheLastQueryOnly) {
  app_motion::setAnimationsEnabled(false);
  const QString text = longBody(1'500);
  ASSERT_GT(text.size(), MarkdownBodyState::kInlineFindChars);
  BodyHost host(text);
  MarkdownBodyState* state = host.body->state();
  const auto hitsFor = [&](const QString& query) {
    return markdown_blocks::markdownSearchMatches(state->source().lineIndex(), query.trimmed());
  };
  // Every time the view is told to refresh, the hits it shows are the
  // current query's, or none while they are sought.
  std::vector<QString> shownFor;
  std::vector<std::string> wrong;
  QObject::connect(state, &MarkdownBodyState::changed, &host.pane, [&] {
    if (state->findMatches().empty())
      return;
    shownFor.push_back(state->findQuery());
    if (state->findMatches() != hitsFor(state->findQuery()))
      wrong.push_back(state->findQuery().toStdString());
  });

  host.commands.requestFind();
  ReaderFindBar* bar = host.body->findBar();
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == bar->field(); }));
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("alpha 1"));
  // The keystrokes returned before any search was done.
  EXPECT_TRUE(state->findMatches().empty());
  auto* counter = bar->findChild<QLabel*>(QStringLiteral("diary-reader-find-counter"));
  const auto expected = hitsFor(QStringLiteral("alpha 1"));
  ASSERT_GT(expected.size(), 100u);
  ASSERT_TRUE(waitUntil([&] { return state->findMatches() == expected; }, std::chrono::seconds(30)));
  EXPECT_EQ(counter->text(), QStringLiteral("1/") + QString::number(expected.size()));
  EXPECT_EQ(shownFor, std::vector<QString>{QStringLiteral("alpha 1")});

  // A longer query, then a step back to it: each query's own hits, and the
  // cursor moving alone keeps the hits it has.
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("23"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
  const auto narrowed = hitsFor(QStringLiteral("alpha 12"));
  ASSERT_TRUE(
      waitUntil([&] { return state->findMatches() == narrowed && !narrowed.empty(); }, std::chrono::seconds(30)));
  EXPECT_EQ(state->findQuery(), QStringLiteral("alpha 12"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
  EXPECT_EQ(state->findMatches(), narrowed);
  EXPECT_TRUE(wrong.empty()) << wrong.front();

  // Closing the bar while a search runs: its hits never come back, not even
  // once the next query's have come.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("3"));
  QTest::mouseClick(bar->findChild<QToolButton*>(QStringLiteral("diary-reader-find-close")), Qt::LeftButton);
  EXPECT_TRUE(state->findMatches().empty());
  EXPECT_EQ(state->findQuery(), QString());
  host.commands.requestFind();
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == bar->field(); }));
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("alpha 2"));
  const auto other = hitsFor(QStringLiteral("alpha 2"));
  ASSERT_TRUE(waitUntil([&] { return state->findMatches() == other; }, std::chrono::seconds(30)));
  EXPECT_EQ(std::count(shownFor.begin(), shownFor.end(), QStringLiteral("alpha 123")), 0);
  EXPECT_TRUE(wrong.empty());
}

}  // namespace
