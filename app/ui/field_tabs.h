#pragma once

class QWidget;

// Tab leaves a multi-line field forward and Shift+Tab backward, as they leave
// every other control: a field that typed them as tab characters would hold
// the keyboard, and the controls after it could be reached only backwards
// around the whole window. A field that keeps Tab for indenting (the Markdown
// body) is left with Ctrl+Tab and Ctrl+Shift+Tab instead.
namespace field_tabs {

// Starts the rule for the whole application; once is enough, more does nothing.
void install();

// `field` (a QPlainTextEdit or QTextEdit) types a tab on Tab; Ctrl+Tab leaves it.
void keepTabForIndenting(QWidget* field);

// Moves the focus on from `field` (a QPlainTextEdit or QTextEdit) forward or
// backward as Tab and Shift+Tab move it from any control, whatever the field
// does with Tab itself.
void leave(QWidget* field, bool forward);

}  // namespace field_tabs
