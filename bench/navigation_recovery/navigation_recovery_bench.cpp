// A vault's navigation rebuilt on its first open (the import mapping's
// navigation and its legacy ids, and the two legacy files), against the floor
// of that work: reading the recent-workspaces file and the vault's viewer file
// once each. The recent-workspaces file is as large as it may be, every entry
// naming the same old folder of this vault, and the viewer file lists the most
// favourite and recent ids it may, every one of them mapped. This runs on the
// window's thread while the vault opens, so it should cost about what its
// files cost to read.
//
//   bench_navigation_recovery            the measurement
//   bench_navigation_recovery --quick    the whole road once at a small size, no goal
#include <algorithm>
#include <cstdio>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "bench_run.h"

#include "app/common/json.h"
#include "app/shell/navigation_recovery.h"

namespace {

using namespace navigation_recovery;

constexpr double kGoal = 3.0;
const QString kVault = QStringLiteral("b2721c91-23b0-41ce-9843-dc5a9c902386");
const QString kFolder = QStringLiteral("/home/someone/notes/old vault");

Json gMapping;
int gIterations = 0;

std::string numbered(const char* prefix, int i) { return prefix + std::to_string(i); }

void write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
    bench_support::fail("cannot write " + path.toStdString());
  }
}

// The recent-workspaces file with as many entries as fit its limit (or
// `entries`, when smaller); answers how many it holds.
int writeRecent(const QString& data, int entries) {
  const Json entry = {{"path", kFolder.toStdString()},
                      {"name", "old vault"},
                      {"openedAt", "2024-01-02T03:04:05Z"},
                      {"workspaceId", kVault.toStdString()}};
  // Each further entry adds its text and a comma.
  const qsizetype empty = json::compactUtf8(Json{{"schema", 1}, {"workspaces", Json::array()}}).size();
  const qsizetype each = json::compactUtf8(entry).size() + 1;
  const int fitting = static_cast<int>((kMaxRecentWorkspacesBytes - empty + 1) / each);
  Json list = Json::array();
  for (int i = 0; i < std::min(entries, fitting); ++i) {
    list.push_back(entry);
  }
  const QByteArray bytes = json::compactUtf8(Json{{"schema", 1}, {"workspaces", list}});
  if (bytes.size() > kMaxRecentWorkspacesBytes) {
    bench_support::fail("the recent-workspaces file is over its limit");
  }
  write(data + QStringLiteral("/korvid/startup/recent-workspaces.json"), bytes);
  return static_cast<int>(list.size());
}

void writeViewer(const QString& data) {
  Json favorites = Json::array();
  Json recent = Json::array();
  Json events = Json::array();
  for (int i = 0; i < 100; ++i) {
    favorites.push_back(numbered("favorite-", i));
    events.push_back(Json{{"legacyEventId", numbered("favorite-", i)}, {"targetId", numbered("event-f", i)}});
  }
  for (int i = 0; i < 50; ++i) {
    recent.push_back(numbered("recent-", i));
    events.push_back(Json{{"legacyEventId", numbered("recent-", i)}, {"targetId", numbered("event-r", i)}});
  }
  const Json viewer = {
      {"schema", 1},
      {"preferences", Json{{"fontSize", 18}, {"lineHeight", 1.7}, {"proseWidth", 800}, {"focusMode", true}}},
      {"favoriteIds", favorites},
      {"recentIds", recent}};
  const QString key = ViewerPreferenceStore::key(viewerScope(kFolder, kVault));
  write(data + QStringLiteral("/korvid/viewer/viewer-preferences-") + key + QStringLiteral(".json"),
        json::compactUtf8(viewer));
  gMapping =
      Json{{"navigation", Json{{"favorites", Json::array()}, {"visited", Json::array()}}}, {"legacyEvents", events}};
}

void BM_ReadFiles(benchmark::State& state) {
  const QString scope = viewerScope(kFolder, kVault);
  for (auto _ : state) {
    benchmark::DoNotOptimize(RecentWorkspaceStore::load());
    benchmark::DoNotOptimize(ViewerPreferenceStore::load(scope));
  }
}

void BM_Recover(benchmark::State& state) {
  for (auto _ : state) {
    const Json recovered = recoverNavigation(gMapping, kVault);
    if (recovered["favorites"].size() != 100 || recovered["history"].size() != 50) {
      state.SkipWithError("the recovered navigation lacks mapped ids");
      break;
    }
    benchmark::DoNotOptimize(recovered);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bench_support::Road road("navigation_recovery", argc, argv);
  QCoreApplication app(argc, argv);
  return road.run([&] {
    QTemporaryDir folder;
    if (!folder.isValid()) {
      bench_support::fail("cannot make a temporary folder");
    }
    qputenv("LOCALAPPDATA", QFile::encodeName(folder.path()));
    const int entries = writeRecent(folder.path(), road.size(100'000, 20));
    writeViewer(folder.path());
    if (!road.quick()) {
      std::printf("navigation_recovery recent entries %d\n", entries);
    }

    gIterations = road.size(20, 1);
    benchmark::RegisterBenchmark("BM_ReadFiles", BM_ReadFiles)
        ->Iterations(gIterations)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_Recover", BM_Recover)
        ->Iterations(gIterations)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    const bench_support::Timings times = bench_support::runBenchmarks(argc, argv);
    road.report(times.of("BM_Recover") / times.of("BM_ReadFiles"), kGoal);
  });
}
