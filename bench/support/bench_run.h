#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench_support {

// Runs the registered benchmarks with plain console output, so that the ratio
// line printed afterwards is the last line as it stands, and returns the mean
// real time in seconds of each run, by benchmark name.
inline std::map<std::string, double> runBenchmarks(int argc, char** argv) {
  class Collector final : public benchmark::ConsoleReporter {
   public:
    // Without colour: a custom reporter ignores --benchmark_color.
    Collector() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& run : runs) {
        seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
      ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
  };

  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  return std::move(collector.seconds);
}

}  // namespace bench_support
