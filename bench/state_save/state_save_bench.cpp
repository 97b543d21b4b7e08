// One state save of a 64 KiB state, against the floor of writing, flushing and
// renaming the same bytes in this process. The save also runs the preparation
// script and the file move helper as child processes, which is what it costs.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include "bench_run.h"

#include "app/access/state/diary_state_store.h"
#include "app/common/json.h"

namespace {

constexpr double kGoal = 3.0;
constexpr int kIterations = 30;
constexpr int kStateBytes = 64 * 1024;
const QString kScope = QStringLiteral("[\"bench\"]");

Json gState;
QByteArray gBytes;
QString gFolder;

QCoro::Task<void> markDone(QCoro::Task<void> task, std::shared_ptr<bool> done,
                           std::shared_ptr<bool> failed) {
  try {
    co_await std::move(task);
  } catch (...) {
    *failed = true;
  }
  *done = true;
}

// Runs the task on a local event loop, which a benchmark may do.
bool runToEnd(QCoro::Task<void> task) {
  auto done = std::make_shared<bool>(false);
  auto failed = std::make_shared<bool>(false);
  auto wrapper = markDone(std::move(task), done, failed);
  QEventLoop loop;
  while (!*done) {
    loop.processEvents(QEventLoop::WaitForMoreEvents);
  }
  return !*failed;
}

QCoro::Task<void> loadOnce(DiaryStateStore* store) {
  const std::optional<Json> ignored = co_await store->load(kScope);
  (void)ignored;
}

void BM_Floor(benchmark::State& state) {
  const QByteArray target = QFile::encodeName(gFolder + QStringLiteral("/floor.json"));
  const QByteArray temporary = target + ".tmp";
  const QByteArray folder = QFile::encodeName(gFolder);
  for (auto _ : state) {
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, gBytes.constData(), gBytes.size()) != gBytes.size() ||
        ::fsync(fd) != 0 || ::close(fd) != 0 ||
        ::rename(temporary.constData(), target.constData()) != 0) {
      state.SkipWithError("cannot write the floor file");
      break;
    }
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dir);
    ::close(dir);
  }
}

void BM_Save(benchmark::State& state) {
  DiaryStateStore store(DiaryStateTools::inProgramFolder(QStringLiteral(KORVID_OUTPUT_DIR)));
  if (!runToEnd(loadOnce(&store))) {
    state.SkipWithError("cannot load the scope");
    return;
  }
  for (auto _ : state) {
    if (!runToEnd(store.save(kScope, gState))) {
      state.SkipWithError("the save failed");
      break;
    }
  }
}

BENCHMARK(BM_Floor)->Iterations(kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Save)->Iterations(kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir folder;
  if (!folder.isValid()) {
    std::fprintf(stderr, "cannot make a temporary folder\n");
    return 1;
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

  auto seconds = bench_support::runBenchmarks(argc, argv);
  const std::string suffix = "/iterations:" + std::to_string(kIterations) + "/real_time";
  const double floor = seconds["BM_Floor" + suffix];
  const double save = seconds["BM_Save" + suffix];
  const double ratio = floor > 0 ? save / floor : 0.0;
  std::printf("state_save ratio %.2f goal %.2f\n", ratio, kGoal);
  return 0;
}
