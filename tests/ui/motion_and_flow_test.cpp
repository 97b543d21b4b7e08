/*
 * Checks two pieces of UI geometry: a scroll bar moved by app_motion::scrollTo, with and without
 * animation, and the places FlowLayout gives its widgets. The scroll tests share a bar that runs
 * from 0 to 1000 and a global animation switch, which is turned back on after each of them. The
 * layout tests show no window: they ask heightForWidth for a height, pass it to setGeometry and
 * read where the widgets landed.
 */
#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QToolButton>
#include <QWidget>

#include "app/ui/app_motion.h"
#include "app/ui/flow_layout.h"
#include "app/ui/text_label.h"
#include "test_support.h"

namespace {

using test_support::waitUntil;

class ScrollMotion : public ::testing::Test {
 protected:
  void SetUp() override {
    bar.setRange(0, 1000);
    bar.setValue(0);
  }
  void TearDown() override { app_motion::setAnimationsEnabled(true); }
  QScrollBar bar{Qt::Vertical};
};

TEST_F(ScrollMotion, JumpsWhenMovementIsReducedAndClampsToTheRange) {
  app_motion::setAnimationsEnabled(false);
  // A null return means there is no animation to follow: the bar already stands at its new value
  // when the call returns. The targets 5000 and -5 end at 1000 and 0.
  EXPECT_EQ(app_motion::scrollTo(&bar, 400, 220), nullptr);
  EXPECT_EQ(bar.value(), 400);
  EXPECT_EQ(app_motion::scrollTo(&bar, 5000, 220), nullptr);
  EXPECT_EQ(bar.value(), 1000);
  EXPECT_EQ(app_motion::scrollTo(&bar, -5, 220), nullptr);
  EXPECT_EQ(bar.value(), 0);
}

TEST_F(ScrollMotion, EasesToTheTargetAndANewerScrollReplacesARunningOne) {
  // A finished animation deletes itself, so it is held by QPointer, which then turns null instead
  // of dangling. The wait for `third` takes that null as the sign of the end.
  QPointer<QAbstractAnimation> first = app_motion::scrollTo(&bar, 800, 200);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(bar.value(), 0);
  // The first scroll must have moved the bar before it is replaced, or the test would cover one
  // that had not really begun.
  ASSERT_TRUE(waitUntil([&] { return bar.value() > 0; }));
  QPointer<QAbstractAnimation> second = app_motion::scrollTo(&bar, 100, 200);
  ASSERT_NE(second, nullptr);
  // A third while the stopped first still waits for its deletion.
  QPointer<QAbstractAnimation> third = app_motion::scrollTo(&bar, 600, 200);
  EXPECT_TRUE(!first || first->state() == QAbstractAnimation::Stopped);
  EXPECT_TRUE(!second || second->state() == QAbstractAnimation::Stopped);
  ASSERT_TRUE(waitUntil([&] { return third.isNull(); }));
  EXPECT_EQ(bar.value(), 600);
}

TEST(FlowLayout, EveryRowStandsAtTheStartTheEndOrTheMiddleAsAligned) {
  QWidget host;
  auto* flow = new FlowLayout(4, 4, &host);
  std::vector<QToolButton*> buttons;
  for (int i = 0; i < 5; ++i) {
    auto* button = new QToolButton(&host);
    button->setFixedSize(40, 30);
    flow->addWidget(button);
    buttons.push_back(button);
  }
  struct Case {
    Qt::Alignment alignment;
    int width;
    std::vector<QPoint> places;
  };
  // Both gaps are 4, so a second row starts at 30 + 4 = 34. At 130 px the first row takes 3 × 40 +
  // 2 × 4 = 128 and leaves 2; the second takes 84 and leaves 46. Centring halves these to 1 and
  // 23.
  const Case cases[] = {
      // All five on one row: 5 × 40 + 4 × 4 = 216 wide.
      {Qt::AlignLeft, 300, {{0, 0}, {44, 0}, {88, 0}, {132, 0}, {176, 0}}},
      {Qt::AlignRight, 300, {{84, 0}, {128, 0}, {172, 0}, {216, 0}, {260, 0}}},
      // Three fit in 130 px; each row stands at the end on its own.
      {Qt::AlignRight, 130, {{2, 0}, {46, 0}, {90, 0}, {46, 34}, {90, 34}}},
      {Qt::AlignLeft, 130, {{0, 0}, {44, 0}, {88, 0}, {0, 34}, {44, 34}}},
      // Centred: the free width goes evenly to both sides of each row.
      {Qt::AlignHCenter, 300, {{42, 0}, {86, 0}, {130, 0}, {174, 0}, {218, 0}}},
      {Qt::AlignHCenter, 130, {{1, 0}, {45, 0}, {89, 0}, {23, 34}, {67, 34}}},
  };
  for (const Case& c : cases) {
    flow->setAlignment(c.alignment);
    flow->setGeometry(QRect(0, 0, c.width, flow->heightForWidth(c.width)));
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      EXPECT_EQ(buttons[i]->pos(), c.places[i]) << c.width << " #" << i;
    }
    EXPECT_EQ(flow->heightForWidth(c.width), c.places.back().y() + 30);
  }
}

// A word-wrapped label narrowed to the row takes the height its text needs at
// that width, and the layout's own height for a width agrees, so no line of
// it is cut.
TEST(FlowLayout, AWrappedLabelNarrowedToTheRowKeepsEveryLine) {
  const QString texts[] = {
      QString(300, QChar(u'가')),
      QStringLiteral("기록검색 ").repeated(40),
      QStringLiteral("첫 줄\u2028둘째 줄 ") + QStringLiteral("기록 ").repeated(30),
  };
  for (const QString& text : texts) {
    for (const int width : {160, 300}) {
      QWidget host;
      auto* flow = new FlowLayout(12, 4, &host);
      auto* before = plainLabel(QStringLiteral("검색"), &host);
      QLabel* label = plainLabel(text, &host);
      flow->addWidget(before);
      flow->addWidget(label);
      const int height = flow->heightForWidth(width);
      flow->setGeometry(QRect(0, 0, width, height));
      ASSERT_LE(label->width(), width) << text.size() << " at " << width;
      EXPECT_GE(label->height(), label->heightForWidth(label->width())) << text.size() << " at " << width;
      // QRect::bottom() is the last pixel row inside the label, hence the + 1. The label must end
      // exactly where the layout's height ends.
      EXPECT_EQ(label->geometry().bottom() + 1, height) << text.size() << " at " << width;
    }
  }
}

}  // namespace
