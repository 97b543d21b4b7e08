#include "app/common/source_lines.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The line starts after a break at `i`: a CR followed by LF breaks once,
// after the LF, so the LF of a CR LF adds nothing.
void breakAt(const char16_t* in, qsizetype i, qsizetype n, std::vector<qsizetype>& starts) {
  if (in[i] == u'\r') {
    starts.push_back(i + 1 < n && in[i + 1] == u'\n' ? i + 2 : i + 1);
  } else if (i == 0 || in[i - 1] != u'\r') {
    starts.push_back(i + 1);
  }
}

}  // namespace

SourceLines::SourceLines(QString text) : text_(std::move(text)) {
  const qsizetype n = text_.size();
  starts_.clear();
  starts_.push_back(0);
  if (n == 0)
    return;
  // One pass over the text, eight code units at a time where the machine
  // has the instructions: a search call per line costs more than the line.
  const char16_t* in = reinterpret_cast<const char16_t*>(text_.constData());
  starts_.reserve(size_t(n / 48) + 2);
  qsizetype i = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi16(u'\n');
  const __m128i cr = _mm_set1_epi16(u'\r');
  for (; i + 8 <= n; i += 8) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    unsigned mask = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(chunk, lf), _mm_cmpeq_epi16(chunk, cr))));
    while (mask != 0) {
      const int bit = __builtin_ctz(mask);
      breakAt(in, i + bit / 2, n, starts_);
      mask &= ~(3u << bit);
    }
  }
#endif
  for (; i < n; ++i) {
    if (in[i] == u'\n' || in[i] == u'\r')
      breakAt(in, i, n, starts_);
  }
  // Text after the last break is a line of its own; a final break adds none.
  if (starts_.back() < n)
    starts_.push_back(n);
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
