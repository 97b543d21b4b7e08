#pragma once

#include <vector>

#include <QString>
#include <QStringView>

#include "app/reader/reader_contracts.h"

// Case-insensitive search in the reader's texts: each searched text is
// folded to lower case once and scanned once, whatever the query.
namespace markdown_search {

// Case folding that remembers where each folded code unit came from, so that
// hits found in the folded text are reported in the original text even where
// lower-casing changes a character's length. Its buffers are reused from one
// searched text to the next.
struct FoldedText {
  std::vector<char16_t> text;
  // Per folded unit, plus one entry for the end; only kept (`mapped`) when
  // some folded unit does not stand at its own original position.
  std::vector<int> origin;
  bool mapped = false;

  [[nodiscard]] int originOf(qsizetype k) const { return mapped ? origin[k] : int(k); }
  [[nodiscard]] bool isBoundary(qsizetype k) const {
    if (!mapped)
      return true;
    return k == 0 || k == qsizetype(origin.size()) - 1 || origin[k] != origin[k - 1];
  }
};

// The folded form of `text`, into `folded`'s reused buffers.
void fold(QStringView text, FoldedText& folded);

// The needle of a search with its prefix table, so that every searched text
// is scanned once whatever the query (no rescanning after a partial match).
struct Needle {
  std::vector<char16_t> text;
  std::vector<int> border;  // longest proper border of each prefix
  // The code units whose folded form starts with the needle's first unit.
  // Every character of a visible text comes from its raw text (or is a space,
  // which no needle starts with), so a raw text holding none of them cannot
  // hold a hit. Empty when the filter does not apply.
  std::vector<char16_t> starters;

  // `query` must not be empty.
  explicit Needle(QStringView query);

  [[nodiscard]] bool mayHit(QStringView raw) const;
};

// Collects the hits of one needle in the texts it is given, line by line.
class Searcher final {
 public:
  Searcher(const Needle& needle, std::vector<MarkdownSearchMatch>& matches) : needle_(needle), matches_(matches) {}

  void search(QStringView text, int line);
  // The visible text of `text`, searched.
  void searchVisible(QStringView text, int line);

 private:
  const Needle& needle_;
  std::vector<MarkdownSearchMatch>& matches_;
  FoldedText folded_;
  QString visible_;
};

}  // namespace markdown_search
