/*
 * Exercises the small widgets of the UI kit on live Qt objects: labels, thin bars, emptied
 * layouts, scroll areas that keep the reader's place, a retry row, elided text and titled
 * sections. Geometry is only real once a window has been shown and its events have run, so the
 * layout tests show, let the event loop work and then measure. Helper structs build the larger
 * scenes in their constructors, and a test then changes the scene and compares positions, sizes or
 * surviving objects. Widgets mostly hang from a host on the stack, which deletes them when the
 * test or loop pass ends. Table-driven tests name the failing row through the message streamed
 * into the check or a scoped trace.
 */
#include <chrono>
#include <cmath>
#include <functional>

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/ui/app_design.h"
#include "app/ui/app_panel.h"
#include "app/ui/collapsible_section.h"
#include "app/ui/content_views.h"
#include "app/ui/elided_text.h"
#include "app/ui/plain_tooltip.h"
#include "app/ui/reading_place.h"
#include "app/ui/retry_row.h"
#include "app/ui/text_label.h"
#include "app/ui/thin_bars.h"
#include "qt_printers.h"
#include "test_support.h"

namespace {

// Holds a tag, an entity and a link, so a label left on QLabel's automatic format would take it
// for rich text. Any stripping or escaping on the way in would also show when text() is compared
// with it.
const QString kMarkup = QStringLiteral("<b>보관함</b> &amp; <a href=\"x\">링크</a>");

TEST(PlainLabel, NeverReadsItsTextAsRichTextWhateverItsLook) {
  const TextStyle& title = AppDesign::current().text.titleMedium;
  const struct {
    const char* name;
    LabelLook look;
  } cases[] = {
      {"default", LabelLook()},
      {"styled", LabelLook().withStyle(title)},
      {"keyed and coloured", LabelLook().withKey(QStringLiteral("k")).withColor(ColorRole::Error)},
      {"selectable, one line", LabelLook().withoutWrap().withInteraction(Qt::TextSelectableByMouse)},
  };
  for (const auto& c : cases) {
    // A fresh host for each look, so a label from an earlier pass cannot affect this one and goes
    // away with its parent.
    QWidget host;
    QLabel* label = plainLabel(kMarkup, &host, c.look);
    EXPECT_EQ(label->parentWidget(), &host) << c.name;
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << c.name;
    EXPECT_EQ(label->text(), kMarkup) << c.name;
    EXPECT_EQ(label->wordWrap(), c.look.wrap) << c.name;
    EXPECT_EQ(label->objectName(), c.look.key) << c.name;
  }
  // No parent is passed here, so the test owns this label and deletes it below. The checks in
  // between are EXPECTs, which carry on after a failure and so still reach the delete.
  QLabel* styled = styledLabel(kMarkup, title);
  EXPECT_EQ(styled->textFormat(), Qt::PlainText);
  EXPECT_TRUE(styled->wordWrap());
  EXPECT_EQ(styled->font(), title.font());
  delete styled;
}

TEST(PlainLabel, TakesTheLookItIsGiven) {
  QWidget host;
  QLabel* plain = plainLabel(QStringLiteral("a"), &host);
  // QObject::property() gives an invalid QVariant for a property that was never set, so this shows
  // that a label without a colour in its look carries no text role.
  EXPECT_FALSE(plain->property(AppTheme::kTextRoleProperty).isValid());
  const Qt::TextInteractionFlags own = plain->textInteractionFlags();
  QLabel* looked = plainLabel(QStringLiteral("b"), &host,
                              LabelLook()
                                  .withColor(ColorRole::Error)
                                  .withInteraction(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));
  EXPECT_TRUE(looked->property(AppTheme::kTextRoleProperty).isValid());
  EXPECT_EQ(looked->textInteractionFlags(), Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Guards the check above: if the default flags were already the requested ones, that equality
  // would hold even with the look ignored.
  EXPECT_NE(own, looked->textInteractionFlags());
}

TEST(ThinBars, ABusyBarRunsWithoutEndAndADividerIsAPlainRule) {
  QWidget host;
  QProgressBar* bar = busyBar(&host, QStringLiteral("loading"));
  EXPECT_EQ(bar->objectName(), QStringLiteral("loading"));
  // Equal minimum and maximum of 0 is how QProgressBar is told to show endless movement instead of
  // a percentage, so both ends matter.
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 0);
  EXPECT_FALSE(bar->isTextVisible());
  EXPECT_LE(bar->maximumHeight(), 4);
  EXPECT_TRUE(busyBar()->objectName().isEmpty());
  QFrame* line = divider(&host, ColorRole::OutlineVariant);
  EXPECT_EQ(line->frameShape(), QFrame::HLine);
  EXPECT_EQ(line->frameShadow(), QFrame::Plain);
  EXPECT_TRUE(line->property(AppTheme::kTextRoleProperty).isValid());
  // The role property appears only when a colour is passed. The divider above with OutlineVariant
  // has it, this one without a colour does not.
  EXPECT_FALSE(divider(&host)->property(AppTheme::kTextRoleProperty).isValid());
}

// A holder with a widget, a nested row of two widgets and a stretch.
struct FilledHolder {
  // Declared first because the members below take its address while they are initialised. It is
  // also destroyed last, and then deletes whichever children a test has left alive. The QPointers
  // turn null when their widget dies, which is how the tests see a deletion without touching freed
  // memory.
  QWidget holder;
  QVBoxLayout* layout = new QVBoxLayout(&holder);
  QPointer<QPushButton> first = new QPushButton(QStringLiteral("1"), &holder);
  // A child of the button and in no layout, so emptying the layout can reach it only through its
  // parent.
  QPointer<QLabel> inner = new QLabel(QStringLiteral("inner"), first);
  QPointer<QLabel> nestedA = new QLabel(QStringLiteral("a"), &holder);
  QPointer<QLabel> nestedB = new QLabel(QStringLiteral("b"), &holder);

  FilledHolder() {
    first->setObjectName(QStringLiteral("first"));
    inner->setObjectName(QStringLiteral("inner"));
    nestedA->setObjectName(QStringLiteral("nested-a"));
    layout->addWidget(first);
    // Made without a parent; addLayout() below hands it to the outer layout. Its labels are
    // already children of the holder, so the nesting is one of layouts, not of widgets.
    auto* row = new QHBoxLayout();
    row->addWidget(nestedA);
    row->addWidget(nestedB);
    layout->addLayout(row);
    // A stretch is a layout item with neither a widget nor a nested layout, so emptying has to
    // cope with an item that offers nothing to delete but itself.
    layout->addStretch(1);
  }
};

TEST(EmptyLayout, NowDeletesEveryWidgetNestedLayoutsIncluded) {
  FilledHolder f;
  content_views::emptyLayout(f.layout, content_views::Removal::now);
  // The outer layout held three items: the button, the nested row and the stretch. A count of 0
  // means the items without a widget of their own went too.
  EXPECT_EQ(f.layout->count(), 0);
  EXPECT_TRUE(f.first.isNull());
  EXPECT_TRUE(f.nestedA.isNull());
  EXPECT_TRUE(f.nestedB.isNull());
}

TEST(EmptyLayout, LaterHidesAndUnnamesAtOnceAndDeletesFromTheEventLoop) {
  FilledHolder f;
  // The holder must be on screen first. A widget whose parent was never shown reports isVisible()
  // as false anyway, and the check for hiding below would prove nothing.
  f.holder.show();
  content_views::emptyLayout(f.layout, content_views::Removal::later);
  EXPECT_EQ(f.layout->count(), 0);
  // Still there for the press that may be running in one of them, but no
  // lookup by name finds them any more.
  ASSERT_FALSE(f.first.isNull());
  EXPECT_FALSE(f.first->isVisible());
  // findChild() searches the whole tree under the holder, not just direct children. The lookup of
  // "inner" therefore checks that names are also out of reach inside a removed widget, which is
  // itself still alive at this point.
  EXPECT_EQ(f.holder.findChild<QWidget*>(QStringLiteral("first")), nullptr);
  EXPECT_EQ(f.holder.findChild<QWidget*>(QStringLiteral("inner")), nullptr);
  EXPECT_EQ(f.holder.findChild<QWidget*>(QStringLiteral("nested-a")), nullptr);
  // A deferred delete waits for control to return to the event loop, which a test body does not do
  // by itself. Naming the event type delivers the pending ones here, and the null receiver means
  // for all objects.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(f.first.isNull());
  EXPECT_TRUE(f.nestedA.isNull());
  EXPECT_TRUE(f.nestedB.isNull());
}

TEST(ScrollingColumn, AFramelessAreaThatScrollsItsColumnUpAndDownOnly) {
  QWidget host;
  const content_views::ScrollingColumn scroll = content_views::scrollingColumn(&host, QStringLiteral("list"));
  EXPECT_EQ(scroll.area->parentWidget(), &host);
  EXPECT_EQ(scroll.area->objectName(), QStringLiteral("list"));
  EXPECT_EQ(scroll.area->widget(), scroll.column);
  EXPECT_EQ(scroll.column->layout(), scroll.layout);
  // With a resizable widget the column follows the width of the viewport. As the horizontal bar is
  // off, a column of fixed width could be cut at the side with no way to reach the rest.
  EXPECT_TRUE(scroll.area->widgetResizable());
  EXPECT_EQ(scroll.area->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(scroll.area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  // A tall column scrolls.
  for (int i = 0; i < 40; ++i) {
    scroll.layout->addWidget(new QLabel(QStringLiteral("줄"), scroll.column));
  }
  // To fit in 120 px without scrolling, 40 labels would have to be 3 px high or less, so the bar
  // must get a range whatever the font.
  scroll.area->resize(200, 120);
  host.show();
  // The range is worked out when the layout runs after the show, so it is awaited instead of read
  // at once.
  ASSERT_TRUE(test_support::waitUntil([&] { return scroll.area->verticalScrollBar()->maximum() > 0; }));
}

// A scrolling column of 60 named rows, 40 px each, in a window 300 px high,
// read from half way down.
struct ReadColumn {
  // Must come before the scroll member, whose initialiser takes the window as parent.
  QWidget window;
  content_views::ScrollingColumn scroll = content_views::scrollingColumn(&window);

  ReadColumn() {
    // Set up while the column is still empty, before the first rows and the first layout change
    // the bar's range.
    ReadingPlace::keep(scroll.area);
    for (int n = 0; n < 60; ++n) {
      scroll.layout->addWidget(row(QStringLiteral("row-%1").arg(n)));
    }
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(scroll.area);
    window.resize(400, 300);
    window.show();
    settle();
    // Works only after settle(), when the bar has its range. Sixty rows of 40 px make at least
    // 2400 px, and the view is at most 300 px high, so the maximum is 2100 or more and reading
    // starts at 1050 or further down.
    bar()->setValue(bar()->maximum() / 2);
  }
  [[nodiscard]] QScrollBar* bar() const { return scroll.area->verticalScrollBar(); }
  // Returns a row without a parent; adding it to the column's layout gives it one. The fixed
  // height keeps the distances independent of the font.
  static QWidget* row(const QString& name) {
    auto* label = new QLabel(name);
    label->setObjectName(name);
    label->setFixedHeight(40);
    return label;
  }
  // Looked up afresh on every call, because the reload case replaces the rows with new widgets of
  // the same names and a kept pointer would dangle.
  [[nodiscard]] QWidget* named(const QString& name) const { return scroll.column->findChild<QWidget*>(name); }
  // Where the row's top stands in the area's view.
  [[nodiscard]] int topOf(const QString& name) const {
    // Zero is the top edge of the view and a negative value means the row starts above it. The
    // name must exist in the column, as the lookup's result is used unchecked.
    return named(name)->mapTo(scroll.area->viewport(), QPoint(0, 0)).y();
  }
  // Gives layout requests, the new scroll range and whatever follows from them time to run.
  // Positions read before this may still be the old ones.
  static void settle() { test_support::processEventsFor(std::chrono::milliseconds(20)); }
};

// What the user reads at the top of an area stays where it stood whatever the
// content does above it or to it; an area at its top stays at its top.
TEST(ReadingPlace, WhatStandsAtTheTopStaysThere) {
  const struct {
    const char* what;
    bool atTop;
    std::function<void(ReadColumn&)> change;
  } cases[] = {
      {"rows added above", false,
       [](ReadColumn& c) {
         // Each row goes in at index 0, so five of them push the old content down by at least 200
         // px. In the case after this one row-2 grows from 40 to 300 px, a shift of 260 px from a
         // row that is already there.
         for (int n = 0; n < 5; ++n) {
           c.scroll.layout->insertWidget(0, ReadColumn::row(QStringLiteral("new-%1").arg(n)));
         }
       }},
      {"a row above grows", false, [](ReadColumn& c) { c.named(QStringLiteral("row-2"))->setFixedHeight(300); }},
      {"the rows made anew after a reload emptied the list", false,
       [](ReadColumn& c) {
         content_views::emptyLayout(c.scroll.layout, content_views::Removal::now);
         ReadColumn::settle();
         // Proves that the list really passed through an empty state, where the bar has no range
         // and its value falls to 0. Without the settle() before it, the removal and the refill
         // could merge into one layout pass. A failed ASSERT leaves only this lambda, not the
         // test.
         ASSERT_EQ(c.bar()->maximum(), 0);
         for (int n = 0; n < 60; ++n) {
           c.scroll.layout->addWidget(ReadColumn::row(QStringLiteral("row-%1").arg(n)));
         }
       }},
      {"a narrower window", false, [](ReadColumn& c) { c.window.resize(300, 300); }},
      {"rows added above an area at its top", true,
       [](ReadColumn& c) { c.scroll.layout->insertWidget(0, ReadColumn::row(QStringLiteral("new"))); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReadColumn column;
    // setValue() moves the bar without emitting actionTriggered, while triggerAction() emits it as
    // a key or a click on the bar does. The paging branch thus goes the way of a user's own
    // scrolling.
    if (c.atTop) {
      column.bar()->setValue(0);
    } else {
      // The user pages on from where the column stood.
      column.bar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    }
    ReadColumn::settle();
    // Picks the first row that starts at or below the top edge and skips one that is partly
    // scrolled out. Without spacing, a bar at 1210 puts row-30 at -10 and row-31 at 30, so row-31
    // is chosen and has to stay at 30.
    QString top;
    for (int n = 0; n < 60 && top.isEmpty(); ++n) {
      const QString name = QStringLiteral("row-%1").arg(n);
      if (column.topOf(name) >= 0) {
        top = name;
      }
    }
    const int before = column.topOf(top);
    c.change(column);
    ReadColumn::settle();
    // At the top the rule is the reverse: the bar stays at 0 and the old rows move down, so
    // comparing the row's position would be wrong here.
    if (c.atTop) {
      EXPECT_EQ(column.bar()->value(), 0) << "what comes above shows";
    } else {
      EXPECT_EQ(column.topOf(top), before) << top.toStdString();
    }
  }
}

TEST(RetryRow, TakesThePlacesOwnRetryText) {
  QWidget host;
  int retries = 0;
  auto* row = new RetryRow(
      QStringLiteral("기간을 불러오지 못했습니다."), QStringLiteral("diary-period-years-retry"), [&] { ++retries; },
      &host, QStringLiteral("다시 불러오기"));
  EXPECT_EQ(row->retry()->text(), QStringLiteral("다시 불러오기"));
  // The name given to the constructor belongs to the button, not to the row around it, so a lookup
  // from outside finds the thing to click.
  EXPECT_EQ(host.findChild<QPushButton*>(QStringLiteral("diary-period-years-retry")), row->retry());
  row->retry()->click();
  // Waits so that the callback may run from the event loop as well as straight from the click. A
  // callback run twice within the click would leave the count at 2 and fail.
  ASSERT_TRUE(test_support::waitUntil([&] { return retries == 1; }));
}

TEST(ElidedText, ShowsItsWholeTextAsTheTipWhenAskedAndFollowsNewTexts) {
  ElidedText text(QStringLiteral("아주 긴 보관함 이름"), 1);
  EXPECT_TRUE(text.toolTip().isEmpty());
  text.showTextAsTip();
  EXPECT_EQ(text.toolTip(), QStringLiteral("아주 긴 보관함 이름"));
  // Asking for the tip once is enough: later texts replace it without a second call.
  text.setText(QStringLiteral("다른 이름"));
  EXPECT_EQ(text.toolTip(), QStringLiteral("다른 이름"));
  // A name that looks like markup shows as it is written.
  text.setText(QStringLiteral("<b>굵은</b> 이름"));
  // Qt guesses from the content whether a tool tip is rich text, so a name with tags must reach it
  // escaped. The names above are compared as they are, which shows that ordinary text is not
  // converted.
  EXPECT_EQ(text.toolTip(), Qt::convertFromPlainText(QStringLiteral("<b>굵은</b> 이름")));
  ASSERT_EQ(text.shownLines(40).size(), 1);
}

TEST(ElidedText, ATextThatGrowsNoWiderThanItsPreferredWidthAsksForItsLinesThere) {
  ElidedText text(QString(300, u'a') + QStringLiteral(" 끝"), 8);
  // Line spacing may be fractional while size hints are whole pixels, so it is rounded up as a
  // height that has to hold the line.
  const int line = static_cast<int>(std::ceil(QFontMetricsF(text.font()).lineSpacing()));
  EXPECT_EQ(text.minimumSizeHint().height(), line) << "a text that may grow asks for one line";
  QSizePolicy narrow = text.sizePolicy();
  // Maximum makes the preferred width the upper limit. The text can then never spread out to need
  // fewer lines, so its least height has to cover the lines it takes at that width.
  narrow.setHorizontalPolicy(QSizePolicy::Maximum);
  text.setSizePolicy(narrow);
  // More than one line here means the preferred width is capped below the full length of the text.
  // The height is compared with a rounded-down product: 3 lines at 17.6 px make 52.8, so 52 is
  // enough.
  const int lines = static_cast<int>(text.shownLines(text.sizeHint().width()).size());
  EXPECT_GT(lines, 1);
  // The lines stand a fractional line spacing apart.
  EXPECT_GE(text.minimumSizeHint().height(),
            static_cast<int>(std::floor(lines * QFontMetricsF(text.font()).lineSpacing())));
  EXPECT_TRUE(text.hasHeightForWidth());
}

// A text of several paragraphs asks for the width of its widest one that can
// show, so that a short first line does not squeeze the longer ones below it.
TEST(ElidedText, APreferredWidthHoldsTheWidestParagraphThatShows) {
  // The ampersand is a shortcut mark in many Qt texts and would lose its width if taken for one,
  // so it belongs in the measured paragraph.
  const QString wide = QStringLiteral("둘째 줄은 첫째보다 훨씬 깁니다 & 100%");
  for (const QString& breakText : {QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\u2028")}) {
    ElidedText text(QStringLiteral("첫째") + breakText + wide, 3);
    const int widest = static_cast<int>(std::ceil(QFontMetricsF(text.font()).horizontalAdvance(wide)));
    EXPECT_EQ(text.sizeHint().width(), widest) << breakText.toStdString();
    // The limit is 3 lines, which leaves room for a stray empty one: CR LF counted as two breaks
    // would give three entries here instead of two. It also shows that the rounded-up width wraps
    // neither paragraph.
    EXPECT_EQ(text.shownLines(text.sizeHint().width()), QStringList({QStringLiteral("첫째"), wide}));
  }
  // A paragraph past the last line that can show asks for nothing.
  ElidedText two(QStringLiteral("첫째\n둘째\n") + wide, 2);
  // The wide paragraph is the third and the limit is 2, so the hint must come from the two short
  // ones alone.
  EXPECT_LT(two.sizeHint().width(), static_cast<int>(QFontMetricsF(two.font()).horizontalAdvance(wide)));
}

TEST(ElidedText, KeepsEveryLineInsideItsWidthAndBreaksAtEveryLineSeparator) {
  struct Case {
    const char* name;
    QString text;
    int maxLines;
    QStringList lines;  // empty: only the width is checked
  };
  // Three hundred letters with no place to wrap, so a line can be kept inside its width only by
  // breaking within the word.
  const QString word(300, u'a');
  const std::vector<Case> cases = {
      {"one word longer than the width", word, 2, {}},
      {"a long word after a short one", QStringLiteral("제목 ") + word, 3, {}},
      {"a line separator", QStringLiteral("첫 줄\u2028둘째 줄"), 2, {"첫 줄", "둘째 줄"}},
      {"a paragraph separator and CR LF", QStringLiteral("하나\u2029둘\r\n셋"), 3, {"하나", "둘", "셋"}},
      {"indented lines keep their indent",
       QStringLiteral("  들여쓴 줄\n    더 들여쓴 줄"),
       3,
       {"  들여쓴 줄", "    더 들여쓴 줄"}},
      {"a leading no-break space", QStringLiteral("\u00A0머리\n둘"), 3, {"\u00A0머리", "둘"}},
  };
  // The ellipsis of a large heading is wider than the run it stands for.
  for (const QFont& font : {QFont(), AppDesign::current().text.headlineSmall.font()}) {
    for (const int width : {302, 552}) {
      for (const Case& c : cases) {
        ElidedText text(c.text, c.maxLines);
        text.setFont(font);
        const QStringList shown = text.shownLines(width);
        EXPECT_LE(shown.size(), c.maxLines) << c.name;
        for (const QString& line : shown) {
          EXPECT_LE(QFontMetricsF(text.font()).horizontalAdvance(line), width) << c.name << " at " << width;
          // A separator left in a line could start a new line when drawn, although the list counts
          // it as one.
          EXPECT_FALSE(line.contains(QChar(0x2028)) || line.contains(QChar(0x2029)) || line.contains(u'\r')) << c.name;
        }
        // Cases without expected lines hold more text than fits, so their last line must end in
        // the ellipsis. Three lines of 552 px give 1656 px, which 300 letters overrun once each is
        // wider than about 5.5 px.
        if (!c.lines.isEmpty()) {
          EXPECT_EQ(shown, c.lines) << c.name;
        } else {
          EXPECT_TRUE(shown.last().endsWith(QStringLiteral("…"))) << c.name;
        }
      }
    }
  }
}

// A text of one line shows its breaks as spaces and is cut only where its
// width runs out; its preferred width is that of the whole line, and the tip
// keeps the text as it stands.
TEST(ElidedText, OneLineShowsItsBreaksAsSpacesAndIsCutOnlyWhereRoomRunsOut) {
  struct Case {
    const char* name;
    QString text;
    QString line;
  };
  // Each break becomes one space, with CR LF together counting as one: "첫째\r\n둘째" gets a single
  // space, while the lone CR and the lone LF get one each. A break at the very start leaves a
  // leading space, and the last case has no break and must come through unchanged.
  const std::vector<Case> cases = {
      {"line separator", QStringLiteral("첫째 줄\u2028둘째 줄"), QStringLiteral("첫째 줄 둘째 줄")},
      {"CR LF as one break", QStringLiteral("첫째\r\n둘째"), QStringLiteral("첫째 둘째")},
      {"paragraph separator", QStringLiteral("A\u2029B"), QStringLiteral("A B")},
      {"lone CR and LF", QStringLiteral("하나\r둘\n셋"), QStringLiteral("하나 둘 셋")},
      {"a break first", QStringLiteral("\u2028앞이 빈 이름"), QStringLiteral(" 앞이 빈 이름")},
      {"no break", QStringLiteral("\uFEFF회의 & 100% %1 \U0001F600"),
       QStringLiteral("\uFEFF회의 & 100% %1 \U0001F600")},
  };
  for (const QFont& font : {QFont(), AppDesign::current().text.titleSmall.font()}) {
    const QFontMetricsF metrics(font);
    for (const Case& c : cases) {
      ElidedText text(c.text, 1);
      text.setFont(font);
      text.showTextAsTip();
      EXPECT_EQ(text.text(), c.text) << c.name;
      EXPECT_EQ(text.toolTip(), plainToolTipText(c.text)) << c.name;
      // Rounded up because the hint has to hold the whole line: at 83.2 px a hint of 83 would
      // already force a cut, 84 does not.
      EXPECT_EQ(text.sizeHint().width(), static_cast<int>(std::ceil(metrics.horizontalAdvance(c.line)))) << c.name;
      // At its own preferred width and wider, the whole line and no ellipsis.
      for (const int width : {text.sizeHint().width(), 600}) {
        EXPECT_EQ(text.shownLines(width), QStringList{c.line}) << c.name << " at " << width;
      }
      // Narrower, the line is cut with the ellipsis and stays inside; a line
      // of a few letters may have no room left for the ellipsis.
      if (c.line.size() > 4) {
        // Two thirds of the full width cannot hold the line, so a cut is certain: a 90 px line
        // gets 60 px.
        const int narrow = static_cast<int>(metrics.horizontalAdvance(c.line) * 2 / 3);
        const QStringList cut = text.shownLines(narrow);
        ASSERT_EQ(cut.size(), 1) << c.name;
        EXPECT_TRUE(cut.first().endsWith(QStringLiteral("…"))) << c.name;
        EXPECT_LE(metrics.horizontalAdvance(cut.first()), narrow) << c.name;
        // The ellipsis is a single character, so a size above 1 means that some of the text itself
        // is still shown.
        EXPECT_GT(cut.first().size(), 1) << c.name << ": cut to the ellipsis alone at " << narrow;
      }
    }
  }
  // A 300-character word before a break fills the width and then ends in "…".
  ElidedText word(QString(300, u'가') + QStringLiteral("\u2028둘째"), 1);
  // The joined line is far wider than this, so the hint stops at its cap of 480 instead of
  // following the text.
  EXPECT_EQ(word.sizeHint().width(), 480);
  const QStringList shown = word.shownLines(480);
  ASSERT_EQ(shown.size(), 1);
  // The cut falls inside the long word, well before the break, so the line begins with the word's
  // letters and nothing of the second paragraph shows.
  EXPECT_TRUE(shown.first().startsWith(QString(10, u'가')));
  EXPECT_TRUE(shown.first().endsWith(QStringLiteral("…")));
}

}  // namespace

namespace {

// A themed window of a collapsible section and a tall neighbour, squeezed to
// the least height its layout asks for.
struct SqueezedSection {
  QWidget window;
  CollapsibleSection* section = nullptr;

  explicit SqueezedSection(int width) {
    // The theme goes on before the children are made, so they are built and measured under it.
    AppDesign::install(&window, AppDesign::theme(Brightness::Light));
    auto* column = new QVBoxLayout(&window);
    section = new CollapsibleSection(QStringLiteral("연결 방법"), new QLabel(QStringLiteral("본문")), &window);
    column->addWidget(section);
    auto* neighbour = new QLabel(QStringLiteral("옆"), &window);
    // The neighbour claims 200 px and all the spare height through its policy and stretch. The
    // section is then left with little more than its own minimum, which is the situation under
    // test.
    neighbour->setMinimumHeight(200);
    neighbour->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    column->addWidget(neighbour, 1);
    window.resize(width, 400);
    window.show();
    test_support::waitUntil([&] { return window.isVisible(); });
    // The least height is asked for only after the show, once the style has been applied to the
    // children and their size hints are final. The calls after it deliver the pending layout
    // requests, so the caller finds settled geometry.
    window.resize(width, window.minimumSizeHint().height());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
};

}  // namespace

TEST(CollapsibleSection, ItsTitleRowKeepsTheHeightItsTextNeedsInTheLeastWindow) {
  for (const int width : {700, 960}) {
    SqueezedSection shown(width);
    QToolButton* toggle = shown.section->toggle();
    EXPECT_GE(toggle->height(), toggle->sizeHint().height()) << width;
    // Compares the section with what its own layout adds up to, so a section squeezed below its
    // contents fails even when the toggle alone has kept its height.
    EXPECT_GE(shown.section->height(), shown.section->layout()->totalMinimumSize().height()) << width;
    // Still so after the theme is put on again, as a change of theme does.
    AppDesign::install(&shown.window, AppDesign::theme(Brightness::Dark));
    // The new theme may change fonts and paddings, so the least height is worked out again; the
    // one from the light theme could be too tall to squeeze anything.
    shown.window.resize(width, shown.window.minimumSizeHint().height());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_GE(toggle->height(), toggle->sizeHint().height()) << width << " dark";
  }
}

// A section's title may hold a vault's words: a long one wraps inside the
// section at the narrow width instead of widening the page.
TEST(AppSection, ALongTitleWrapsInsideTheSection) {
  // Twenty repeats are far wider than either window, and the line feed adds a forced break. The
  // ampersand, "%1" and the emoji must survive, as text() is compared with the whole title below.
  const QString title = QStringLiteral("긴 보관함 이름 & %1 \U0001F600 ").repeated(20) + QStringLiteral("\n둘째 줄");
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    for (const int width : {700, 960}) {
      QWidget window;
      AppDesign::install(&window, AppDesign::theme(brightness));
      auto* column = new QVBoxLayout(&window);
      auto* section = new AppSection(title, new QLabel(QStringLiteral("본문")), false, &window);
      column->addWidget(section);
      column->addStretch(1);
      window.resize(width, 600);
      window.show();
      QCoreApplication::processEvents();
      // A top-level layout does not let its window be smaller than its minimum, so a title that
      // refused to wrap would push the window wider. This check finds the cause in the section,
      // the next one the effect on the window.
      EXPECT_LE(section->minimumSizeHint().width(), width) << width;
      EXPECT_EQ(window.width(), width);
      QLabel* shown = section->titleLabel();
      EXPECT_EQ(shown->text(), title);
      // heightForWidth() is the height the wrapped text needs at the width it was really given, so
      // a smaller label would cut off its last lines.
      EXPECT_GE(shown->height(), shown->heightForWidth(shown->width())) << width;
      // QRect::right() is x + width - 1, so a label at x 0 that fills a 640 px parent gives 639.
      EXPECT_LE(shown->geometry().right(), shown->parentWidget()->width()) << width;
    }
  }
}
