// Start-up of korvid to its first shown frame, against a minimal Qt program that
// shows one frameless window, both run as child processes on the offscreen
// platform. korvid runs a stand-in app that closes the window once it is shown,
// so both times cover start, first frame and exit.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr double kGoal = 1.3;
constexpr int kIterations = 20;

QString gKorvid;

void runOnce(benchmark::State& state, const QString& program, const QStringList& arguments) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  if (!process.waitForFinished(30000) || process.exitCode() != 0) {
    state.SkipWithError("the program did not start and end cleanly");
  }
}

void BM_Minimal(benchmark::State& state) {
  for (auto _ : state) {
    runOnce(state, QStringLiteral(MINIMAL_EXECUTABLE), {});
  }
}

void BM_Korvid(benchmark::State& state) {
  for (auto _ : state) {
    runOnce(state, gKorvid, {QStringLiteral("--close-after-frame")});
  }
}

BENCHMARK(BM_Minimal)->Iterations(kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Korvid)->Iterations(kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's mean real time, for the ratio line.
class Collector final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  // korvid finds its app library in data/ beside itself: lay out a folder so.
  QTemporaryDir folder;
  gKorvid = folder.filePath(QStringLiteral("korvid"));
  QDir(folder.path()).mkpath(QStringLiteral("data"));
  if (!QFile::copy(QStringLiteral(KORVID_EXECUTABLE), gKorvid) ||
      !QFile::copy(QStringLiteral(PROBE_APP_LIBRARY),
                   folder.filePath(QStringLiteral("data/libapp.so")))) {
    std::fprintf(stderr, "cannot lay out korvid for the benchmark\n");
    return 1;
  }
  // Plain output, so that the ratio line is the last line as it stands.
  std::vector<char*> args(argv, argv + argc);
  char plain[] = "--benchmark_color=false";
  args.insert(args.begin() + 1, plain);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  const double minimal = collector.seconds["BM_Minimal/iterations:20/real_time"];
  const double korvid = collector.seconds["BM_Korvid/iterations:20/real_time"];
  const double ratio = minimal > 0 ? korvid / minimal : 0.0;
  std::printf("startup ratio %.2f goal %.2f\n", ratio, kGoal);
  return 0;
}
