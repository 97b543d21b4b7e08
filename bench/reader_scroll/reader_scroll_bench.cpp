/*
 * Scrolls one Markdown page from top to bottom in equal steps, does the same with a QPlainTextEdit
 * holding the same source lines, and times every step. The step count comes from the Markdown
 * page's scroll range and serves both, so both lists get equally many samples. The 95th
 * percentiles over all passes are compared, which makes the slow steps count where a median would
 * hide them.
 */
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>

#include "bench_run.h"
#include "markdown_mix.h"

#include "app/ui/app_design.h"
#include "app/reader/markdown_document_view.h"

namespace {

constexpr double kGoal = 1.5;
constexpr int kStep = 40;
constexpr int kPageLines = 160;

// The time of each step: a scroll-bar change and a synchronous repaint.
std::vector<double> scroll(QAbstractScrollArea& area, int steps) {
  QScrollBar* bar = area.verticalScrollBar();
  std::vector<double> times;
  QElapsedTimer timer;
  // The bound is inclusive, so both ends are visited: 100 steps give 101 samples.
  for (int i = 0; i <= steps; ++i) {
    timer.start();
    // Each position is a share of the bar's whole range, so rounding does not add up and bars with
    // different units still cover their full text. With a range of 0 to 4000 and 100 steps, step
    // 25 lands on 1000.
    bar->setValue(bar->minimum() + (bar->maximum() - bar->minimum()) * i / std::max(1, steps));
    area.viewport()->repaint();
    times.push_back(timer.nsecsElapsed() / 1e6);
  }
  return times;
}

double percentile95(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // 505 samples give index 479, which leaves 25 slower ones above it. The list must not be empty.
  return values[std::min(values.size() - 1, values.size() * 95 / 100)];
}

}  // namespace

int main(int argc, char** argv) {
  const bench_support::Road road("reader_scroll", argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  return road.run([&] {
    QString text = bench_support::markdownMix([](const QString&, int lines) { return lines < kPageLines; });
    text = text.first(std::max<qsizetype>(0, text.size() - 1));
    const SourceDocument source(text, "doc", "sha", "Doc");
    auto archive = std::make_shared<EventArchive>(std::vector<ArchiveEvent>{}, std::vector<SourceDocument>{source});

    QScrollArea ours;
    ours.resize(1280, 720);
    ours.setWidgetResizable(true);
    auto* view = new MarkdownDocumentView();
    ours.setWidget(view);
    ours.show();
    MarkdownPageInputs inputs;
    inputs.lines = source.lines().mid(0, kPageLines);
    inputs.archive = archive;
    inputs.sourceId = "doc";
    view->setInputs(inputs);
    // Lets the layout happen before the bar's maximum is read; the check below and the step count
    // both depend on it.
    QApplication::processEvents();
    if (ours.verticalScrollBar()->maximum() <= 0) {
      bench_support::fail("the page does not scroll: it lays out no taller than the window");
    }
    // A range of 4010 px gives 100 steps of about 40 px; a range under 40 px still gives one.
    const int steps = std::max(1, ours.verticalScrollBar()->maximum() / kStep);

    QPlainTextEdit baseline;
    baseline.resize(1280, 720);
    baseline.setPlainText(inputs.lines.join(u'\n'));
    QFont font(AppDesign::current().fontFamily);
    font.setPixelSize(int(inputs.preferences.fontSize()));
    baseline.setFont(font);
    baseline.show();
    QApplication::processEvents();

    (void)scroll(ours, steps);  // warm-up: glyph caches
    (void)scroll(baseline, steps);
    // Passes alternate, so that a busy moment of the machine falls on both.
    std::vector<double> oursTimes;
    std::vector<double> baseTimes;
    for (int pass = 0, passes = road.size(5, 1); pass < passes; ++pass) {
      for (double t : scroll(ours, steps))
        oursTimes.push_back(t);
      for (double t : scroll(baseline, steps))
        baseTimes.push_back(t);
    }
    const double oursP95 = bench_support::measured("the reader's scroll", percentile95(oursTimes));
    const double baseP95 = bench_support::measured("the plain text's scroll", percentile95(baseTimes));
    std::printf("%d steps of %d px: ours p95 %.3f ms, plain text p95 %.3f ms\n", steps, kStep, oursP95, baseP95);
    road.report(oursP95 / baseP95, kGoal);
  });
}
