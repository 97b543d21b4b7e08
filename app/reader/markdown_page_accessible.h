#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// What assistive technology reads of a page: one container per block,
// labelled with its source lines ("12–14행"), headings as headings, and the
// read-only task boxes. Installed once, for every MarkdownDocumentView.
namespace markdown_page_accessible {

void install();

}  // namespace markdown_page_accessible
