// Two real app processes on one state folder, and app processes killed in the
// middle of a commit.
#include <sys/time.h>

#include <chrono>
#include <memory>
#include <optional>

#include <QDir>

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "app/access/state/diary_state_store.h"
#include "state_store_fixture.h"
#include "test_support.h"

namespace {

using namespace state_store_test;
using test_support::runTask;

// One state_store_probe process and the lines it printed.
class Probe final {
 public:
  Probe(const QString& localData, const QString& scope, const Json& state, const QStringList& pauses) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LOCALAPPDATA"), localData);
    environment.remove(QStringLiteral("KORVID_FILEMOVE_HELPER"));
    process_.setProcessEnvironment(environment);
    QStringList arguments;
    arguments << scope << QString::fromStdString(state.dump()) << pauses;
    process_.start(QStringLiteral(STATE_STORE_PROBE), arguments);
  }
  ~Probe() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }

  // Waits until the probe printed the line.
  [[nodiscard]] bool waitForLine(const QString& line) {
    return test_support::waitUntil([&] {
      collect();
      return lines_.contains(line);
    });
  }
  // The last line once the probe has ended.
  [[nodiscard]] QString outcome() {
    if (!test_support::waitUntil([&] { return process_.state() == QProcess::NotRunning; }, std::chrono::seconds(20))) {
      return QStringLiteral("still running");
    }
    collect();
    return lines_.isEmpty() ? QString() : lines_.last();
  }
  void goOn() { process_.write("\n"); }
  void kill() {
    process_.kill();
    EXPECT_TRUE(test_support::waitUntil([&] { return process_.state() == QProcess::NotRunning; }));
  }

 private:
  void collect() {
    while (process_.canReadLine()) {
      lines_ << QString::fromUtf8(process_.readLine()).trimmed();
    }
  }

  QProcess process_;
  QStringList lines_;
};

class StateStoreProcesses : public StateFolderFixture {
 protected:
  QString localData() const { return folder().file(QStringLiteral("local")); }
  static QByteArray envelopeOf(const Json& state) {
    Json envelope = Json::object();
    envelope["format"] = "quillon-diary-state-v1";
    envelope["scope"] = kScope.toStdString();
    envelope["state"] = state;
    return QByteArray::fromStdString(envelope.dump());
  }
};

// Both load the same (missing) file, then both save: exactly one conflict, and
// the file is whole and the one that succeeded.
TEST_F(StateStoreProcesses, TwoProcessesSavingAtOnceGiveExactlyOneConflict) {
  for (const bool contended : {true, false}) {
    SCOPED_TRACE(contended ? "one waits for the other's lock" : "released together");
    QFile::remove(stateFile(kScope));
    const Json stateA = {{"by", "a"}, {"text", std::string(4096, 'a')}};
    const Json stateB = {{"by", "b"}, {"text", std::string(4096, 'b')}};
    QStringList pausesA{QStringLiteral("loaded")};
    if (contended) {
      pausesA << QStringLiteral("locked");
    }
    Probe a(localData(), kScope, stateA, pausesA);
    Probe b(localData(), kScope, stateB, {QStringLiteral("loaded")});
    ASSERT_TRUE(a.waitForLine(QStringLiteral("at loaded")));
    ASSERT_TRUE(b.waitForLine(QStringLiteral("at loaded")));
    if (contended) {
      // A holds the lock while B comes up to it.
      a.goOn();
      ASSERT_TRUE(a.waitForLine(QStringLiteral("at locked")));
      b.goOn();
      ASSERT_TRUE(b.waitForLine(QStringLiteral("step prepared")));
      a.goOn();
    } else {
      a.goOn();
      b.goOn();
    }
    const QString outcomeA = a.outcome();
    const QString outcomeB = b.outcome();
    QStringList outcomes{outcomeA, outcomeB};
    outcomes.sort();
    EXPECT_EQ(outcomes, (QStringList{QStringLiteral("conflict"), QStringLiteral("saved")}));
    const QByteArray file = contentOf(stateFile(kScope));
    EXPECT_EQ(file, outcomeA == QStringLiteral("saved") ? envelopeOf(stateA) : envelopeOf(stateB));
    if (contended) {
      EXPECT_EQ(outcomeA, QStringLiteral("saved"));
    }
    EXPECT_TRUE(lockIsFree(kScope));
  }
}

// A process killed at any step leaves the old or the new file, whole, and the
// next save of the scope works.
TEST_F(StateStoreProcesses, AProcessKilledAtEachStepLeavesAWholeFile) {
  const Json before = {{"v", "old"}};
  const Json after = {{"v", "new"}};
  DiaryStateStore store(tools());
  runTask(store.load(kScope));
  runTask(store.save(kScope, before));

  for (const char* step : {"prepared", "locked", "checked", "written", "moved"}) {
    SCOPED_TRACE(step);
    {
      Probe probe(localData(), kScope, after, {QString::fromLatin1(step)});
      ASSERT_TRUE(probe.waitForLine(QStringLiteral("at ") + QString::fromLatin1(step)));
      probe.kill();
    }
    const QByteArray file = contentOf(stateFile(kScope));
    const bool moved = std::string(step) == "moved";
    EXPECT_EQ(file, moved ? envelopeOf(after) : envelopeOf(before));
    EXPECT_TRUE(lockIsFree(kScope));

    // The next run loads what is there and saves over it.
    DiaryStateStore next(tools());
    const std::optional<Json> loaded = runTask(next.load(kScope));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, moved ? after : before);
    runTask(next.save(kScope, before));
    EXPECT_EQ(contentOf(stateFile(kScope)), envelopeOf(before));
    runTask(store.load(kScope));
  }
}

// A process killed between writing its temporary file and moving it leaves
// the file behind; a later save of the scope removes it once it is an hour
// old, and nothing else: not a newer one, not another scope's, not a file
// named otherwise.
TEST_F(StateStoreProcesses, ALaterSaveRemovesTemporaryFilesLeftAnHourAgo) {
  DiaryStateStore store(tools());
  runTask(store.load(kScope));
  runTask(store.save(kScope, {{"v", "old"}}));
  {
    Probe probe(localData(), kScope, {{"v", "lost"}}, {QStringLiteral("written")});
    ASSERT_TRUE(probe.waitForLine(QStringLiteral("at written")));
    probe.kill();
  }
  const QStringList left = temporaryFiles();
  ASSERT_EQ(left.size(), 1);
  const QString key = diary_state_store::detail::key(kScope);
  const QString otherKey = diary_state_store::detail::key(QStringLiteral("[\"other\"]"));
  const QDir dir(stateFolder());
  const QString stale = dir.filePath(left.first());
  const QString recent = dir.filePath(key + QStringLiteral(".json.1734230000000001-7.tmp"));
  const QString othersStale = dir.filePath(otherKey + QStringLiteral(".json.1734230000000002-8.tmp"));
  const QString unlikeStale = dir.filePath(key + QStringLiteral(".json.backup.tmp"));
  for (const QString& path : {recent, othersStale, unlikeStale}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  const auto age = [](const QString& path, std::chrono::seconds by) {
    const timeval then{static_cast<time_t>(::time(nullptr) - by.count()), 0};
    const timeval times[2] = {then, then};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
  };
  age(recent, std::chrono::minutes(50));
  for (const QString& path : {stale, othersStale, unlikeStale}) {
    age(path, std::chrono::minutes(70));
  }

  runTask(store.save(kScope, {{"v", "new"}}));
  EXPECT_FALSE(QFile::exists(stale));
  for (const QString& path : {recent, othersStale, unlikeStale}) {
    EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
  }
  EXPECT_EQ(runTask(store.load(kScope)), (Json{{"v", "new"}}));
}

}  // namespace
