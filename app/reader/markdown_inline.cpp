#include "app/reader/markdown_inline.h"

#include <algorithm>
#include <unordered_map>

#include <QVarLengthArray>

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

// Lines hold few code spans: they live on the stack unless there are many.
using CodeSpans = QVarLengthArray<CodeSpan, 8>;

// Code spans pair an opening run with the next run of the same length before
// the next line feed. Few runs are paired by looking ahead; many are looked
// up in a precomputed table (instead of scanning forward from every opening
// run), which keeps the pairing linear.
void findCodeSpans(QStringView text, CodeSpans& spans) {
  spans.clear();
  const int n = int(text.size());
  const char16_t* data = text.utf16();
  if (!text.contains(u'`'))
    return;

  QVarLengthArray<BacktickRun, 16> runs;
  int lineEnd = -1;
  for (qsizetype i = text.indexOf(u'`'); i >= 0;) {
    if (lineEnd < i) {
      lineEnd = int(text.indexOf(u'\n', i));
      if (lineEnd < 0)
        lineEnd = n;
    }
    int j = int(i);
    while (j < n && data[j] == u'`')
      ++j;
    runs.push_back({int(i), j - int(i), lineEnd});
    i = j < n ? text.indexOf(u'`', j) : -1;
  }

  const int count = int(runs.size());
  QVarLengthArray<int, 16> nextSame(count);
  constexpr int kLookAheadRuns = 32;
  if (count <= kLookAheadRuns) {
    for (int i = 0; i < count; ++i) {
      nextSame[i] = -1;
      for (int j = i + 1; j < count && runs[j].lineEnd == runs[i].lineEnd; ++j) {
        if (runs[j].length == runs[i].length) {
          nextSame[i] = j;
          break;
        }
      }
    }
  } else {
    std::unordered_map<int, int> lastByLength;
    int segment = -1;
    for (int i = count - 1; i >= 0; --i) {
      nextSame[i] = -1;
      if (runs[i].lineEnd != segment) {
        lastByLength.clear();
        segment = runs[i].lineEnd;
      }
      const auto found = lastByLength.find(runs[i].length);
      if (found != lastByLength.end())
        nextSame[i] = found->second;
      lastByLength[runs[i].length] = i;
    }
  }

  for (int i = 0; i < count;) {
    const BacktickRun& open = runs[i];
    int backslashes = 0;
    for (int b = open.pos - 1; b >= 0 && data[b] == u'\\'; --b)
      ++backslashes;
    if (backslashes % 2 == 1 || nextSame[i] < 0) {
      ++i;
      continue;
    }
    const BacktickRun& close = runs[nextSame[i]];
    spans.push_back({open.pos, open.pos + open.length, close.pos, close.pos + close.length});
    i = nextSame[i] + 1;
  }
}

// Appends the text of [from, to) with the code spans inside it replaced by
// their code. `spans` must be the spans of `text`; none of them straddles the
// range's ends.
void appendCodeText(QStringView text, const CodeSpans& spans, int from, int to, QString& out) {
  auto span =
      std::lower_bound(spans.begin(), spans.end(), from, [](const CodeSpan& s, int pos) { return s.start < pos; });
  int pos = from;
  for (; span != spans.end() && span->end <= to; ++span) {
    out += text.sliced(pos, span->start - pos);
    out += text.sliced(span->codeStart, span->codeEnd - span->codeStart);
    pos = span->end;
  }
  out += text.sliced(pos, to - pos);
}

// The text with its code spans replaced by their code, appended.
void appendInlineCodeText(QStringView text, QString& out) {
  CodeSpans spans;
  findCodeSpans(text, spans);
  appendCodeText(text, spans, 0, int(text.size()), out);
}

// The text with its code spans blanked out, for finding markup outside code.
// Short texts stay on the stack.
class Masked {
 public:
  Masked(QStringView text, const CodeSpans& spans) {
    if (spans.empty()) {
      view_ = text;
      return;
    }
    buffer_.resize(text.size());
    std::copy(text.utf16(), text.utf16() + text.size(), buffer_.data());
    for (const CodeSpan& span : spans)
      std::fill(buffer_.data() + span.start, buffer_.data() + span.end, u' ');
    view_ = QStringView(buffer_.data(), buffer_.size());
  }
  Masked(QStringView text) : Masked(text, spansOf(text)) {}
  Masked(const Masked&) = delete;
  Masked& operator=(const Masked&) = delete;

  [[nodiscard]] QStringView view() const { return view_; }

 private:
  static CodeSpans spansOf(QStringView text) {
    CodeSpans spans;
    findCodeSpans(text, spans);
    return spans;
  }

  QVarLengthArray<char16_t, 256> buffer_;
  QStringView view_;
};

// The next position at or after `from` holding one of a few characters.
// Queries come with positions that never go down, so a remembered answer that
// lies at or after the new position is still the answer: each character is
// looked at about once.
template <char16_t A, char16_t B, char16_t C = B>
class NextOf {
 public:
  explicit NextOf(QStringView text) : text_(text.utf16()), n_(int(text.size())) {}

  int find(int from) {
    if (last_ >= from)
      return last_;
    int i = from;
    while (i < n_ && text_[i] != A && text_[i] != B && text_[i] != C)
      ++i;
    last_ = i;
    return i;
  }

 private:
  const char16_t* text_;
  int n_;
  int last_ = -1;
};

// The tokens of "(\*\*[^*\n]+\*\*|\[\[[^\]\n]+\]\]|\[[^\[\]\n]+\]\([^\)\n]+\))",
// found left to right without overlap, each handed to `token` as (start,
// end). Each character class run is bounded by its own stop characters, so
// no alternative ever backtracks.
template <class Token>
void forEachToken(QStringView masked, Token&& token) {
  const int n = int(masked.size());
  const char16_t* data = masked.utf16();
  NextOf<u'*', u'\n'> nextStar(masked);
  NextOf<u']', u'\n'> nextCloseBracket(masked);
  NextOf<u'[', u']', u'\n'> nextBracket(masked);
  NextOf<u')', u'\n'> nextCloseParen(masked);
  auto at = [&](int i) { return i < n ? data[i] : char16_t(0); };

  for (int p = 0; p < n;) {
    const char16_t c = data[p];
    if (c != u'*' && c != u'[') {
      ++p;
      continue;
    }
    int end = -1;
    if (c == u'*' && at(p + 1) == u'*') {
      const int q = nextStar.find(p + 2);
      if (q > p + 2 && at(q) == u'*' && at(q + 1) == u'*')
        end = q + 2;
    }
    if (end < 0 && c == u'[' && at(p + 1) == u'[') {
      const int q = nextCloseBracket.find(p + 2);
      if (q > p + 2 && at(q) == u']' && at(q + 1) == u']')
        end = q + 2;
    }
    if (end < 0 && c == u'[') {
      const int q = nextBracket.find(p + 1);
      if (q > p + 1 && at(q) == u']' && at(q + 1) == u'(') {
        const int r = nextCloseParen.find(q + 2);
        if (r > q + 2 && at(r) == u')')
          end = r + 1;
      }
    }
    if (end < 0) {
      ++p;
      continue;
    }
    token(p, end);
    p = end;
  }
}

bool isBoldToken(QStringView token) { return token.startsWith(u"**"); }

// The label of a wiki-link or Markdown-link token, appended; false (and
// nothing appended) for text of neither form. Mirrors markdownLinkToken.
bool appendLinkLabel(QStringView token, QString& out) {
  if (token.size() >= 4 && token.startsWith(u"[[") && token.endsWith(u"]]")) {
    const QStringView inner = token.sliced(2, token.size() - 4);
    const qsizetype bar = Masked(inner).view().indexOf(u'|');
    const qsizetype before = out.size();
    QStringView target;
    if (bar < 0) {
      target = inner;
      appendInlineCodeText(inner.sliced(inner.lastIndexOf(u'/') + 1), out);
    } else {
      target = markdown_text::trimmedView(inner.first(bar));
      appendInlineCodeText(markdown_text::trimmedView(inner.sliced(bar + 1)), out);
    }
    if (out.size() == before)
      out += target;
    return true;
  }
  if (token.size() >= 2 && token.front() == u'[' && token.back() == u')') {
    const qsizetype open = Masked(token).view().indexOf(u"](");
    if (open < 1 || open + 2 > token.size() - 1)
      return false;
    appendInlineCodeText(token.sliced(1, open - 1), out);
    return true;
  }
  return false;
}

}  // namespace

namespace detail {

QString markdownInlineCodeText(QStringView text) {
  QString out;
  out.reserve(text.size());
  appendInlineCodeText(text, out);
  return out;
}

QString markdownCodeMask(QStringView text) { return Masked(text).view().toString(); }

std::vector<MarkdownToken> markdownTokensOutsideCode(const TextSlice& text) {
  std::vector<MarkdownToken> tokens;
  forEachToken(Masked(text.view()).view(), [&](int start, int end) {
    tokens.push_back({start, end, text.sliced(start, end - start)});
  });
  return tokens;
}

std::vector<MarkdownToken> markdownTokensOutsideCode(const QString& text) {
  return markdownTokensOutsideCode(TextSlice(text));
}

std::vector<MarkdownToken> markdownTokensOutsideCode(QStringView text) {
  return markdownTokensOutsideCode(TextSlice(text.toString()));
}

void appendVisibleText(QStringView text, QString& out) {
  CodeSpans spans;
  findCodeSpans(text, spans);
  const Masked masked(text, spans);
  int q = 0;
  forEachToken(masked.view(), [&](int start, int end) {
    const QStringView token = text.sliced(start, end - start);
    const bool bold = isBoldToken(token);
    int upTo = start;
    if (!bold && start > q && text[start - 1] == u'!')
      upTo = start - 1;
    appendCodeText(text, spans, q, upTo, out);
    if (bold) {
      appendCodeText(text, spans, start + 2, end - 2, out);
    } else {
      appendLinkLabel(token, out);
    }
    q = end;
  });
  appendCodeText(text, spans, q, int(text.size()), out);
}

}  // namespace detail

void appendInlineMarks(QStringView text, int base, std::vector<MarkdownInlineMark>& marks) {
  using Kind = MarkdownInlineMark::Kind;
  CodeSpans spans;
  findCodeSpans(text, spans);
  const int n = int(text.size());
  int plainFrom = 0;
  for (const CodeSpan& span : spans) {
    if (plainFrom < span.start)
      marks.emplace_back(Kind::plain, base + plainFrom, base + span.start);
    marks.emplace_back(Kind::code, base + span.start, base + span.end, span.codeStart - span.start);
    plainFrom = span.end;
  }
  if (plainFrom < n)
    marks.emplace_back(Kind::plain, base + plainFrom, base + n);
  // Every token holds "*" or "[".
  if (!text.contains(u'*') && !text.contains(u'['))
    return;
  const Masked masked(text, spans);
  forEachToken(masked.view(), [&](int start, int end) {
    const QStringView token = text.sliced(start, end - start);
    const Kind kind = isBoldToken(token) ? Kind::bold : token.startsWith(u"[[") ? Kind::wikiLink : Kind::link;
    marks.emplace_back(kind, base + start, base + end);
  });
}

std::vector<MarkdownSegment> markdownInlineSegments(const TextSlice& text) {
  std::vector<MarkdownSegment> segments;
  CodeSpans spans;
  findCodeSpans(text.view(), spans);
  if (spans.empty()) {
    if (!text.isEmpty())
      segments.push_back({std::nullopt, text, 0});
    return segments;
  }
  segments.reserve(spans.size() * 2 + 1);
  int plainFrom = 0;
  for (const CodeSpan& span : spans) {
    if (plainFrom < span.start)
      segments.push_back({std::nullopt, text.sliced(plainFrom, span.start - plainFrom), plainFrom});
    segments.push_back({text.sliced(span.codeStart, span.codeEnd - span.codeStart),
                        text.sliced(span.start, span.end - span.start), span.start});
    plainFrom = span.end;
  }
  if (plainFrom < text.size())
    segments.push_back({std::nullopt, text.sliced(plainFrom, text.size() - plainFrom), plainFrom});
  return segments;
}

std::vector<MarkdownSegment> markdownInlineSegments(const QString& text) {
  return markdownInlineSegments(TextSlice(text));
}

std::vector<MarkdownSegment> markdownInlineSegments(QStringView text) {
  return markdownInlineSegments(TextSlice(text.toString()));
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
    const qsizetype bar = Masked(inner).view().indexOf(u'|');
    QString target;
    QString label;
    if (bar < 0) {
      target = inner.toString();
      label = detail::markdownInlineCodeText(inner.sliced(inner.lastIndexOf(u'/') + 1));
    } else {
      target = markdown_text::trimmed(inner.first(bar));
      label = detail::markdownInlineCodeText(markdown_text::trimmedView(inner.sliced(bar + 1)));
    }
    if (label.isEmpty())
      label = target;
    return MarkdownLink{target, label};
  }
  if (token.size() >= 2 && token.front() == u'[' && token.back() == u')') {
    const qsizetype open = Masked(token).view().indexOf(u"](");
    if (open < 1 || open + 2 > token.size() - 1)
      return std::nullopt;
    return MarkdownLink{markdownTarget(token.sliced(open + 2, token.size() - 1 - (open + 2))),
                        detail::markdownInlineCodeText(token.sliced(1, open - 1))};
  }
  return std::nullopt;
}

std::vector<MarkdownLink> markdownInlineLinks(QStringView text) {
  std::vector<MarkdownLink> links;
  // Every link token opens with "[".
  if (!text.contains(u'['))
    return links;
  forEachToken(Masked(text).view(), [&](int start, int end) {
    const QStringView token = text.sliced(start, end - start);
    if (isBoldToken(token))
      return;
    if (auto link = markdownLinkToken(token))
      links.push_back(std::move(*link));
  });
  return links;
}

std::optional<MarkdownImageEmbed> embeddedMarkdownImage(QStringView line) {
  const int n = int(line.size());
  int p = 0;
  while (p < n && isPatternSpace(line[p].unicode()))
    ++p;
  if (p + 1 >= n || line[p] != u'!' || line[p + 1] != u'[')
    return std::nullopt;

  // "^\s*!\[\[([^\]]+)\]\]\s*$"
  if (p + 2 < n && line[p + 2] == u'[') {
    const int from = p + 3;
    const qsizetype close = line.indexOf(u']', from);
    if (close > from && close + 1 < n && line[close + 1] == u']' &&
        markdown_text::restIsPatternSpace(line, close + 2)) {
      const QString token = QStringLiteral("[[") + line.sliced(from, close - from).toString() + QStringLiteral("]]");
      if (auto link = markdownLinkToken(token))
        return MarkdownImageEmbed{link->label, link->target};
    }
  }

  // "^\s*!\[([^\]]*)\]\((.+)\)\s*$": the target runs to the ")" before the
  // trailing white space and holds no line terminator.
  const int altFrom = p + 2;
  const qsizetype altEnd = line.indexOf(u']', altFrom);
  if (altEnd < 0 || altEnd + 1 >= n || line[altEnd + 1] != u'(')
    return std::nullopt;
  const int targetFrom = int(altEnd) + 2;
  int tail = n;
  while (tail > 0 && isPatternSpace(line[tail - 1].unicode()))
    --tail;
  const int closeParen = tail - 1;
  if (closeParen <= targetFrom || line[closeParen] != u')')
    return std::nullopt;
  const QStringView target = line.sliced(targetFrom, closeParen - targetFrom);
  for (QChar c : target) {
    if (markdown_text::isLineTerminator(c.unicode()))
      return std::nullopt;
  }
  // The pattern's target runs to the line's last ")", so on a line such as
  // "![A](a.png) | ![B](b.png)" it would swallow the second image and the
  // text between, and the reader would neither show nor find them. A second
  // link or image after the first makes the line text, which keeps all of it.
  if (target.contains(u"]("))
    return std::nullopt;
  return MarkdownImageEmbed{line.sliced(altFrom, altEnd - altFrom).toString(), markdownTarget(target)};
}

QString markdownVisibleText(QStringView text) {
  QString visible;
  visible.reserve(text.size());
  detail::appendVisibleText(text, visible);
  return visible;
}

std::vector<MarkdownTextRun> markdownHighlightedTextSpans(const QString& text, const std::optional<RunStyle>& style,
                                                          std::optional<TextRange> activeHighlightRange,
                                                          const std::optional<RunStyle>& activeHighlightStyle) {
  const int length = int(text.size());
  std::optional<TextRange> range;
  if (activeHighlightRange) {
    const TextRange clamped{std::clamp(activeHighlightRange->start, 0, length),
                            std::clamp(activeHighlightRange->end, 0, length)};
    if (!clamped.isEmpty())
      range = clamped;
  }
  if (!range || text.isEmpty())
    return {MarkdownTextRun{text, 0, style, false}};

  std::optional<RunStyle> highlighted = style;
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
    runs.push_back({text.sliced(cuts[i], cuts[i + 1] - cuts[i]), cuts[i], inside ? highlighted : style, inside});
  }
  return runs;
}

}  // namespace markdown_inline
