#pragma once

#include <vector>

#include "app/access/archive/event_archive.h"
#include "app/reader/reader_contracts.h"

namespace markdown_document {

// The heading outline of a document, after its front matter, skipping fenced code.
[[nodiscard]] std::vector<MarkdownHeading> markdownHeadings(const SourceDocument& document);

namespace detail {

// The 0-based index of the first line the outline reads.
[[nodiscard]] int headingStartLine(const SourceDocument& document);

}  // namespace detail

}  // namespace markdown_document
