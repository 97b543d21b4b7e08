#include "app/common/source_lines.h"

#include <algorithm>

SourceLines::SourceLines(QString text) : text_(std::move(text)) {
  const qsizetype n = text_.size();
  starts_.clear();
  if (n == 0) {
    starts_.push_back(0);
    return;
  }
  const QStringView view(text_);
  starts_.push_back(0);
  if (!view.contains(u'\r')) {
    // Most texts break lines with "\n" alone, found with the vectorised search.
    starts_.reserve(size_t(view.count(u'\n')) + 2);
    for (qsizetype at = view.indexOf(u'\n'); at >= 0; at = view.indexOf(u'\n', at + 1))
      starts_.push_back(at + 1);
  } else {
    const char16_t* in = view.utf16();
    for (qsizetype i = 0; i < n; ++i) {
      if (in[i] == u'\n' || in[i] == u'\r') {
        if (in[i] == u'\r' && i + 1 < n && in[i + 1] == u'\n')
          ++i;
        starts_.push_back(i + 1);
      }
    }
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
