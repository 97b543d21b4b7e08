#include <gtest/gtest.h>

#include "runner/window_geometry.h"

namespace {

using runner::HitCode;
using runner::hitTest;
using runner::scaleToDpi;

TEST(ScaleToDpi, ScalesOriginAndSizeAndTruncates) {
  EXPECT_EQ(scaleToDpi({10, 10}, {1280, 720}, 96), QRect(10, 10, 1280, 720));
  EXPECT_EQ(scaleToDpi({10, 10}, {1280, 720}, 144), QRect(15, 15, 1920, 1080));
  EXPECT_EQ(scaleToDpi({10, 10}, {1280, 720}, 120), QRect(12, 12, 1600, 900));
  // 10 * 1.75 = 17.5 and 1281 * 1.75 = 2241.75, truncated toward zero.
  EXPECT_EQ(scaleToDpi({10, 10}, {1281, 721}, 168), QRect(17, 17, 2241, 1261));
}

struct HitCase {
  const char* name;
  QPoint point;
  bool maximized;
  HitCode expected;
};

void PrintTo(const HitCase& c, std::ostream* os) { *os << c.name; }

class HitTestTable : public ::testing::TestWithParam<HitCase> {};

// A window at (100, 50) of 400 by 300: right edge 500, bottom edge 350; border 8.
TEST_P(HitTestTable, AnswersTheBand) {
  const HitCase& c = GetParam();
  EXPECT_EQ(hitTest(c.point, QRect(100, 50, 400, 300), 8, c.maximized), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Points, HitTestTable,
                         ::testing::Values(HitCase{"topLeft", {103, 53}, false, HitCode::TopLeft},
                                           HitCase{"topRight", {495, 53}, false, HitCode::TopRight},
                                           HitCase{"bottomLeft", {103, 345}, false, HitCode::BottomLeft},
                                           HitCase{"bottomRight", {499, 349}, false, HitCode::BottomRight},
                                           HitCase{"left", {100, 200}, false, HitCode::Left},
                                           HitCase{"right", {492, 200}, false, HitCode::Right},
                                           HitCase{"top", {300, 57}, false, HitCode::Top},
                                           HitCase{"bottom", {300, 342}, false, HitCode::Bottom},
                                           HitCase{"justInsideLeftBand", {107, 200}, false, HitCode::Left},
                                           HitCase{"justPastLeftBand", {108, 200}, false, HitCode::Client},
                                           HitCase{"justPastRightBand", {491, 200}, false, HitCode::Client},
                                           HitCase{"justPastTopBand", {300, 58}, false, HitCode::Client},
                                           HitCase{"centre", {300, 200}, false, HitCode::Client},
                                           HitCase{"maximizedCorner", {103, 53}, true, HitCode::Client},
                                           HitCase{"maximizedTop", {300, 57}, true, HitCode::Client}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HitTest, NoPointIsEverACaption) {
  const QRect window(0, 0, 40, 30);
  for (int x = -5; x < 45; ++x) {
    for (int y = -5; y < 35; ++y) {
      EXPECT_NE(hitTest({x, y}, window, 8, false), HitCode::Caption);
    }
  }
}

TEST(HitTest, BandsMapToTheEdgesThatAResizeMoves) {
  EXPECT_EQ(runner::edgesFor(HitCode::TopLeft), Qt::TopEdge | Qt::LeftEdge);
  EXPECT_EQ(runner::edgesFor(HitCode::BottomRight), Qt::BottomEdge | Qt::RightEdge);
  EXPECT_EQ(runner::edgesFor(HitCode::Right), Qt::Edges(Qt::RightEdge));
  EXPECT_EQ(runner::edgesFor(HitCode::Client), Qt::Edges());
}

}  // namespace
