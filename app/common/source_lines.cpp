#include "app/common/source_lines.h"

#include <algorithm>

SourceLines::SourceLines(QString text) : text_(std::move(text)) {
  const qsizetype n = text_.size();
  if (n == 0)
    return;
  const QStringView view(text_);
  qsizetype start = 0;
  if (!view.contains(u'\r')) {
    // Most texts break lines with "\n" alone, found with the vectorised search.
    spans_.reserve(size_t(view.count(u'\n')) + 1);
    for (qsizetype at = view.indexOf(u'\n'); at >= 0; at = view.indexOf(u'\n', start)) {
      spans_.push_back({start, at - start});
      start = at + 1;
    }
  } else {
    const char16_t* in = view.utf16();
    for (qsizetype i = 0; i < n; ++i) {
      if (in[i] == u'\n' || in[i] == u'\r') {
        spans_.push_back({start, i - start});
        if (in[i] == u'\r' && i + 1 < n && in[i + 1] == u'\n')
          ++i;
        start = i + 1;
      }
    }
  }
  if (start < n)
    spans_.push_back({start, n - start});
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
