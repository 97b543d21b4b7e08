// One state save of a 64 KiB state, against the floor of what every save must
// do: start node once (to its exit), then move a flushed temporary file of the
// same bytes into place with the file move helper, both children started the
// way a commit starts them. Before the ratio it prints the longest stretch the
// event loop went without serving a 1 ms timer while saves run back to back.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include "bench_run.h"
#include "event_loop.h"

#include "platform/file_sync.h"
#include "app/common/json.h"
#include "app/access/state/diary_state_files.h"
#include "app/access/state/diary_state_store.h"

namespace {

constexpr double kGoal = 1.3;
// A frame at 60 Hz: a longer gap is a stutter the user sees.
constexpr double kGapGoalMs = 16.0;
constexpr int kStateBytes = 64 * 1024;
const QString kScope = QStringLiteral("[\"bench\"]");

Json gState;
QByteArray gBytes;
QString gFolder;
int gIterations = 0;

QCoro::Task<void> markDone(QCoro::Task<void> task, std::shared_ptr<bool> done, std::shared_ptr<std::string> failure) {
  try {
    co_await std::move(task);
  } catch (const std::exception& e) {
    *failure = e.what();
  } catch (...) {
    *failure = "an unknown exception";
  }
  *done = true;
}

// Runs the task on a local event loop, which a benchmark may do. Answers what
// went wrong, or an empty text.
std::string runToEnd(QCoro::Task<void> task) {
  auto done = std::make_shared<bool>(false);
  auto failure = std::make_shared<std::string>();
  auto wrapper = markDone(std::move(task), done, failure);
  QEventLoop loop;
  while (!*done) {
    loop.processEvents(QEventLoop::WaitForMoreEvents);
  }
  return *failure;
}

QCoro::Task<void> loadOnce(DiaryStateStore* store) {
  const std::optional<Json> ignored = co_await store->load(kScope);
  (void)ignored;
}

QCoro::Task<void> floorOnce(DiaryStateTools tools, QString temporary, QString target) {
  QStringList quick;
  quick << QStringLiteral("-e") << QStringLiteral("0");
  const int started = co_await diary_state_io::detail::runToExit(tools.nodePath, quick, tools.timeLimit);
  QString error;
  if (started != 0 || !platform::writeFileFlushed(temporary, gBytes, &error)) {
    throw std::runtime_error("cannot write the floor file");
  }
  QStringList move;
  move << QStringLiteral("replace") << temporary << target;
  const int moved = co_await diary_state_io::detail::runToExit(tools.fileMoveHelper, move, tools.timeLimit);
  if (moved != 0) {
    throw std::runtime_error("cannot move the floor file");
  }
}

void BM_Floor(benchmark::State& state) {
  const DiaryStateTools tools = DiaryStateTools::inProgramFolder(QStringLiteral(KORVID_OUTPUT_DIR));
  const QString target = gFolder + QStringLiteral("/floor.json");
  const QString temporary = target + QStringLiteral(".tmp");
  for (auto _ : state) {
    const std::string failure = runToEnd(floorOnce(tools, temporary, target));
    if (!failure.empty()) {
      state.SkipWithError(("the floor failed: " + failure).c_str());
      break;
    }
  }
}

void BM_Save(benchmark::State& state) {
  DiaryStateStore store(DiaryStateTools::inProgramFolder(QStringLiteral(KORVID_OUTPUT_DIR)));
  const std::string loadFailure = runToEnd(loadOnce(&store));
  if (!loadFailure.empty()) {
    state.SkipWithError(("cannot load the scope: " + loadFailure).c_str());
    return;
  }
  for (auto _ : state) {
    const std::string failure = runToEnd(store.save(kScope, gState));
    if (!failure.empty()) {
      state.SkipWithError(("the save failed: " + failure).c_str());
      break;
    }
  }
}

QCoro::Task<void> saveBackToBack(DiaryStateStore* store, int count) {
  for (int i = 0; i < count; ++i) {
    co_await store->save(kScope, gState);
  }
}

// The longest time between two ticks of a 1 ms timer while saves run, in ms.
double longestGapDuringSaves() {
  DiaryStateStore store(DiaryStateTools::inProgramFolder(QStringLiteral(KORVID_OUTPUT_DIR)));
  const std::string loadFailure = runToEnd(loadOnce(&store));
  if (!loadFailure.empty()) {
    bench_support::fail("cannot load the scope: " + loadFailure);
  }
  bench_support::TickGap gap;
  gap.start();
  const std::string failure = runToEnd(saveBackToBack(&store, gIterations));
  const double longest = gap.stop();
  if (!failure.empty()) {
    bench_support::fail("the saves back to back failed: " + failure);
  }
  return longest;
}

}  // namespace

int main(int argc, char** argv) {
  const bench_support::Road road("state_save", argc, argv);
  QCoreApplication app(argc, argv);
  return road.run([&] {
    QTemporaryDir folder;
    if (!folder.isValid()) {
      bench_support::fail("cannot make a temporary folder");
    }
    gFolder = folder.path();
    qputenv("LOCALAPPDATA", QFile::encodeName(folder.path()));
    qunsetenv("KORVID_FILEMOVE_HELPER");

    gState = Json::object();
    gState["text"] = std::string(kStateBytes, 'x');
    Json envelope = Json::object();
    envelope["format"] = "quillon-diary-state-v1";
    envelope["scope"] = kScope.toStdString();
    envelope["state"] = gState;
    gBytes = json::compactUtf8(envelope);

    gIterations = road.size(30, 2);
    benchmark::RegisterBenchmark("BM_Floor", BM_Floor)
        ->Iterations(gIterations)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_Save", BM_Save)
        ->Iterations(gIterations)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    const bench_support::Timings times = bench_support::runBenchmarks(argc, argv);
    const double ratio = times.of("BM_Save") / times.of("BM_Floor");
    const double gap = bench_support::measured("the saves back to back", longestGapDuringSaves());
    if (!road.quick()) {
      std::printf("state_save longest event-loop gap %.1f ms goal %.1f ms\n", gap, kGapGoalMs);
    }
    road.report(ratio, kGoal);
  });
}
