#pragma once

class MarkdownDocumentView;

// What assistive technology reads of a page: one container per block,
// labelled with its source lines ("12–14행"), headings as headings, holding
// what the block shows in reading order: its text (a table's cells as cells,
// a list's marker before its text), the read-only task boxes and the links
// that open, which a press of their action opens. Installed once, for every
// MarkdownDocumentView.
namespace markdown_page_accessible {

void install();

// Tells assistive technology that the page's keyboard focus moved to a link.
void focusMoved(MarkdownDocumentView* view, int target);

}  // namespace markdown_page_accessible
