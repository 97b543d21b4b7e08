// Start-up of korvid to its first shown frame, against a minimal Qt program that
// shows one frameless window, both run as child processes on the offscreen
// platform. korvid runs a stand-in app that closes the window once it is shown,
// so both times cover start, first frame and exit.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "bench_run.h"

namespace {

constexpr double kGoal = 1.3;
constexpr int kPairs = 30;

QString gKorvid;
std::vector<double> gMinimalMs;
std::vector<double> gKorvidMs;

// Milliseconds from start to exit of one run; negative when it failed.
double runOnce(const QString& program, const QStringList& arguments) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  process.setProcessEnvironment(environment);
  QElapsedTimer clock;
  clock.start();
  process.start(program, arguments);
  if (!process.waitForFinished(30000) || process.exitCode() != 0) {
    return -1;
  }
  return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Each iteration runs both programs back to back, in alternating order, so that
// the machine's changing load falls on both alike.
void BM_StartupPair(benchmark::State& state) {
  bool korvidFirst = false;
  for (auto _ : state) {
    double minimal = 0;
    double korvid = 0;
    if (korvidFirst) {
      korvid = runOnce(gKorvid, {QStringLiteral("--close-after-frame")});
      minimal = runOnce(QStringLiteral(MINIMAL_EXECUTABLE), {});
    } else {
      minimal = runOnce(QStringLiteral(MINIMAL_EXECUTABLE), {});
      korvid = runOnce(gKorvid, {QStringLiteral("--close-after-frame")});
    }
    korvidFirst = !korvidFirst;
    if (minimal < 0 || korvid < 0) {
      state.SkipWithError("a program did not start and end cleanly");
      break;
    }
    gMinimalMs.push_back(minimal);
    gKorvidMs.push_back(korvid);
    state.SetIterationTime(korvid / 1e3);
  }
  state.counters["minimal_median_ms"] = median(gMinimalMs);
  state.counters["korvid_median_ms"] = median(gKorvidMs);
}

BENCHMARK(BM_StartupPair)->Iterations(kPairs)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // korvid finds its app library in data/ beside itself: lay out a folder so.
  QTemporaryDir folder;
  gKorvid = folder.filePath(QStringLiteral("korvid"));
  QDir(folder.path()).mkpath(QStringLiteral("data"));
  if (!QFile::copy(QStringLiteral(KORVID_EXECUTABLE), gKorvid) ||
      !QFile::copy(QStringLiteral(PROBE_APP_LIBRARY), folder.filePath(QStringLiteral("data/libapp.so")))) {
    std::fprintf(stderr, "cannot lay out korvid for the benchmark\n");
    return 1;
  }
  (void)bench_support::runBenchmarks(argc, argv);
  const double minimal = median(gMinimalMs);
  const double ratio = minimal > 0 ? median(gKorvidMs) / minimal : 0.0;
  std::printf("startup ratio %.2f goal %.2f\n", ratio, kGoal);
  return 0;
}
