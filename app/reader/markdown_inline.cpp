#include "app/reader/markdown_inline.h"

#include <algorithm>
#include <unordered_map>

#include "app/reader/markdown_text.h"

namespace markdown_inline {
namespace {

using markdown_text::isPatternSpace;

struct CodeSpan {
  int start = 0;      // first backtick of the opening run
  int codeStart = 0;  // after the opening run
  int codeEnd = 0;    // first backtick of the closing run
  int end = 0;        // after the closing run
};

struct BacktickRun {
  int pos = 0;
  int length = 0;
  int lineEnd = 0;  // the next line feed at or after the run, or the text's length
};

// Code spans pair an opening run with the next run of the same length before
// the next line feed. Looking that run up in a precomputed table (instead of
// scanning forward from every opening run) keeps the pairing linear.
std::vector<CodeSpan> codeSpans(QStringView text) {
  const int n = int(text.size());
  std::vector<CodeSpan> spans;
  if (!text.contains(u'`')) return spans;

  std::vector<BacktickRun> runs;
  int lineEnd = -1;
  for (int i = 0; i < n;) {
    if (text[i] != u'`') {
      ++i;
      continue;
    }
    if (lineEnd < i) {
      lineEnd = int(text.indexOf(u'\n', i));
      if (lineEnd < 0) lineEnd = n;
    }
    int j = i;
    while (j < n && text[j] == u'`') ++j;
    runs.push_back({i, j - i, lineEnd});
    i = j;
  }

  std::vector<int> nextSame(runs.size(), -1);
  std::unordered_map<int, int> lastByLength;
  int segment = -1;
  for (int i = int(runs.size()) - 1; i >= 0; --i) {
    if (runs[i].lineEnd != segment) {
      lastByLength.clear();
      segment = runs[i].lineEnd;
    }
    const auto found = lastByLength.find(runs[i].length);
    if (found != lastByLength.end()) nextSame[i] = found->second;
    lastByLength[runs[i].length] = i;
  }

  for (int i = 0; i < int(runs.size());) {
    const BacktickRun& open = runs[i];
    int backslashes = 0;
    for (int b = open.pos - 1; b >= 0 && text[b] == u'\\'; --b) ++backslashes;
    if (backslashes % 2 == 1 || nextSame[i] < 0) {
      ++i;
      continue;
    }
    const BacktickRun& close = runs[nextSame[i]];
    spans.push_back({open.pos, open.pos + open.length, close.pos, close.pos + close.length});
    i = nextSame[i] + 1;
  }
  return spans;
}

// The text of [from, to) with the code spans inside it replaced by their code.
// `spans` must be the spans of `text`; none of them straddles the range's ends.
QString codeTextOf(QStringView text, const std::vector<CodeSpan>& spans, int from, int to) {
  QString out;
  out.reserve(to - from);
  auto span = std::lower_bound(spans.begin(), spans.end(), from,
                               [](const CodeSpan& s, int pos) { return s.start < pos; });
  int pos = from;
  for (; span != spans.end() && span->end <= to; ++span) {
    out += text.sliced(pos, span->start - pos);
    out += text.sliced(span->codeStart, span->codeEnd - span->codeStart);
    pos = span->end;
  }
  out += text.sliced(pos, to - pos);
  return out;
}

QString maskOf(QStringView text, const std::vector<CodeSpan>& spans) {
  QString masked = text.toString();
  for (const CodeSpan& span : spans) {
    for (int i = span.start; i < span.end; ++i) masked[i] = u' ';
  }
  return masked;
}

// The next position at or after `from` holding one of a few characters.
// Queries come with positions that never go down, so a remembered answer that
// lies at or after the new position is still the answer: each character is
// looked at about once.
class NextOf {
 public:
  NextOf(QStringView text, std::initializer_list<char16_t> stops) : text_(text), stops_(stops) {}

  int find(int from) {
    if (last_ >= from) return last_;
    int i = from;
    while (i < int(text_.size()) && std::find(stops_.begin(), stops_.end(), text_[i].unicode()) ==
                                        stops_.end()) {
      ++i;
    }
    last_ = i;
    return i;
  }

 private:
  QStringView text_;
  std::vector<char16_t> stops_;
  int last_ = -1;
};

// The tokens of "(\*\*[^*\n]+\*\*|\[\[[^\]\n]+\]\]|\[[^\[\]\n]+\]\([^\)\n]+\))",
// found left to right without overlap. Each character class run is bounded by
// its own stop characters, so no alternative ever backtracks.
std::vector<MarkdownToken> tokensOf(QStringView text, QStringView masked) {
  const int n = int(masked.size());
  NextOf nextStar(masked, {u'*', u'\n'});
  NextOf nextCloseBracket(masked, {u']', u'\n'});
  NextOf nextBracket(masked, {u'[', u']', u'\n'});
  NextOf nextCloseParen(masked, {u')', u'\n'});
  auto at = [&](int i) { return i < n ? masked[i].unicode() : char16_t(0); };

  std::vector<MarkdownToken> tokens;
  for (int p = 0; p < n;) {
    int end = -1;
    if (at(p) == u'*' && at(p + 1) == u'*') {
      const int q = nextStar.find(p + 2);
      if (q > p + 2 && at(q) == u'*' && at(q + 1) == u'*') end = q + 2;
    }
    if (end < 0 && at(p) == u'[' && at(p + 1) == u'[') {
      const int q = nextCloseBracket.find(p + 2);
      if (q > p + 2 && at(q) == u']' && at(q + 1) == u']') end = q + 2;
    }
    if (end < 0 && at(p) == u'[') {
      const int q = nextBracket.find(p + 1);
      if (q > p + 1 && at(q) == u']' && at(q + 1) == u'(') {
        const int r = nextCloseParen.find(q + 2);
        if (r > q + 2 && at(r) == u')') end = r + 1;
      }
    }
    if (end < 0) {
      ++p;
      continue;
    }
    tokens.push_back({p, end, text.sliced(p, end - p).toString()});
    p = end;
  }
  return tokens;
}

}  // namespace

namespace detail {

QString markdownInlineCodeText(QStringView text) {
  const auto spans = codeSpans(text);
  return codeTextOf(text, spans, 0, int(text.size()));
}

QString markdownCodeMask(QStringView text) { return maskOf(text, codeSpans(text)); }

std::vector<MarkdownToken> markdownTokensOutsideCode(QStringView text) {
  const auto spans = codeSpans(text);
  if (spans.empty()) return tokensOf(text, text);
  const QString masked = maskOf(text, spans);
  return tokensOf(text, masked);
}

}  // namespace detail

std::vector<MarkdownSegment> markdownInlineSegments(QStringView text) {
  std::vector<MarkdownSegment> segments;
  int plainFrom = 0;
  for (const CodeSpan& span : codeSpans(text)) {
    if (plainFrom < span.start) {
      segments.push_back(
          {std::nullopt, text.sliced(plainFrom, span.start - plainFrom).toString(), plainFrom});
    }
    segments.push_back({text.sliced(span.codeStart, span.codeEnd - span.codeStart).toString(),
                        text.sliced(span.start, span.end - span.start).toString(), span.start});
    plainFrom = span.end;
  }
  if (plainFrom < text.size()) {
    segments.push_back({std::nullopt, text.sliced(plainFrom).toString(), plainFrom});
  }
  return segments;
}

QString markdownTarget(QStringView raw) {
  const QStringView trimmed = markdown_text::trimmedView(raw);
  if (trimmed.size() >= 2 && trimmed.front() == u'<' && trimmed.back() == u'>') {
    return trimmed.sliced(1, trimmed.size() - 2).toString();
  }
  for (qsizetype i = 0; i + 1 < trimmed.size(); ++i) {
    if (isPatternSpace(trimmed[i].unicode()) && (trimmed[i + 1] == u'"' || trimmed[i + 1] == u'\'')) {
      return trimmed.first(i).toString();
    }
  }
  return trimmed.toString();
}

std::optional<MarkdownLink> markdownLinkToken(QStringView token) {
  if (token.size() >= 4 && token.startsWith(u"[[") && token.endsWith(u"]]")) {
    const QStringView inner = token.sliced(2, token.size() - 4);
    const qsizetype bar = detail::markdownCodeMask(inner).indexOf(u'|');
    QString target;
    QString label;
    if (bar < 0) {
      target = inner.toString();
      label = detail::markdownInlineCodeText(inner.sliced(inner.lastIndexOf(u'/') + 1));
    } else {
      target = markdown_text::trimmed(inner.first(bar));
      label = detail::markdownInlineCodeText(markdown_text::trimmedView(inner.sliced(bar + 1)));
    }
    if (label.isEmpty()) label = target;
    return MarkdownLink{target, label};
  }
  if (token.size() >= 2 && token.front() == u'[' && token.back() == u')') {
    const qsizetype open = detail::markdownCodeMask(token).indexOf(u"](");
    if (open < 1 || open + 2 > token.size() - 1) return std::nullopt;
    return MarkdownLink{markdownTarget(token.sliced(open + 2, token.size() - 1 - (open + 2))),
                        detail::markdownInlineCodeText(token.sliced(1, open - 1))};
  }
  return std::nullopt;
}

std::vector<MarkdownLink> markdownInlineLinks(QStringView text) {
  std::vector<MarkdownLink> links;
  for (const MarkdownToken& token : detail::markdownTokensOutsideCode(text)) {
    if (token.isBold()) continue;
    if (auto link = markdownLinkToken(token.text)) links.push_back(std::move(*link));
  }
  return links;
}

std::optional<MarkdownImageEmbed> embeddedMarkdownImage(QStringView line) {
  const int n = int(line.size());
  int p = 0;
  while (p < n && isPatternSpace(line[p].unicode())) ++p;
  if (p + 1 >= n || line[p] != u'!' || line[p + 1] != u'[') return std::nullopt;

  // "^\s*!\[\[([^\]]+)\]\]\s*$"
  if (p + 2 < n && line[p + 2] == u'[') {
    const int from = p + 3;
    const qsizetype close = line.indexOf(u']', from);
    if (close > from && close + 1 < n && line[close + 1] == u']' &&
        markdown_text::restIsPatternSpace(line, close + 2)) {
      const QString token = QStringLiteral("[[") + line.sliced(from, close - from).toString() + QStringLiteral("]]");
      if (auto link = markdownLinkToken(token)) return MarkdownImageEmbed{link->label, link->target};
    }
  }

  // "^\s*!\[([^\]]*)\]\((.+)\)\s*$": the target runs to the ")" before the
  // trailing white space and holds no line terminator.
  const int altFrom = p + 2;
  const qsizetype altEnd = line.indexOf(u']', altFrom);
  if (altEnd < 0 || altEnd + 1 >= n || line[altEnd + 1] != u'(') return std::nullopt;
  const int targetFrom = int(altEnd) + 2;
  int tail = n;
  while (tail > 0 && isPatternSpace(line[tail - 1].unicode())) --tail;
  const int closeParen = tail - 1;
  if (closeParen <= targetFrom || line[closeParen] != u')') return std::nullopt;
  const QStringView target = line.sliced(targetFrom, closeParen - targetFrom);
  for (QChar c : target) {
    if (markdown_text::isLineTerminator(c.unicode())) return std::nullopt;
  }
  return MarkdownImageEmbed{line.sliced(altFrom, altEnd - altFrom).toString(), markdownTarget(target)};
}

QString markdownVisibleText(QStringView text) {
  const auto spans = codeSpans(text);
  const auto tokens = spans.empty() ? tokensOf(text, text) : tokensOf(text, maskOf(text, spans));
  QString visible;
  visible.reserve(text.size());
  int q = 0;
  for (const MarkdownToken& token : tokens) {
    int upTo = token.start;
    if (!token.isBold() && token.start > q && text[token.start - 1] == u'!') upTo = token.start - 1;
    visible += codeTextOf(text, spans, q, upTo);
    if (token.isBold()) {
      visible += codeTextOf(text, spans, token.start + 2, token.end - 2);
    } else if (auto link = markdownLinkToken(token.text)) {
      visible += link->label;
    }
    q = token.end;
  }
  visible += codeTextOf(text, spans, q, int(text.size()));
  return visible;
}

std::vector<MarkdownTextRun> markdownHighlightedTextSpans(
    const QString& text, const std::optional<QTextCharFormat>& style,
    std::optional<TextRange> activeHighlightRange,
    const std::optional<QTextCharFormat>& activeHighlightStyle) {
  const int length = int(text.size());
  std::optional<TextRange> range;
  if (activeHighlightRange) {
    const TextRange clamped{std::clamp(activeHighlightRange->start, 0, length),
                            std::clamp(activeHighlightRange->end, 0, length)};
    if (!clamped.isEmpty()) range = clamped;
  }
  if (!range || text.isEmpty()) return {MarkdownTextRun{text, 0, style, false}};

  std::optional<QTextCharFormat> highlighted = style;
  if (activeHighlightStyle) {
    if (highlighted) {
      highlighted->merge(*activeHighlightStyle);
    } else {
      highlighted = activeHighlightStyle;
    }
  }
  std::vector<int> cuts{0, length, range->start, range->end};
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  std::vector<MarkdownTextRun> runs;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    const bool inside = cuts[i] >= range->start && cuts[i + 1] <= range->end;
    runs.push_back({text.sliced(cuts[i], cuts[i + 1] - cuts[i]), cuts[i],
                    inside ? highlighted : style, inside});
  }
  return runs;
}

}  // namespace markdown_inline
