#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>

#include "fake_diary_api.h"
#include "markdown_mix.h"
#include "md4c_parse.h"
#include "peak_memory.h"

#include "app/workspace/state/diary_workspace_state.h"
#include "app/workspace/views/diary_reader_view.h"

namespace {

constexpr double kGoal = 1.5;
constexpr int kLines = 100'000;
constexpr int kRuns = 7;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// From the loaded record to the reader's first painted page, in milliseconds.
// Each run reads the record anew, so the outline is not served from the cache;
// the answer is handed over as the workspace hands over the vault's.
double openOnce(DiaryWorkspaceState& state, const Json& answer) {
  Json loaded = answer;
  QElapsedTimer timer;
  timer.start();
  const DiaryRecord record = DiaryRecord::fromJson(QStringLiteral("entry"), std::move(loaded));
  state.selectedTab = DiaryNavigationTarget(QStringLiteral("entry"), record.id());
  state.openRecord = record;
  state.loadedTarget = DiaryNavigationTarget(QStringLiteral("entry"), record.id(), {.revision = record.revision()});
  DiaryReaderView view(&state, nullptr);
  view.resize(1280, 720);
  view.show();
  QApplication::processEvents();
  view.scroll()->viewport()->repaint();
  return timer.nsecsElapsed() / 1e6;
}

double md4cOnce(const QByteArray& body) {
  QElapsedTimer timer;
  timer.start();
  (void)bench_support::md4cParse(body.constData(), unsigned(body.size()));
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
  const QByteArray utf8 = body.toUtf8();

  (void)openOnce(state, answer);  // warm-up: fonts, caches
  (void)md4cOnce(utf8);
  std::vector<double> ours;
  std::vector<double> md4c;
  for (int run = 0; run < kRuns; ++run) {
    ours.push_back(openOnce(state, answer));
    md4c.push_back(md4cOnce(utf8));
  }
  const double reader = median(ours);
  const double baseline = median(md4c);
  std::printf("reader %.2f ms, md4c %.2f ms over %lld bytes\n", reader, baseline, static_cast<long long>(utf8.size()));
  std::printf("peak memory %.1f MB (the process, with the record open)\n", bench_support::peakMemoryMb());
  const double ratio = baseline > 0 ? reader / baseline : 0.0;
  std::printf("reader_record_open ratio %.2f goal %.2f\n", ratio, kGoal);
  return 0;
}
