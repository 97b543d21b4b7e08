#pragma once

// A multi-line field that shows a fixed range of lines: as many as its text
// holds, no fewer than `least` and no more than `most`, scrolling beyond. The
// field carries the range in two properties, so that tools measuring a screen
// know what it should show.
namespace field_lines {

inline constexpr char kLeast[] = "fieldLinesLeast";
inline constexpr char kMost[] = "fieldLinesMost";

}  // namespace field_lines
