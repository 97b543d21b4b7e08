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
qsizetype gDocumentBytes = 0;

QByteArray generateDocument() {
  return bench_support::markdownMix([](const QString& text, int) { return text.size() * 2 < gDocumentBytes; }).toUtf8();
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
        markdown_blocks::forEachMarkdownTableCell(
            lines[i], cell, [&](QStringView text) { markdown_inline::appendInlineMarks(text, 0, marks); });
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
}  // namespace

int main(int argc, char** argv) {
  const bench_support::Road road("markdown_parse", argc, argv);
  return road.run([&] {
    gDocumentBytes = road.size<qsizetype>(10 * 1024 * 1024, 64 * 1024);
    const int iterations = road.size(5, 1);
    benchmark::RegisterBenchmark("BM_Md4c", BM_Md4c)->Iterations(iterations)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Korvid", BM_Korvid)->Iterations(iterations)->Unit(benchmark::kMillisecond);
    const bench_support::Timings times = bench_support::runBenchmarks(argc, argv);
    road.report(times.of("BM_Korvid") / times.of("BM_Md4c"), kGoal);
  });
}
