#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringView>

#include "app/reader/markdown_text.h"
#include "app/reader/reader_contracts.h"
#include "app/reader/run_style.h"

// The inline layer of the reader's Markdown dialect, applied to one line:
// code spans, bold, wiki links, Markdown links and whole-line image embeds.
// Every scan is linear in the length of the text.
namespace markdown_inline {

using markdown_text::TextSlice;

// A plain segment (no code) or a code span: `code` is the text between the
// backtick runs, `text` the whole span. Both share the input's storage.
struct MarkdownSegment {
  std::optional<TextSlice> code;
  TextSlice text;
  int start = 0;  // offset of `text` in the input

  friend bool operator==(const MarkdownSegment&, const MarkdownSegment&) = default;
};

// A bold, wiki-link or Markdown-link token: the input's own characters
// between start and end, sharing the input's storage.
struct MarkdownToken {
  int start = 0;
  int end = 0;
  TextSlice text;

  [[nodiscard]] bool isBold() const { return text.startsWith(u"**"); }
  [[nodiscard]] bool isWikiLink() const { return !isBold() && text.startsWith(u"[["); }

  friend bool operator==(const MarkdownToken&, const MarkdownToken&) = default;
};

struct MarkdownLink {
  QString target;
  QString label;

  friend bool operator==(const MarkdownLink&, const MarkdownLink&) = default;
};

struct MarkdownImageEmbed {
  QString alt;
  QString target;

  friend bool operator==(const MarkdownImageEmbed&, const MarkdownImageEmbed&) = default;
};

// A piece of text with an optional style; runs without a style inherit the
// surrounding text's.
struct MarkdownTextRun {
  QString text;
  int start = 0;
  std::optional<RunStyle> style;
  bool highlighted = false;
};

// A segment or a token as positions, for callers that keep the marks of many
// texts: one shared vector of 12-byte marks instead of a vector of strings
// per text.
struct MarkdownInlineMark {
  enum class Kind : quint8 { plain, code, bold, wikiLink, link };

  MarkdownInlineMark() = default;
  MarkdownInlineMark(Kind kind, int start, int end, int codeRun = 0)
      : start(start), end(end), kind_(quint32(kind)), codeRun_(quint32(codeRun)) {}

  int start = 0;  // the whole segment or token
  int end = 0;

  [[nodiscard]] Kind kind() const { return Kind(kind_); }
  // Code: the code between the backtick runs; anything else: the whole mark.
  [[nodiscard]] int innerStart() const { return start + int(codeRun_); }
  [[nodiscard]] int innerEnd() const { return end - int(codeRun_); }

  friend bool operator==(const MarkdownInlineMark&, const MarkdownInlineMark&) = default;

 private:
  quint32 kind_ : 3 = 0;
  quint32 codeRun_ : 29 = 0;  // the length of each backtick run of a code span
};

// The segments of markdownInlineSegments, then the tokens of
// detail::markdownTokensOutsideCode, of `text` as marks appended to `marks`,
// their positions moved by `base`. Nothing is copied.
void appendInlineMarks(QStringView text, int base, std::vector<MarkdownInlineMark>& marks);

// The segments share the storage of `text`; a view is copied once.
[[nodiscard]] std::vector<MarkdownSegment> markdownInlineSegments(const TextSlice& text);
[[nodiscard]] std::vector<MarkdownSegment> markdownInlineSegments(const QString& text);
[[nodiscard]] std::vector<MarkdownSegment> markdownInlineSegments(QStringView text);

// The link of a wiki-link or Markdown-link token; none for text of neither form.
[[nodiscard]] std::optional<MarkdownLink> markdownLinkToken(QStringView token);

// The target of a Markdown link from the text between its parentheses.
[[nodiscard]] QString markdownTarget(QStringView raw);

// One link per wiki-link or Markdown-link token outside code, in order.
[[nodiscard]] std::vector<MarkdownLink> markdownInlineLinks(QStringView text);

// The image embed that makes up the whole line, or none. A line where a
// second link or image follows the first is text, not one image.
[[nodiscard]] std::optional<MarkdownImageEmbed> embeddedMarkdownImage(QStringView line);

// What the reader shows of the text: code spans as their code, bold without
// its asterisks, links as their labels.
[[nodiscard]] QString markdownVisibleText(QStringView text);

// The runs of one text, the part inside `activeHighlightRange` (clamped to
// the text) with `activeHighlightStyle` merged over `style`.
[[nodiscard]] std::vector<MarkdownTextRun> markdownHighlightedTextSpans(
    const QString& text, const std::optional<RunStyle>& style = std::nullopt,
    std::optional<TextRange> activeHighlightRange = std::nullopt,
    const std::optional<RunStyle>& activeHighlightStyle = std::nullopt);

namespace detail {

[[nodiscard]] QString markdownInlineCodeText(QStringView text);
[[nodiscard]] QString markdownCodeMask(QStringView text);
// The tokens share the storage of `text`; a view is copied once.
[[nodiscard]] std::vector<MarkdownToken> markdownTokensOutsideCode(const TextSlice& text);
[[nodiscard]] std::vector<MarkdownToken> markdownTokensOutsideCode(const QString& text);
[[nodiscard]] std::vector<MarkdownToken> markdownTokensOutsideCode(QStringView text);
// markdownVisibleText, appended to `out`: callers that search many texts
// reuse one buffer.
void appendVisibleText(QStringView text, QString& out);

}  // namespace detail

}  // namespace markdown_inline
