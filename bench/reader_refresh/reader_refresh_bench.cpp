#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>

#include "fake_diary_api.h"
#include "markdown_mix.h"
#include "peak_memory.h"

#include "app/workspace/state/diary_workspace_state.h"
#include "app/workspace/views/diary_reader_view.h"

namespace {

constexpr double kGoal = 0.05;
constexpr int kLines = 100'000;
constexpr int kRuns = 7;
constexpr int kRefreshes = 21;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Waits until the view has painted what it shows.
void settle(DiaryReaderView& view) {
  QApplication::processEvents();
  view.scroll()->viewport()->repaint();
}

// From the loaded record to the reader's first painted page, in milliseconds.
double openOnce(DiaryWorkspaceState& state, const Json& answer, std::unique_ptr<DiaryReaderView>& view) {
  view.reset();
  QApplication::processEvents();
  Json loaded = answer;
  QElapsedTimer timer;
  timer.start();
  const DiaryRecord record = DiaryRecord::fromJson(QStringLiteral("entry"), std::move(loaded));
  state.selectedTab = DiaryNavigationTarget(QStringLiteral("entry"), record.id());
  state.openRecord = record;
  state.loadedTarget = DiaryNavigationTarget(QStringLiteral("entry"), record.id(), {.revision = record.revision()});
  view = std::make_unique<DiaryReaderView>(&state, nullptr);
  view->resize(1280, 720);
  view->show();
  settle(*view);
  return timer.nsecsElapsed() / 1e6;
}

// One change of the workspace that leaves the open record as it is.
double refreshOnce(DiaryWorkspaceState& state, DiaryReaderView& view) {
  QElapsedTimer timer;
  timer.start();
  state.notifyChanged();
  settle(view);
  return timer.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const QString body = bench_support::markdownMix([](const QString&, int lines) { return lines < kLines; });
  const Json answer = {
      {"id", "entry-long"}, {"revision", 1}, {"kind", "wiki"}, {"title", "긴 문서"}, {"body", body.toStdString()}};
  auto api = std::make_shared<test_support::FakeDiaryApi>();
  api->answerAlways(QStringLiteral("getEntry"), answer);
  DiaryWorkspaceParameters parameters;
  parameters.api = api;
  DiaryWorkspaceState state(std::move(parameters));
  state.versionPage = DiaryVersionPage::fromJson(Json{
      {"dataRevision", 1}, {"totalCount", 1}, {"items", Json::array({Json{{"revision", 1}}})}, {"currentRevision", 1}});

  std::unique_ptr<DiaryReaderView> view;
  (void)openOnce(state, answer, view);  // warm-up: fonts, caches
  std::vector<double> opens;
  std::vector<double> refreshes;
  for (int run = 0; run < kRuns; ++run) {
    opens.push_back(openOnce(state, answer, view));
    for (int i = 0; i < kRefreshes / kRuns; ++i)
      refreshes.push_back(refreshOnce(state, *view));
  }
  const double open = median(opens);
  const double refresh = median(refreshes);
  std::printf("refresh %.3f ms, open %.2f ms\n", refresh, open);
  std::printf("peak memory %.1f MB (the process, with the record open)\n", bench_support::peakMemoryMb());
  const double ratio = open > 0 ? refresh / open : 0.0;
  std::printf("reader_refresh ratio %.3f goal %.2f\n", ratio, kGoal);
  return 0;
}
