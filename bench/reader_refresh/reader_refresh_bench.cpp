#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>

#include "long_record.h"
#include "peak_memory.h"

#include "app/workspace/state/diary_workspace_state.h"
#include "app/workspace/views/diary_reader_view.h"

namespace {

constexpr double kGoal = 0.05;
constexpr int kLines = 100'000;
constexpr int kRuns = 7;
constexpr int kRefreshes = 21;

// One change of the workspace that leaves the open record as it is.
double refreshOnce(DiaryWorkspaceState& state, DiaryReaderView& view) {
  QElapsedTimer timer;
  timer.start();
  state.notifyChanged();
  bench_support::LongRecord::settle(view);
  return timer.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  bench_support::LongRecord record(kLines);
  DiaryWorkspaceState& state = record.state;
  std::unique_ptr<DiaryReaderView> view;
  (void)record.open(view);  // warm-up: fonts, caches
  std::vector<double> opens;
  std::vector<double> refreshes;
  for (int run = 0; run < kRuns; ++run) {
    opens.push_back(record.open(view));
    for (int i = 0; i < kRefreshes / kRuns; ++i)
      refreshes.push_back(refreshOnce(state, *view));
  }
  const double open = bench_support::median(opens);
  const double refresh = bench_support::median(refreshes);
  std::printf("refresh %.3f ms, open %.2f ms\n", refresh, open);
  std::printf("peak memory %.1f MB (the process, with the record open)\n", bench_support::peakMemoryMb());
  const double ratio = open > 0 ? refresh / open : 0.0;
  std::printf("reader_refresh ratio %.3f goal %.2f\n", ratio, kGoal);
  return 0;
}
