#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "app/access/archive/event_archive.h"
#include "app/reader/markdown_inline.h"
#include "app/reader/markdown_text.h"
#include "app/reader/reader_contracts.h"
#include "app/reader/run_style.h"

// The display pieces of one line of inline Markdown: styled text runs and
// links, each resolved once, for the reader's painter to lay out.
namespace markdown_inline {

// A wiki or Markdown link inside a line. Only a resolved link opens.
struct MarkdownLinkPiece {
  QString label;
  QString target;
  QString sourceId;
  std::optional<SourceDocument> document;  // the resolved link
  std::optional<TextRange> activeRange;    // in the label
  RunStyle style;                          // the line's style

  [[nodiscard]] bool isResolved() const { return document.has_value(); }
  // What the line shows: the label, or for an unresolved link whose label
  // differs from its target "label (target)".
  [[nodiscard]] QString displayText() const;
  // The document a press opens: its id and revision, without lines.
  [[nodiscard]] std::optional<DocumentTarget> openTarget() const;
};

// One piece of a displayed line: a run of text or a link. `visibleStart` is
// where it begins in the line's visible text (markdownVisibleText), and
// `visibleLength` how much of that text it stands for; `displayedStart` is
// where it begins in the displayed text, which is longer than the visible
// text wherever an unresolved link shows its target.
struct MarkdownDisplayPiece {
  std::optional<MarkdownTextRun> run;
  std::optional<MarkdownLinkPiece> link;
  int visibleStart = 0;
  int visibleLength = 0;
  int displayedStart = 0;

  [[nodiscard]] QString displayedText() const { return link ? link->displayText() : run->text; }
};

struct MarkdownDisplayLine {
  std::vector<MarkdownDisplayPiece> pieces;
  QString displayed;  // the pieces' displayed texts, joined

  // The position in `displayed` of a position in the visible text; inside a
  // link's label it maps into the label, past a piece to the piece's end.
  [[nodiscard]] int displayedOffset(int visibleOffset) const;
};

// The display pieces of `text`. `activeRange` is a range of the visible
// text; runs inside it carry `activeHighlightStyle` merged over their style.
// Links resolve through `archive.resolveLink(target, sourceId)`. Never raises.
[[nodiscard]] MarkdownDisplayLine markdownSpans(const TextSlice& text, std::optional<TextRange> activeRange,
                                                const RunStyle& activeHighlightStyle, const EventArchive& archive,
                                                const RunStyle& baseStyle, const QString& sourceId);

// A whole-line image embed as the reader draws it.
struct MarkdownImagePiece {
  QString alt;
  QString target;
  // The resolved document when it is an image ("image/*"); without one the
  // line shows `literalText()`.
  std::optional<SourceDocument> document;

  [[nodiscard]] QString literalText() const {
    return QStringLiteral("![") + alt + QStringLiteral("](") + target + u')';
  }
  [[nodiscard]] std::optional<DocumentTarget> openTarget() const;
};

[[nodiscard]] MarkdownImagePiece markdownImagePiece(const QString& alt, const QString& target,
                                                    const EventArchive& archive, const QString& sourceId);

}  // namespace markdown_inline
