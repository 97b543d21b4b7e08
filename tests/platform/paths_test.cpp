/*
 * Checks how the program finds its own folder and the local data folder, joins path parts and
 * validates UTF-8. The data folder depends on environment variables, so those tests override them
 * through ScopedEnv, whose destructor restores them at the end of each block. One test also asks
 * the Node runtime the same question in a child process, which inherits the overrides, and
 * requires the same answer.
 */
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "platform/utf8.h"

namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Keeps an unset variable apart from an empty one, so the destructor unsets it again instead
    // of leaving it set to nothing.
    had_ = qEnvironmentVariableIsSet(name);
    old_ = qgetenv(name);
    if (value == nullptr) {
      qunsetenv(name);
    } else {
      qputenv(name, value);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      qputenv(name_, old_);
    } else {
      qunsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers pass string
  // literals.
  const char* name_;
  bool had_;
  QByteArray old_;
};

TEST(Paths, ExecutableDirIsTheTestProgramsFolder) {
  const QString dir = platform::executableDir();
  EXPECT_TRUE(QFileInfo(dir).isDir());
  EXPECT_TRUE(QFileInfo::exists(QDir(dir).filePath(QStringLiteral("platform_tests"))));
}

TEST(Paths, LocalDataDirPrefersLocalAppDataThenXdgThenHome) {
  {
    ScopedEnv local("LOCALAPPDATA", "/data/local");
    ScopedEnv xdg("XDG_DATA_HOME", "/data/xdg");
    EXPECT_EQ(platform::localDataDir(), QStringLiteral("/data/local"));
  }
  {
    // An empty value counts as not set, so the search moves on to XDG_DATA_HOME.
    ScopedEnv local("LOCALAPPDATA", "");
    ScopedEnv xdg("XDG_DATA_HOME", "/data/xdg");
    EXPECT_EQ(platform::localDataDir(), QStringLiteral("/data/xdg"));
  }
  {
    ScopedEnv local("LOCALAPPDATA", nullptr);
    ScopedEnv xdg("XDG_DATA_HOME", "relative/is/ignored");
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(platform::localDataDir(), QStringLiteral("/home/someone/.local/share"));
  }
  {
    ScopedEnv local("LOCALAPPDATA", nullptr);
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    EXPECT_FALSE(platform::localDataDir().has_value());
  }
}

// The local runtime's own answer under the environment of this process.
std::optional<QString> runtimeLocalDataDir() {
  const QString script = QStringLiteral(
      "const { localDataDir } = await import(process.argv[1]);"
      "process.stdout.write(JSON.stringify(localDataDir()));");
  QProcess node;
  node.start(QStringLiteral(KORVID_RUNTIME_DIR "/node"),
             {QStringLiteral("--input-type=module"), QStringLiteral("-e"), script,
              QStringLiteral(KORVID_RUNTIME_DIR "/server/src/local_paths.mjs")});
  if (!node.waitForFinished(10000) || node.exitCode() != 0) {
    // The recorded failure keeps a broken run from passing as a genuine "no folder" answer, since
    // both return nullopt.
    ADD_FAILURE() << node.readAllStandardError().toStdString();
    return std::nullopt;
  }
  const QByteArray answer = node.readAllStandardOutput();
  if (answer == "null") {
    return std::nullopt;
  }
  // Strips the JSON quotes: 13 bytes of "/data/local" with its quotes become mid(1, 11). Escapes
  // are not undone, so this suits only paths that need none.
  return QString::fromUtf8(answer.mid(1, answer.size() - 2));
}

TEST(Paths, TheRuntimeFindsTheSameLocalDataFolder) {
  struct Case {
    const char* name;
    const char* local;
    const char* xdg;
    const char* home;
  };
  const Case cases[] = {
      {"local app data", "/data/local", "/data/xdg", "/home/someone"},
      {"xdg data home", "", "/data/xdg", "/home/someone"},
      {"home", nullptr, "relative/is/ignored", "/home/someone"},
      {"no home", nullptr, nullptr, nullptr},
      {"an empty home", nullptr, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv local("LOCALAPPDATA", c.local);
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    // No expected folder is written down: the two sides only have to agree, also when neither
    // finds one.
    EXPECT_EQ(runtimeLocalDataDir(), platform::localDataDir());
  }
}

TEST(Paths, JoinPathAddsOneSeparator) {
  EXPECT_EQ(platform::joinPath({"/a", "b", "c.json"}), QStringLiteral("/a/b/c.json"));
  EXPECT_EQ(platform::joinPath({"/a/", "/b"}), QStringLiteral("/a/b"));
  EXPECT_EQ(platform::joinPath({"/a", "", "b"}), QStringLiteral("/a/b"));
  EXPECT_EQ(platform::joinPath({"a"}), QStringLiteral("a"));
}

TEST(Utf8, AcceptsOnlyWellFormedText) {
  EXPECT_TRUE(platform::isValidUtf8("plain"));
  EXPECT_TRUE(platform::isValidUtf8("보관함"));
  EXPECT_TRUE(platform::isValidUtf8(""));
  // The rejected inputs each break a different rule: a bad continuation byte, a surrogate, an
  // overlong form, a code point above U+10FFFF and a sequence cut short.
  EXPECT_FALSE(platform::isValidUtf8("\xC3\x28"));
  EXPECT_FALSE(platform::isValidUtf8("\xED\xA0\x80"));
  EXPECT_FALSE(platform::isValidUtf8("\xC0\xAF"));
  EXPECT_FALSE(platform::isValidUtf8("\xF4\x90\x80\x80"));
  EXPECT_FALSE(platform::isValidUtf8("\xE2\x82"));
}

}  // namespace
