#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTextLayout>

#include "app/access/archive/event_archive.h"
#include "app/ui/app_design.h"
#include "app/reader/markdown_blocks.h"
#include "app/reader/reader_contracts.h"

// The inputs of one page of the document view.
struct MarkdownPageInputs {
  QStringList lines;
  std::shared_ptr<const EventArchive> archive;
  QString sourceId;
  int firstLine = 1;  // source line of lines[0]
  std::optional<QString> initialFence;
  std::optional<QString> initialTableHeader;
  // The list items open above the page; found from the archive's source
  // when not given.
  std::optional<std::vector<markdown_blocks::MarkdownListItem>> initialListItems;
  ReaderPreferences preferences;
  std::optional<int> highlightLine;  // the active search match
  std::optional<TextRange> highlightRange;
  std::optional<int> activeLineStart;  // the cited range
  std::optional<int> activeLineEnd;
};

// One painted thing of a laid-out page. Items of a table lie in the table's
// own content coordinates (see MarkdownPageTable); all others in the page's.
struct MarkdownPageItem {
  enum class Kind { text, fill, roundedBox, border, checkBox, image, brokenImage };
  Kind kind = Kind::fill;
  QRectF rect;
  QColor color;                       // fill, border, box or check box colour
  QColor borderColor;                 // roundedBox
  std::shared_ptr<QTextLayout> text;  // text: drawn at rect.topLeft()
  QImage image;                       // image, already at its drawn size
  bool checked = false;               // checkBox
  bool selectable = false;            // text the selection takes
  int block = -1;
  int table = -1;  // index into tables(), or -1
  int row = -1;    // a table cell's row
};

// A link or image that a press opens; its rects are in the page's
// coordinates, or the table's for an item of a table.
struct MarkdownPageTarget {
  QString key;  // "source-link-…" or "embedded-image-…"
  QRectF rect;
  std::optional<DocumentTarget> target;  // none: shown but not pressable
  int block = -1;
  int table = -1;
  int item = -1;           // the text item that shows a link; -1 for an image
  QString label;           // what it shows: a link's text, an image's alt text
  bool continued = false;  // a link's part on a later line of its text

  [[nodiscard]] bool isLink() const { return key.startsWith(QLatin1String("source-link-")); }
};

// A table's strip: its control row, then a horizontally scrolled viewport
// over a grid wider or narrower than it.
struct MarkdownPageTable {
  int block = -1;
  QRectF controls;  // the hint, the chevrons and "확대 보기"
  QRectF viewport;  // where the grid shows, in the page's coordinates
  qreal contentWidth = 0;
  std::vector<QRectF> rows;  // in content coordinates
  std::vector<std::optional<int>> rowLines;
};

struct MarkdownKeyedRect {
  QString key;
  QRectF rect;  // in the page's coordinates; a table's at scroll offset 0
};

// Sizes the document view takes from the reader's typography.
namespace markdown_metrics {

inline constexpr qreal kTableScrollStep = 240;
inline constexpr int kTableScrollMillis = 180;
inline constexpr qreal kImageMaxHeight = 480;
inline constexpr qreal kAnchorAlignment = 0.18;
// The room a link that opens keeps on either side of its label.
inline constexpr qreal kLinkRoom = 2;

// The heading font size of a level: fontSize × 1.6, 1.38, 1.2, then 1.08.
[[nodiscard]] qreal headingFontSize(int level, qreal fontSize);
// max(fontSize − 1, 12).
[[nodiscard]] qreal codeFontSize(qreal fontSize);
// min(lineHeight, 1.5).
[[nodiscard]] qreal codeLineHeight(qreal lineHeight);
// c·e/(c+e) with c the indent in columns of 0.6 × fontSize and e 0.35 × W.
[[nodiscard]] qreal listIndent(int indent, qreal fontSize, qreal width);
// The marker box: at least 1.4 × fontSize and at most 0.3 × W; where the two
// cross (a column narrower than about 4.7 × fontSize) the upper one holds.
[[nodiscard]] qreal listMarkerWidth(int columns, qreal fontSize, qreal width);
// min(0.92 × W, 1200) × min(0.82 × H, 680).
[[nodiscard]] QSizeF tableDialogSize(QSizeF window);
// The scroll offset that brings an element to 0.18 of the free height.
[[nodiscard]] qreal revealOffset(qreal elementTop, qreal elementHeight, qreal viewportHeight, qreal maxOffset);
// How far a wheel turn moves a strip that scrolls sideways only, in pixels
// (positive to the right): a sideways turn, in the pixels the device gives
// where it gives them, else in steps of `notchStep` per notch, or Shift with
// an upright turn. None for an upright turn: that one is the page's.
[[nodiscard]] std::optional<qreal> sidewaysWheel(QPoint pixelDelta, QPoint angleDelta, bool shift, qreal notchStep);

}  // namespace markdown_metrics

// The headless layout of one page of a document: its blocks parsed once per
// change of the inputs that affect them, then laid out for one width into
// painted items, keyed line rectangles and press targets. Painting and input
// only read it; highlights and selection never lay it out again.
class MarkdownPageLayout final {
 public:
  // Raises ArgumentError when `sourceId` names no document of the archive.
  // Returns whether the blocks were parsed again.
  bool setInputs(MarkdownPageInputs inputs);
  [[nodiscard]] const MarkdownPageInputs& inputs() const { return inputs_; }

  // Lays the blocks out for a width; a no-op when nothing changed.
  void layout(qreal width, const AppTheme& theme);
  // How many times layout() laid the page out.
  [[nodiscard]] int layoutPasses() const { return layoutPasses_; }
  // How many times a picture's bytes were decoded.
  [[nodiscard]] int pictureDecodes() const { return pictureDecodes_; }

  [[nodiscard]] const std::vector<markdown_blocks::MarkdownBlock>& blocks() const { return blocks_; }
  [[nodiscard]] const std::vector<MarkdownPageItem>& items() const { return items_; }
  [[nodiscard]] const std::vector<MarkdownPageTarget>& targets() const { return targets_; }
  [[nodiscard]] const std::vector<MarkdownPageTable>& tables() const { return tables_; }
  [[nodiscard]] qreal height() const { return height_; }

  [[nodiscard]] QRectF blockRect(int index) const;
  // The first and last source line of a block.
  [[nodiscard]] std::pair<int, int> blockSpan(int index) const;
  // The rect of a keyed line: a list row, a code line or a table row.
  [[nodiscard]] std::optional<QRectF> rectForLine(int line) const;
  // The source line at a viewport top given in the page's coordinates.
  [[nodiscard]] std::optional<int> visibleLine(qreal viewportTop) const;
  // The painted keys: links, images and cited lines.
  [[nodiscard]] std::vector<MarkdownKeyedRect> keyedRects() const;

  // The block an anchor line brings into view, the line it reports and the
  // rect to reveal; none without an anchor line or without blocks.
  [[nodiscard]] std::optional<int> anchorBlock(std::optional<int> anchorLine) const;
  [[nodiscard]] std::optional<int> anchorLineFor(std::optional<int> anchorLine) const;
  [[nodiscard]] std::optional<QRectF> anchorRect(std::optional<int> anchorLine) const;

  // "Title (path)", or the id where the path is empty.
  [[nodiscard]] QString sourceLabel() const;

 private:
  struct KeyedLine {
    int line = 0;
    QRectF rect;
    int table = -1;
  };
  struct LaidBlock {
    QRectF rect;
    std::vector<KeyedLine> lines;
  };
  class Builder;

  MarkdownPageInputs inputs_;
  std::vector<markdown_blocks::MarkdownBlock> blocks_;
  bool dirty_ = true;
  qreal width_ = -1;
  std::optional<AppTheme> theme_;

  std::vector<LaidBlock> laid_;
  std::vector<MarkdownPageItem> items_;
  std::vector<MarkdownPageTarget> targets_;
  std::vector<MarkdownPageTable> tables_;
  std::vector<std::pair<int, QRectF>> citedLines_;  // "selected-source-line-N"
  qreal height_ = 0;
  int layoutPasses_ = 0;
  // Decoded pictures by document id and digest, kept across layouts: a new
  // width scales the kept picture instead of decoding the bytes again.
  std::map<QString, QImage> pictures_;
  int pictureDecodes_ = 0;
};
