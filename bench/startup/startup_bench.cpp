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

QString gKorvid;
std::vector<double> gMinimalMs;
std::vector<double> gKorvidMs;

// Milliseconds from start to exit of one run; negative when it failed, with
// what went wrong in `failure`.
double runOnce(const QString& name, const QString& program, const QStringList& arguments, std::string& failure) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  process.setProcessEnvironment(environment);
  QElapsedTimer clock;
  clock.start();
  process.start(program, arguments);
  if (!process.waitForStarted(30000)) {
    failure = name.toStdString() + " did not start: " + process.errorString().toStdString();
    return -1;
  }
  if (!process.waitForFinished(30000)) {
    process.kill();
    process.waitForFinished(5000);
    failure = name.toStdString() + " timed out";
    return -1;
  }
  if (process.exitStatus() != QProcess::NormalExit) {
    failure = name.toStdString() + " crashed";
    return -1;
  }
  if (process.exitCode() != 0) {
    failure = name.toStdString() + " exited with " + std::to_string(process.exitCode());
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
    std::string failure;
    const auto runKorvid = [&] {
      korvid = runOnce(QStringLiteral("korvid"), gKorvid, {QStringLiteral("--close-after-frame")}, failure);
    };
    const auto runMinimal = [&] {
      minimal = runOnce(QStringLiteral("the minimal program"), QStringLiteral(MINIMAL_EXECUTABLE), {}, failure);
    };
    if (korvidFirst) {
      runKorvid();
      runMinimal();
    } else {
      runMinimal();
      runKorvid();
    }
    korvidFirst = !korvidFirst;
    if (minimal < 0 || korvid < 0) {
      state.SkipWithError(failure.c_str());
      break;
    }
    gMinimalMs.push_back(minimal);
    gKorvidMs.push_back(korvid);
    state.SetIterationTime(korvid / 1e3);
  }
  state.counters["minimal_median_ms"] = median(gMinimalMs);
  state.counters["korvid_median_ms"] = median(gKorvidMs);
}

}  // namespace

int main(int argc, char** argv) {
  const bench_support::Road road("startup", argc, argv);
  return road.run([&] {
    // korvid finds its app library in data/ beside itself: lay out a folder so.
    QTemporaryDir folder;
    gKorvid = folder.filePath(QStringLiteral("korvid"));
    QDir(folder.path()).mkpath(QStringLiteral("data"));
    if (!QFile::copy(QStringLiteral(KORVID_EXECUTABLE), gKorvid) ||
        !QFile::copy(QStringLiteral(PROBE_APP_LIBRARY), folder.filePath(QStringLiteral("data/libapp.so")))) {
      bench_support::fail("cannot lay out korvid for the benchmark");
    }
    benchmark::RegisterBenchmark("BM_StartupPair", BM_StartupPair)
        ->Iterations(road.size(30, 2))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    (void)bench_support::runBenchmarks(argc, argv);
    const double minimal = bench_support::measured("the minimal program", median(gMinimalMs));
    const double korvid = bench_support::measured("korvid", median(gKorvidMs));
    road.report(korvid / minimal, kGoal);
  });
}
