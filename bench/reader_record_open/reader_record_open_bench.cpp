/*
 * Times opening one long record in the diary reader against md4c parsing that record's body. After
 * a warm-up of each, every round adds one sample to both lists, so the two medians come from the
 * same stretch of running. The reader's median over md4c's is held against the goal, while the
 * peak memory is only printed.
 */
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>

#include "bench_run.h"
#include "long_record.h"
#include "md4c_parse.h"
#include "peak_memory.h"

#include "app/workspace/state/diary_workspace_state.h"
#include "app/workspace/views/diary_reader_view.h"

namespace {

// With md4c at 40 ms, the reader may take 60 ms.
constexpr double kGoal = 1.5;

double md4cOnce(const QByteArray& body) {
  QElapsedTimer timer;
  timer.start();
  (void)bench_support::md4cParse(body.constData(), unsigned(body.size()));
  return timer.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const bench_support::Road road("reader_record_open", argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  return road.run([&] {
    bench_support::LongRecord record(road.size(100'000, 2'000));
    // Declared after the record, so the view is destroyed before the record it shows.
    std::unique_ptr<DiaryReaderView> view;
    const QByteArray utf8 = record.body.toUtf8();

    (void)record.open(view);  // warm-up: fonts, caches
    (void)md4cOnce(utf8);
    std::vector<double> ours;
    std::vector<double> md4c;
    for (int run = 0, runs = road.size(7, 1); run < runs; ++run) {
      ours.push_back(record.open(view));
      md4c.push_back(md4cOnce(utf8));
    }
    const double reader = bench_support::measured("the reader", bench_support::median(ours));
    const double baseline = bench_support::measured("md4c", bench_support::median(md4c));
    std::printf("reader %.2f ms, md4c %.2f ms over %lld bytes\n", reader, baseline,
                static_cast<long long>(utf8.size()));
    std::printf("peak memory %.1f MB (the process, with the record open)\n", bench_support::peakMemoryMb());
    road.report(reader / baseline, kGoal);
  });
}
