/*
 * Times how long the diary reader takes to settle after a change notice that leaves its record
 * alone, as a share of the time a full open of that record takes. Each round opens the record and
 * then refreshes the resulting view, so both medians come from the same rounds.
 */
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>

#include "bench_run.h"
#include "long_record.h"
#include "peak_memory.h"

#include "app/workspace/state/diary_workspace_state.h"
#include "app/workspace/views/diary_reader_view.h"

namespace {

// With an open of 200 ms, a refresh may take 10 ms.
constexpr double kGoal = 0.05;

// One change of the workspace that leaves the open record as it is.
double refreshOnce(DiaryWorkspaceState& state, DiaryReaderView& view) {
  QElapsedTimer timer;
  timer.start();
  state.notifyChanged();
  // Settling is timed as well, so that work the notice only sets going is counted.
  bench_support::LongRecord::settle(view);
  return timer.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const bench_support::Road road("reader_refresh", argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  return road.run([&] {
    bench_support::LongRecord record(road.size(100'000, 2'000));
    DiaryWorkspaceState& state = record.state;
    std::unique_ptr<DiaryReaderView> view;
    (void)record.open(view);  // warm-up: fonts, caches
    const int runs = road.size(7, 1);
    const int refreshesPerRun = road.size(3, 1);
    std::vector<double> opens;
    std::vector<double> refreshes;
    for (int run = 0; run < runs; ++run) {
      opens.push_back(record.open(view));
      // Dereferences the view, so an open must come first; a full run gathers 21 refreshes to 7
      // opens.
      for (int i = 0; i < refreshesPerRun; ++i)
        refreshes.push_back(refreshOnce(state, *view));
    }
    const double open = bench_support::measured("the open", bench_support::median(opens));
    const double refresh = bench_support::measured("the refresh", bench_support::median(refreshes));
    std::printf("refresh %.3f ms, open %.2f ms\n", refresh, open);
    std::printf("peak memory %.1f MB (the process, with the record open)\n", bench_support::peakMemoryMb());
    road.report(refresh / open, kGoal, 3, 2);
  });
}
