#pragma once

#include <algorithm>
#include <compare>
#include <functional>
#include <iterator>
#include <memory>
#include <type_traits>
#include <optional>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>
#include <QStringView>

#include "app/common/source_lines.h"
#include "app/reader/markdown_text.h"
#include "app/reader/reader_contracts.h"

// The reader's line-oriented block dialect. Every non-blank line is a block of
// its own except fenced code and tables; blocks remember the lines they came
// from, so views key, highlight and search by source line.
namespace markdown_blocks {

enum class MarkdownBlockKind { code, table, heading, image, quote, list, paragraph };

struct MarkdownListItem {
  int indent = 0;         // leading columns of the item line
  int contentColumn = 0;  // columns up to the end of the white space after the marker
  QString marker;
  QString text;
  std::optional<bool> checked;  // set for task items only

  friend bool operator==(const MarkdownListItem&, const MarkdownListItem&) = default;
};

struct MarkdownImage {
  QString alt;
  QString target;

  friend bool operator==(const MarkdownImage&, const MarkdownImage&) = default;
};

// The raw lines of a block. They share the parsed list instead of copying
// it, so a block costs no allocation for its lines; a table leaves out its
// separator row.
class MarkdownBlockLines {
 public:
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = QString;
    using difference_type = qsizetype;
    using pointer = const QString*;
    using reference = const QString&;

    const_iterator() = default;
    const_iterator(const MarkdownBlockLines* lines, qsizetype index) : lines_(lines), index_(index) {}
    reference operator*() const { return (*lines_)[index_]; }
    pointer operator->() const { return &(*lines_)[index_]; }
    reference operator[](difference_type n) const { return (*lines_)[index_ + n]; }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++index_;
      return old;
    }
    const_iterator& operator--() {
      --index_;
      return *this;
    }
    const_iterator operator--(int) {
      const_iterator old = *this;
      --index_;
      return old;
    }
    const_iterator& operator+=(difference_type n) {
      index_ += n;
      return *this;
    }
    const_iterator& operator-=(difference_type n) {
      index_ -= n;
      return *this;
    }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.index_ - b.index_; }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.index_ <=> b.index_; }

   private:
    const MarkdownBlockLines* lines_ = nullptr;
    qsizetype index_ = 0;
  };
  using iterator = const_iterator;
  using value_type = QString;
  using size_type = qsizetype;
  using difference_type = qsizetype;
  using reference = const QString&;
  using const_reference = const QString&;

  MarkdownBlockLines() = default;
  // Lines `from` to `to` of `source`, less line `skipped` when it lies among them.
  MarkdownBlockLines(QStringList source, int from, int to, int skipped = -1) : source_(std::move(source)), from_(from) {
    const bool skips = skipped >= from && skipped < to;
    if (skips && skipped - from > 1) {
      // Only a table's first or second line is ever left out; any other
      // gap is kept as a copy of the lines.
      QStringList kept = source_.mid(from, to - from);
      kept.removeAt(skipped - from);
      source_ = std::move(kept);
      from_ = 0;
      count_ = unsigned(source_.size());
      return;
    }
    count_ = unsigned(to - from - (skips ? 1 : 0));
    skippedOffset_ = skips ? unsigned(skipped - from) + 1 : 0;
  }
  MarkdownBlockLines(const QStringList& lines) : MarkdownBlockLines(lines, 0, int(lines.size())) {}

  [[nodiscard]] qsizetype size() const { return count_; }
  [[nodiscard]] qsizetype count() const { return count_; }
  [[nodiscard]] qsizetype length() const { return count_; }
  [[nodiscard]] bool isEmpty() const { return count_ == 0; }
  [[nodiscard]] bool empty() const { return count_ == 0; }
  [[nodiscard]] const QString& operator[](qsizetype i) const {
    const qsizetype offset = skippedOffset_ != 0 && i >= qsizetype(skippedOffset_) - 1 ? i + 1 : i;
    return source_[from_ + offset];
  }
  [[nodiscard]] const QString& at(qsizetype i) const { return (*this)[i]; }
  [[nodiscard]] const QString& first() const { return (*this)[0]; }
  [[nodiscard]] const QString& last() const { return (*this)[count_ - 1]; }
  [[nodiscard]] const QString& front() const { return first(); }
  [[nodiscard]] const QString& back() const { return last(); }
  [[nodiscard]] const_iterator begin() const { return {this, 0}; }
  [[nodiscard]] const_iterator end() const { return {this, count_}; }
  [[nodiscard]] const_iterator cbegin() const { return begin(); }
  [[nodiscard]] const_iterator cend() const { return end(); }

  [[nodiscard]] QStringList toList() const { return QStringList(begin(), end()); }
  operator QStringList() const { return toList(); }

  friend bool operator==(const MarkdownBlockLines& a, const MarkdownBlockLines& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const MarkdownBlockLines& a, const QStringList& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  QStringList source_;
  int from_ = 0;
  unsigned count_ : 30 = 0;
  unsigned skippedOffset_ : 2 = 0;  // 1 + the left-out line's offset from `from_`, or 0
};

// A kind-specific part of a block, kept out of line and shared, so that
// every block stays small; it reads like std::optional<T> and never changes.
template <class T>
class MarkdownBlockPart {
 public:
  using value_type = T;

  MarkdownBlockPart() = default;
  MarkdownBlockPart(std::nullopt_t) {}
  MarkdownBlockPart(T value) : value_(std::make_shared<const T>(std::move(value))) {}
  MarkdownBlockPart(const std::optional<T>& value) {
    if (value)
      value_ = std::make_shared<const T>(*value);
  }
  explicit MarkdownBlockPart(std::shared_ptr<const T> value) : value_(std::move(value)) {}

  [[nodiscard]] bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  [[nodiscard]] const T& operator*() const { return *value_; }
  [[nodiscard]] const T* operator->() const { return value_.get(); }
  [[nodiscard]] const T& value() const {
    if (!value_)
      throw std::bad_optional_access();
    return *value_;
  }
  template <class U>
  [[nodiscard]] T value_or(U&& fallback) const {
    return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
  }
  void reset() { value_.reset(); }
  operator std::optional<T>() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }

  friend bool operator==(const MarkdownBlockPart& a, const MarkdownBlockPart& b) {
    if (!a || !b)
      return !a && !b;
    return a.value_ == b.value_ || *a == *b;
  }
  friend bool operator==(const MarkdownBlockPart& a, std::nullopt_t) { return !a; }
  friend bool operator==(const MarkdownBlockPart& a, const std::optional<T>& b) {
    if (!a || !b)
      return !a && !b;
    return *a == *b;
  }
  template <class U>
  requires(!std::is_same_v<std::remove_cvref_t<U>, MarkdownBlockPart> &&
           !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
           !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>> &&
           requires(const T& t, const U& u) {
             { t == u } -> std::convertible_to<bool>;
           }) friend bool
  operator==(const MarkdownBlockPart& a, const U& b) {
    return a && *a == b;
  }

 private:
  std::shared_ptr<const T> value_;
};

// Blocks are many (one per line, nearly): they hold positions and shared
// parts only, and their fields are laid out without gaps.
struct MarkdownBlock {
  MarkdownBlockKind kind = MarkdownBlockKind::paragraph;
  int start = 0;  // index of the first line in the parsed lines
  int end = 0;    // index after the last line
  int level = 0;
  MarkdownBlockLines lines;                      // raw lines; a table's rows without its separator row
  std::optional<markdown_text::TextSlice> text;  // shares its line where it can
  MarkdownBlockPart<MarkdownImage> image;
  MarkdownBlockPart<QString> tableHeader;
  MarkdownBlockPart<MarkdownListItem> listItem;
  bool tableHasHeader = false;
  bool continuation = false;
  bool afterBlank = false;
};

// A block as the scanner finds it: positions only, no strings. Its text is
// [textFrom, textTo) of line `start` (none when textTo < 0) after `pad`
// spaces that an unindented tab leaves; `ref` is the list item of a list
// block and the image of an image block in the scan's tables.
struct MarkdownBlockRecord {
  MarkdownBlockKind kind = MarkdownBlockKind::paragraph;
  bool continuation = false;
  bool afterBlank = false;
  bool tableHasHeader = false;
  int level = 0;
  int start = 0;
  int end = 0;
  int skipped = -1;  // the table separator row, left out of the block's lines
  int textFrom = 0;
  int textTo = -1;
  int pad = 0;
  int ref = -1;
};

// A list item the scanner met: on a line of the scanned lines, or handed
// over in the parse state (`line` -1, `given` its index there).
struct MarkdownScannedItem {
  int contentColumn = 0;
  int line = -1;
  int given = -1;
};

// The blocks of a whole document as records, with the list items and images
// that they refer to.
struct MarkdownBlockScan {
  std::vector<MarkdownBlockRecord> blocks;
  std::vector<MarkdownScannedItem> items;
  std::vector<MarkdownImage> images;
};

struct MarkdownHeadingLine {
  int level = 0;
  QString text;

  friend bool operator==(const MarkdownHeadingLine&, const MarkdownHeadingLine&) = default;
};

// The state that the lines above a slice leave open.
struct MarkdownParseState {
  std::optional<QString> initialFence;
  std::vector<MarkdownListItem> initialListItems;
  std::optional<QString> initialTableHeader;
};

// The list items open at a line, outermost first, as a chain from the
// innermost outwards. States further down a document share every item they
// have in common with the states above, so the states of all the pages of a
// deep list hold each item once.
class MarkdownOpenListItems {
 public:
  struct Node {
    Node(std::shared_ptr<const Node> outer, MarkdownListItem item) : outer(std::move(outer)), item(std::move(item)) {}
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // A chain as long as a deep list is let go link by link, not by
    // recursion as deep as the list.
    ~Node();

    std::shared_ptr<const Node> outer;
    MarkdownListItem item;
  };

  MarkdownOpenListItems() = default;
  MarkdownOpenListItems(std::shared_ptr<const Node> innermost, size_t size)
      : innermost_(std::move(innermost)), size_(size) {}

  [[nodiscard]] size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] std::vector<MarkdownListItem> toVector() const;

  friend bool operator==(const MarkdownOpenListItems& a, const std::vector<MarkdownListItem>& b) {
    return a.size() == b.size() && a.toVector() == b;
  }
  friend bool operator==(const MarkdownOpenListItems& a, const MarkdownOpenListItems& b) {
    return a.innermost_ == b.innermost_ || a.toVector() == b.toVector();
  }

 private:
  std::shared_ptr<const Node> innermost_;
  size_t size_ = 0;
};

// What the lines above a page start leave open. What stays open over many
// pages (a fence, a table header, list items) is made once and shared by
// every page it reaches.
struct MarkdownPageState {
  std::optional<QString> initialFence;
  MarkdownOpenListItems initialListItems;
  std::optional<QString> initialTableHeader;

  [[nodiscard]] MarkdownParseState parseState() const {
    return {initialFence, initialListItems.toVector(), initialTableHeader};
  }
};

[[nodiscard]] std::optional<QString> markdownFenceMarker(QStringView line);
[[nodiscard]] bool closesMarkdownFence(QStringView line, QStringView marker);

// Fed a document's lines in order, tells which belong to a fenced code block:
// its opening line, the lines inside and its closing line.
class MarkdownFenceTracker final {
 public:
  [[nodiscard]] bool inFence(QStringView line) {
    if (fence_) {
      if (closesMarkdownFence(line, *fence_))
        fence_.reset();
      return true;
    }
    fence_ = markdownFenceMarker(line);
    return fence_.has_value();
  }

 private:
  std::optional<QString> fence_;
};
[[nodiscard]] std::optional<MarkdownHeadingLine> markdownHeading(QStringView line);
[[nodiscard]] bool isMarkdownTableRow(QStringView line);
[[nodiscard]] bool isMarkdownTableSeparator(QStringView line);
// The cells of a table row; always at least one. They share the row's
// storage; cells with an escaped bar share one unescaped copy per row.
[[nodiscard]] markdown_text::TextSlices markdownTableCells(const QString& line);
[[nodiscard]] markdown_text::TextSlices markdownTableCells(QStringView line);
// The same cells as views, one at a time: into the row, or into `buffer` for
// a cell with an escaped bar (valid until the next cell).
void forEachMarkdownTableCell(QStringView line, QString& buffer, const std::function<void(QStringView)>& cell);

[[nodiscard]] std::optional<QString> markdownFenceBefore(const QStringList& lines, int index);
[[nodiscard]] std::optional<QString> markdownFenceBefore(const SourceLines& lines, int index);
[[nodiscard]] std::optional<QString> markdownTableHeaderBefore(const QStringList& lines, int index);

// What the lines above every page start leave open, in one pass over the
// document: entry k is the state at line k × pageSize (0-based), as
// markdownFenceBefore, markdownTableHeaderBefore and
// detail::markdownListItemsBefore find it there.
[[nodiscard]] std::vector<MarkdownPageState> markdownPageStates(const SourceLines& lines, int pageSize);

// The blocks of parseMarkdownBlocks as plain records over the lines.
[[nodiscard]] MarkdownBlockScan scanMarkdownBlocks(const SourceLines& lines, const MarkdownParseState& state = {});
[[nodiscard]] MarkdownBlockScan scanMarkdownBlocks(const QStringList& lines, const MarkdownParseState& state = {});

// The case-insensitive hits of the trimmed query, block by block in document
// order; ranges are in each line's own visible text and never overlap.
[[nodiscard]] std::vector<MarkdownSearchMatch> markdownSearchMatches(const QStringList& lines, QStringView query);
// The same over a document's own text, without making its lines.
[[nodiscard]] std::vector<MarkdownSearchMatch> markdownSearchMatches(const SourceLines& lines, QStringView query);
// The same over blocks already scanned from `lines` (with no parse state).
[[nodiscard]] std::vector<MarkdownSearchMatch> markdownSearchMatches(const SourceLines& lines,
                                                                     const MarkdownBlockScan& scan, QStringView query);

namespace detail {

[[nodiscard]] int markdownColumns(QStringView text);
[[nodiscard]] int markdownLeadingColumns(QStringView line);
[[nodiscard]] std::optional<MarkdownListItem> markdownListItem(QStringView line);
[[nodiscard]] QString markdownUnindent(QStringView line, int columns);
[[nodiscard]] std::vector<MarkdownListItem> markdownListItemsBefore(const QStringList& lines, int count);
[[nodiscard]] std::vector<MarkdownListItem> markdownListItemsBefore(const SourceLines& lines, int count);
[[nodiscard]] std::vector<MarkdownBlock> parseMarkdownBlocks(const QStringList& lines, MarkdownParseState state = {});
// The same blocks, handed over one at a time instead of collected.
void forEachMarkdownBlock(const QStringList& lines, MarkdownParseState state,
                          const std::function<void(MarkdownBlock&&)>& visit);

}  // namespace detail

}  // namespace markdown_blocks
