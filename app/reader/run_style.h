#pragma once

#include <optional>

// The look of a run of reader text as the Markdown and the reader's marks ask
// for it, without toolkit types: the views turn it into a text format with the
// theme's fonts and colours. An unset property leaves the surrounding text's.

// Colours by their role in the reader; the views take them from the theme.
enum class RunColorRole {
  activeHighlight,    // the background of the active search or citation range
  onActiveHighlight,  // text over it
};

struct RunStyle {
  std::optional<int> weight;  // on the 100 (thin) to 900 (black) scale, 400 normal
  std::optional<bool> italic;
  std::optional<bool> monospace;
  std::optional<RunColorRole> foreground;
  std::optional<RunColorRole> background;

  // The properties that `over` sets replace these.
  void merge(const RunStyle& over) {
    if (over.weight)
      weight = over.weight;
    if (over.italic)
      italic = over.italic;
    if (over.monospace)
      monospace = over.monospace;
    if (over.foreground)
      foreground = over.foreground;
    if (over.background)
      background = over.background;
  }

  friend bool operator==(const RunStyle&, const RunStyle&) = default;
};
