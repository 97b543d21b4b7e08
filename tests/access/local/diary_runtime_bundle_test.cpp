/*
 * Checks when a program folder counts as holding a usable runtime, by building small folder trees
 * and asking DiaryRuntimeBundle::resolveIn about them. The first test adds the needed files one at
 * a time and then reads the paths in the result. The second puts files, folders and links in the
 * place of each needed file in turn. Every tree lives in a temporary folder of its own, and the
 * files in it are empty.
 */
#include <functional>
#include <string>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "app/access/local/diary_runtime_bundle.h"
#include "test_support.h"

namespace {

// Creates an empty file, which is enough because the bundle is found without reading what the
// files contain. The parent folder must exist already, as opening a file does not create it.
void touch(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

TEST(DiaryRuntimeBundle, NeedsNodeAndTheLocalRuntimeScript) {
  test_support::TempFolder program;
  program.makeFolder(QStringLiteral("runtime/server/src"));
  EXPECT_FALSE(DiaryRuntimeBundle::resolveIn(program.path()).has_value());

  touch(program.file(QStringLiteral("runtime/node")));
  // Node alone is not enough; both files have to be there.
  EXPECT_FALSE(DiaryRuntimeBundle::resolveIn(program.path()).has_value());

  touch(program.file(QStringLiteral("runtime/server/src/diary_local_runtime.mjs")));
  const auto bundle = DiaryRuntimeBundle::resolveIn(program.path());
  ASSERT_TRUE(bundle.has_value());
  EXPECT_EQ(bundle->nodePath, program.file(QStringLiteral("runtime/node")));
  // This script and the two below were never created. Their paths are worked out from the program
  // folder, and their absence does not prevent a bundle.
  EXPECT_EQ(bundle->mcpScript, program.file(QStringLiteral("runtime/server/src/diary_mcp.mjs")));
  EXPECT_EQ(bundle->mcpHttpScript, program.file(QStringLiteral("runtime/server/src/diary_mcp_http.mjs")));
  EXPECT_EQ(bundle->catalogScript, program.file(QStringLiteral("runtime/server/src/diary_catalog.mjs")));
}

// Only files count, found through links: a folder or a dangling link where
// node or the script should be is no bundle, so the user reads that the
// runtime cannot be found rather than that it cannot start.
TEST(DiaryRuntimeBundle, FoldersAndDanglingLinksAreNotItsFiles) {
  const QString node = QStringLiteral("runtime/node");
  const QString script = QStringLiteral("runtime/server/src/diary_local_runtime.mjs");
  struct Case {
    const char* name;
    // Puts one kind of entry at the given path. It also gets the program folder, because the link
    // cases need somewhere to create or name their target.
    std::function<void(const test_support::TempFolder&, const QString& path)> make;
    bool found;
  };
  const auto file = [](const test_support::TempFolder&, const QString& path) { touch(path); };
  const auto folder = [](const test_support::TempFolder&, const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); };
  const auto linkToFile = [](const test_support::TempFolder& program, const QString& path) {
    touch(program.file(QStringLiteral("elsewhere")));
    // QFile::link takes the target first and the link's own path second.
    ASSERT_TRUE(QFile::link(program.file(QStringLiteral("elsewhere")), path));
  };
  const auto linkToFolder = [](const test_support::TempFolder& program, const QString& path) {
    program.makeFolder(QStringLiteral("a-folder"));
    ASSERT_TRUE(QFile::link(program.file(QStringLiteral("a-folder")), path));
  };
  const auto danglingLink = [](const test_support::TempFolder& program, const QString& path) {
    // Nothing creates "gone", so the link exists but leads nowhere.
    ASSERT_TRUE(QFile::link(program.file(QStringLiteral("gone")), path));
  };
  const Case cases[] = {
      {"a file", file, true},
      {"a link to a file", linkToFile, true},
      {"a folder", folder, false},
      {"a link to a folder", linkToFolder, false},
      {"a dangling link", danglingLink, false},
  };
  for (const Case& c : cases) {
    // Five kinds in two places make ten trees. In each, only one entry is odd and the other is a
    // plain file, so the result depends on the odd one alone.
    for (const QString& odd : {node, script}) {
      SCOPED_TRACE(std::string(c.name) + " at " + odd.toStdString());
      // A new folder for each combination, so no entry from the round before can satisfy the
      // search.
      test_support::TempFolder program;
      program.makeFolder(QStringLiteral("runtime/server/src"));
      for (const QString& part : {node, script}) {
        if (part == odd) {
          c.make(program, program.file(part));
        } else {
          touch(program.file(part));
        }
      }
      EXPECT_EQ(DiaryRuntimeBundle::resolveIn(program.path()).has_value(), c.found);
    }
  }
}

}  // namespace
