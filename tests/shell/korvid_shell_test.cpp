// The real korvid with the real app, over a copied installed folder, a fresh
// local data folder and the real runtime.
#include <csignal>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QProcessEnvironment>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/access/local/diary_api_io.h"
#include "app/access/local/diary_runtime_bundle.h"
#include "app/access/state/diary_state_store.h"
#include "qt_printers.h"
#include "test_support.h"
#include "x_server.h"

namespace {

using namespace std::chrono_literals;
using test_support::runTask;
using test_support::waitUntil;

const QString kDefaultId = QStringLiteral("b2721c91-23b0-41ce-9843-dc5a9c902386");
constexpr int kRunLimitMs = 240000;

bool copyTree(const QString& from, const QString& to) {
  QDir().mkpath(to);
  QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString target = to + path.mid(from.size());
    if (it.fileInfo().isDir()) {
      QDir().mkpath(target);
    } else if (!QFile::copy(path, target)) {
      return false;
    }
  }
  return true;
}

// korvid installed in a temporary folder: the driver as its app library, the
// real app beside it, and a runtime folder of copied scripts.
class InstalledKorvid : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = folder_.makeFolder(QStringLiteral("korvid"));
    local_ = folder_.makeFolder(QStringLiteral("local"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KORVID_EXECUTABLE), root_ + QStringLiteral("/korvid")));
    QDir().mkpath(root_ + QStringLiteral("/data/app"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(SHELL_DRIVER_LIBRARY), root_ + QStringLiteral("/data/libapp.so")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KORVID_APP_LIBRARY), root_ + QStringLiteral("/data/app/libapp.so")));
    const QString runtime = root_ + QStringLiteral("/runtime");
    ASSERT_TRUE(
        copyTree(QStringLiteral(KORVID_SOURCE_DIR "/runtime/server/src"), runtime + QStringLiteral("/server/src")));
    ASSERT_TRUE(QFile::link(QStringLiteral(KORVID_SOURCE_DIR "/runtime/node_modules"),
                            runtime + QStringLiteral("/node_modules")));
    ASSERT_TRUE(QFile::link(QFile::symLinkTarget(QStringLiteral(KORVID_OUTPUT_DIR "/runtime/node")),
                            runtime + QStringLiteral("/node")));
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(KORVID_OUTPUT_DIR "/runtime/filemove"), runtime + QStringLiteral("/filemove")));
    QFile(runtime + QStringLiteral("/filemove"))
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }

  void TearDown() override { EXPECT_TRUE(noneLeft()); }

  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), display_ ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LOCALAPPDATA"), local_);
    return env;
  }

  // Runs korvid with the driver's scenario to its end; the driver's report.
  // With `display_`, korvid runs on an X server of its own.
  nlohmann::json run(const QString& scenario, const QStringList& more = {}) {
    const QString report = folder_.file(QStringLiteral("report-") + scenario + QStringLiteral(".json"));
    QFile::remove(report);
    QProcess process;
    process.setProcessEnvironment(environment());
    const QStringList arguments =
        QStringList{QStringLiteral("--report"), report, QStringLiteral("--scenario"), scenario} + more;
    std::optional<test_support::XServerTurn> turn;
    if (display_) {
      turn.emplace();
      process.start(QStringLiteral("xvfb-run"),
                    QStringList{QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1600x1000x24"),
                                root_ + QStringLiteral("/korvid")} +
                        arguments);
    } else {
      process.start(root_ + QStringLiteral("/korvid"), arguments);
    }
    const bool finished = process.waitForFinished(kRunLimitMs);
    if (!finished) {
      process.kill();
      process.waitForFinished();
    }
    EXPECT_TRUE(finished) << scenario.toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    std::ifstream in(report.toStdString());
    if (!in.good()) {
      ADD_FAILURE() << "no report from " << scenario.toStdString();
      return nlohmann::json::object();
    }
    return nlohmann::json::parse(in);
  }

  // Processes started from the installed folder (the runtime's children name
  // it on their command line).
  [[nodiscard]] QList<qint64> startedFromFolder() const {
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
      bool number = false;
      const qint64 pid = entry.toLongLong(&number);
      if (!number) {
        continue;
      }
      QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
      if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(root_.toUtf8())) {
        found.append(pid);
      }
    }
    return found;
  }

  bool noneLeft() const {
    return waitUntil([this] { return startedFromFolder().isEmpty(); }, 10s);
  }

  std::optional<Json> stored(const QString& scope) const {
    qputenv("LOCALAPPDATA", local_.toUtf8());
    DiaryStateStore store(DiaryStateTools::inProgramFolder(QStringLiteral(KORVID_OUTPUT_DIR)));
    auto value = runTask(store.load(scope), 20s);
    qunsetenv("LOCALAPPDATA");
    return value;
  }

  void addRecords() const {
    qputenv("LOCALAPPDATA", local_.toUtf8());
    const auto bundle = DiaryRuntimeBundle::resolveIn(QStringLiteral(KORVID_OUTPUT_DIR));
    ASSERT_TRUE(bundle);
    auto api =
        runTask(diary_api_io::detail::startLocalDiary(*bundle, kDefaultId, QStringLiteral("내 보관함"), false), 20s);
    for (const char* id : {"wiki-1", "wiki-2"}) {
      const Json save = Json::array(
          {Json{{"id", id},
                {"expectedRevision", nullptr},
                {"record", Json{{"kind", "wiki"}, {"title", std::string("문서 ") + id}, {"body", "본문"}}}}});
      (void)runTask(api->call(QStringLiteral("saveEntry"), save), 20s);
    }
    runTask(api->close(), 20s);
    qunsetenv("LOCALAPPDATA");
  }

  test_support::TempFolder folder_;
  QString root_;
  QString local_;
  // korvid on a real (virtual) X display instead of the offscreen one.
  bool display_ = false;
};

TEST_F(InstalledKorvid, CreatesTheDefaultVaultAndBringsBackItsTabsAfterARestart) {
  const auto first = run(QStringLiteral("start"));
  EXPECT_EQ(first.value("timedOut", ""), "");
  EXPECT_EQ(first["title"], "내 보관함");
  EXPECT_EQ(first["workspaceShown"], true);
  EXPECT_TRUE(QFile::exists(local_ + QStringLiteral("/korvid/vaults/") + kDefaultId + QStringLiteral("/vault.db")));
  const auto registry = stored(QStringLiteral("[\"local-workspaces\"]"));
  ASSERT_TRUE(registry);
  EXPECT_EQ((*registry)["lastWorkspaceId"], kDefaultId.toStdString());
  EXPECT_EQ((*registry)["workspaces"], Json::array({Json{{"id", kDefaultId.toStdString()}, {"name", "내 보관함"}}}));
  ASSERT_TRUE(noneLeft());

  addRecords();
  const auto second = run(QStringLiteral("open-records"));
  EXPECT_EQ(second.value("timedOut", ""), "");
  // Both records are open as tabs beside the built-in ones.
  int recordTabs = 0;
  for (const auto& key : second["tabs"]) {
    recordTabs += key.get<std::string>().find("\"unit\":\"entry\"") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(recordTabs, 2) << second.dump();
  const auto navigation = stored(QStringLiteral("[\"local\",\"%1\"]").arg(kDefaultId));
  ASSERT_TRUE(navigation);
  const std::string saved = json::compact((*navigation)["openTabs"]);
  EXPECT_NE(saved.find("wiki-1"), std::string::npos) << saved;
  EXPECT_NE(saved.find("wiki-2"), std::string::npos) << saved;
  ASSERT_TRUE(noneLeft());

  const auto third = run(QStringLiteral("start"));
  EXPECT_EQ(third["title"], "내 보관함");
  EXPECT_EQ(third["tabs"], second["tabs"]);
  EXPECT_EQ(third["selectedTab"], second["selectedTab"]);
}

// The reader shows only what it holds after a save, an open from the side
// list and an import: on a real display, no pixel of an earlier picture of
// the reader stays on the screen once the window rests.
TEST_F(InstalledKorvid, TheReaderLeavesNoStalePixelsOnARealDisplay) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) {
    GTEST_SKIP() << "no X server to run on (tools/setup installs one)";
  }
  display_ = true;
  const auto roads = run(QStringLiteral("roads"), {QStringLiteral("--backup"), folder_.file(QStringLiteral("b.json"))});
  ASSERT_EQ(roads.value("timedOut", ""), "") << roads.dump();
  EXPECT_EQ(roads["stalePixels"], (nlohmann::json{{"save", 0}, {"side list", 0}, {"import", 0}})) << roads.dump();
}

// A new user's roads through the real widgets on a fresh data folder: a new
// vault by name, a record and a document written in the editors, a backup
// through the file dialog, refused into the vault that still holds records
// and bringing the vault back whole once it was lost from the disk, the
// getting-started dialog's actions, and a restart that finds it all again.
TEST_F(InstalledKorvid, TheUsersRoadsFromANewVaultToARestart) {
  const QString backup = folder_.file(QStringLiteral("여행-백업.json"));
  const auto roads = run(QStringLiteral("roads"), {QStringLiteral("--backup"), backup});
  ASSERT_EQ(roads.value("timedOut", ""), "") << roads.dump();
  EXPECT_EQ(roads.value("roadsDone", false), true);
  // The chooser listed the default vault, then the new one beside it.
  EXPECT_EQ(roads["chooserBefore"], nlohmann::json::array({"내 보관함"}));
  EXPECT_EQ(roads["chooserAfter"], nlohmann::json::array({"내 보관함", "여행 기록"}));
  EXPECT_EQ(roads["title"], "여행 기록");
  const std::string vaultId = roads["workspaceId"];
  EXPECT_NE(vaultId, kDefaultId.toStdString());
  EXPECT_TRUE(QFile::exists(local_ + QStringLiteral("/korvid/vaults/") + QString::fromStdString(vaultId) +
                            QStringLiteral("/vault.db")));
  const auto registry = stored(QStringLiteral("[\"local-workspaces\"]"));
  ASSERT_TRUE(registry);
  EXPECT_EQ((*registry)["lastWorkspaceId"], vaultId);
  // The picker over the editor went with it.
  EXPECT_EQ(roads["pickerOverEditor"], true);
  // The local AI access dialog showed its stdio configuration whole.
  EXPECT_EQ(roads.value("localAccessWhole", false), true) << roads.dump();
  // The import into the vault that held records changed nothing and said why.
  EXPECT_EQ(roads.value("importRefused", ""),
            "이 보관함에는 이미 기록이 있어 백업을 가져오지 않았습니다. 백업은 보관함 ID가 같은 빈 보관함에만 "
            "복원하며, 기존 기록과 병합하거나 덮어쓰지 않습니다.");
  EXPECT_EQ(roads.value("refusalKeptTheVault", false), true);
  // The document came back into the wiki list from the backup.
  EXPECT_NE(std::find(roads["listed"].begin(), roads["listed"].end(), "여행 준비물"), roads["listed"].end())
      << roads.dump();
  EXPECT_EQ(roads["dialogs"], nlohmann::json::array());

  // The backup on disk holds the vault and both records.
  QFile file(backup);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const nlohmann::json saved = nlohmann::json::parse(file.readAll().toStdString());
  EXPECT_EQ(saved["format"], "quillon-diary-backup-v1");
  EXPECT_EQ(saved["bundle"]["workspace"]["id"], vaultId);
  EXPECT_EQ(saved["bundle"]["workspace"]["name"], "여행 기록");
  std::vector<std::string> titles;
  for (const auto& record : saved["bundle"]["records"]) {
    titles.push_back(record["versions"].back()["record"].value("title", ""));
  }
  EXPECT_NE(std::find(titles.begin(), titles.end(), "제주 여행 준비"), titles.end()) << saved.dump();
  EXPECT_NE(std::find(titles.begin(), titles.end(), "여행 준비물"), titles.end()) << saved.dump();
  EXPECT_TRUE(saved["navigation"]["serverDrafts"].empty());
  // The document was the open tab when the backup was written.
  EXPECT_EQ(saved["navigation"]["selectedTab"]["unit"], "entry") << saved["navigation"].dump();
  ASSERT_TRUE(noneLeft());

  // A restart opens the same vault with the same tabs and history.
  const auto again = run(QStringLiteral("read"));
  EXPECT_EQ(again.value("timedOut", ""), "");
  EXPECT_EQ(roads["readerTitle"], "여행 준비물");
  EXPECT_EQ(again["readerTitle"], "여행 준비물");
  EXPECT_EQ(again["title"], "여행 기록");
  EXPECT_EQ(again["workspaceId"], vaultId);
  EXPECT_EQ(again["tabs"], roads["tabs"]);
  EXPECT_EQ(again["selectedTab"], roads["selectedTab"]);
  EXPECT_EQ(again["history"], roads["history"]);
}

// The same app with a keyboard alone, every key sent to the focused widget:
// a backup from the settings page (the focus back on its row after the file
// dialog), a record opened from the side list by Enter with the next row a
// few Tabs away, another reached with the arrows, Alt+Left from inside the
// reader, the reader settings sheet opened by keys and left by Escape, the
// find bar keeping its typing across a switch to another window and back,
// and the getting-started dialog walked to its end by Enter alone.
TEST_F(InstalledKorvid, AKeyboardAloneExportsOpensGoesBackAndKeepsTyping) {
  ASSERT_EQ(run(QStringLiteral("start")).value("timedOut", ""), "");
  ASSERT_TRUE(noneLeft());
  addRecords();
  // Windows, dialogs and the focus between them as a desktop has them, where
  // there is an X server to run on.
  display_ = !QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty();
  const QString backup = folder_.file(QStringLiteral("키보드 백업 & 100%.json"));
  const auto keys = run(QStringLiteral("keys"), {QStringLiteral("--backup"), backup});
  ASSERT_EQ(keys.value("timedOut", ""), "") << keys.dump();
  EXPECT_EQ(keys.value("roadsDone", false), true);
  // Every stop reached by Tab showed the ring.
  EXPECT_EQ(keys["noRing"], nlohmann::json::array()) << keys.dump();
  EXPECT_EQ(keys["fileFieldFocused"], true);
  EXPECT_EQ(keys["focusAfterExport"], "diary-settings-export");
  // The side list's rows come right after the chips; the sheet kept Tab
  // inside it.
  EXPECT_LE(keys["stops"].value("first row", 99), 5) << keys["stops"].dump();
  EXPECT_FALSE(keys.contains("leftTheSheet")) << keys.dump();
  EXPECT_EQ(keys["arrowReached"], true);
  // A record opened from the side list by Enter left the keyboard on its row,
  // ringed, and the next row came within three Tabs.
  EXPECT_EQ(keys["ringAfterEnter"], true) << keys["focusAfterEnter"];
  EXPECT_TRUE(keys["tabsToNextRow"].is_number() && keys["tabsToNextRow"] <= 3) << keys.dump();
  // Enter alone walked the getting-started dialog through its five steps to
  // its end, the key always on a ringed button.
  EXPECT_EQ(keys["tutorialByEnter"],
            nlohmann::json::array({"1 / 5단계", "2 / 5단계", "3 / 5단계", "4 / 5단계", "5 / 5단계"}));
  EXPECT_FALSE(keys.contains("tutorialNoRing")) << keys["tutorialNoRing"];
  EXPECT_EQ(keys["findText"], "본문") << keys["focusAfterReturn"];
  EXPECT_EQ(keys["readerTitle"], "문서 wiki-1");
  QFile file(backup);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const nlohmann::json saved = nlohmann::json::parse(file.readAll().toStdString());
  EXPECT_EQ(saved["format"], "quillon-diary-backup-v1");
  EXPECT_EQ(saved["bundle"]["records"].size(), 2u);
}

// The stops of a Tab walk that came after one they stand above or left of
// (each with its place in the window), read round from the stop that reads
// first: a column read top to bottom, a row left to right.
std::vector<std::string> outOfReadingOrder(const nlohmann::json& walk) {
  constexpr int kTolerance = 4;
  const auto before = [](const nlohmann::json& b, const nlohmann::json& a) {
    const int aTop = a["y"], aBottom = a["y"].get<int>() + a["h"].get<int>();
    const int bTop = b["y"], bBottom = b["y"].get<int>() + b["h"].get<int>();
    if (bBottom <= aTop + kTolerance) {
      return true;
    }
    if (aBottom <= bTop + kTolerance) {
      return false;
    }
    return b["x"].get<int>() + b["w"].get<int>() <= a["x"].get<int>() + kTolerance;
  };
  std::vector<nlohmann::json> stops(walk.begin(), walk.end());
  if (stops.size() < 2) {
    return {};
  }
  std::size_t first = 0;
  for (std::size_t i = 1; i < stops.size(); ++i) {
    if (before(stops[i], stops[first])) {
      first = i;
    }
  }
  std::rotate(stops.begin(), stops.begin() + static_cast<std::ptrdiff_t>(first), stops.end());
  std::vector<std::string> wrong;
  for (std::size_t i = 1; i < stops.size(); ++i) {
    if (before(stops[i], stops[i - 1])) {
      wrong.push_back(stops[i - 1]["stop"].get<std::string>() + " -> " + stops[i]["stop"].get<std::string>());
    }
  }
  return wrong;
}

// A keyboard alone in an empty vault: the first record written from the side
// list's "다이어리 작성" by Enter and saved by Space leaves the keyboard on a
// ringed control with the new row at most three Tabs away, and Tab walks the
// getting-started dialog as it reads.
TEST_F(InstalledKorvid, AKeyboardAloneWritesTheFirstRecordAndWalksTheGettingStartedDialogInReadingOrder) {
  display_ = !QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty();
  const auto first = run(QStringLiteral("first"));
  ASSERT_EQ(first.value("timedOut", ""), "") << first.dump();
  EXPECT_EQ(first.value("roadsDone", false), true) << first.dump();
  EXPECT_EQ(first["noRing"], nlohmann::json::array()) << first.dump();
  EXPECT_EQ(first["ringAfterSave"], true) << first["focusAfterSave"];
  EXPECT_TRUE(first["tabsToRow"].is_number() && first["tabsToRow"] <= 3) << first.dump();
  ASSERT_GE(first["tutorialTabs"].size(), 3u) << first.dump();
  EXPECT_EQ(outOfReadingOrder(first["tutorialTabs"]), std::vector<std::string>()) << first["tutorialTabs"].dump();
}

TEST_F(InstalledKorvid, AFailingCatalogueShowsTheFailureViewAndReopenOpensTheVault) {
  const QString counter = folder_.file(QStringLiteral("catalogue-runs"));
  QFile script(root_ + QStringLiteral("/runtime/server/src/diary_catalog.mjs"));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
  script.write(QStringLiteral("import fs from 'node:fs';\nfs.appendFileSync(%1, 'run\\n');\nprocess.exit(1);\n")
                   .arg(QString::fromStdString(nlohmann::json(counter.toStdString()).dump()))
                   .toUtf8());
  script.close();
  const auto report = run(QStringLiteral("reopen"));
  EXPECT_EQ(report.value("timedOut", ""), "");
  EXPECT_EQ(report["failure"], "기존 보관함 목록을 읽을 수 없습니다.");
  EXPECT_EQ(report["workspaceShown"], true);
  EXPECT_EQ(report["workspaceId"], kDefaultId.toStdString());
  QFile runs(counter);
  ASSERT_TRUE(runs.open(QIODevice::ReadOnly));
  EXPECT_EQ(runs.readAll(), QByteArray("run\n"));
}

TEST_F(InstalledKorvid, NothingStartedFromTheFolderOutlivesATerminatedKorvid) {
  const QString report = folder_.file(QStringLiteral("report-hold.json"));
  QProcess process;
  process.setProcessEnvironment(environment());
  process.start(root_ + QStringLiteral("/korvid"),
                {QStringLiteral("--report"), report, QStringLiteral("--scenario"), QStringLiteral("hold")});
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(report); }, 180s));
  EXPECT_FALSE(startedFromFolder().isEmpty());
  ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
  ASSERT_TRUE(process.waitForFinished(kRunLimitMs));
  EXPECT_TRUE(noneLeft());
}

}  // namespace
