/*
 * Runs an engine on a plain QWidget to check when its frame callbacks fire, and checks the paths
 * an EngineProject builds from its data folder. The frame tests attach a view, register callbacks
 * that record into locals, and then wait with waitUntil for the record to change.
 */
#include <vector>

#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "engine/view_controller.h"
#include "test_support.h"

namespace {

using test_support::waitUntil;

TEST(EngineFrames, PostFrameCallbacksRunOnceInOrderAfterTheNextFrame) {
  engine::Engine engine({});
  QWidget view;
  view.resize(200, 100);
  engine.setView(&view);

  std::vector<int> ran;
  engine.addPostFrameCallback([&] { ran.push_back(1); });
  engine.addPostFrameCallback([&] { ran.push_back(2); });
  EXPECT_TRUE(ran.empty()) << "callbacks must wait for the frame";

  ASSERT_TRUE(waitUntil([&] { return ran.size() == 2; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));

  // A later frame does not run them again.
  engine.scheduleFrame();
  // A second run that must not happen gives no condition to wait for, so events are processed for
  // a fixed 20 ms.
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_EQ(ran.size(), 2u);
}

TEST(EngineFrames, AHiddenViewHasItsLayoutInPlaceAtItsFirstFrame) {
  engine::Engine engine({});
  QWidget view;
  auto* layout = new QVBoxLayout(&view);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* child = new QWidget;
  layout->addWidget(child);
  view.resize(200, 100);
  engine.setView(&view);
  bool framed = false;
  engine.setNextFrameCallback([&] {
    framed = true;
    EXPECT_FALSE(view.isVisible());
    // With zero margins the only child must fill the 200 by 100 view, though nothing here shows
    // it.
    EXPECT_EQ(child->geometry(), QRect(0, 0, 200, 100));
  });
  ASSERT_TRUE(waitUntil([&] { return framed; }));
}

TEST(EngineProject, PathsLieInTheDataFolder) {
  const auto project = engine::EngineProject::fromDataFolder(QStringLiteral("/opt/korvid/data"));
  EXPECT_EQ(project.appLibraryPath, QStringLiteral("/opt/korvid/data/libapp.so"));
  EXPECT_EQ(project.assetsPath, QStringLiteral("/opt/korvid/data/assets"));
  EXPECT_EQ(project.entrypoint, engine::kAppEntryPoint);
}

}  // namespace
