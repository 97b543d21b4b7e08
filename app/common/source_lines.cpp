#include "app/common/source_lines.h"

#include <algorithm>
#include <bit>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
// Eight code units at a time: two mask bits for each unit that is `unit`.
unsigned unitMask(__m128i chunk, char16_t unit) {
  return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(chunk, _mm_set1_epi16(short(unit)))));
}
#endif

// How many line breaks the text holds: every CR, and every LF that is not
// the second half of a CR LF. Eight code units at a time, each lane of the
// running count adding one for a break; the lanes are summed before any can
// overflow.
qsizetype countBreaks(const char16_t* in, qsizetype n) {
  if (n == 0)
    return 0;
  // The first unit has none before it; the rest are read with the one before.
  qsizetype count = in[0] == u'\n' || in[0] == u'\r' ? 1 : 0;
  qsizetype i = 1;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi16(short(u'\n'));
  const __m128i cr = _mm_set1_epi16(short(u'\r'));
  while (i + 8 <= n) {
    __m128i lanes = _mm_setzero_si128();
    // Each lane gains at most one a step: 32,767 steps cannot overflow it.
    const qsizetype stop = std::min(n - 7, i + qsizetype(8) * 32'767);
    for (; i < stop; i += 8) {
      // The unit before each one, to tell the LF of a CR LF.
      const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i - 1));
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      const __m128i breaks = _mm_or_si128(_mm_cmpeq_epi16(chunk, cr),
                                          _mm_andnot_si128(_mm_cmpeq_epi16(before, cr), _mm_cmpeq_epi16(chunk, lf)));
      lanes = _mm_sub_epi16(lanes, breaks);
    }
    alignas(16) quint16 sums[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), lanes);
    for (const quint16 sum : sums)
      count += sum;
  }
#endif
  for (; i < n; ++i) {
    if (in[i] == u'\r' || (in[i] == u'\n' && in[i - 1] != u'\r'))
      ++count;
  }
  return count;
}

// The line starts after a break at `i`: a CR followed by LF breaks once,
// after the LF, so the LF of a CR LF adds nothing.
template <typename Position>
void breakAt(const char16_t* in, qsizetype i, qsizetype n, std::vector<Position>& starts) {
  if (in[i] == u'\r') {
    starts.push_back(Position(i + 1 < n && in[i + 1] == u'\n' ? i + 2 : i + 1));
  } else if (i == 0 || in[i - 1] != u'\r') {
    starts.push_back(Position(i + 1));
  }
}

// Fills `starts` with where every line starts, then where a line after the
// last would. The breaks are counted first, so that the positions of a text
// of short lines are written once into memory taken once, not copied each
// time a growing vector moves.
template <typename Position>
void collectStarts(const char16_t* in, qsizetype n, std::vector<Position>& starts) {
  starts.clear();
  starts.reserve(size_t(countBreaks(in, n)) + 2);
  starts.push_back(0);
  if (n == 0)
    return;
  qsizetype i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= n; i += 8) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    unsigned mask = unitMask(chunk, u'\n') | unitMask(chunk, u'\r');
    while (mask != 0) {
      const int bit = std::countr_zero(mask);
      breakAt(in, i + bit / 2, n, starts);
      mask &= ~(3u << bit);
    }
  }
#endif
  for (; i < n; ++i) {
    if (in[i] == u'\n' || in[i] == u'\r')
      breakAt(in, i, n, starts);
  }
  // Text after the last break is a line of its own; a final break adds none.
  if (qsizetype(starts.back()) < n)
    starts.push_back(Position(n));
}

}  // namespace

SourceLines::SourceLines(QString text) : SourceLines(std::move(text), std::numeric_limits<std::uint32_t>::max()) {}

SourceLines::SourceLines(QString text, qsizetype narrowLimit) : text_(std::move(text)) {
  const char16_t* in = reinterpret_cast<const char16_t*>(text_.constData());
  const qsizetype n = text_.size();
  wide_ = n > narrowLimit;
  if (wide_) {
    starts_.clear();
    collectStarts(in, n, wideStarts_);
  } else {
    collectStarts(in, n, starts_);
  }
}

QStringList SourceLines::mid(int from, int count) const {
  const int first = std::clamp(from, 0, size());
  const int last = count < 0 ? size() : int(std::clamp<qint64>(qint64(first) + count, first, size()));
  QStringList lines;
  lines.reserve(last - first);
  for (int i = first; i < last; ++i)
    lines.append((*this)[i].toString());
  return lines;
}
