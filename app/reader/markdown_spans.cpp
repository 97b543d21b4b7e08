/*
 * Turns one line of inline Markdown into text and link pieces that carry positions in two texts,
 * the visible one and the displayed one. markdownSpans walks the tokens from left to right,
 * passing the gaps and the inside of bold tokens to addText and the remaining tokens to addLink.
 * Both advance counter_ through the visible text and append with push, which grows the displayed
 * text. Pieces must be added in text order, since each start comes from these running totals;
 * displayedOffset later relies on that order to map one text to the other.
 */
#include "app/reader/markdown_spans.h"

#include <algorithm>

namespace markdown_inline {
namespace {

constexpr int kBoldWeight = 800;

std::optional<DocumentTarget> openTargetOf(const std::optional<SourceDocument>& document) {
  if (!document)
    return std::nullopt;
  DocumentTarget target;
  target.source = document->id();
  target.revision = document->sha256();
  return target;
}

class SpanBuilder {
 public:
  SpanBuilder(std::optional<TextRange> activeRange, const RunStyle& activeHighlightStyle, const EventArchive& archive,
              const RunStyle& baseStyle, const QString& sourceId)
      : activeRange_(activeRange),
        activeHighlightStyle_(activeHighlightStyle),
        archive_(archive),
        baseStyle_(baseStyle),
        sourceId_(sourceId) {}

  // The part of the active range that falls on the next `length` shown
  // characters, from 0.
  [[nodiscard]] std::optional<TextRange> activeOf(int length) const {
    // Clips the range to the window that starts at counter_, then shifts it to that window. With
    // range 5 to 9, counter_ 3 and length 4 the overlap is 5 to 7, returned as 2 to 4. Ranges that
    // merely touch the window give nothing.
    if (!activeRange_ || length == 0)
      return std::nullopt;
    const int start = std::max(activeRange_->start, counter_);
    const int end = std::min(activeRange_->end, counter_ + length);
    if (start >= end)
      return std::nullopt;
    return TextRange{start - counter_, end - counter_};
  }

  void addText(const TextSlice& text, const std::optional<RunStyle>& style) {
    for (const MarkdownSegment& segment : markdownInlineSegments(text)) {
      std::optional<RunStyle> shownStyle = style;
      if (segment.code) {
        // Code inside bold text keeps the bold style, with the monospace flag merged into it.
        RunStyle mono;
        mono.monospace = true;
        if (shownStyle) {
          shownStyle->merge(mono);
        } else {
          shownStyle = mono;
        }
      }
      const QString shown = segment.code ? segment.code->toString() : segment.text.toString();
      const int length = int(shown.size());
      for (MarkdownTextRun& run :
           markdownHighlightedTextSpans(shown, shownStyle, activeOf(length), activeHighlightStyle_)) {
        // The run's length and start are read before the run is moved into the piece.
        const int runLength = int(run.text.size());
        MarkdownDisplayPiece piece;
        piece.visibleStart = counter_ + run.start;
        piece.visibleLength = runLength;
        piece.run = std::move(run);
        push(std::move(piece));
      }
      // Moved on only after the segment's runs are done: activeOf and each run's start count from
      // the segment's beginning.
      counter_ += length;
    }
  }

  void addLink(QStringView token) {
    auto link = markdownLinkToken(token);
    if (!link)
      return;
    MarkdownLinkPiece piece;
    piece.label = std::move(link->label);
    piece.target = std::move(link->target);
    piece.sourceId = sourceId_;
    // Resolved from the piece, because the link's own target has already been moved out.
    piece.document = archive_.resolveLink(piece.target, sourceId_);
    // The label alone counts as visible text. An unresolved "Guide" with target "a.md" displays 12
    // characters, "Guide (a.md)", yet moves counter_ by 5.
    const int length = int(piece.label.size());
    piece.activeRange = activeOf(length);
    piece.style = baseStyle_;
    MarkdownDisplayPiece display;
    display.visibleStart = counter_;
    display.visibleLength = length;
    display.link = std::move(piece);
    push(std::move(display));
    counter_ += length;
  }

  MarkdownDisplayLine finish() { return std::move(line_); }

 private:
  void push(MarkdownDisplayPiece piece) {
    // Taken before the append, while the joined text still ends where this piece begins.
    piece.displayedStart = int(line_.displayed.size());
    line_.displayed += piece.displayedText();
    line_.pieces.push_back(std::move(piece));
  }

  std::optional<TextRange> activeRange_;
  // The builder keeps references to its arguments, so it must not outlive the call that supplied
  // them.
  const RunStyle& activeHighlightStyle_;
  const EventArchive& archive_;
  const RunStyle& baseStyle_;
  const QString& sourceId_;
  int counter_ = 0;
  MarkdownDisplayLine line_;
};

}  // namespace

QString MarkdownLinkPiece::displayText() const {
  if (document || label == target)
    return label;
  return label + QStringLiteral(" (") + target + u')';
}

std::optional<DocumentTarget> MarkdownLinkPiece::openTarget() const { return openTargetOf(document); }

std::optional<DocumentTarget> MarkdownImagePiece::openTarget() const { return openTargetOf(document); }

// The last piece starting at or before the offset decides, so a shared boundary belongs to the
// later piece. If a 5-character label displays as 12 and text follows, offset 3 maps to 3 and
// offset 5 to 12; without following text, 5 maps to 5. No pieces give 0.
int MarkdownDisplayLine::displayedOffset(int visibleOffset) const {
  int offset = 0;
  for (const MarkdownDisplayPiece& piece : pieces) {
    if (visibleOffset < piece.visibleStart)
      break;
    const int into = std::min(visibleOffset - piece.visibleStart, piece.visibleLength);
    offset = piece.displayedStart + into;
  }
  return offset;
}

MarkdownDisplayLine markdownSpans(const TextSlice& text, std::optional<TextRange> activeRange,
                                  const RunStyle& activeHighlightStyle, const EventArchive& archive,
                                  const RunStyle& baseStyle, const QString& sourceId) {
  SpanBuilder builder(activeRange, activeHighlightStyle, archive, baseStyle, sourceId);
  RunStyle bold;
  bold.weight = kBoldWeight;
  int q = 0;
  for (const MarkdownToken& token : detail::markdownTokensOutsideCode(text)) {
    const bool isBold = token.isBold();
    // The visible text leaves out a "!" directly before a link, and active
    // ranges are positions in the visible text: the pieces leave it out too.
    int upTo = token.start;
    // The check against q keeps the look-behind inside the current gap, and off index -1 at the
    // line's start. In "see ![x](y)" the link starts at 5, so the gap ends at 4.
    if (!isBold && token.start > q && text[token.start - 1] == u'!')
      upTo = token.start - 1;
    // Plain text gets no style here; baseStyle goes to link pieces only.
    builder.addText(text.sliced(q, upTo - q), std::nullopt);
    if (isBold) {
      // Drops the two-character marker at both ends: "**ab**" has size 6, leaving 2 characters
      // from index 2.
      builder.addText(token.text.sliced(2, token.text.size() - 4), bold);
    } else {
      builder.addLink(token.text);
    }
    q = token.end;
  }
  builder.addText(text.sliced(q, text.size() - q), std::nullopt);
  return builder.finish();
}

MarkdownImagePiece markdownImagePiece(const QString& alt, const QString& target, const EventArchive& archive,
                                      const QString& sourceId) {
  MarkdownImagePiece piece{alt, target, std::nullopt};
  auto document = archive.resolveLink(target, sourceId);
  // A target that resolves to another kind of document is treated as unresolved, so openTarget
  // gives nothing for it either.
  if (document && document->mediaType().startsWith(QLatin1String("image/")))
    piece.document = std::move(document);
  return piece;
}

}  // namespace markdown_inline
