#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>

#include "markdown_mix.h"

#include "app/reader/paged_markdown_view.h"

namespace {

constexpr double kGoal = 2.0;
constexpr int kLongLines = 100'000;
constexpr int kRuns = 9;

QString firstLines(const QString& text, int count) {
  qsizetype at = -1;
  for (int i = 0; i < count; ++i)
    at = text.indexOf(u'\n', at + 1);
  return text.first(at + 1);
}

// From the document's text to its first painted page, in milliseconds.
double openOnce(const QString& text, std::optional<int> initialLine) {
  QElapsedTimer timer;
  timer.start();
  const SourceDocument source(text, "doc", "sha", "Doc");
  auto archive = std::make_shared<EventArchive>(std::vector<ArchiveEvent>{}, std::vector<SourceDocument>{source});
  QScrollArea area;
  area.resize(1280, 720);
  area.setWidgetResizable(true);
  area.setWidget(new PagedMarkdownDocument(archive, {source, initialLine, std::nullopt, 0}));
  area.show();
  QApplication::processEvents();
  area.viewport()->repaint();
  return timer.nsecsElapsed() / 1e6;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QString longText = bench_support::markdownMix([](const QString&, int lines) { return lines < kLongLines; });
  longText = firstLines(longText, kLongLines);
  const QString shortText = firstLines(longText, 160);

  (void)openOnce(shortText, std::nullopt);  // warm-up: fonts, caches
  (void)openOnce(longText, 99'000);
  std::vector<double> shortTimes;
  std::vector<double> atStart;
  std::vector<double> nearEnd;
  for (int run = 0; run < kRuns; ++run) {
    shortTimes.push_back(openOnce(shortText, std::nullopt));
    atStart.push_back(openOnce(longText, 1));
    nearEnd.push_back(openOnce(longText, 99'000));
  }
  const double base = median(shortTimes);
  const double first = median(atStart);
  const double last = median(nearEnd);
  std::printf("short %.2f ms, long at line 1 %.2f ms, long at line 99000 %.2f ms\n", base, first, last);
  const double ratio = base > 0 ? std::max(first, last) / base : 0.0;
  std::printf("reader_open ratio %.2f goal %.2f\n", ratio, kGoal);
  return 0;
}
