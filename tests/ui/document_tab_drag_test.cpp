/*
 * Checks when a pressed tab button starts a drag and what ends it. Pointer positions are fed to a
 * DocumentTabDrag by hand, and its answers are compared with the dragging key of the model it was
 * given.
 */
#include <gtest/gtest.h>

#include "app/ui/document_tab_drag.h"
#include "app/ui/document_tabs_model.h"

namespace {

using Move = DocumentTabDrag::Move;

constexpr double kDistance = 10;

// A press, moves to the given x, then a release: what each move answered and
// whether the release ended a drag.
struct Case {
  const char* name;
  std::vector<double> moves;
  // Indexed in step with moves, so it needs an answer for each of them.
  std::vector<Move> expected;
  bool releaseEndsDrag;
};

TEST(DocumentTabDrag, APressBecomesADragOnlyPastTheDragDistance) {
  // Distances count from the press at 100, either way: 109.9 is 9.9 off and stays below, while 110
  // and 90 are exactly 10 off and already start the drag.
  const Case cases[] = {
      {"a click", {}, {}, false},
      {"a tremble", {105, 95, 109.9}, {Move::BelowDistance, Move::BelowDistance, Move::BelowDistance}, false},
      {"a drag right", {104, 110, 130}, {Move::BelowDistance, Move::Started, Move::Dragged}, true},
      {"a drag left", {90, 80}, {Move::Started, Move::Dragged}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentTabsModel model;
    model.setItems(
        {{QStringLiteral("a"), QStringLiteral("A"), QIcon()}, {QStringLiteral("b"), QStringLiteral("B"), QIcon()}},
        QStringLiteral("a"));
    DocumentTabDrag drag(QStringLiteral("a"), &model);
    drag.press(100);
    for (std::size_t i = 0; i < c.moves.size(); ++i) {
      EXPECT_EQ(drag.move(c.moves[i], kDistance), c.expected[i]) << "move " << i;
    }
    // Must be read before the release, which clears the key.
    EXPECT_EQ(model.draggingKey().has_value(), c.releaseEndsDrag);
    EXPECT_EQ(drag.release(), c.releaseEndsDrag);
    EXPECT_FALSE(model.draggingKey().has_value());
    // After the release the moves are the button's own again.
    EXPECT_EQ(drag.move(200, kDistance), Move::NotPressed);
  }
}

TEST(DocumentTabDrag, AnotherButtonsReleaseEndsThePressButNotTheDrag) {
  DocumentTabsModel model;
  model.setItems({{QStringLiteral("a"), QStringLiteral("A"), QIcon()}}, QStringLiteral("a"));
  DocumentTabDrag drag(QStringLiteral("a"), &model);
  EXPECT_EQ(drag.move(120, kDistance), Move::NotPressed);
  drag.press(100);
  ASSERT_EQ(drag.move(120, kDistance), Move::Started);
  // Drops the press alone: the next move answers NotPressed, yet the model keeps its dragging key
  // until release() ends the drag.
  drag.forgetPress();
  EXPECT_EQ(drag.move(140, kDistance), Move::NotPressed);
  EXPECT_TRUE(model.draggingKey().has_value());
  EXPECT_TRUE(drag.release());
  EXPECT_FALSE(model.draggingKey().has_value());
}

}  // namespace
