// libFuzzer target for the front matter reader alone: the input is the block
// between an opening "---" line and a closing one, followed by a body line,
// so that every input reaches the YAML reader. Whatever the block, the reader
// must return (with metadata and the body's line, or with a warning and line
// 1), without a crash, a hang or memory without end, and must read the text
// as a line index as it reads the line list. Seeds: front_matter_corpus/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QString>
#include <QStringList>

#include "app/common/source_lines.h"
#include "app/reader/imported_workspace.h"

namespace {

void check(bool condition) {
  if (!condition)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString block = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const QString text = QStringLiteral("---\n") + block + QStringLiteral("\n---\n# body");
  const SourceLines index(text);
  const QStringList lines = index.toList();
  const MarkdownFrontmatter read = imported_workspace::parseMarkdownFrontmatter(lines);
  if (read.warning) {
    check(read.bodyStartLine == 1 && read.metadata.empty());
  } else {
    check(read.bodyStartLine >= 3 && read.bodyStartLine <= lines.size() + 1 && read.metadata.is_object());
  }
  const MarkdownFrontmatter overIndex = imported_workspace::parseMarkdownFrontmatter(index);
  check(overIndex.bodyStartLine == read.bodyStartLine && overIndex.warning == read.warning);
  // Compared as text: NaN differs from itself.
  const auto written = [](const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); };
  check(written(overIndex.metadata) == written(read.metadata));
  return 0;
}
