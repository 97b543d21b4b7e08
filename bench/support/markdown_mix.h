#pragma once

#include <QRandomGenerator>
#include <QString>
#include <QStringList>

namespace bench_support {

// Korean and English prose with headings, lists, tables, fences and links,
// from a fixed seed so that every run reads the same text. Sections are added
// while `more(text, lines so far)` holds.
template <class More>
QString markdownMix(More&& more) {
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
  int lines = 0;
  while (more(text, lines)) {
    text += QStringLiteral("## 섹션 %1 Section %1\n\n").arg(++section);
    for (int i = 0; i < 6; ++i)
      text += prose[random.bounded(prose.size())] + u'\n';
    text += u'\n';
    for (int i = 0; i < 4; ++i) {
      text += QStringLiteral("- [%1] 항목 %2 item with [[link %2]]\n").arg(i % 2 ? u'x' : u' ').arg(i);
      text += QStringLiteral("  계속되는 설명 continued text `code`\n");
    }
    text += QStringLiteral("\n| 이름 | 값 | Note |\n|---|:---:|---|\n");
    for (int i = 0; i < 5; ++i)
      text += QStringLiteral("| 항목 %1 | %2 | a \\| b [[x|y]] |\n").arg(i).arg(i * 7);
    text += QStringLiteral("\n```cpp\nint main() { return 0; }\n// 주석\n```\n\n");
    text += QStringLiteral("> 인용문 quoted text\n\n![그림](images/figure.png)\n\n");
    lines += 35;  // the lines one section adds
  }
  return text;
}

}  // namespace bench_support
