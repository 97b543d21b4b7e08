/*
 * Drives the reader's Markdown page, its enlarged table and the paged document with real widgets
 * and events, and checks what a user gets: copied text, scrolling, keyboard stops, theme changes
 * and what assistive technology reads. The fixture's show() builds an archive, a window and a
 * view, lays the page out and returns the view; tests then send events and read the view's layout
 * or the two lists its callbacks fill. Layout and scrolling can finish later, so tests run the
 * event loop, flush the view's pending passes or wait for a condition before they check.
 */
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include "app/ui/app_motion.h"
#include "app/ui/elided_text.h"
#include "app/reader/markdown_document_view.h"
#include "app/reader/markdown_table_dialog.h"
#include "app/reader/paged_markdown_view.h"
#include "keyboard_place.h"
#include "page_fixtures.h"
#include "test_support.h"
#include "theme_shots.h"
#include "x_server.h"

namespace {

using page_fixtures::document;
using page_fixtures::numbered;

const QString kRichPage = QStringLiteral(
    "# 회의 기록 Meeting notes\n"
    "오늘은 **새 일정**을 정하고 [[plan|계획]]과 [[없는 문서]]를 검토했다. `git log` 참고.\n"
    "- [x] 초안 작성\n"
    "- [ ] 검토 요청\n"
    "  1. 세부 항목 nested item\n"
    "> 인용문: 읽기 전용 보기입니다.\n"
    "| 이름 | 값 | 설명 |\n"
    "|---|---|---|\n"
    "| 항목 1 | 7 | 아주 긴 설명이 들어가는 칸으로 표가 가로로 넓어집니다 — 한 줄로 이어지는 설명은 줄바꿈 없이 "
    "계속되어 표를 화면보다 넓게 만듭니다 wide wide wide wide |\n"
    "| 항목 2 | 14 | [[plan|계획 문서]] 링크 |\n"
    "```cpp\n"
    "int main() { return 0; }\n"
    "\n"
    "// 주석\n"
    "```\n"
    "마지막 문단 last paragraph.");

// A key pressed where the keyboard is.
void pressOnFocus(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // The event is delivered before sendEvent returns, so a test can check the outcome on its next
  // line. Some widget must have the focus when this is called.
  QKeyEvent event(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(QApplication::focusWidget(), &event);
}

// Animations are off for the length of each test, so positions can be read without waiting for a
// movement to end. The destructor puts them and the default theme back, since both outlive the
// fixture and a test may have left the dark theme installed.
class MarkdownViews : public ::testing::Test {
 protected:
  MarkdownViews() { app_motion::setAnimationsEnabled(false); }
  ~MarkdownViews() override {
    AppDesign::install(nullptr, AppDesign::theme());
    app_motion::setAnimationsEnabled(true);
  }

  // A window of 1000 × 600 whose scroll area holds a title and then the page.
  MarkdownDocumentView* show(const QString& text, int from, int to,
                             std::function<void(MarkdownPageInputs&)> adjust = {},
                             std::optional<int> anchor = std::nullopt, Brightness brightness = Brightness::Light) {
    archive_ = std::make_shared<EventArchive>(
        std::vector<ArchiveEvent>{}, std::vector<SourceDocument>{document("doc", text, "notes/doc.md", "회의"),
                                                                 document("plan", "# 계획", "notes/plan.md", "계획")});
    // Replacing the window deletes the former one with everything in it, so a view, dialog or
    // button taken from an earlier show() must not be used after this. opened_ and reported_ are
    // not emptied here; a test that calls show() again sees the old entries until it clears them.
    window_ = std::make_unique<QWidget>();
    window_->resize(1000, 600);
    AppDesign::install(window_.get(), AppDesign::theme(brightness));
    auto* outer = new QVBoxLayout(window_.get());
    outer->setContentsMargins(0, 0, 0, 0);
    area_ = new QScrollArea(window_.get());
    area_->setWidgetResizable(true);
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->addWidget(new QLabel(QStringLiteral("머리말"), content));
    auto* view = new MarkdownDocumentView(content);
    column->addWidget(view);
    column->addStretch(1);
    area_->setWidget(content);
    outer->addWidget(area_);
    // Both callbacks are set before the inputs arrive, so the lists also catch what the very first
    // layout reports.
    view->setOnOpenDocument([this](const DocumentTarget& target) { opened_.push_back(target); });
    view->setOnVisibleLine([this](int line) { reported_.push_back(line); });
    MarkdownPageInputs inputs = page_fixtures::pageOf(archive_, from, to);
    // The adjustment works on the finished inputs of the page, just before the view takes them, so
    // a test changes only the fields it is about.
    if (adjust)
      adjust(inputs);
    // The window is visible before the page is set, so an anchor is scrolled to in a viewport that
    // already has its real size.
    window_->show();
    view->setInputs(std::move(inputs), anchor, 1);
    // The event loop lets the scroll area give the view its width; the flush then carries out what
    // the view has put off. A test therefore starts from a settled page.
    test_support::processEventsFor(std::chrono::milliseconds(20));
    view->flushPendingPasses();
    return view;
  }

  std::shared_ptr<EventArchive> archive_;
  std::unique_ptr<QWidget> window_;
  // Owned by window_ and replaced with it by each show().
  QScrollArea* area_ = nullptr;
  // What the view asked to open, oldest first. Tests empty it before a press, so that a count of 1
  // means this press and no other.
  std::vector<DocumentTarget> opened_;
  // The reading positions the view reported, oldest first; the last entry is where the reader
  // stands now.
  std::vector<int> reported_;
};

TEST_F(MarkdownViews, CopyWithSourceTrimsAndNamesTheDocument) {
  MarkdownDocumentView* view = show("  text  \nnext", 1, 2);
  // Only the first line: select all, then take the second away.
  view->selectAll();
  // The selection itself keeps the spaces around "text"; trimming belongs to copying with the
  // source.
  EXPECT_EQ(view->selectedText(), "  text  \nnext");

  MarkdownDocumentView* blank = show("   \n   x", 1, 1);
  blank->selectAll();
  QMenu* menu = blank->selectionMenu();
  QStringList items;
  for (QAction* action : menu->actions())
    items.append(action->text());
  EXPECT_EQ(items, (QStringList{"복사", "모두 선택"}));
  // The menu is the caller's to delete, and it goes before the next show() replaces the view it
  // acts on.
  delete menu;

  MarkdownDocumentView* spaced = show("x\n  text  ", 2, 2);
  spaced->selectAll();
  QMenu* withSource = spaced->selectionMenu();
  QAction* copy = nullptr;
  for (QAction* action : withSource->actions()) {
    if (action->text() == "출처와 함께 복사")
      copy = action;
  }
  ASSERT_NE(copy, nullptr);
  copy->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "text\n\n출처: 회의 (notes/doc.md)");
}

TEST_F(MarkdownViews, OneSelectionCopiesAParagraphATableAndCode) {
  // Seven source lines copy as six: a table's cells are joined by tabs and its separator row is
  // dropped, while the code keeps both fences.
  MarkdownDocumentView* view = show("문단 paragraph\n| a | b |\n|---|---|\n| 1 | 2 |\n```\ncode line\n```", 1, 7);
  view->selectAll();
  view->copySelection();
  EXPECT_EQ(QApplication::clipboard()->text(), "문단 paragraph\na\tb\n1\t2\n```\ncode line\n```");
  test_support::saveInBothThemes(window_.get(), window_.get(), QStringLiteral("reader-selection"));
}

// Code is copied as it stands, its blank lines included, however it is
// copied (Ctrl+A then Ctrl+C, the menu's "복사", "출처와 함께 복사", a drag
// across the blank lines) and at both widths: a line wrapped on the page
// copies as one line.
TEST_F(MarkdownViews, CopiedCodeKeepsItsBlankLines) {
  // 300 letters without a space are wider than the page at either width, so this line has to be
  // broken on screen; the break must not turn up in the copied text.
  const QString longWord(300, u'w');
  // Holds what Qt code easily alters: leading spaces, "&" (a mnemonic in menus and labels), "%1"
  // (a place for arg()), a no-break space (a plain space in a text document's plain text), an
  // emoji of two UTF-16 units and "[*]" (a window title's changed mark). All of it must be copied
  // unchanged.
  const QString hostile = QStringLiteral("    return \"R&D %1\u00A0\U0001F600 [*]\"");
  struct Case {
    QString page;
    QString copied;
  };
  // Each page is compared as a whole, fences included. The language after an opening fence, such
  // as "py", is copied with it.
  const std::vector<Case> cases = {
      {"```\nint a;\n\nint b;\n```", "```\nint a;\n\nint b;\n```"},
      // Blank lines first, several in a row, and one before the closing fence.
      {"```\n\n\nint a;\n\n```", "```\n\n\nint a;\n\n```"},
      {"```py\ndef f():\n\n" + hostile + "\n\n\n" + longWord + "\n```",
       "```py\ndef f():\n\n" + hostile + "\n\n\n" + longWord + "\n```"},
      // Lines broken by CR LF copy with line feeds.
      {"```\r\na\r\n\r\nb\r\n```", "```\na\n\nb\n```"},
  };
  // Sends the key to the given widget whichever widget has the focus, unlike pressOnFocus.
  const auto key = [](QWidget* to, int pressed, Qt::KeyboardModifiers modifiers) {
    QKeyEvent event(QEvent::KeyPress, pressed, modifiers);
    QApplication::sendEvent(to, &event);
  };
  for (const int width : {1000, 700}) {
    for (const Case& c : cases) {
      MarkdownDocumentView* view = show(c.page, 1, 20);
      window_->resize(width, 600);
      test_support::processEventsFor(std::chrono::milliseconds(20));
      view->setFocus(Qt::MouseFocusReason);
      // Emptied before each way of copying, or a copy that did nothing would pass on the text left
      // by the one before.
      QApplication::clipboard()->clear();
      key(view, Qt::Key_A, Qt::ControlModifier);
      key(view, Qt::Key_C, Qt::ControlModifier);
      EXPECT_EQ(QApplication::clipboard()->text(), c.copied) << width;

      QApplication::clipboard()->clear();
      std::unique_ptr<QMenu> menu(view->selectionMenu());
      for (QAction* action : menu->actions()) {
        if (action->text() == "복사")
          action->trigger();
      }
      EXPECT_EQ(QApplication::clipboard()->text(), c.copied) << width;
      // No clearing is needed before this one: the expected text ends in the source line, which
      // the clipboard can't hold yet.
      for (QAction* action : menu->actions()) {
        if (action->text() == "출처와 함께 복사")
          action->trigger();
      }
      EXPECT_EQ(QApplication::clipboard()->text(), c.copied + "\n\n출처: 회의 (notes/doc.md)") << width;
    }
    // A drag from the start of the first line of code to the end of the last.
    MarkdownDocumentView* view = show(cases[0].page, 1, 5);
    window_->resize(width, 600);
    test_support::processEventsFor(std::chrono::milliseconds(20));
    const QRectF from = *view->pageLayout().rectForLine(2);
    const QRectF to = *view->pageLayout().rectForLine(4);
    // The buttons argument is what is held during the event: the left button for the press and the
    // move, none for the release.
    const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
      QMouseEvent event(type, at, view->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
      QApplication::sendEvent(view, &event);
    };
    // One pixel inside the left edge of the first line and one inside the right edge of the last
    // take both lines whole. The fences lie outside the drag, so they are missing from the
    // selected text.
    mouse(QEvent::MouseButtonPress, QPointF(from.left() + 1, from.center().y()), Qt::LeftButton);
    mouse(QEvent::MouseMove, QPointF(to.right() - 1, to.center().y()), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QPointF(to.right() - 1, to.center().y()), Qt::NoButton);
    EXPECT_EQ(view->selectedText(), "int a;\n\nint b;") << width;
  }
}

TEST_F(MarkdownViews, AnchorsScrollTheOwnersAreaAndReportOnce) {
  const QString text = numbered({{25, ""}, {28, "```"}, {29, "a"}, {30, "b"}, {31, "c"}, {32, "d"}, {33, "```"}}, 200);
  MarkdownDocumentView* view = show(text, 21, 200, {}, 30);
  ASSERT_FALSE(reported_.empty());
  EXPECT_EQ(reported_.front(), 30) << ::testing::PrintToString(reported_);
  const QRectF line = *view->pageLayout().rectForLine(30);
  // Measured in the scroll area's content, where the scroll bar counts too, so the label above the
  // page is included.
  const int top = view->mapTo(area_->widget(), line.topLeft().toPoint()).y();
  const QScrollBar* bar = area_->verticalScrollBar();
  // The scroll bar holds whole pixels, so the expected offset is rounded before the comparison.
  EXPECT_EQ(bar->value(), int(std::lround(markdown_metrics::revealOffset(
                              top, line.height(), area_->viewport()->height(), bar->maximum()))));

  // Scrolling within one line reports it once; the fifth code line of a
  // block reports its own source line.
  reported_.clear();
  const QRectF fifth = *view->pageLayout().rectForLine(32);
  const int fifthTop = view->mapTo(area_->widget(), fifth.topLeft().toPoint()).y();
  area_->verticalScrollBar()->setValue(fifthTop + 1);
  view->flushPendingPasses();
  area_->verticalScrollBar()->setValue(fifthTop + 2);
  view->flushPendingPasses();
  EXPECT_EQ(reported_, std::vector<int>{32});
}

// A new font size, line height or page width lays the page out again with
// other heights; the line at the top of the viewport stays at the top, be it
// a paragraph's, a code line's or a table row's, at both widths.
TEST_F(MarkdownViews, ATypographyOrWidthChangeKeepsTheLineAtTheTop) {
  // Every 20 lines the page repeats a heading, a code block, a table and a long list item. For 100
  // that gives the heading at 100, fences at 102 and 106, a table from 108 to 111 and the item at
  // 113. The long items at 33, 53, 73 and 93 wrap differently at each size, so the content above
  // the tested lines changes height and an unchanged scroll offset would show another line.
  std::vector<std::pair<int, QString>> middle;
  for (int line = 20; line < 160; line += 20) {
    middle.push_back({line, "## 제목 " + QString::number(line)});
    middle.push_back({line + 2, "```"});
    middle.push_back({line + 6, "```"});
    middle.push_back({line + 8, "| a | b |"});
    middle.push_back({line + 9, "|---|---|"});
    middle.push_back({line + 10, "| R&D | %1 |"});
    middle.push_back({line + 11, "| \U0001F600 | x |"});
    middle.push_back({line + 13, "- 항목 " + QString(300, u'w')});
  }
  const QString text = numbered(middle, 200);
  // One change at a time: either a preference or the window's width. A field left empty keeps its
  // present value.
  struct Change {
    const char* name;
    std::optional<qreal> fontSize;
    std::optional<qreal> lineHeight;
    std::optional<int> windowWidth;
  };
  const std::vector<Change> changes = {
      {"larger font", 22.0, {}, {}},
      {"smaller font", 12.0, {}, {}},
      {"taller lines", {}, 2.0, {}},
      {"narrower window", {}, {}, 460},
  };
  // 101 a paragraph, 104 a code line, 111 a table row, 113 a list item.
  for (const int line : {101, 104, 111}) {
    for (const Change& change : changes) {
      for (const int width : {1000, 700}) {
        MarkdownDocumentView* view = show(text, 1, 200);
        window_->resize(width, 600);
        test_support::processEventsFor(std::chrono::milliseconds(20));
        view->flushPendingPasses();
        // Two pixels below the line's top, so that rounding can't leave the line above at the top
        // of the viewport.
        const auto topOf = [&](int at) {
          const auto rect = view->pageLayout().anchorRect(at);
          return view->mapTo(area_->widget(), rect->topLeft().toPoint()).y() + 2;
        };
        area_->verticalScrollBar()->setValue(topOf(line));
        test_support::processEventsFor(std::chrono::milliseconds(20));
        view->flushPendingPasses();
        ASSERT_FALSE(reported_.empty());
        // Without this the last check could pass on a page that never stood at the line.
        ASSERT_EQ(reported_.back(), line) << change.name;
        if (change.windowWidth) {
          window_->resize(*change.windowWidth, 600);
        } else {
          // The inputs are copied from the layout and handed back with one preference changed and
          // no anchor, so the view has to keep its place by itself.
          MarkdownPageInputs inputs = view->pageLayout().inputs();
          inputs.preferences =
              inputs.preferences.copyWith({.fontSize = change.fontSize, .lineHeight = change.lineHeight});
          view->setInputs(inputs, std::nullopt, 1);
        }
        test_support::processEventsFor(std::chrono::milliseconds(30));
        view->flushPendingPasses();
        EXPECT_EQ(reported_.back(), line) << change.name << " " << width;
        const int shown = view->mapTo(area_->widget(), view->pageLayout().anchorRect(line)->topLeft().toPoint()).y();
        // The line may have moved by some pixels, but the top edge of the viewport must still cut
        // through it: its top is at or above the scroll offset and its bottom is below it.
        EXPECT_LE(shown, area_->verticalScrollBar()->value()) << change.name << " " << width << " line " << line;
        EXPECT_GT(shown + view->pageLayout().anchorRect(line)->height(), area_->verticalScrollBar()->value())
            << change.name << " " << width << " line " << line;
      }
    }
  }
}

// The table strip's hint follows the reader's font size, one less than it,
// and the strip keeps its buttons whole however long the hint grows.
TEST_F(MarkdownViews, TheTableHintFollowsTheFontSize) {
  // The 120 letters can't be broken at a space, which makes the table a wide one; the hint is
  // looked for in its strip.
  const QString table = QStringLiteral("| a | b |\n|---|---|\n| %1 | 2 |\n끝").arg(QString(120, u'w'));
  for (const int width : {1000, 700, 460}) {
    MarkdownDocumentView* view = show(table, 1, 4);
    window_->resize(width, 600);
    test_support::processEventsFor(std::chrono::milliseconds(20));
    auto* hint = view->findChild<ElidedText*>("markdown-table-hint");
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), "표를 가로로 스크롤할 수 있습니다");
    // The size goes up, down and then to a middle value on the same view, so a hint that only ever
    // grew or was set once would fail.
    for (const qreal size : {22.0, 12.0, 16.0}) {
      MarkdownPageInputs inputs = view->pageLayout().inputs();
      inputs.preferences = inputs.preferences.copyWith({.fontSize = size});
      view->setInputs(inputs, std::nullopt, 1);
      test_support::processEventsFor(std::chrono::milliseconds(20));
      // A font's size is kept in points and the preference in pixels; at 96 pixels and 72 points
      // to the inch, 22 gives a hint of 21 pixels, which is 15.75 points.
      EXPECT_DOUBLE_EQ(hint->font().pointSizeF() * 96.0 / 72.0, size - 1) << size << " " << width;
      for (const char* key : {"markdown-table-scroll-left", "markdown-table-scroll-right", "markdown-table-expand"}) {
        auto* button = view->findChild<QToolButton*>(key);
        // Two ways to lose a button are checked: squeezed below the size it asks for, or pushed
        // over the edge of the view.
        EXPECT_GE(button->width(), button->sizeHint().width()) << key << " " << size << " " << width;
        EXPECT_TRUE(view->rect().contains(QRect(button->mapTo(view, QPoint()), button->size())))
            << key << " " << size << " " << width;
      }
    }
  }
}

TEST_F(MarkdownViews, TablesScrollByArrowsWithoutModifiersAndEnlarge) {
  MarkdownDocumentView* view = show(kRichPage, 1, 16);
  ASSERT_EQ(view->pageLayout().tables().size(), 1u);
  auto* right = view->findChild<QToolButton*>("markdown-table-scroll-right");
  ASSERT_NE(right, nullptr);
  // The page has one table, so the first scroll bar found is taken as its own; the maximum is the
  // furthest offset the table can reach.
  const qreal range = view->findChildren<QScrollBar*>().front()->maximum();
  ASSERT_GT(range, 0);

  right->setFocus();
  // The two presses that must do nothing, Shift+Right and an auto-repeated Right, come before the
  // plain one, while the offset is still 0 and a move would show.
  QKeyEvent shifted(QEvent::KeyPress, Qt::Key_Right, Qt::ShiftModifier);
  QApplication::sendEvent(right, &shifted);
  EXPECT_EQ(view->tableOffset(0), 0);
  QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(right, &repeated);
  EXPECT_EQ(view->tableOffset(0), 0);
  QKeyEvent plain(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  QApplication::sendEvent(right, &plain);
  // One press moves the strip by 240, or to its end if less than that is left.
  EXPECT_EQ(view->tableOffset(0), std::min<qreal>(240, range));
  // Twenty more steps ask for 4800 pixels, and the offset must stop at the end of the range.
  for (int i = 0; i < 20; ++i)
    view->scrollTableBy(0, 240);
  EXPECT_EQ(view->tableOffset(0), range);

  view->findChild<QToolButton*>("markdown-table-expand")->click();
  auto* dialog = window_->findChild<MarkdownTableDialog*>("markdown-table-dialog");
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(test_support::waitUntil([&] { return dialog->isVisible(); }));
  EXPECT_EQ(dialog->size(), QSize(920, 492));
  EXPECT_EQ(dialog->strip()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  test_support::saveInBothThemes(window_.get(), dialog, QStringLiteral("reader-table-dialog"));
  // A theme switch while the dialog is open reaches the cells' text: light
  // ink on the dark surface.
  const auto lightPixels = [&] {
    // Counts the light pixels of the grid. On the dark surface these are the letters, so a grid
    // that kept its dark ink would have next to none.
    const QImage image = dialog->grid()->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        count += QColor(image.pixel(x, y)).lightness() > 150 ? 1 : 0;
      }
    }
    return count;
  };
  AppDesign::install(window_.get(), AppDesign::theme(Brightness::Dark));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_GT(lightPixels(), 50);
  AppDesign::install(window_.get(), AppDesign::theme(Brightness::Light));
  test_support::processEventsFor(std::chrono::milliseconds(20));

  // A link in the dialog closes it first, then opens the document.
  QPointer<MarkdownTableDialog> guard(dialog);
  // guard is captured by reference and turns null when its dialog is deleted, so the callback
  // looks at whichever dialog guard names at that moment. Deleted and merely hidden both count as
  // closed.
  bool closedFirst = false;
  view->setOnOpenDocument([&](const DocumentTarget& target) {
    closedFirst = !guard || !guard->isVisible();
    opened_.push_back(target);
  });
  // The dialog keeps the callback it was opened with; reopen to take the new one.
  dialog->reject();
  view->findChild<QToolButton*>("markdown-table-expand")->click();
  // The rejected dialog may still be a child of the window under the same name. The loop takes the
  // last visible one, or the first if none is visible.
  auto dialogs = window_->findChildren<MarkdownTableDialog*>("markdown-table-dialog");
  MarkdownTableDialog* second = nullptr;
  for (MarkdownTableDialog* d : dialogs) {
    if (d->isVisible() || !second)
      second = d;
  }
  ASSERT_NE(second, nullptr);
  guard = second;
  const MarkdownPageLayout& grid = second->grid()->pageLayout();
  const MarkdownPageTarget* link = nullptr;
  // Targets without a document are passed over; the one left is the link in the table's second
  // row.
  for (const MarkdownPageTarget& target : grid.targets()) {
    if (target.target)
      link = &target;
  }
  ASSERT_NE(link, nullptr);
  // Only a release is sent, with no press before it: the grid opens a link on the release of the
  // left button.
  QMouseEvent press(QEvent::MouseButtonRelease, link->rect.center(),
                    second->grid()->mapToGlobal(link->rect.center().toPoint()), Qt::LeftButton, Qt::NoButton,
                    Qt::NoModifier);
  QApplication::sendEvent(second->grid(), &press);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_TRUE(closedFirst);
  EXPECT_EQ(opened_[0].source, "plan");
}

// The enlarged table's links are reached by Tab and open with Enter or Space,
// each closing the dialog first; the grid scrolls to the focused one.
// Tab follows reading order: a table's buttons come between the links above
// the table and the links inside and below it, both ways.
TEST_F(MarkdownViews, TabReachesATablesButtonsInReadingOrder) {
  MarkdownDocumentView* view =
      show(QStringLiteral("[[plan|위]]\n| a | [[plan|안]] |\n|---|---|\n| 1 | 2 |\n[[plan|아래]]\n| x |\n끝"), 1, 7);
  // Added below the view, to be the stop after the page's last one.
  auto* after = new QPushButton(QStringLiteral("다음 칸"), area_->widget());
  area_->widget()->layout()->addWidget(after);
  test_support::processEventsFor(std::chrono::milliseconds(20));
  // A row without a separator line below it, here "| x |", counts as a table too and brings its
  // own three buttons.
  ASSERT_EQ(view->pageLayout().tables().size(), 2u);
  // Where the focus is, as a name: a link's key and label, or a widget's name.
  const auto stop = [&]() -> QString {
    // Links are not widgets, so the page has the focus for each of them. Enter tells the
    // difference: if it opens something, a link is chosen. That press empties and refills opened_.
    QWidget* focused = QApplication::focusWidget();
    if (focused != view)
      return focused ? focused->objectName() + (focused == after ? "after" : "") : QString();
    opened_.clear();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    return opened_.empty() ? QStringLiteral("page") : QStringLiteral("link");
  };
  // The first table comes between the link above it and the link in its cell. The two links in a
  // row are that cell's and the one below the table; the second table has buttons but no link.
  const QStringList forward = {
      "link", "markdown-table-scroll-left", "markdown-table-scroll-right", "markdown-table-expand", "link",
      "link", "markdown-table-scroll-left", "markdown-table-scroll-right", "markdown-table-expand", "after"};
  view->setFocus(Qt::TabFocusReason);
  QStringList walked;
  // Taking the focus chooses no link yet, so the first Tab leads to the first link and ten presses
  // end on the button after the page.
  for (int i = 0; i < forward.size(); ++i) {
    pressOnFocus(Qt::Key_Tab, Qt::NoModifier);
    walked.append(stop());
  }
  EXPECT_EQ(walked.join(u' '), forward.join(u' '));
  QStringList back;
  // Starts on that last button, so nine steps lead back to the first link. Each stop is put in
  // front, which makes the list read in the forward order.
  for (int i = 0; i < forward.size() - 1; ++i) {
    pressOnFocus(Qt::Key_Backtab, Qt::ShiftModifier);
    back.prepend(stop());
  }
  EXPECT_EQ(back.join(u' '), forward.mid(0, forward.size() - 1).join(u' '));
}

// Over a table, a sideways wheel (a tilting wheel, a touchpad's swipe, in
// pixels when it has them) and Shift with the wheel scroll the strip, up to
// its ends and no further; an upright wheel over the grid or over its scroll
// bar scrolls the page and leaves the table where it is. The enlarged table
// takes Shift with the wheel sideways too.
TEST_F(MarkdownViews, TheWheelScrollsATableSidewaysAndThePageUpright) {
  // 40 paragraphs, 4 table lines and 40 paragraphs make the 84 lines shown. The text on both sides
  // leaves the page room to scroll up and down around the table.
  const QString text = QStringLiteral("위 문단\n").repeated(40) +
                       QStringLiteral("| a | b |\n|---|---|\n| %1 | 2 |\n| 3 | 4 |\n").arg(QString(200, u'w')) +
                       QStringLiteral("아래 문단\n").repeated(40);
  enum class Over { grid, bar };
  // One wheel event and the direction, not the distance, that the table and the page should move.
  // An angle of 120 is one notch of an ordinary wheel; a negative one moves right or down.
  struct Turn {
    const char* name;
    Over over;
    QPoint angle;
    QPoint pixels;
    Qt::KeyboardModifiers modifiers;
    int table;  // -1 left, 0 still, 1 right
    int page;   // 0 still, 1 down
  };
  const std::vector<Turn> turns = {
      {"sideways", Over::grid, {-120, 0}, {}, Qt::NoModifier, 1, 0},
      {"sideways back", Over::grid, {120, 0}, {}, Qt::NoModifier, -1, 0},
      {"touchpad swipe", Over::grid, {-36, 0}, {-30, 0}, Qt::NoModifier, 1, 0},
      {"shift", Over::grid, {0, -120}, {}, Qt::ShiftModifier, 1, 0},
      {"upright", Over::grid, {0, -120}, {}, Qt::NoModifier, 0, 1},
      {"upright over the bar", Over::bar, {0, -120}, {}, Qt::NoModifier, 0, 1},
      {"sideways over the bar", Over::bar, {-120, 0}, {}, Qt::NoModifier, 1, 0},
      {"shift over the bar", Over::bar, {0, -120}, {}, Qt::ShiftModifier, 1, 0},
  };
  for (const int width : {1000, 700}) {
    MarkdownDocumentView* view = show(text, 1, 84);
    window_->resize(width, 600);
    test_support::processEventsFor(std::chrono::milliseconds(20));
    ASSERT_EQ(view->pageLayout().tables().size(), 1u);
    QScrollBar* bar = nullptr;
    // Takes the horizontal bar among the view's scroll bars, which is the table's.
    for (QScrollBar* candidate : view->findChildren<QScrollBar*>())
      bar = candidate->orientation() == Qt::Horizontal ? candidate : bar;
    ASSERT_NE(bar, nullptr);
    ASSERT_GT(bar->maximum(), 480) << width;
    QScrollBar* page = area_->verticalScrollBar();
    // Sends one turn either to the view, at a point 60 by 12 pixels inside the table, or to the
    // middle of the table's scroll bar. The table is looked up anew each time, since its place
    // comes from the current layout.
    const auto wheel = [&](const Turn& turn) {
      const MarkdownPageTable& table = view->pageLayout().tables()[0];
      QWidget* to = turn.over == Over::grid ? static_cast<QWidget*>(view) : bar;
      const QPointF at = turn.over == Over::grid ? table.viewport.topLeft() + QPointF(60, 12)
                                                 : QPointF(bar->width() / 2.0, bar->height() / 2.0);
      QWheelEvent event(at, to->mapToGlobal(at), turn.pixels, turn.angle, Qt::NoButton, turn.modifiers,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(to, &event);
    };
    // Puts the table 100 pixels below the top of the viewport. The upright turns scroll the page,
    // so each turn needs this again.
    const auto bringIntoView = [&] {
      const QRectF viewport = view->pageLayout().tables()[0].viewport;
      page->setValue(view->mapTo(area_->widget(), viewport.topLeft().toPoint()).y() - 100);
    };
    // The turns share one view and follow one another. Starting at 240, with a maximum above 480,
    // the table has room on either side and no turn is stopped by an end.
    bar->setValue(240);
    for (const Turn& turn : turns) {
      bringIntoView();
      const int tableBefore = bar->value();
      const int pageBefore = page->value();
      wheel(turn);
      const int table = bar->value() - tableBefore;
      EXPECT_EQ(table > 0 ? 1 : table < 0 ? -1 : 0, turn.table) << turn.name << " " << width << " moved " << table;
      EXPECT_EQ(page->value() > pageBefore   ? 1
                : page->value() < pageBefore ? -1
                                             : 0,
                turn.page)
          << turn.name << " " << width;
      // A touchpad gives both an angle and pixels. The pixels count, so a swipe of -30 moves the
      // table by exactly 30.
      if (std::string(turn.name) == "touchpad swipe") {
        EXPECT_EQ(table, 30) << width;
      }
    }
    // At either end the strip stops; the page stays.
    bringIntoView();
    // 200 turns are more than enough to meet the end. Those that come after it must be swallowed:
    // handed on, they could scroll the page.
    const int pageBefore = page->value();
    for (int i = 0; i < 200; ++i)
      wheel(turns[0]);
    EXPECT_EQ(bar->value(), bar->maximum()) << width;
    for (int i = 0; i < 200; ++i)
      wheel(turns[1]);
    EXPECT_EQ(bar->value(), 0) << width;
    EXPECT_EQ(page->value(), pageBefore) << width;
  }

  // 600 letters make the table wider than its dialog, so the strip has something to scroll.
  const QString wide = QStringLiteral("| a | b |\n|---|---|\n| %1 | 2 |").arg(QString(600, u'w'));
  MarkdownDocumentView* view = show(wide, 1, 3);
  view->openExpanded(0);
  auto* dialog = window_->findChild<MarkdownTableDialog*>("markdown-table-dialog");
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(test_support::waitUntil([&] { return dialog->isVisible(); }));
  QScrollBar* sideways = dialog->strip()->horizontalScrollBar();
  ASSERT_GT(sideways->maximum(), 0);
  // The first angle is a sideways wheel and needs no key; the second is an upright one and goes
  // sideways only with Shift.
  for (const QPoint angle : {QPoint(-120, 0), QPoint(0, -120)}) {
    sideways->setValue(0);
    QWidget* to = dialog->strip()->viewport();
    const QPointF at(40, 20);
    QWheelEvent event(at, to->mapToGlobal(at), QPoint(), angle, Qt::NoButton,
                      angle.y() != 0 ? Qt::ShiftModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(to, &event);
    EXPECT_GT(sideways->value(), 0) << angle.x() << "," << angle.y();
  }
  dialog->reject();
}

// The enlarged table takes its size from the window, and keeps taking it when
// the window is resized under it, centred over it.
TEST_F(MarkdownViews, TheEnlargedTableFollowsItsWindow) {
  MarkdownDocumentView* view = show(kRichPage, 1, 16);
  view->openExpanded(0);
  auto* dialog = window_->findChild<MarkdownTableDialog*>("markdown-table-dialog");
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(test_support::waitUntil([&] { return dialog->isVisible(); }));
  // The dialog takes 92% of the window's width and 82% of its height, up to 1200 by 680. A window
  // of 600 by 400 gives 552 by 328, while 2000 by 1200 would give 1840 by 984 and meets both
  // limits.
  const struct {
    QSize window;
    QSize dialog;
  } steps[] = {{{1000, 600}, {920, 492}}, {{600, 400}, {552, 328}}, {{2000, 1200}, {1200, 680}}};
  for (const auto& step : steps) {
    window_->resize(step.window);
    EXPECT_TRUE(test_support::waitUntil([&] { return dialog->size() == step.dialog; }))
        << step.window.width() << " gives " << dialog->width() << "x" << dialog->height();
    // The centre of a rectangle is a whole pixel, so two sizes of which one is odd can differ by
    // one although the dialog is centred.
    const auto off = [&] { return (dialog->geometry().center() - window_->geometry().center()).manhattanLength(); };
    EXPECT_TRUE(test_support::waitUntil([&] { return off() <= 1; })) << step.window.width() << " is off by " << off();
  }
  dialog->reject();
}

// The enlarged table, opened by a click on its button, closes on a click
// outside it as the X server hands a user's click to Qt; a click on its grid
// leaves it open.
TEST_F(MarkdownViews, TheEnlargedTableClosesOnAClickOutsideIt) {
  // An event sent straight to a widget skips the way a real click takes through the window system,
  // which is what this test is about. Elsewhere the test is run again on an X server and this run
  // ends there; it is skipped if that can't be done.
  if (!test_support::onXServer()) {
    if (!test_support::rerunOnXServer()) {
      GTEST_SKIP() << "no xvfb-run to run on (tools/setup installs it)";
    }
    return;
  }
  show(QStringLiteral("| a | b |\n|---|---|\n| 1 & 100% | 2 |"), 1, 3);
  // A click by the X server lands on whatever is on the screen, so the window has to be there
  // first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  const auto centreOf = [](const QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); };
  auto* expand = window_->findChild<QToolButton*>(QStringLiteral("markdown-table-expand"));
  ASSERT_NE(expand, nullptr);
  test_support::clickOnXServer(centreOf(expand));
  MarkdownTableDialog* dialog = nullptr;
  // The dialog object exists before its native window does, so the wait goes on until that window
  // is exposed and can take a click.
  ASSERT_TRUE(test_support::waitUntil([&] {
    dialog = window_->findChild<MarkdownTableDialog*>(QStringLiteral("markdown-table-dialog"));
    return dialog != nullptr && dialog->windowHandle() != nullptr && dialog->windowHandle()->isExposed();
  }));
  const QPointer<MarkdownTableDialog> guard(dialog);
  test_support::clickOnXServer(centreOf(dialog->grid()));
  // Leaves time for a wrong close to happen; checked at once, a dialog about to close would still
  // be visible.
  test_support::processEventsFor(std::chrono::milliseconds(200));
  ASSERT_TRUE(guard && guard->isVisible());
  // In a window of 1000 by 600 the centred dialog of 920 by 492 leaves 40 pixels free at each side
  // and 54 above and below, so the point 8, 8 is outside it.
  test_support::clickOnXServer(window_->mapToGlobal(QPoint(8, 8)));
  EXPECT_TRUE(test_support::waitUntil([&] { return !guard || !guard->isVisible(); }));
}

TEST_F(MarkdownViews, TheEnlargedTableOpensItsLinksByKeys) {
  // The middle column of 400 letters pushes the second link out of the strip, so its link can be
  // seen only after scrolling.
  const QString text = QStringLiteral("| a | b | c |\n|---|---|---|\n| [[plan|첫 계획]] | %1 | [[plan|끝 계획]] |")
                           .arg(QString(400, u'w'));
  // Opening a link closes the dialog, so each key gets a window of its own.
  for (const int key : {int(Qt::Key_Return), int(Qt::Key_Space)}) {
    MarkdownDocumentView* view = show(text, 1, 3);
    view->openExpanded(0);
    auto* dialog = window_->findChild<MarkdownTableDialog*>("markdown-table-dialog");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(test_support::waitUntil([&] { return dialog->isVisible(); }));
    QPointer<MarkdownTableDialog> guard(dialog);
    // A window that isn't active holds no focus widget, and the keys below go to that widget.
    dialog->activateWindow();
    ASSERT_TRUE(test_support::waitUntil([&] { return dialog->isActiveWindow(); }));
    // It opens on a control, and Tab reaches the grid without stopping on the
    // strip that holds it.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_FALSE(test_support::holdsNoControl(QApplication::focusWidget())) << test_support::keyboardHolder();
    dialog->findChild<QToolButton*>("markdown-table-dialog-close")->setFocus(Qt::OtherFocusReason);
    // Four presses at most, so a grid that Tab can't reach fails the assertion below instead of
    // looping for ever.
    for (int guardPresses = 0; guardPresses < 4 && QApplication::focusWidget() != dialog->grid(); ++guardPresses) {
      pressOnFocus(Qt::Key_Tab);
      EXPECT_NE(QApplication::focusWidget(), dialog->strip());
    }
    ASSERT_EQ(QApplication::focusWidget(), dialog->grid());
    // The first link has the keyboard where the strip stands, at its start.
    const MarkdownPageTarget& first = dialog->grid()->pageLayout().targets().front();
    // The link's place is known in the grid, which is wider than what the strip shows. Mapped to
    // the strip's viewport, it says whether the whole link can be seen.
    const QRect firstShown(dialog->grid()->mapTo(dialog->strip()->viewport(), first.rect.topLeft().toPoint()),
                           first.rect.size().toSize());
    EXPECT_TRUE(dialog->strip()->viewport()->rect().contains(firstShown))
        << dialog->strip()->horizontalScrollBar()->value();
    // The second link lies beyond the strip's right edge until it has the focus.
    pressOnFocus(Qt::Key_Tab);
    const MarkdownPageTarget& last = dialog->grid()->pageLayout().targets().back();
    const QRect shown(dialog->grid()->mapTo(dialog->strip()->viewport(), last.rect.topLeft().toPoint()),
                      last.rect.size().toSize());
    EXPECT_TRUE(dialog->strip()->viewport()->rect().contains(shown));
    opened_.clear();
    pressOnFocus(key);
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0].source, "plan");
    // The dialog may be hidden or already deleted; the guard covers both.
    EXPECT_TRUE(!guard || !guard->isVisible());
  }
}

TEST_F(MarkdownViews, PagesInBothThemes) {
  for (Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    show(
        kRichPage, 1, 16,
        [](MarkdownPageInputs& inputs) {
          inputs.activeLineStart = 3;
          inputs.activeLineEnd = 4;
          inputs.highlightLine = 2;
          inputs.highlightRange = TextRange{4, 8};
        },
        std::nullopt, brightness);
    test_support::saveScreenshot(window_->findChild<MarkdownDocumentView*>(),
                                 brightness == Brightness::Light ? "reader-page-light" : "reader-page-dark");
  }
  // The link that resolves opens with Enter once Tab reaches it.
  auto* view = window_->findChild<MarkdownDocumentView*>();
  view->setFocus();
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  QApplication::sendEvent(view, &tab);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(view, &enter);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].source, "plan");
  EXPECT_EQ(opened_[0].revision, "sha-plan");
}

// Tab and Shift+Tab reach every link that opens, in both directions, and the
// area scrolls to the one that has the focus: a link far down the page or
// beyond a table's right edge is brought into view.
TEST_F(MarkdownViews, TabWalksTheLinksBothWaysAndShowsTheFocusedOne) {
  // The wide first cell puts the link beyond the table's right edge, so it takes a scroll of both
  // the page and the strip to show it. The other links stand near the top and the end of the page.
  const QString wide = QStringLiteral("| %1 | [[plan|표 속 계획]] |").arg(QString(300, u'가'));
  MarkdownDocumentView* view = show(
      numbered({{3, "[[plan|첫 계획]]"}, {150, wide}, {151, "|---|---|"}, {190, "[[plan|끝 계획]]"}}, 200), 1, 200);
  auto* after = new QPushButton(QStringLiteral("다음 칸"), area_->widget());
  area_->widget()->layout()->addWidget(after);
  test_support::processEventsFor(std::chrono::milliseconds(20));
  // The focused link's rect in the viewport, with the table strip's offset.
  const auto focusedInView = [&](int index) {
    // A link in a table is placed in the table's own coordinates, so its rect is moved to where
    // the strip stands and back by how far it is scrolled: at x 900 in a table scrolled by 700 it
    // shows 200 right of the strip's left edge.
    QRectF rect = view->pageLayout().targets()[index].rect;
    if (const int table = view->pageLayout().targets()[index].table; table >= 0)
      rect.translate(view->pageLayout().tables()[table].viewport.topLeft() - QPointF(view->tableOffset(table), 0));
    const QRect shown(view->mapTo(area_->viewport(), rect.topLeft().toPoint()), rect.size().toSize());
    return area_->viewport()->rect().contains(shown);
  };
  // Only targets that open something are Tab stops, so the others are left out of the list that
  // the walk is compared with.
  std::vector<int> links;
  for (int i = 0; i < int(view->pageLayout().targets().size()); ++i) {
    if (view->pageLayout().targets()[i].target)
      links.push_back(i);
  }
  ASSERT_EQ(links.size(), 3u);

  view->setFocus(Qt::MouseFocusReason);
  // The table's own buttons, met on the way, are passed over here.
  const auto pressUntilThePage = [&](int key, Qt::KeyboardModifiers modifiers) {
    // The first press is sent even when the page has the focus, since moving from one link to the
    // next leaves the focus on the page. Up to four more then pass over the three table buttons.
    pressOnFocus(key, modifiers);
    for (int guard = 0; guard < 4 && QApplication::focusWidget() != view; ++guard)
      pressOnFocus(key, modifiers);
  };
  for (int i : links) {
    pressUntilThePage(Qt::Key_Tab, Qt::NoModifier);
    EXPECT_EQ(QApplication::focusWidget(), view);
    EXPECT_TRUE(focusedInView(i)) << i;
    // A link inside the table is inside its strip: the arrows scroll it.
    if (view->pageLayout().targets()[i].table >= 0) {
      const qreal offset = view->tableOffset(0);
      // Showing the link must have scrolled the strip by a full step at least, or the Left below
      // would stop at 0 and move less than 240.
      ASSERT_GE(offset, 240);
      pressOnFocus(Qt::Key_Left);
      EXPECT_EQ(view->tableOffset(0), offset - 240);
      pressOnFocus(Qt::Key_Right, Qt::ShiftModifier);
      EXPECT_EQ(view->tableOffset(0), offset - 240);
      pressOnFocus(Qt::Key_Right);
      EXPECT_EQ(view->tableOffset(0), offset);
    }
  }
  // Backwards.
  after->setFocus(Qt::TabFocusReason);
  pressUntilThePage(Qt::Key_Backtab, Qt::ShiftModifier);
  // The walk began on the button after the page, so the last link comes first.
  for (auto i = links.rbegin(); i != links.rend(); ++i) {
    EXPECT_EQ(QApplication::focusWidget(), view);
    EXPECT_TRUE(test_support::waitUntil([&] { return focusedInView(*i); })) << *i;
    opened_.clear();
    // Enter shows that the link is really chosen, not just in view: without a chosen link nothing
    // would open.
    pressOnFocus(Qt::Key_Return);
    EXPECT_EQ(opened_.size(), 1u) << *i;
    pressUntilThePage(Qt::Key_Backtab, Qt::ShiftModifier);
  }
}

// A link chosen by Tab stays chosen while another window has the keyboard for
// a while; once another control takes the keyboard it is forgotten, on the page
// and in the enlarged table alike, so Enter on the page taken back opens nothing.
TEST_F(MarkdownViews, AChosenLinkIsForgottenWhenAnotherControlTakesTheKeyboard) {
  // Two links with different targets, so the document opened says which of them was chosen.
  MarkdownDocumentView* view = show(QStringLiteral("[[plan|계획]] 그리고 [[doc|회의 & %1 😀]]"), 1, 1);
  auto* other = new QLineEdit(area_->widget());
  area_->widget()->layout()->addWidget(other);
  ASSERT_TRUE(test_support::waitUntil([&] { return other->isVisible(); }));
  window_->activateWindow();
  ASSERT_TRUE(test_support::waitUntil([&] { return window_->isActiveWindow(); }));
  view->setFocus(Qt::TabFocusReason);
  pressOnFocus(Qt::Key_Tab);
  pressOnFocus(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), view);

  // A top-level window of its own. Activating it takes the keyboard from the page without any
  // control of the page's window getting it.
  QWidget elsewhere;
  elsewhere.resize(200, 100);
  elsewhere.show();
  elsewhere.activateWindow();
  ASSERT_TRUE(test_support::waitUntil([&] { return elsewhere.isActiveWindow(); }));
  window_->activateWindow();
  ASSERT_TRUE(test_support::waitUntil([&] { return QApplication::focusWidget() == view; }));
  // Two Tabs chose the second link, so "doc" shows that the choice outlasted the other window.
  pressOnFocus(Qt::Key_Return);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].source, "doc");

  // The keyboard is taken once by a click and once by a call, since the choice must be dropped for
  // either reason.
  for (const bool byMouse : {true, false}) {
    view->setFocus(Qt::TabFocusReason);
    pressOnFocus(Qt::Key_Tab);
    if (byMouse)
      QTest::mouseClick(other, Qt::LeftButton);
    else
      other->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), other);
    view->setFocus(Qt::OtherFocusReason);
    opened_.clear();
    pressOnFocus(Qt::Key_Return);
    EXPECT_TRUE(opened_.empty()) << byMouse;
    // With the choice forgotten the walk begins again, so one Tab leads to the first link and
    // opens "plan". Had the old place been kept, it would go on from there.
    pressOnFocus(Qt::Key_Tab);
    pressOnFocus(Qt::Key_Return);
    ASSERT_EQ(opened_.size(), 1u) << byMouse;
    EXPECT_EQ(opened_[0].source, "plan");
  }

  // This replaces the window, so other is gone from here on.
  view = show(QStringLiteral("| a | b |\n|---|---|\n| [[plan|첫 계획]] | [[doc|회의]] |"), 1, 3);
  view->openExpanded(0);
  auto* dialog = window_->findChild<MarkdownTableDialog*>("markdown-table-dialog");
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(test_support::waitUntil([&] { return dialog->isVisible(); }));
  dialog->activateWindow();
  ASSERT_TRUE(test_support::waitUntil([&] { return dialog->isActiveWindow(); }));
  dialog->grid()->setFocus(Qt::TabFocusReason);
  pressOnFocus(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), dialog->grid());
  // The dialog stays open and active; the focus moves to its close button and back to the grid,
  // which is enough to drop the chosen link.
  dialog->findChild<QToolButton*>("markdown-table-dialog-close")->setFocus(Qt::OtherFocusReason);
  dialog->grid()->setFocus(Qt::OtherFocusReason);
  opened_.clear();
  pressOnFocus(Qt::Key_Return);
  EXPECT_TRUE(opened_.empty());
  dialog->reject();
}

TEST_F(MarkdownViews, AShownPageTakesTheThemeSwitchedWhileItIsOpen) {
  MarkdownDocumentView* view = show("# 제목\n본문 글자", 1, 2);
  // The number of passes so far, so that those caused by the theme switches can be counted alone.
  const int passes = view->pageLayout().layoutPasses();
  // The lightest pixel of the page is its text in dark, its background in light.
  const auto lightest = [&] {
    // Looks at the pixels on the page rather than at a stored colour, because text already laid
    // out in the old ink is what could go wrong.
    const QImage picture = view->grab().toImage();
    int most = 0;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        most = std::max(most, QColor(picture.pixel(x, y)).lightness());
      }
    }
    return most;
  };
  for (const Brightness brightness : {Brightness::Dark, Brightness::Light}) {
    const AppTheme theme = AppDesign::theme(brightness);
    AppDesign::install(window_.get(), theme);
    test_support::processEventsFor(std::chrono::milliseconds(20));
    if (brightness == Brightness::Dark) {
      // Text laid out in the light theme's ink would be dark on dark.
      EXPECT_GE(lightest(), theme.colors.onSurface.lightness() - 24);
    } else {
      EXPECT_EQ(lightest(), theme.colors.surface.lightness());
    }
  }
  // One pass for each of the two switches: the text has to be laid out again for its new colour,
  // but only once.
  EXPECT_EQ(view->pageLayout().layoutPasses(), passes + 2);
}

TEST_F(MarkdownViews, AssistiveTechnologyReadsBlocksHeadingsAndTaskBoxes) {
  MarkdownDocumentView* view = show("# 제목\n- [x] 끝낸 일\n| a |\n|---|\n| 1 |", 1, 5,
                                    [](MarkdownPageInputs& inputs) { inputs.firstLine = 11; });
  QAccessibleInterface* page = QAccessible::queryAccessibleInterface(view);
  ASSERT_NE(page, nullptr);
  QStringList blocks;
  QAccessibleInterface* heading = nullptr;
  QAccessibleInterface* task = nullptr;
  for (int i = 0; i < page->childCount(); ++i) {
    QAccessibleInterface* child = page->child(i);
    // A child with an object is a real widget, such as a button of the table strip. The blocks are
    // drawn by the view and have none, which is how the two are told apart.
    if (child->object()) {
      // The table strip's controls, which say what the strip is.
      if (child->text(QAccessible::Name).startsWith("표."))
        blocks.append(child->text(QAccessible::Name));
      continue;
    }
    blocks.append(child->text(QAccessible::Name));
    if (child->role() == QAccessible::Heading)
      heading = child;
    // A task box is a child of its block, one level further down.
    for (int c = 0; c < child->childCount(); ++c) {
      if (child->child(c)->role() == QAccessible::CheckBox)
        task = child->child(c);
    }
  }
  // The strip's description comes first, since the widgets are listed before the blocks.
  EXPECT_EQ(blocks, (QStringList{"표. 가로로 스크롤하거나 확장해서 볼 수 있습니다.", "11–11행", "12–12행", "13–15행"}));
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->text(QAccessible::Name), "11–11행");
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->role(), QAccessible::CheckBox);
  EXPECT_EQ(task->text(QAccessible::Name), "읽기 전용 할 일");
  // The box shows the state written in the source, "[x]", and can't be changed, so it must say
  // both.
  EXPECT_TRUE(task->state().readOnly);
  EXPECT_TRUE(task->state().disabled);
  EXPECT_TRUE(task->state().checked);
}

// Each block hands assistive technology what it shows: its text in reading
// order, its links as links that a press opens (a link that resolves to
// nothing is only text), the cells of a table and the lines of code; vault
// text reaches it as it stands.
TEST_F(MarkdownViews, AssistiveTechnologyReadsTheTextLinksCellsAndCode) {
  // The same awkward characters are placed in a paragraph and in a cell. A name that went through
  // arg() or mnemonic handling would come out different.
  const QString hostile = QStringLiteral("R&D %1 \u00A0\U0001F600 [*]");
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    MarkdownDocumentView* view = show("# 제목 글\n본문 [[plan|계획]] 그리고 [[없는 문서]] " + hostile +
                                          "\n1. 첫 항목\n- [ ] 할 일\n| 이름 | 값 |\n|---|---|\n| " + hostile +
                                          " | [[plan|표 계획]] |\n```\nint a;\n\nint b;\n```",
                                      1, 12, {}, std::nullopt, brightness);
    QAccessibleInterface* page = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(page, nullptr);
    // Block by block, the roles and names of what each holds.
    QStringList blocks;
    std::vector<QAccessibleInterface*> links;
    for (int i = 0; i < page->childCount(); ++i) {
      QAccessibleInterface* block = page->child(i);
      if (block->object())
        continue;  // a table strip's controls
      // child() and indexOfChild() have to be each other's inverse, and parent() has to lead back,
      // or a screen reader loses its place while moving through the page. The same is checked for
      // the parts of each block.
      EXPECT_EQ(page->indexOfChild(block), i);
      QStringList parts;
      for (int c = 0; c < block->childCount(); ++c) {
        QAccessibleInterface* part = block->child(c);
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(block->indexOfChild(part), c);
        EXPECT_EQ(part->parent(), block);
        // Cells and links may lie outside the block's rect, as a table can be wider than the strip
        // that shows it.
        EXPECT_TRUE(block->rect().intersects(part->rect()) || part->role() == QAccessible::Cell ||
                    part->role() == QAccessible::Link)
            << part->text(QAccessible::Name).toStdString();
        const char* role = part->role() == QAccessible::Link         ? "link"
                           : part->role() == QAccessible::Cell       ? "cell"
                           : part->role() == QAccessible::CheckBox   ? "box"
                           : part->role() == QAccessible::StaticText ? "text"
                                                                     : "other";
        parts.append(QString::fromUtf8(role) + ":" + part->text(QAccessible::Name));
        if (part->role() == QAccessible::Link)
          links.push_back(part);
      }
      blocks.append(block->text(QAccessible::Name) + " " + parts.join(u'|'));
    }
    EXPECT_EQ(blocks, (QStringList{
                          "1–1행 text:제목 글",
                          "2–2행 text:본문 계획 그리고 없는 문서 " + hostile + "|link:계획",
                          "3–3행 text:1.|text:첫 항목",
                          "4–4행 box:읽기 전용 할 일|text:할 일",
                          "5–7행 cell:이름|cell:값|cell:" + hostile + "|cell:표 계획|link:표 계획",
                          "8–12행 text:```|text:int a;|text:int b;|text:```",
                      }))
        << blocks.join(u'\n').toStdString();
    // A link is pressed by its action, as a screen reader presses it.
    ASSERT_EQ(links.size(), 2u);
    // The list holds the resolved links in page order: the paragraph's, then the table's.
    for (QAccessibleInterface* link : links) {
      QAccessibleActionInterface* action = link->actionInterface();
      ASSERT_NE(action, nullptr);
      ASSERT_TRUE(action->actionNames().contains(QAccessibleActionInterface::pressAction()));
      opened_.clear();
      action->doAction(QAccessibleActionInterface::pressAction());
      ASSERT_EQ(opened_.size(), 1u);
      EXPECT_EQ(opened_[0].source, "plan");
    }
    // The link that Tab reaches says it has the focus.
    view->setFocus(Qt::TabFocusReason);
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(view, &tab);
    // A single Tab chooses the first link, so it alone may report the focus.
    EXPECT_TRUE(links[0]->state().focused);
    EXPECT_FALSE(links[1]->state().focused);
  }
}

TEST_F(MarkdownViews, PagedDocumentHeaderButtonsAndJumps) {
  auto archive = std::make_shared<EventArchive>(
      std::vector<ArchiveEvent>{},
      std::vector<SourceDocument>{document("doc", numbered({}, 500), "d.md", "D"), document("empty", "", "e.md", "E")});
  PagedMarkdownDocument paged(archive, {archive->source("doc"), 330, std::nullopt, 0});
  paged.resize(900, 700);
  paged.show();
  auto* range = paged.findChildren<QLabel*>().front();
  EXPECT_EQ(range->text(), "321–480행 / 500행");
  // The name is made of the document's id, its revision and the page's first line, so it differs
  // from page to page.
  EXPECT_EQ(paged.findChild<QWidget*>("markdown-page-doc-sha-doc-321")->objectName(), "markdown-page-doc-sha-doc-321");
  EXPECT_EQ(paged.page()->objectName(), "markdown-selection-doc-321");
  auto* next = paged.findChild<QPushButton*>("document-next");
  // The fourth page has only the 20 lines left. Being the last, it turns off the ways forward and
  // keeps the way back.
  next->click();
  EXPECT_EQ(range->text(), "481–500행 / 500행");
  EXPECT_FALSE(next->isEnabled());
  EXPECT_FALSE(paged.findChild<QPushButton*>("document-end")->isEnabled());
  EXPECT_TRUE(paged.findChild<QPushButton*>("document-previous")->isEnabled());

  auto* field = paged.findChild<QLineEdit*>("line-jump");
  EXPECT_EQ(field->width(), 152);
  field->setText(" 42 ");
  paged.findChild<QPushButton*>("line-jump-go")->click();
  EXPECT_EQ(range->text(), "1–160행 / 500행");
  EXPECT_EQ(field->text(), "42");
  // Text that is no number leaves the page where it is.
  field->setText("abc");
  paged.findChild<QPushButton*>("line-jump-go")->click();
  EXPECT_EQ(range->text(), "1–160행 / 500행");

  // Exactly 160 lines still fit on one page, so there is nothing to page through and the button is
  // hidden.
  PagedMarkdownDocument short160(archive, {SourceDocument(numbered({}, 160), "doc", "sha-doc", "D"), 1, {}, 0});
  EXPECT_TRUE(short160.findChild<QPushButton*>("document-next")->isHidden());
  // An empty document has no page at all: page() returns null, and a caller has to be ready for
  // that.
  PagedMarkdownDocument none(archive, {archive->source("empty"), std::nullopt, std::nullopt, 0});
  EXPECT_EQ(none.findChildren<QLabel*>().front()->text(), "원문 없음");
  EXPECT_EQ(none.page(), nullptr);
}

// A document opened at a line far down its page, in a pane shown before or
// after it is built, scrolls the pane to that line, and the reading position
// is read there, not at the page's first line.
TEST(PagedMarkdownViews, OpensScrolledToItsLine) {
  auto archive = std::make_shared<EventArchive>(
      std::vector<ArchiveEvent>{}, std::vector<SourceDocument>{document("doc", numbered({}, 500), "d.md", "D")});
  // The pane's size is settled either before the document is built or after it, and the scroll
  // must come out the same.
  for (const bool shownFirst : {false, true}) {
    QScrollArea pane;
    AppDesign::install(&pane, AppDesign::theme(Brightness::Light));
    pane.resize(900, 600);
    pane.setWidgetResizable(true);
    if (shownFirst)
      pane.show();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->addWidget(new QLabel(QStringLiteral("머리말")));
    auto* paged = new PagedMarkdownDocument(archive, {archive->source("doc"), 450, std::nullopt, 0});
    std::optional<int> position;
    QObject::connect(&paged->state(), &PagedMarkdownState::readingPositionChanged, [&](int line) { position = line; });
    column->addWidget(paged);
    pane.setWidget(content);
    pane.show();
    const MarkdownPageLayout& layout = paged->page()->pageLayout();
    const auto lineTop = [&] {
      for (int b = 0; b < int(layout.blocks().size()); ++b) {
        if (layout.blockSpan(b).first == 450)
          return paged->page()->mapTo(pane.viewport(), layout.blockRect(b).topLeft().toPoint()).y();
      }
      return -1;
    };
    // This test has no fixture to turn animations off, so it waits for the scroll instead of
    // reading the bar at once.
    EXPECT_TRUE(test_support::waitUntil([&] { return pane.verticalScrollBar()->value() > 0; })) << shownFirst;
    EXPECT_GE(lineTop(), 0) << shownFirst;
    EXPECT_LT(lineTop(), pane.viewport()->height() / 2) << shownFirst;
    // The cited line, or the line above it at the top of the viewport.
    ASSERT_TRUE(position.has_value());
    EXPECT_GE(*position, 440) << shownFirst;
    EXPECT_LE(*position, 450) << shownFirst;
    if (shownFirst) {
      // The header's range, outlined page buttons, field and filled "이동"
      // sit centred on each other in their rows, at both widths.
      for (const int width : {900, 700}) {
        pane.resize(width, 600);
        pane.verticalScrollBar()->setValue(0);
        test_support::processEventsFor(std::chrono::milliseconds(20));
        auto* range = paged->findChildren<QLabel*>().front();
        for (const char* key : {"document-previous", "document-next", "document-end", "line-jump", "line-jump-go"}) {
          QWidget* control = paged->findChild<QWidget*>(key);
          // In a narrow pane a control can move to a row below the range; centring is then not
          // compared with the range's row.
          if (control->y() > range->geometry().bottom())
            continue;  // on a row of its own
          EXPECT_NEAR(control->geometry().center().y(), range->geometry().center().y(), 1) << key << " " << width;
        }
        const QColor surface = AppDesign::current().colors.surface;
        // The share of a control's pixels that differ clearly in lightness from the surface. It
        // tells a filled button from an outlined one without naming a colour.
        const auto inked = [&](const char* key) {
          const QImage image = paged->findChild<QWidget*>(key)->grab().toImage();
          int count = 0;
          for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
              count += std::abs(QColor(image.pixel(x, y)).lightness() - surface.lightness()) > 40 ? 1 : 0;
          }
          return double(count) / (image.width() * image.height());
        };
        // A filled button is inked over more than half its area. An outlined one has just its
        // border and label: more than nothing, but less than half.
        EXPECT_GT(inked("line-jump-go"), 0.5) << width;
        EXPECT_GT(inked("document-next"), 0.08) << width;
        EXPECT_LT(inked("document-next"), 0.5) << width;
      }
      test_support::saveInBothThemes(&pane, &pane, QStringLiteral("reader-pages-narrow"));
    }
  }
}

}  // namespace
