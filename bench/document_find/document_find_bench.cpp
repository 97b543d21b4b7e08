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
constexpr qsizetype kDocumentBytes = 10 * 1024 * 1024;
const QString kPhrase = QStringLiteral("검토 의견");

// The open document as the reader holds it: its text and line index.
const SourceDocument& document() {
  static const SourceDocument source = [] {
    const QString text =
        bench_support::markdownMix([](const QString& text, int) { return text.size() * 2 < kDocumentBytes; });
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

BENCHMARK(BM_PlainScan)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderFind)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  (void)document();
  auto seconds = bench_support::runBenchmarks(argc, argv);
  const double plain = seconds["BM_PlainScan/iterations:5"];
  const double ours = seconds["BM_ReaderFind/iterations:5"];
  const double ratio = plain > 0 ? ours / plain : 0.0;
  std::printf("document_find ratio %.2f goal %.2f\n", ratio, kGoal);
  return 0;
}
