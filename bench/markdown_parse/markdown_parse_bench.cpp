#include <cstdio>
#include <map>
#include <string>
#include <vector>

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

constexpr double kGoal = 0.8;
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

// The whole document as the reader's core reads it: a line index over the
// text, block records over the lines, the inline marks of every block and
// table cell in one shared vector, and a search over the same lines and records.
void ourParse() {
  const SourceLines lines(documentText());
  const markdown_blocks::MarkdownBlockScan scan = markdown_blocks::scanMarkdownBlocks(lines);
  std::vector<markdown_inline::MarkdownInlineMark> marks;
  marks.reserve(scan.blocks.size() * 4);
  QString cell;
  for (const markdown_blocks::MarkdownBlockRecord& block : scan.blocks) {
    if (block.kind == markdown_blocks::MarkdownBlockKind::table) {
      for (int i = block.start; i < block.end; ++i) {
        if (i == block.skipped)
          continue;
        markdown_blocks::forEachMarkdownTableCell(lines[i], cell, [&](QStringView text) {
          markdown_inline::appendInlineMarks(text, 0, marks);
        });
      }
    } else if (block.textTo >= 0) {
      const QStringView text = lines[block.start].sliced(block.textFrom, block.textTo - block.textFrom);
      markdown_inline::appendInlineMarks(text, int(lines.offset(block.start) + block.textFrom), marks);
    }
  }
  const auto matches = markdown_blocks::markdownSearchMatches(lines, scan, u"검토 의견");
  benchmark::DoNotOptimize(marks.size());
  benchmark::DoNotOptimize(matches.size());
}

void md4cParse() {
  benchmark::DoNotOptimize(bench_support::md4cParse(document().constData(), unsigned(document().size())));
}

// Each side runs once before it is timed, so that both are measured with
// their memory already taken from the system, as in a reader that has run.
void BM_Korvid(benchmark::State& state) {
  (void)documentText();
  ourParse();
  for (auto _ : state)
    ourParse();
}
void BM_Md4c(benchmark::State& state) {
  (void)document();
  md4cParse();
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
