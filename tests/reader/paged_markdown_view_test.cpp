#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/reader/markdown_document_view.h"
#include "app/reader/paged_markdown_view.h"
#include "app/ui/app_motion.h"
#include "page_fixtures.h"
#include "test_support.h"

namespace {

using page_fixtures::document;
using page_fixtures::numbered;

// A window like the app's: a control above the reading pane, and in the pane
// a title, the paged document and a control below it.
struct PagedPane {
  std::shared_ptr<EventArchive> archive;
  std::unique_ptr<QWidget> window;
  QPushButton* above = nullptr;
  QScrollArea* area = nullptr;
  PagedMarkdownDocument* paged = nullptr;
  QPushButton* below = nullptr;

  [[nodiscard]] QLineEdit* field() const { return paged->findChild<QLineEdit*>("line-jump"); }
  [[nodiscard]] QPushButton* button(const char* key) const { return paged->findChild<QPushButton*>(key); }
  [[nodiscard]] QString header() const { return paged->findChildren<QLabel*>().front()->text(); }
  [[nodiscard]] int scroll() const { return area->verticalScrollBar()->value(); }

  // The top of the block that holds `line`, in the viewport; none when the
  // shown page does not hold it.
  [[nodiscard]] std::optional<int> lineTop(int line) const {
    MarkdownDocumentView* page = paged->page();
    if (!page)
      return std::nullopt;
    const MarkdownPageLayout& layout = page->pageLayout();
    for (int b = 0; b < int(layout.blocks().size()); ++b) {
      const auto [first, last] = layout.blockSpan(b);
      // A page not laid out yet has no place for its lines.
      if (first <= line && line <= last && !layout.blockRect(b).isEmpty())
        return page->mapTo(area->viewport(), layout.blockRect(b).topLeft().toPoint()).y();
    }
    return std::nullopt;
  }
  // Shown in the upper part of the viewport, where a reveal puts it.
  [[nodiscard]] bool showsNearTheTop(int line) const {
    const std::optional<int> top = lineTop(line);
    return top && *top >= 0 && *top < area->viewport()->height() * 3 / 10;
  }
  // The source line at the viewport's top.
  [[nodiscard]] int topLine() const {
    MarkdownDocumentView* page = paged->page();
    const qreal top = page->mapFrom(area->viewport(), QPoint(0, 0)).y();
    return page->pageLayout().visibleLine(top).value_or(-1);
  }
};

void press(QWidget* to, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent down(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(to, &down);
  QKeyEvent up(QEvent::KeyRelease, key, modifiers);
  QApplication::sendEvent(to, &up);
}

// The key goes where the user's would: to the focus widget, else the window.
void pressInWindow(const PagedPane& pane, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* focus = QApplication::focusWidget();
  press(focus != nullptr ? focus : pane.window.get(), key, modifiers);
}

void type(QWidget* field, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent down(QEvent::KeyPress, c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_unknown, Qt::NoModifier,
                   QString(c));
    QApplication::sendEvent(field, &down);
  }
}

class PagedDocumentPane : public ::testing::Test {
 protected:
  PagedDocumentPane() { app_motion::setAnimationsEnabled(false); }
  ~PagedDocumentPane() override {
    AppDesign::install(nullptr, AppDesign::theme());
    app_motion::setAnimationsEnabled(true);
  }

  static std::unique_ptr<PagedPane> show(const QString& text, int width = 900,
                                         Brightness brightness = Brightness::Light) {
    auto pane = std::make_unique<PagedPane>();
    pane->archive = std::make_shared<EventArchive>(
        std::vector<ArchiveEvent>{}, std::vector<SourceDocument>{document("doc", text, "notes/doc.md", "D"),
                                                                 document("plan", "# 계획", "notes/plan.md", "계획")});
    pane->window = std::make_unique<QWidget>();
    AppDesign::install(pane->window.get(), AppDesign::theme(brightness));
    pane->window->resize(width, 600);
    auto* outer = new QVBoxLayout(pane->window.get());
    pane->above = new QPushButton(QStringLiteral("위"), pane->window.get());
    outer->addWidget(pane->above);
    pane->area = new QScrollArea(pane->window.get());
    pane->area->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->addWidget(new QLabel(QStringLiteral("머리말")));
    pane->paged =
        new PagedMarkdownDocument(pane->archive, {pane->archive->source("doc"), std::nullopt, std::nullopt, 0});
    column->addWidget(pane->paged);
    pane->below = new QPushButton(QStringLiteral("아래"), content);
    column->addWidget(pane->below);
    pane->area->setWidget(content);
    outer->addWidget(pane->area);
    pane->window->show();
    QApplication::setActiveWindow(pane->window.get());
    test_support::processEventsFor(std::chrono::milliseconds(20));
    if (pane->paged->page())
      pane->paged->page()->flushPendingPasses();
    return pane;
  }
};

// A jump by the field (Enter or "이동") or a new target line, to another page
// or within the shown one, shows the page with that line near the pane's top,
// at both widths and in both themes. After a jump from the field the keys go
// to the page: PageDown reads on from the line.
TEST_F(PagedDocumentPane, AJumpBringsItsLineIntoViewAndHandsTheKeysToThePage) {
  enum class How { enter, goButton, reveal };
  struct Case {
    const char* name;
    How how;
    int line;
    const char* header;
    int width = 900;
    Brightness brightness = Brightness::Light;
  };
  const std::vector<Case> cases = {
      {"Enter to page 2", How::enter, 200, "161–320행 / 500행"},
      {"이동 to page 2", How::goButton, 300, "161–320행 / 500행"},
      {"Enter within page 1", How::enter, 60, "1–160행 / 500행"},
      {"a new target line on page 3", How::reveal, 450, "321–480행 / 500행"},
      {"Enter at 700 wide, dark", How::enter, 250, "161–320행 / 500행", 700, Brightness::Dark},
      {"a new target line at 700 wide", How::reveal, 200, "161–320행 / 500행", 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pane = show(numbered({}, 500), c.width, c.brightness);
    if (c.how == How::reveal) {
      pane->paged->setTarget({pane->archive->source("doc"), c.line, std::nullopt, 1});
    } else {
      pane->field()->setFocus(Qt::TabFocusReason);
      type(pane->field(), QString::number(c.line));
      if (c.how == How::enter)
        press(pane->field(), Qt::Key_Return);
      else
        pane->button("line-jump-go")->click();
    }
    EXPECT_EQ(pane->header(), QString::fromUtf8(c.header));
    (void)test_support::waitUntil([&] { return pane->showsNearTheTop(c.line); }, std::chrono::seconds(1));
    test_support::processEventsFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(pane->showsNearTheTop(c.line))
        << "the line's top is at " << pane->lineTop(c.line).value_or(-1) << " in a viewport "
        << pane->area->viewport()->height() << " high, scrolled " << pane->scroll();
    if (c.how == How::reveal)
      continue;
    EXPECT_EQ(QApplication::focusWidget(), pane->paged->page());
    const int before = pane->scroll();
    pressInWindow(*pane, Qt::Key_PageDown);
    EXPECT_GT(pane->scroll(), before) << "PageDown after the jump";
  }
}

// Tab goes from "이동" into the shown page and from its last link on to what
// follows the document, and Shift+Tab back the same way, on the first page
// and on every page made since.
TEST_F(PagedDocumentPane, TabKeepsReadingOrderAcrossPageChanges) {
  auto pane = show(numbered({{3, "[[plan|계획]]"}, {170, "[[plan|둘째 계획]]"}, {400, "[[plan|셋째 계획]]"}}, 500));
  QPushButton* go = pane->button("line-jump-go");
  const auto walk = [&](const char* when) {
    SCOPED_TRACE(when);
    go->setFocus(Qt::TabFocusReason);
    pressInWindow(*pane, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), pane->paged->page()) << "Tab from 이동";
    // The page's own stop, then its link, then what follows the document.
    for (int i = 0; i < 3 && QApplication::focusWidget() == pane->paged->page(); ++i)
      pressInWindow(*pane, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), pane->below) << "Tab past the page";
    for (int i = 0; i < 3 && QApplication::focusWidget() != go; ++i)
      pressInWindow(*pane, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), go) << "Shift+Tab back through the page";
  };
  walk("first page");
  pane->button("document-next")->click();
  test_support::processEventsFor(std::chrono::milliseconds(20));
  walk("after 다음");
  pane->field()->setFocus(Qt::TabFocusReason);
  type(pane->field(), QStringLiteral("400"));
  press(pane->field(), Qt::Key_Return);
  test_support::processEventsFor(std::chrono::milliseconds(20));
  walk("after a jump to page 3");
}

// A font size change, on its own, keeps the line the user reads at the top of
// the pane and reports it as the reading position, after a jump or a wheel
// turn, at both widths.
TEST_F(PagedDocumentPane, AFontSizeChangeKeepsTheLineAtTheTop) {
  for (const int width : {900, 700}) {
    for (const bool byWheel : {false, true}) {
      SCOPED_TRACE(testing::Message() << width << (byWheel ? " wheel" : " jump"));
      auto pane = show(numbered({{120, QString(300, u'a')}}, 500), width);
      if (byWheel) {
        const QPoint at = pane->area->viewport()->rect().center();
        QWheelEvent wheel(at, pane->area->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120 * 12), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(pane->area->viewport(), &wheel);
      } else {
        pane->field()->setText(QStringLiteral("100"));
        pane->button("line-jump-go")->click();
      }
      test_support::processEventsFor(std::chrono::milliseconds(20));
      pane->paged->page()->flushPendingPasses();
      const int before = pane->topLine();
      ASSERT_GT(before, 10);
      for (const double size : {22.0, 14.0, 16.0}) {
        PagedMarkdownLook look;
        look.preferences = ReaderPreferences().copyWith({.fontSize = size});
        pane->paged->setLook(look);
        test_support::processEventsFor(std::chrono::milliseconds(20));
        pane->paged->page()->flushPendingPasses();
        EXPECT_EQ(pane->topLine(), before) << size;
        EXPECT_EQ(pane->paged->state().readingPosition(), before) << size;
      }
    }
  }
}

// The field says what it takes in a label that stays once it holds a number,
// and assistive technology reads that as its name. A number beyond any line,
// however long, goes to the last line (or the first).
TEST_F(PagedDocumentPane, TheJumpFieldIsLabelledAndTakesAnyNumber) {
  auto pane = show(numbered({}, 500));
  QLineEdit* field = pane->field();
  QAccessibleInterface* named = QAccessible::queryAccessibleInterface(field);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->text(QAccessible::Name), "원문 행 번호");
  EXPECT_EQ(named->text(QAccessible::Description), "인용 행으로 이동");
  const auto labelShown = [&] {
    for (QLabel* label : pane->paged->findChildren<QLabel*>()) {
      if (label->isVisible() && label->text() == "원문 행 번호" && label->buddy() == field)
        return true;
    }
    return false;
  };
  EXPECT_TRUE(labelShown());
  struct Case {
    QString typed;
    const char* header;
    const char* field;
  };
  const std::vector<Case> cases = {
      {"200", "161–320행 / 500행", "200"},
      {"99999999999999999999", "481–500행 / 500행", "500"},
      {"0x123456789abcdef0123", "481–500행 / 500행", "500"},
      {"-99999999999999999999", "1–160행 / 500행", "1"},
  };
  for (const Case& c : cases) {
    field->setFocus(Qt::TabFocusReason);
    field->selectAll();
    press(field, Qt::Key_Delete);
    field->insert(c.typed);
    press(field, Qt::Key_Return);
    EXPECT_EQ(pane->header(), QString::fromUtf8(c.header)) << c.typed.toStdString();
    EXPECT_EQ(field->text(), QString::fromUtf8(c.field)) << c.typed.toStdString();
    EXPECT_TRUE(labelShown()) << c.typed.toStdString();
  }
}

// With no lines the document shows its one text and nothing else: no
// divider, field, label or buttons.
TEST_F(PagedDocumentPane, AnEmptyDocumentShowsOnlyItsText) {
  for (const int width : {900, 700}) {
    auto pane = show(QString(), width);
    QStringList shown;
    for (QWidget* child : pane->paged->findChildren<QWidget*>()) {
      if (!child->isVisible())
        continue;
      if (auto* label = qobject_cast<QLabel*>(child))
        shown.append(label->text());
      else if (qobject_cast<QFrame*>(child) || qobject_cast<QLineEdit*>(child) || qobject_cast<QPushButton*>(child))
        shown.append(QString::fromLatin1(child->metaObject()->className()));
    }
    EXPECT_EQ(shown, QStringList{"원문 없음"}) << width;
  }
}

}  // namespace
