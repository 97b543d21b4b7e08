#pragma once

class QPlainTextEdit;

// A multi-line field that shows a fixed range of lines: as many as its text
// holds, no fewer than `least` and no more than `most`, scrolling beyond. The
// field carries the range in two properties, so that tools measuring a screen
// know what it should show.
namespace field_lines {

inline constexpr char kLeast[] = "fieldLinesLeast";
inline constexpr char kMost[] = "fieldLinesMost";

// Keeps `field` as tall as its text's lines within [least, most], measured in
// the lines it lays out at its own font, with its frame, its style sheet's
// border and padding and its document's margins around them; again after
// every change of its text, font, style or width.
void fit(QPlainTextEdit* field, int least, int most);

}  // namespace field_lines
