#include <QFile>

#include <gtest/gtest.h>

#include "app/access/local/diary_runtime_bundle.h"
#include "test_support.h"

namespace {

void touch(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

TEST(DiaryRuntimeBundle, NeedsNodeAndTheLocalRuntimeScript) {
  test_support::TempFolder program;
  program.makeFolder(QStringLiteral("runtime/server/src"));
  EXPECT_FALSE(DiaryRuntimeBundle::resolveIn(program.path()).has_value());

  touch(program.file(QStringLiteral("runtime/node")));
  EXPECT_FALSE(DiaryRuntimeBundle::resolveIn(program.path()).has_value());

  touch(program.file(QStringLiteral("runtime/server/src/diary_local_runtime.mjs")));
  const auto bundle = DiaryRuntimeBundle::resolveIn(program.path());
  ASSERT_TRUE(bundle.has_value());
  EXPECT_EQ(bundle->nodePath, program.file(QStringLiteral("runtime/node")));
  EXPECT_EQ(bundle->mcpScript, program.file(QStringLiteral("runtime/server/src/diary_mcp.mjs")));
  EXPECT_EQ(bundle->mcpHttpScript, program.file(QStringLiteral("runtime/server/src/diary_mcp_http.mjs")));
  EXPECT_EQ(bundle->catalogScript, program.file(QStringLiteral("runtime/server/src/diary_catalog.mjs")));
}

}  // namespace
