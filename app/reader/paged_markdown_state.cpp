/*
 * Divides a document's lines into fixed-size pages and keeps the current page, the line to anchor
 * at and the last reported reading position. Lines count from 1 and pages from 0. A new target, a
 * line jump or a page change sets the page and anchor, raises the anchor request number, emits
 * changed() and queues a position report. That report runs later from the event loop and goes
 * through reportPosition.
 */
#include "app/reader/paged_markdown_state.h"

#include <algorithm>
#include <limits>

#include <QTimer>

#include "app/reader/markdown_blocks.h"
#include "app/reader/markdown_text.h"

namespace paged_markdown {

// Rounds up, and gives an empty document one page. With a page size of 100, 201 lines would give
// (201 + 99) / 100 = 3.
int pageCount(int lineCount) { return std::max(1, (lineCount + kPageSize - 1) / kPageSize); }

// Clamps in 64 bits before narrowing, so a huge parsed number cannot wrap around as an int. With
// no lines the result is 1.
int clampLine(qint64 line, int lineCount) { return int(std::clamp<qint64>(line, 1, std::max(1, lineCount))); }

int pageFor(std::optional<qint64> line, int lineCount) {
  if (lineCount <= 0 || !line)
    return 0;
  return std::clamp((clampLine(*line, lineCount) - 1) / kPageSize, 0, pageCount(lineCount) - 1);
}

// Accepts a sign, then decimal digits or hexadecimal ones after "0x", so "0x1F" is 31. Blank text,
// a lone sign or a bare "0x" gives nothing.
std::optional<qint64> parseLineNumber(QStringView text) {
  const QStringView trimmed = markdown_text::trimmedView(text);
  qsizetype p = 0;
  bool negative = false;
  if (p < trimmed.size() && (trimmed[p] == u'+' || trimmed[p] == u'-')) {
    negative = trimmed[p] == u'-';
    ++p;
  }
  int base = 10;
  if (p + 1 < trimmed.size() && trimmed[p] == u'0' && (trimmed[p + 1] == u'x' || trimmed[p + 1] == u'X')) {
    base = 16;
    p += 2;
  }
  if (p >= trimmed.size())
    return std::nullopt;
  // Accumulated as a negative number, whose range reaches one further. A
  // number beyond the range stands at its end: it is past every line all the
  // same, and the jump clamps it to the last (or the first) line.
  constexpr qint64 kMin = std::numeric_limits<qint64>::min();
  qint64 value = 0;
  bool beyond = false;
  for (; p < trimmed.size(); ++p) {
    const char16_t c = trimmed[p].unicode();
    int digit;
    if (c >= u'0' && c <= u'9') {
      digit = c - u'0';
    } else if (base == 16 && c >= u'a' && c <= u'f') {
      digit = c - u'a' + 10;
    } else if (base == 16 && c >= u'A' && c <= u'F') {
      digit = c - u'A' + 10;
    } else {
      return std::nullopt;
    }
    // Tested before multiplying, so the arithmetic cannot overflow. The division rounds toward
    // zero, which makes the limit exact: in decimal, a value of -922337203685477580 still takes
    // the digit 8 and reaches the minimum, but not 9. Once beyond, the loop goes on so that a
    // later invalid character still rejects the text.
    if (beyond || value < (kMin + digit) / base) {
      beyond = true;
      continue;
    }
    value = value * base - digit;
  }
  if (negative)
    return beyond ? kMin : value;
  // The minimum has no positive counterpart, so it is caught before the negation.
  if (beyond || value == kMin)
    return std::numeric_limits<qint64>::max();
  return -value;
}

}  // namespace paged_markdown

PagedMarkdownState::PagedMarkdownState(PagedMarkdownTarget target, QObject* parent)
    : QObject(parent), target_(std::move(target)) {
  resetTarget();
  schedulePositionReport();
}

void PagedMarkdownState::setTarget(PagedMarkdownTarget target) {
  const SourceDocument& old = target_.source;
  const SourceDocument& now = target.source;
  // Compared before the move below, because both references point into the targets. A changed
  // revealRequest resets even when the document and lines are the same.
  const bool sourceChanged =
      !old.isSameAs(now) && (old.id() != now.id() || old.sha256() != now.sha256() || old.text() != now.text());
  const bool reset = sourceChanged || target.initialLine != target_.initialLine ||
                     target.highlightLine != target_.highlightLine || target.revealRequest != target_.revealRequest;
  // Stored even without a reset; the page, anchor and typed jump text then stay as they are.
  target_ = std::move(target);
  if (!reset)
    return;
  resetTarget();
  jumpText_.clear();
  readingPosition_.reset();
  emit changed();
  schedulePositionReport();
}

// The last page may be short, so its end is cut at the line count.
int PagedMarkdownState::lastLine() const { return std::min(lineCount(), firstLine() + paged_markdown::kPageSize - 1); }

QStringList PagedMarkdownState::pageLines() const {
  return target_.source.lineIndex().mid(firstLine() - 1, lastLine() - firstLine() + 1);
}

const markdown_blocks::MarkdownPageState& PagedMarkdownState::pageState() const {
  static const markdown_blocks::MarkdownPageState kNothingOpen;
  if (page_ == 0)
    return kNothingOpen;
  const std::shared_ptr<const SourceLines>& lines = target_.source.sharedLineIndex();
  // The states are computed for the whole document once and reused while it shares the same line
  // index. Holding that index also keeps its address from being reused by a different one. A
  // rebuild invalidates references returned earlier.
  if (statesSource_ != lines) {
    statesSource_ = lines;
    pageStates_ = markdown_blocks::markdownPageStates(*lines, paged_markdown::kPageSize);
  }
  return size_t(page_) < pageStates_.size() ? pageStates_[size_t(page_)] : kNothingOpen;
}

const std::optional<QString>& PagedMarkdownState::initialFence() const { return pageState().initialFence; }

const std::optional<QString>& PagedMarkdownState::initialTableHeader() const { return pageState().initialTableHeader; }

std::vector<markdown_blocks::MarkdownListItem> PagedMarkdownState::initialListItems() const {
  return pageState().initialListItems.toVector();
}

QString PagedMarkdownState::pageKey() const {
  // Built in one step: a chained arg() would read a "%1" inside the source
  // id as a place for the line.
  return QStringLiteral("markdown-page-") + target_.source.id() + u'-' + target_.source.sha256() + u'-' +
         QString::number(firstLine());
}

QString PagedMarkdownState::headerText() const {
  return QStringLiteral("%1–%2행 / %3행")
      .arg(QString::number(firstLine()), QString::number(lastLine()), QString::number(lineCount()));
}

std::optional<int> PagedMarkdownState::targetLine() const {
  if (lineCount() == 0)
    return std::nullopt;
  // A highlighted line takes precedence over the initial line.
  const std::optional<int> line = target_.highlightLine ? target_.highlightLine : target_.initialLine;
  if (!line)
    return std::nullopt;
  return paged_markdown::clampLine(*line, lineCount());
}

void PagedMarkdownState::resetTarget() {
  // Raised even if the line stays the same, so a repeated request can be told from the previous
  // one.
  ++anchorRequest_;
  anchorLine_ = targetLine();
  page_ = paged_markdown::pageFor(anchorLine_, lineCount());
}

// Returns false with nothing changed when the text is no number or the document is empty.
// Otherwise the typed text is replaced by the line reached: in 500 lines, "9999" becomes "500" and
// "0x10" becomes "16".
bool PagedMarkdownState::jumpToLine() {
  const auto number = paged_markdown::parseLineNumber(jumpText_);
  if (!number || lineCount() == 0)
    return false;
  const int line = paged_markdown::clampLine(*number, lineCount());
  page_ = paged_markdown::pageFor(line, lineCount());
  anchorLine_ = line;
  ++anchorRequest_;
  jumpText_ = QString::number(line);
  emit changed();
  schedulePositionReport();
  return true;
}

void PagedMarkdownState::goToPage(int page) {
  if (lineCount() == 0)
    return;
  page_ = std::clamp(page, 0, pageCount() - 1);
  // Read after page_ is set, so the anchor is the new page's first line.
  anchorLine_ = firstLine();
  ++anchorRequest_;
  emit changed();
  schedulePositionReport();
}

// Records and announces the position without moving the page or anchor.
void PagedMarkdownState::reportPosition(int line) {
  if (lineCount() == 0)
    return;
  readingPosition_ = paged_markdown::clampLine(line, lineCount());
  emit readingPositionChanged(*readingPosition_);
}

// Several moves before the event loop runs yield one report, which reads the anchor when it fires
// and so gives the latest.
void PagedMarkdownState::schedulePositionReport() {
  if (reportPending_)
    return;
  reportPending_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before reporting, so a slot that moves the page in response can queue another
    // report.
    reportPending_ = false;
    if (lineCount() == 0)
      return;
    reportPosition(anchorLine_.value_or(firstLine()));
  });
}
