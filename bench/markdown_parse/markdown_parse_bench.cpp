#include <cstdio>
#include <map>
#include <string>

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>
#include <md4c.h>

#include "bench_run.h"

#include "app/access/archive/event_archive.h"
#include "app/reader/markdown_blocks.h"
#include "app/reader/markdown_inline.h"

namespace {

constexpr double kGoal = 1.0;
constexpr qsizetype kDocumentBytes = 10 * 1024 * 1024;

// Korean and English prose with headings, lists, tables, fences and links,
// from a fixed seed so that every run parses the same text.
QByteArray generateDocument() {
  const QStringList prose = {
      QStringLiteral("오늘은 프로젝트 회의에서 새로운 일정과 담당자를 정했다."),
      QStringLiteral("The team agreed to ship the **reader** after one more review."),
      QStringLiteral("관련 문서는 [[notes/plan|계획]]과 [회의록](minutes/2024-05-01.md)에 있다."),
      QStringLiteral("Use `git log --oneline` to see what changed, then update the `CHANGELOG`."),
      QStringLiteral("다음 주까지 **검토 의견**을 모아서 정리하기로 했다."),
      QStringLiteral("See [the design](docs/design.md \"Design\") and [[Plan]] for details."),
  };
  QRandomGenerator random(7);
  QString text;
  int section = 0;
  while (text.size() * 2 < kDocumentBytes) {
    text += QStringLiteral("## 섹션 %1 Section %1\n\n").arg(++section);
    for (int i = 0; i < 6; ++i) text += prose[random.bounded(prose.size())] + u'\n';
    text += u'\n';
    for (int i = 0; i < 4; ++i) {
      text += QStringLiteral("- [%1] 항목 %2 item with [[link %2]]\n").arg(i % 2 ? u'x' : u' ').arg(i);
      text += QStringLiteral("  계속되는 설명 continued text `code`\n");
    }
    text += QStringLiteral("\n| 이름 | 값 | Note |\n|---|:---:|---|\n");
    for (int i = 0; i < 5; ++i) text += QStringLiteral("| 항목 %1 | %2 | a \\| b [[x|y]] |\n").arg(i).arg(i * 7);
    text += QStringLiteral("\n```cpp\nint main() { return 0; }\n// 주석\n```\n\n");
    text += QStringLiteral("> 인용문 quoted text\n\n![그림](images/figure.png)\n\n");
  }
  return text.toUtf8();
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

int enterOrLeave(MD_BLOCKTYPE, void*, void*) { return 0; }
int enterOrLeaveSpan(MD_SPANTYPE, void*, void*) { return 0; }
int text(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; }

void md4cParse() {
  MD_PARSER parser{};
  parser.flags = MD_FLAG_TABLES | MD_FLAG_TASKLISTS | MD_FLAG_WIKILINKS;
  parser.enter_block = enterOrLeave;
  parser.leave_block = enterOrLeave;
  parser.enter_span = enterOrLeaveSpan;
  parser.leave_span = enterOrLeaveSpan;
  parser.text = text;
  benchmark::DoNotOptimize(md_parse(document().constData(), MD_SIZE(document().size()), &parser, nullptr));
}

void BM_Korvid(benchmark::State& state) {
  (void)documentText();
  for (auto _ : state) ourParse();
}
void BM_Md4c(benchmark::State& state) {
  (void)document();
  for (auto _ : state) md4cParse();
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
