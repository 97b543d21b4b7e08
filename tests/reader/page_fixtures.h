#pragma once

#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

#include "app/access/archive/event_archive.h"
#include "app/reader/markdown_blocks.h"
#include "app/reader/markdown_page_layout.h"

// Documents and pages for the reader's view tests.
namespace page_fixtures {

inline SourceDocument document(const QString& id, const QString& text, const QString& path,
                               const QString& title = QString()) {
  SourceDocumentOptions options;
  options.path = path;
  return SourceDocument(text, id, "sha-" + id, title.isEmpty() ? "제목 " + id : title, options);
}

// Lines "line 1" to "line N", with `middle` put in at the given 1-based lines.
inline QString numbered(const std::vector<std::pair<int, QString>>& middle, int count = 40) {
  QStringList lines;
  for (int i = 1; i <= count; ++i)
    lines.append(QStringLiteral("line %1").arg(i));
  for (const auto& [line, text] : middle)
    lines[line - 1] = text;
  return lines.join(u'\n');
}

// Lines `from`..`to` (1-based) of the document "doc", with what the lines
// above leave open.
inline MarkdownPageInputs pageOf(const std::shared_ptr<const EventArchive>& archive, int from, int to) {
  const SourceDocument& source = archive->source("doc");
  MarkdownPageInputs inputs;
  inputs.lines = source.lines().mid(from - 1, to - from + 1);
  inputs.archive = archive;
  inputs.sourceId = "doc";
  inputs.firstLine = from;
  inputs.initialFence = markdown_blocks::markdownFenceBefore(source.lines(), from - 1);
  inputs.initialTableHeader = markdown_blocks::markdownTableHeaderBefore(source.lines(), from - 1);
  return inputs;
}

}  // namespace page_fixtures
