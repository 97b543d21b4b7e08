#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include "app/access/archive/event_archive.h"
#include "app/reader/markdown_blocks.h"

// The paging rules of the reader: 160 source lines a page.
namespace paged_markdown {

inline constexpr int kPageSize = 160;

// max(1, ceil(lineCount / 160)).
[[nodiscard]] int pageCount(int lineCount);
// `line` clamped into 1..lineCount.
[[nodiscard]] int clampLine(qint64 line, int lineCount);
// The 0-based page of a line; page 0 when there are no lines or no line.
[[nodiscard]] int pageFor(std::optional<qint64> line, int lineCount);
[[nodiscard]] inline int firstLineForPage(int page) { return page * kPageSize + 1; }
// The trimmed text as an integer: an optional sign and decimal digits, or
// "0x" and hexadecimal digits; a number beyond 64 bits is the largest (or
// smallest) one. None for anything else.
[[nodiscard]] std::optional<qint64> parseLineNumber(QStringView text);

}  // namespace paged_markdown

// What the paged view's inputs ask it to show. A change of any of these
// (the source by id, revision or text) resets the page to the target line.
struct PagedMarkdownTarget {
  SourceDocument source;
  std::optional<int> initialLine;
  std::optional<int> highlightLine;  // when set, also the line to open at
  int revealRequest = 0;             // any change asks for the target line again
};

// The state of the paged view: the current page, the line it is to bring into
// view, the line-jump field and the reading position. The view renders it and
// forwards its buttons and field; highlights and typography are the view's
// own inputs and never touch this state.
class PagedMarkdownState final : public QObject {
  Q_OBJECT

 public:
  explicit PagedMarkdownState(PagedMarkdownTarget target, QObject* parent = nullptr);

  // Applies new inputs; resets the target only when they ask for it.
  void setTarget(PagedMarkdownTarget target);
  [[nodiscard]] const PagedMarkdownTarget& target() const { return target_; }

  [[nodiscard]] int lineCount() const { return target_.source.lineCount(); }
  [[nodiscard]] int pageCount() const { return paged_markdown::pageCount(lineCount()); }
  [[nodiscard]] int page() const { return page_; }
  [[nodiscard]] int firstLine() const { return paged_markdown::firstLineForPage(page_); }
  [[nodiscard]] int lastLine() const;
  // The page's lines, with what the lines above leave open.
  [[nodiscard]] QStringList pageLines() const;
  [[nodiscard]] const std::optional<QString>& initialFence() const;
  [[nodiscard]] const std::optional<QString>& initialTableHeader() const;
  [[nodiscard]] std::vector<markdown_blocks::MarkdownListItem> initialListItems() const;
  // Each page gets a document view of its own, found by this key.
  [[nodiscard]] QString pageKey() const;

  // "{first}–{last}행 / {N}행".
  [[nodiscard]] QString headerText() const;
  [[nodiscard]] bool showsPageButtons() const { return lineCount() > paged_markdown::kPageSize; }
  [[nodiscard]] bool canGoPrevious() const { return page_ > 0; }
  [[nodiscard]] bool canGoNext() const { return page_ < pageCount() - 1; }

  [[nodiscard]] std::optional<int> anchorLine() const { return anchorLine_; }
  // Replaced whenever the page is to scroll to its anchor line again.
  [[nodiscard]] quint64 anchorRequest() const { return anchorRequest_; }
  [[nodiscard]] std::optional<int> readingPosition() const { return readingPosition_; }

  [[nodiscard]] const QString& jumpText() const { return jumpText_; }
  void setJumpText(const QString& text) { jumpText_ = text; }
  // Jumps to the line in the field; false (and nothing changes) when the
  // field holds no number or the document no lines.
  bool jumpToLine();
  void goToPage(int page);
  void goToPreviousPage() { goToPage(page_ - 1); }
  void goToNextPage() { goToPage(page_ + 1); }
  void goToLastPage() { goToPage(pageCount() - 1); }

  // A line the page view saw at the top of its viewport.
  void reportPosition(int line);

 signals:
  // The page, the anchor or the field changed: the view rebuilds its page.
  void changed();
  void readingPositionChanged(int line);

 private:
  [[nodiscard]] std::optional<int> targetLine() const;
  void resetTarget();
  void schedulePositionReport();

  PagedMarkdownTarget target_;
  int page_ = 0;
  std::optional<int> anchorLine_;
  quint64 anchorRequest_ = 0;
  std::optional<int> readingPosition_;
  QString jumpText_;
  bool reportPending_ = false;
  // What the lines above each page start leave open, found for every page
  // in one walk over the document the first time a page needs it.
  mutable std::shared_ptr<const SourceLines> statesSource_;
  mutable std::vector<markdown_blocks::MarkdownPageState> pageStates_;
  [[nodiscard]] const markdown_blocks::MarkdownPageState& pageState() const;
};
