#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>

#include "bench_run.h"
#include "markdown_mix.h"
#include "md4c_parse.h"

#include "app/reader/paged_markdown_view.h"

namespace {

// Limit for the slower open over the md4c parse: a parse of 40 ms leaves 30 ms for the open.
constexpr double kGoal = 0.75;

QString firstLines(const QString& text, int count) {
  // Starting at -1 makes the first search begin at index 0. For "a\nb\nc" and a count of 2, `at`
  // becomes 1, then 3, and the first 4 characters are returned, closing newline included.
  qsizetype at = -1;
  for (int i = 0; i < count; ++i) {
    at = text.indexOf(u'\n', at + 1);
    if (at < 0) {
      bench_support::fail("the generated document is shorter than " + std::to_string(count) + " lines");
    }
  }
  return text.first(at + 1);
}

// From the document's text to its first painted page in the one window, in
// milliseconds. The page the window showed before goes first, outside the time.
double openOnce(QScrollArea& area, const QString& text, std::optional<int> initialLine) {
  // takeWidget hands ownership back to the caller, hence the delete; on the first call it gives
  // null, which delete ignores.
  delete area.takeWidget();
  QApplication::processEvents();
  QElapsedTimer timer;
  timer.start();
  const SourceDocument source(text, "doc", "sha", "Doc");
  auto archive = std::make_shared<EventArchive>(std::vector<ArchiveEvent>{}, std::vector<SourceDocument>{source});
  area.setWidget(new PagedMarkdownDocument(archive, {source, initialLine, std::nullopt, 0}));
  QApplication::processEvents();
  // Repaints at once, so that the painting falls inside the timed stretch.
  area.viewport()->repaint();
  return timer.nsecsElapsed() / 1e6;
}

double md4cOnce(const QByteArray& utf8) {
  QElapsedTimer timer;
  timer.start();
  (void)bench_support::md4cParse(utf8.constData(), unsigned(utf8.size()));
  return timer.nsecsElapsed() / 1e6;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // Needs at least one value, which a run count of 1 or more provides.
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const bench_support::Road road("reader_open", argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  return road.run([&] {
    const int lines = road.size(100'000, 2'000);
    // 99,000 of 100,000 lines in the full run, 1,900 of 2,000 in the quick one.
    const int farLine = lines - road.size(1'000, 100);
    const int runs = road.size(9, 1);
    QString text = bench_support::markdownMix([lines](const QString&, int count) { return count < lines; });
    text = firstLines(text, lines);
    const QByteArray utf8 = text.toUtf8();

    QScrollArea area;
    area.resize(1280, 720);
    area.setWidgetResizable(true);
    // As the reader's pane: the bar keeps its room, so a page is laid out at
    // its one width rather than again once the bar appears.
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area.show();
    (void)openOnce(area, text, farLine);  // warm-up: fonts, caches
    (void)md4cOnce(utf8);
    std::vector<double> atStart;
    std::vector<double> nearEnd;
    std::vector<double> md4c;
    for (int run = 0; run < runs; ++run) {
      atStart.push_back(openOnce(area, text, 1));
      nearEnd.push_back(openOnce(area, text, farLine));
      md4c.push_back(md4cOnce(utf8));
    }
    const double first = bench_support::measured("the open at line 1", median(atStart));
    const double last = bench_support::measured("the open near the end", median(nearEnd));
    const double baseline = bench_support::measured("md4c", median(md4c));
    std::printf("at line 1 %.2f ms, at line %d %.2f ms, md4c %.2f ms over %lld bytes\n", first, farLine, last, baseline,
                static_cast<long long>(utf8.size()));
    road.report(std::max(first, last) / baseline, kGoal);
  });
}
