/*
 * Opens real runner windows around an app library and checks their life: hidden until the first
 * frame, content kept to the window's size, teardown on close, and failure without content. Four
 * cases load the probe library through probeProject, while the last one runs the library found in
 * the app's data folder and switches its theme. A window changes state through events, so the
 * cases wait for a condition with waitUntil before they look at widgets or take a screenshot.
 */
#include <QAbstractButton>
#include <QFileInfo>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include "runner/app_window.h"
#include "test_support.h"
#include "theme_audit.h"

namespace {

using test_support::waitUntil;

// Points the window at the probe library and passes the arguments on in order as UTF-8 strings.
// The cases pass either no arguments or "--no-content", with which creation has to fail.
engine::EngineProject probeProject(const QStringList& arguments) {
  engine::EngineProject project;
  project.appLibraryPath = QStringLiteral(PROBE_APP_LIBRARY);
  project.entrypoint = engine::kAppEntryPoint;
  for (const QString& argument : arguments) {
    project.entrypointArguments.push_back(argument.toStdString());
  }
  return project;
}

TEST(AppWindow, StaysHiddenUntilTheFirstFrameThenShows) {
  runner::AppWindow window(probeProject({}));
  ASSERT_TRUE(window.create(QStringLiteral("korvid"), {10, 10}, {1280, 720}));
  QWidget* frame = window.handle();
  ASSERT_NE(frame, nullptr);
  // Checked before anything waits, because running events may bring the first frame and show the
  // window.
  EXPECT_FALSE(frame->isVisible());
  EXPECT_EQ(frame->windowTitle(), QStringLiteral("korvid"));
  EXPECT_EQ(frame->geometry(), QRect(10, 10, 1280, 720));
  // The program's icon, for the taskbar and the switcher, from the small to the
  // large sizes they ask for.
  ASSERT_NE(frame->windowHandle(), nullptr);
  const QList<QSize> sizes = frame->windowHandle()->icon().availableSizes();
  EXPECT_TRUE(sizes.contains(QSize(16, 16)) && sizes.contains(QSize(256, 256))) << sizes.size();

  ASSERT_TRUE(waitUntil([&] { return frame->isVisible(); }));
  test_support::saveScreenshot(
      frame, QStringLiteral("runner-window-light"),
      {.lightContent = {}, .oneThemeOnly = QStringLiteral("the runner's frame before the app picks a theme")});
}

TEST(AppWindow, ContentFollowsTheWindowsSize) {
  runner::AppWindow window(probeProject({}));
  ASSERT_TRUE(window.create(QStringLiteral("korvid"), {10, 10}, {1280, 720}));
  ASSERT_TRUE(waitUntil([&] { return window.handle()->isVisible(); }));
  // The search stops at direct children, so a widget nested inside the content cannot be taken for
  // the content itself.
  QWidget* content = window.handle()->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_NE(content, nullptr);
  window.handle()->resize(900, 600);
  ASSERT_TRUE(waitUntil([&] { return content->size() == QSize(900, 600); }));
}

TEST(AppWindow, ACloseDestroysTheWindowAndTearsDownTheContent) {
  runner::AppWindow window(probeProject({}));
  ASSERT_TRUE(window.create(QStringLiteral("korvid"), {10, 10}, {1280, 720}));
  ASSERT_TRUE(waitUntil([&] { return window.handle() != nullptr && window.handle()->isVisible(); }));
  // QPointer turns null when the widget is destroyed, so the check after the close can tell that
  // the content is gone; a plain pointer would dangle.
  QPointer<QWidget> content = window.handle()->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  window.handle()->close();
  ASSERT_TRUE(waitUntil([&] { return window.handle() == nullptr; }));
  EXPECT_TRUE(content.isNull());
  // Destroying again, as the destructor will, is harmless.
  window.destroy();
}

TEST(AppWindow, CreationFailsWithoutContent) {
  runner::AppWindow window(probeProject({QStringLiteral("--no-content")}));
  EXPECT_FALSE(window.create(QStringLiteral("korvid"), {10, 10}, {1280, 720}));
  EXPECT_FALSE(window.error().isEmpty());
}

}  // namespace

namespace {

TEST(AppWindow, RunsTheAppLibraryFromItsDataFolder) {
  engine::EngineProject project =
      engine::EngineProject::fromDataFolder(QFileInfo(QStringLiteral(KORVID_APP_LIBRARY)).absolutePath());
  ASSERT_EQ(project.appLibraryPath, QStringLiteral(KORVID_APP_LIBRARY));
  runner::AppWindow window(project);
  ASSERT_TRUE(window.create(QStringLiteral("korvid"), {10, 10}, {1280, 720}));
  ASSERT_TRUE(waitUntil([&] { return window.handle()->isVisible(); }));
  auto* root = window.handle()->findChild<QWidget*>(QStringLiteral("app-root"));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->geometry(), window.handle()->rect());
  // The banner that shows failures nobody awaited is there from the start, hidden.
  auto* failure = root->findChild<QWidget*>(QStringLiteral("diary-app-banner"));
  ASSERT_NE(failure, nullptr);
  EXPECT_FALSE(failure->isVisible());
  test_support::saveScreenshot(window.handle(), QStringLiteral("app-empty-surface-light"));
  // The same surface after the title bar's theme toggle is pressed.
  auto* toggle = root->findChild<QAbstractButton*>(QStringLiteral("theme-toggle"));
  ASSERT_NE(toggle, nullptr);
  toggle->click();
  // Lightness runs from 0 to 255, so a value under 128 means a dark window colour. The screenshot
  // comes after this wait, as otherwise it could still show the light theme.
  ASSERT_TRUE(waitUntil([&] { return window.handle()->palette().color(QPalette::Window).lightness() < 128; }));
  test_support::saveScreenshot(window.handle(), QStringLiteral("app-empty-surface-dark"));
}

}  // namespace
