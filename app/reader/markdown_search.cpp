/*
 * Finds a query in lines of text without regard to case and reports each hit as a range in the
 * text it was given. Query and text go through the same fold, so that the scan compares plain code
 * units; where folding changes lengths, a position map leads back to the original. A Needle
 * prepares its tables once per query, and a Searcher then runs over line after line, reusing its
 * buffers and adding to one list of matches.
 */
#include "app/reader/markdown_search.h"

#include "app/reader/markdown_inline.h"

namespace markdown_search {
namespace {

void foldMapped(QStringView text, FoldedText& folded) {
  // Lower-casing one code point gives at most two code units.
  folded.mapped = true;
  folded.text.resize(text.size() * 2);
  folded.origin.resize(text.size() * 2 + 1);
  char16_t* out = folded.text.data();
  int* origin = folded.origin.data();
  qsizetype k = 0;
  // Both halves of a surrogate pair get the same origin, that of the source character.
  auto append = [&](char32_t unit, int at) {
    if (QChar::requiresSurrogates(unit)) {
      out[k] = QChar::highSurrogate(unit);
      origin[k++] = at;
      out[k] = QChar::lowSurrogate(unit);
      origin[k++] = at;
    } else {
      out[k] = char16_t(unit);
      origin[k++] = at;
    }
  };
  for (qsizetype i = 0; i < text.size();) {
    const int at = int(i);
    char32_t cp = text[i].unicode();
    if (cp < 0x80) {
      append(cp >= u'A' && cp <= u'Z' ? cp + 32 : cp, at);
      ++i;
      continue;
    }
    if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
      i += 2;
    } else {
      ++i;
    }
    if (cp == 0x0130) {
      // The one unconditional lower-case mapping that is longer: "i" and a combining dot.
      append(u'i', at);
      append(0x0307, at);
    } else {
      append(QChar::toLower(cp), at);
    }
  }
  folded.text.resize(k);
  // The extra entry maps the end of the folded text. U+0130 followed by "x" folds to three units
  // with origins 0, 0, 1 and the end entry 2.
  origin[k] = int(text.size());
  folded.origin.resize(k + 1);
}

}  // namespace

// Most texts fold unit for unit; only surrogate pairs and the few characters
// whose lower case has another length need the position map.
void fold(QStringView text, FoldedText& folded) {
  // The direct path leaves origin unwritten, so it may still hold an earlier text's map; mapped
  // tells whether it applies.
  folded.mapped = false;
  folded.text.resize(text.size());
  char16_t* out = folded.text.data();
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c < 0x80) {
      out[i] = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
      continue;
    }
    const char32_t lower = QChar::toLower(char32_t(c));
    if (QChar::isSurrogate(c) || c == 0x0130 || QChar::requiresSurrogates(lower)) {
      // Starts again from the first unit and overwrites what was folded so far.
      foldMapped(text, folded);
      return;
    }
    out[i] = char16_t(lower);
  }
}

// The query must not be empty, since its first folded unit is read below.
Needle::Needle(QStringView query) {
  FoldedText folded;
  fold(query, folded);
  text = std::move(folded.text);
  border.assign(text.size(), 0);
  // border[i] is the length of the longest proper prefix that also ends at i: "abab" gives 0, 0,
  // 1, 2.
  for (size_t i = 1, k = 0; i < text.size(); ++i) {
    while (k > 0 && text[i] != text[k])
      k = border[k - 1];
    if (text[i] == text[k])
      ++k;
    border[i] = int(k);
  }
  const char16_t first = text.front();
  if (QChar::isSurrogate(first))
    return;
  // Collects each unit that folds to the needle's first one; for "i" that includes "I", "i" and
  // U+0130.
  for (char32_t u = 0; u <= 0xFFFF; ++u) {
    if (QChar::isSurrogate(u))
      continue;
    char16_t head;
    if (u < 0x80) {
      head = u >= u'A' && u <= u'Z' ? char16_t(u + 32) : char16_t(u);
    } else if (u == 0x0130) {
      head = u'i';
    } else {
      const char32_t lower = QChar::toLower(u);
      head = QChar::requiresSurrogates(lower) ? QChar::highSurrogate(lower) : char16_t(lower);
    }
    if (head == first)
      starters.push_back(char16_t(u));
  }
  // An empty list makes mayHit answer true, so a long one costs no repeated passes over the text.
  if (starters.size() > 8)
    starters.clear();
}

bool Needle::mayHit(QStringView raw) const {
  if (starters.empty())
    return true;
  for (char16_t c : starters) {
    if (raw.contains(QChar(c)))
      return true;
  }
  return false;
}

void Searcher::search(QStringView text, int line) {
  if (text.size() == 0)
    return;
  fold(text, folded_);
  const std::vector<char16_t>& hay = folded_.text;
  const char16_t* want = needle_.text.data();
  const qsizetype length = qsizetype(needle_.text.size());
  qsizetype nextAllowed = 0;
  qsizetype k = 0;
  for (qsizetype i = 0; i < qsizetype(hay.size()); ++i) {
    while (k > 0 && hay[i] != want[k])
      k = needle_.border[k - 1];
    if (hay[i] == want[k])
      ++k;
    if (k < length)
      continue;
    const qsizetype hit = i + 1 - length;
    // Falls back before the checks, so k stays below length and want[k] in range even when the hit
    // is refused.
    k = needle_.border[k - 1];
    // Hits do not overlap, and each must start and end on whole characters
    // of the original text.
    if (hit < nextAllowed || !folded_.isBoundary(hit) || !folded_.isBoundary(hit + length))
      continue;
    matches_.push_back({line, TextRange{folded_.originOf(hit), folded_.originOf(hit + length)}});
    // "aa" in "aaaa" hits at 0 and 2; the candidate at 1 lies before nextAllowed.
    nextAllowed = hit + length;
  }
}

void Searcher::searchVisible(QStringView text, int line) {
  // The ranges found count in this visible text, not in the raw line.
  visible_.clear();
  markdown_inline::detail::appendVisibleText(text, visible_);
  search(visible_, line);
}

}  // namespace markdown_search
