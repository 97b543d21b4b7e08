// The state store's commit tools that hang or die: each has a time limit, and a
// file move helper that dies after its move still saved.
#include <sys/types.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "app/access/local/diary_api.h"
#include "app/access/state/diary_state_files.h"
#include "app/access/state/diary_state_store.h"
#include "state_store_fixture.h"
#include "test_support.h"

namespace {

using namespace state_store_test;
using namespace std::chrono_literals;
using test_support::runTask;

const QString kPreparationFailed = QStringLiteral("개인 초안 저장소를 안전하게 저장하지 못했습니다.");
const QString kMoveFailed = QStringLiteral("초안을 안전하게 저장하지 못했습니다.");

class StateStoreTools : public StateFolderFixture {
 protected:
  // A program that writes its process id to `pidFile` and then waits far
  // longer than any time limit of these tests.
  [[nodiscard]] QString hangingProgram(const QString& name) const {
    const QByteArray pidFile = QFile::encodeName(pidFileOf(name));
    return writeScript(name, "#!/bin/sh\necho $$ > '" + pidFile + "'\nexec sleep 600\n");
  }
  [[nodiscard]] QString pidFileOf(const QString& name) const { return folder().file(name + QStringLiteral(".pid")); }

  // Whether the program is gone (ended and reaped). One stopped before it
  // could write its process id is gone too.
  [[nodiscard]] bool ended(const QString& name) const {
    bool ok = false;
    const pid_t pid = static_cast<pid_t>(contentOf(pidFileOf(name)).trimmed().toInt(&ok));
    return !ok || (::kill(pid, 0) == -1 && errno == ESRCH);
  }

  // Tools whose preparation does nothing but succeed (the folder is made
  // here), so that only the helper is timed.
  [[nodiscard]] DiaryStateTools quickPreparation(std::chrono::milliseconds limit) const {
    QDir().mkpath(stateFolder());
    DiaryStateTools quick = tools();
    quick.nodePath = writeScript(QStringLiteral("prepared"), "#!/bin/sh\nexit 0\n");
    quick.commitScript = QStringLiteral("unused");
    quick.timeLimit = limit;
    return quick;
  }

  static Json stateOf(const char* value) { return Json{{"v", value}}; }
};

TEST_F(StateStoreTools, ToolsHaveThirtySecondsByDefault) {
  EXPECT_EQ(tools().timeLimit, 30s);
  EXPECT_EQ(DiaryStateTools().timeLimit, 30s);
}

// A preparation that never ends is stopped at the limit; the save fails and the
// scope's next work runs.
TEST_F(StateStoreTools, APreparationPastTheLimitIsStoppedAndTheQueueGoesOn) {
  DiaryStateTools hanging = tools();
  hanging.nodePath = hangingProgram(QStringLiteral("prepare"));
  hanging.timeLimit = 300ms;
  DiaryStateStore store(hanging);
  runTask(store.load(kScope));
  auto saving = store.save(kScope, stateOf("new"));
  // Queued behind the save: it runs once the save has given up.
  auto loading = store.load(kScope);
  expectStorage(kPreparationFailed, [&] { runTask(std::move(saving)); });
  EXPECT_EQ(runTask(std::move(loading)), std::nullopt);
  EXPECT_TRUE(test_support::waitUntil([&] { return ended(QStringLiteral("prepare")); }));
  EXPECT_FALSE(QFile::exists(stateFile(kScope)));

  DiaryStateStore next(tools());
  runTask(next.load(kScope));
  runTask(next.save(kScope, stateOf("new")));
  EXPECT_EQ(runTask(next.load(kScope)), stateOf("new"));
}

// A helper that never ends is stopped at the limit: the old file stays, the
// lock is free and no temporary file is left.
TEST_F(StateStoreTools, AHelperPastTheLimitIsStoppedAndLeavesTheOldFile) {
  DiaryStateStore store(tools());
  runTask(store.load(kScope));
  runTask(store.save(kScope, stateOf("old")));
  const QByteArray before = contentOf(stateFile(kScope));

  setEnvironment("KORVID_FILEMOVE_HELPER", hangingProgram(QStringLiteral("move")));
  // Long enough for the quick preparation to end on a busy machine.
  DiaryStateStore hanging(quickPreparation(3s));
  runTask(hanging.load(kScope));
  expectStorage(kMoveFailed, [&] { runTask(hanging.save(kScope, stateOf("new"))); });
  EXPECT_TRUE(test_support::waitUntil([&] { return ended(QStringLiteral("move")); }));
  EXPECT_EQ(contentOf(stateFile(kScope)), before);
  EXPECT_TRUE(lockIsFree(kScope));
  EXPECT_EQ(temporaryFiles(), QStringList());

  unsetEnvironment("KORVID_FILEMOVE_HELPER");
  runTask(hanging.save(kScope, stateOf("new")));
  EXPECT_EQ(runTask(store.load(kScope)), stateOf("new"));
}

// The folder's place decides: under /proc the preparation spins, under /sys
// it is refused, and a link is refused. Each ends as "storage", nothing written.
TEST_F(StateStoreTools, UnusableStateFoldersFailAsStorageInBoundedTime) {
  const QString elsewhere = folder().makeFolder(QStringLiteral("elsewhere"));
  const QString linked = folder().makeFolder(QStringLiteral("linked/korvid"));
  ASSERT_TRUE(QFile::link(elsewhere, linked + QStringLiteral("/diary-state")));
  for (const QString& localData :
       {QStringLiteral("/proc/self"), QStringLiteral("/sys"), folder().file(QStringLiteral("linked"))}) {
    SCOPED_TRACE(localData.toStdString());
    setEnvironment("LOCALAPPDATA", localData);
    DiaryStateTools limited = tools();
    limited.timeLimit = 5s;
    DiaryStateStore store(limited);
    runTask(store.load(kScope));
    expectStorage(kPreparationFailed, [&] { runTask(store.save(kScope, stateOf("new")), 20s); });
  }
  EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// The helper dies once it has moved the file, or before: the store reads the
// file back, and the save succeeded exactly when the file holds its text.
TEST_F(StateStoreTools, AHelperThatDiesAfterItsMoveStillSaved) {
  const QByteArray real = QFile::encodeName(tools().fileMoveHelper);
  struct Case {
    const char* name;
    QByteArray script;
    bool saved;
  };
  const Case cases[] = {
      {"killed after the move", "#!/bin/sh\n'" + real + "' \"$@\" || exit 9\nkill -9 $$\n", true},
      {"fails after the move", "#!/bin/sh\n'" + real + "' \"$@\" || exit 9\nexit 4\n", true},
      {"killed before the move", "#!/bin/sh\nkill -9 $$\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(stateFile(kScope));
    DiaryStateStore store(tools());
    runTask(store.load(kScope));
    runTask(store.save(kScope, stateOf("old")));
    const QByteArray before = contentOf(stateFile(kScope));

    setEnvironment("KORVID_FILEMOVE_HELPER", writeScript(QStringLiteral("dying"), c.script));
    if (c.saved) {
      runTask(store.save(kScope, stateOf("new")));
      EXPECT_EQ(runTask(DiaryStateStore(tools()).load(kScope)), stateOf("new"));
    } else {
      expectStorage(kMoveFailed, [&] { runTask(store.save(kScope, stateOf("new"))); });
      EXPECT_EQ(contentOf(stateFile(kScope)), before);
    }
    EXPECT_EQ(temporaryFiles(), QStringList());
    EXPECT_TRUE(lockIsFree(kScope));

    // The next save of the scope, with no other window about, is no conflict.
    unsetEnvironment("KORVID_FILEMOVE_HELPER");
    runTask(store.save(kScope, stateOf("next")));
    EXPECT_EQ(runTask(DiaryStateStore(tools()).load(kScope)), stateOf("next"));
  }
}

TEST(DiaryStateTemporaryFiles, OnlyAKeysOwnCommitFilesAreItsTemporaryFiles) {
  const QString key(64, QLatin1Char('a'));
  const QString other(64, QLatin1Char('b'));
  struct Case {
    QString name;
    bool temporary;
  };
  const Case cases[] = {
      {key + QStringLiteral(".json.1734230000000000-4294967295.tmp"), true},
      {key + QStringLiteral(".json.1-0.tmp"), true},
      {other + QStringLiteral(".json.1-2.tmp"), false},
      {key + QStringLiteral(".json.x-2.tmp"), false},
      {key + QStringLiteral(".json.12.tmp"), false},
      {key + QStringLiteral(".json.-2.tmp"), false},
      {key + QStringLiteral(".json.1-.tmp"), false},
      {key + QStringLiteral(".json.1-2-3.tmp"), false},
      {key + QStringLiteral(".json.1-2.tmp.tmp"), false},
      {key + QStringLiteral(".json"), false},
      {key + QStringLiteral(".json.lock"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(diary_state_io::detail::isTemporaryFileOf(key, c.name), c.temporary) << c.name.toStdString();
  }
}

}  // namespace
