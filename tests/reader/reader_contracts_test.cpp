/*
 * Pins down the reader's preference values and its find command. Preferences are copied through
 * copyWith, which takes over the given fields unclamped and keeps the rest from the object it is
 * called on. The command controller only emits a signal, so its listeners are plain Qt
 * connections.
 */
#include <vector>

#include <gtest/gtest.h>

#include "app/reader/reader_contracts.h"

namespace {

void expectSameFields(const ReaderPreferences& a, const ReaderPreferences& b) {
  EXPECT_EQ(a.fontSize(), b.fontSize());
  EXPECT_EQ(a.lineHeight(), b.lineHeight());
  EXPECT_EQ(a.proseWidth(), b.proseWidth());
  EXPECT_EQ(a.focusMode(), b.focusMode());
}

TEST(ReaderPreferences, DefaultsAndCopyWithout) {
  const ReaderPreferences defaults = ReaderPreferences::defaults;
  EXPECT_EQ(defaults.fontSize(), 16.0);
  EXPECT_EQ(defaults.lineHeight(), 1.6);
  EXPECT_EQ(defaults.proseWidth(), 720.0);
  EXPECT_FALSE(defaults.focusMode());
  expectSameFields(defaults.copyWith(), defaults);

  // Each value differs from its default, so a copy that fell back to a default would be noticed.
  const ReaderPreferences custom(15.0, 1.4, 600.0, true);
  expectSameFields(custom.copyWith(), custom);
}

TEST(ReaderPreferences, CopyWithReplacesOnlyGivenFieldsAndDoesNotClamp) {
  const ReaderPreferences bigger = ReaderPreferences::defaults.copyWith({.fontSize = 30.0});
  EXPECT_EQ(bigger.fontSize(), 30.0);
  EXPECT_EQ(bigger.lineHeight(), 1.6);
  EXPECT_EQ(bigger.proseWidth(), 720.0);

  // The font size 30 must come from `bigger`, not from the default 16.
  const ReaderPreferences focused = bigger.copyWith({.lineHeight = 0.5, .proseWidth = 2000.0, .focusMode = true});
  EXPECT_EQ(focused.fontSize(), 30.0);
  EXPECT_EQ(focused.lineHeight(), 0.5);
  EXPECT_EQ(focused.proseWidth(), 2000.0);
  EXPECT_TRUE(focused.focusMode());
}

TEST(ReaderCommandController, RequestFindCallsEveryListenerInOrderAndCanBeLeft) {
  ReaderCommandController controller;
  controller.requestFind();  // no listener: nothing happens

  std::vector<int> calls;
  const auto first =
      QObject::connect(&controller, &ReaderCommandController::findRequested, &controller, [&] { calls.push_back(1); });
  QObject::connect(&controller, &ReaderCommandController::findRequested, &controller, [&] { calls.push_back(2); });
  controller.requestFind();
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));

  // Only the second listener is left, so the third request adds a single 2.
  QObject::disconnect(first);
  controller.requestFind();
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 2}));
}

}  // namespace
