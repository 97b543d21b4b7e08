/*
 * Gives the state store tests a throwaway data folder, ways to read or plant files without going
 * through the store, and checks for the errors a save may raise. SetUp points LOCALAPPDATA into a
 * temporary folder, so the paths built here are the ones the tested stores use. Environment
 * changes have to go through the fixture's own setters, which note the earlier value for TearDown
 * to restore.
 */
#pragma once

#include <sys/file.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include "app/access/local/diary_api.h"
#include "app/access/state/diary_state_files.h"
#include "app/access/state/diary_state_store.h"
#include "test_support.h"

namespace state_store_test {

inline const QString kScope = QStringLiteral("[\"local-workspaces\"]");
inline const QString kUnreadable = QStringLiteral("저장된 탐색·초안 상태를 읽을 수 없습니다.");
inline const QString kConflict =
    QStringLiteral("다른 창에서 탐색·초안 상태를 바꿨습니다. 현재 입력을 유지한 채 다시 열어 주세요.");

// A private local data folder per test, the build tree's runtime tools, and the
// environment restored afterwards.
class StateFolderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setEnvironment("LOCALAPPDATA", folder_.makeFolder(QStringLiteral("local")));
    unsetEnvironment("KORVID_FILEMOVE_HELPER");
  }

  void TearDown() override {
    // The hook is global to the process, and one left by a test that ended early would refer to
    // locals that no longer exist.
    diary_state_io::detail::setCommitStepHook(nullptr);
    for (const auto& [name, value] : saved_) {
      if (value) {
        qputenv(name.c_str(), *value);
      } else {
        qunsetenv(name.c_str());
      }
    }
  }

  void setEnvironment(const char* name, const QString& value) {
    remember(name);
    qputenv(name, value.toUtf8());
  }
  void unsetEnvironment(const char* name) {
    remember(name);
    qunsetenv(name);
  }

  [[nodiscard]] static DiaryStateTools tools() {
    return DiaryStateTools::inProgramFolder(QStringLiteral(KORVID_OUTPUT_DIR));
  }
  [[nodiscard]] const test_support::TempFolder& folder() const { return folder_; }
  [[nodiscard]] QString stateFolder() const { return folder_.file(QStringLiteral("local/korvid/diary-state")); }
  [[nodiscard]] QString stateFile(const QString& scope) const {
    return stateFolder() + QLatin1Char('/') + diary_state_store::detail::key(scope) + QStringLiteral(".json");
  }

  // Writes behind the store's back, without lock or base, so a store sees a foreign change. A
  // failing ASSERT leaves only this function, not the calling test.
  void writeStateFile(const QString& scope, const QByteArray& text) const {
    QDir().mkpath(stateFolder());
    QFile file(stateFile(scope));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(text), text.size());
  }

  [[nodiscard]] static QByteArray contentOf(const QString& path) {
    QFile file(path);
    // A file that is missing or cannot be opened gives the same empty array as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  [[nodiscard]] QStringList temporaryFiles() const {
    return QDir(stateFolder()).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden);
  }

  // Whether another holder could take the scope's lock right now.
  [[nodiscard]] bool lockIsFree(const QString& scope) const {
    const QByteArray path = QFile::encodeName(stateFile(scope) + QStringLiteral(".lock"));
    // Without O_CREAT a missing lock file is reported as not free instead of being created by the
    // check.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
      return false;
    }
    // flock() belongs to the open file, so this second open is refused even when the holder is in
    // the same process. LOCK_NB makes it answer at once, and closing drops a lock just taken.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
  }

  // An executable file in the test's folder.
  [[nodiscard]] QString writeScript(const QString& name, const QByteArray& text) const {
    const QString path = folder_.file(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
      ADD_FAILURE() << "cannot write " << name.toStdString();
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
  }

  static void expectStorage(const QString& message, const std::function<void()>& action) {
    try {
      action();
      // A missing exception is recorded here; one of another type passes through to the caller.
      ADD_FAILURE() << "no failure";
    } catch (const DiaryApiException& error) {
      EXPECT_EQ(error.code(), QStringLiteral("storage"));
      EXPECT_EQ(error.message(), message);
    }
  }

  static void expectConflict(const std::function<void()>& action) {
    try {
      action();
      ADD_FAILURE() << "no conflict";
    } catch (const DiaryApiException& error) {
      EXPECT_EQ(error.code(), QStringLiteral("conflict"));
      EXPECT_EQ(error.message(), kConflict);
    }
  }

 private:
  void remember(const char* name) {
    // Only the first value is kept. A test that sets the same variable twice would otherwise have
    // its own first value restored.
    if (saved_.count(name) == 0) {
      saved_[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    }
  }

  test_support::TempFolder folder_;
  std::map<std::string, std::optional<QByteArray>> saved_;
};

}  // namespace state_store_test
