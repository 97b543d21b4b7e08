#include <cstdio>
#include <map>
#include <string>

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include "bench_run.h"
#include "markdown_mix.h"
#include "md4c_parse.h"

#include "app/access/archive/event_archive.h"
#include "app/reader/markdown_blocks.h"
#include "app/reader/markdown_inline.h"

namespace {

constexpr double kGoal = 1.0;
constexpr qsizetype kDocumentBytes = 10 * 1024 * 1024;

QByteArray generateDocument() {
  return bench_support::markdownMix([](const QString& text, int) { return text.size() * 2 < kDocumentBytes; }).toUtf8();
}

const QByteArray& document() {
  static const QByteArray bytes = generateDocument();
  return bytes;
}

const QString& documentText() {
  static const QString text = QString::fromUtf8(document());
  return text;
}

void ourParse() {
  const QStringList lines = event_archive::detail::splitLines(documentText());
  const auto blocks = markdown_blocks::detail::parseMarkdownBlocks(lines);
  size_t spans = 0;
  for (const auto& block : blocks) {
    if (block.kind == markdown_blocks::MarkdownBlockKind::table) {
      for (const QString& row : block.lines) {
        for (const auto& cell : markdown_blocks::markdownTableCells(row)) {
          spans += markdown_inline::markdownInlineSegments(cell).size();
          spans += markdown_inline::detail::markdownTokensOutsideCode(cell).size();
        }
      }
    } else if (block.text) {
      spans += markdown_inline::markdownInlineSegments(*block.text).size();
      spans += markdown_inline::detail::markdownTokensOutsideCode(*block.text).size();
    }
  }
  const auto matches = markdown_blocks::markdownSearchMatches(lines, u"검토 의견");
  benchmark::DoNotOptimize(spans);
  benchmark::DoNotOptimize(matches.size());
}

void md4cParse() {
  benchmark::DoNotOptimize(bench_support::md4cParse(document().constData(), unsigned(document().size())));
}

void BM_Korvid(benchmark::State& state) {
  (void)documentText();
  for (auto _ : state)
    ourParse();
}
void BM_Md4c(benchmark::State& state) {
  (void)document();
  for (auto _ : state)
    md4cParse();
}
BENCHMARK(BM_Md4c)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Korvid)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  auto seconds = bench_support::runBenchmarks(argc, argv);
  const double md4c = seconds["BM_Md4c/iterations:5"];
  const double ours = seconds["BM_Korvid/iterations:5"];
  const double ratio = md4c > 0 ? ours / md4c : 0.0;
  std::printf("markdown_parse ratio %.2f goal %.2f\n", ratio, kGoal);
  return 0;
}
