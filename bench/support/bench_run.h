#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench_support {

// A result that means nothing: a side failed, crashed, timed out or measured
// nothing. The program then says which and ends without a ratio line, so that
// a broken road never reads as a measurement.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void fail(const std::string& what) { throw Failure(what); }

// A side's measurement, which must be a positive, finite number.
inline double measured(const std::string& side, double value) {
  if (!std::isfinite(value) || value <= 0) {
    fail(side + " measured nothing");
  }
  return value;
}

// One benchmark program's road. Started with "--quick", it runs the whole road
// once at a small size, without a goal, so that the test suite sees a broken
// benchmark without timing anything.
class Road {
 public:
  // Takes "--quick" out of the arguments before the toolkit or the benchmark
  // library reads them.
  Road(std::string name, int& argc, char** argv) : name_(std::move(name)) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
      if (std::strcmp(argv[i], "--quick") == 0) {
        quick_ = true;
      } else {
        argv[kept++] = argv[i];
      }
    }
    argc = kept;
    argv[argc] = nullptr;
  }

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] bool quick() const { return quick_; }
  // The full run's size, or the quick run's.
  template <typename T>
  [[nodiscard]] T size(T full, T small) const {
    return quick_ ? small : full;
  }

  // Runs the program's body and answers its exit code: 1 after a failure,
  // which is said on the error stream.
  int run(const std::function<void()>& body) const {
    try {
      body();
      return 0;
    } catch (const std::exception& e) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s failed: %s\n", name_.c_str(), e.what());
      return 1;
    }
  }

  // The last line: "NAME ratio R goal G". A quick run has no goal: it says
  // that its road ran instead.
  void report(double ratio, double goal, int ratioDecimals = 2, int goalDecimals = 2) const {
    (void)measured("the ratio", ratio);
    if (quick_) {
      std::printf("%s quick run passed\n", name_.c_str());
    } else {
      std::printf("%s ratio %.*f goal %.*f\n", name_.c_str(), ratioDecimals, ratio, goalDecimals, goal);
    }
    std::fflush(stdout);
  }

 private:
  std::string name_;
  bool quick_ = false;
};

// The mean real time of one iteration of each benchmark that ran, in the
// benchmark's own unit, by the name it was registered with.
class Timings {
 public:
  explicit Timings(std::map<std::string, double> times) : times_(std::move(times)) {}

  // The benchmark's time; a benchmark that did not run measured nothing.
  [[nodiscard]] double of(const std::string& name) const {
    const auto found = times_.find(name);
    return measured(name, found == times_.end() ? 0.0 : found->second);
  }

 private:
  std::map<std::string, double> times_;
};

// Runs the registered benchmarks with plain console output, so that the ratio
// line printed afterwards is the last line as it stands. A benchmark that
// skipped with an error fails the program.
inline Timings runBenchmarks(int argc, char** argv) {
  class Collector final : public benchmark::ConsoleReporter {
   public:
    // Without colour: a custom reporter ignores --benchmark_color.
    Collector() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& run : runs) {
        if (run.error_occurred) {
          errors.push_back(run.run_name.function_name + ": " + run.error_message);
        } else if (run.run_type == Run::RT_Iteration) {
          times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
      }
      ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    std::vector<std::string> errors;
  };

  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  if (!collector.errors.empty()) {
    std::string all;
    for (const std::string& error : collector.errors) {
      all += (all.empty() ? "" : "; ") + error;
    }
    fail(all);
  }
  return Timings(std::move(collector.times));
}

}  // namespace bench_support
