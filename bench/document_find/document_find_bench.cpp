#include <cstdio>

#include <QString>
#include <QStringView>

#include <benchmark/benchmark.h>

#include "bench_run.h"
#include "markdown_mix.h"

#include "app/access/archive/event_archive.h"
#include "app/reader/markdown_blocks.h"

namespace {

constexpr double kGoal = 1.5;
const QString kPhrase = QStringLiteral("검토 의견");
qsizetype gDocumentBytes = 0;

// The open document as the reader holds it: its text and line index.
const SourceDocument& document() {
  static const SourceDocument source = [] {
    const QString text =
        bench_support::markdownMix([](const QString& text, int) { return text.size() * 2 < gDocumentBytes; });
    SourceDocument made(text, "doc", "sha", "Doc");
    (void)made.lineIndex();
    return made;
  }();
  return source;
}

// What the find bar asks for: every match with its line, in the visible text.
void BM_ReaderFind(benchmark::State& state) {
  const SourceLines& lines = document().lineIndex();
  for (auto _ : state) {
    const auto matches = markdown_blocks::markdownSearchMatches(lines, kPhrase);
    benchmark::DoNotOptimize(matches.size());
  }
}

// Every occurrence of the phrase in the raw text, ignoring case.
void BM_PlainScan(benchmark::State& state) {
  const QStringView text = document().text();
  for (auto _ : state) {
    qsizetype count = 0;
    for (qsizetype at = text.indexOf(kPhrase, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(kPhrase, at + kPhrase.size(), Qt::CaseInsensitive)) {
      ++count;
    }
    benchmark::DoNotOptimize(count);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bench_support::Road road("document_find", argc, argv);
  return road.run([&] {
    gDocumentBytes = road.size<qsizetype>(10 * 1024 * 1024, 64 * 1024);
    (void)document();
    const int iterations = road.size(5, 1);
    benchmark::RegisterBenchmark("BM_PlainScan", BM_PlainScan)->Iterations(iterations)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ReaderFind", BM_ReaderFind)->Iterations(iterations)->Unit(benchmark::kMillisecond);
    const bench_support::Timings times = bench_support::runBenchmarks(argc, argv);
    road.report(times.of("BM_ReaderFind") / times.of("BM_PlainScan"), kGoal);
  });
}
