#pragma once

#include <algorithm>
#include <compare>
#include <functional>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>
#include <QStringView>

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
    const_iterator& operator++() { ++index_; return *this; }
    const_iterator operator++(int) { const_iterator old = *this; ++index_; return old; }
    const_iterator& operator--() { --index_; return *this; }
    const_iterator operator--(int) { const_iterator old = *this; --index_; return old; }
    const_iterator& operator+=(difference_type n) { index_ += n; return *this; }
    const_iterator& operator-=(difference_type n) { index_ -= n; return *this; }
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
  MarkdownBlockLines(QStringList source, int from, int to, int skipped = -1)
      : source_(std::move(source)), from_(from),
        count_(to - from - (skipped >= from && skipped < to ? 1 : 0)),
        skipped_(skipped >= from && skipped < to ? skipped : -1) {}
  MarkdownBlockLines(const QStringList& lines) : MarkdownBlockLines(lines, 0, int(lines.size())) {}

  [[nodiscard]] qsizetype size() const { return count_; }
  [[nodiscard]] qsizetype count() const { return count_; }
  [[nodiscard]] qsizetype length() const { return count_; }
  [[nodiscard]] bool isEmpty() const { return count_ == 0; }
  [[nodiscard]] bool empty() const { return count_ == 0; }
  [[nodiscard]] const QString& operator[](qsizetype i) const {
    const qsizetype at = from_ + i;
    return source_[skipped_ >= 0 && at >= skipped_ ? at + 1 : at];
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
  int count_ = 0;
  int skipped_ = -1;
};

struct MarkdownBlock {
  MarkdownBlockKind kind = MarkdownBlockKind::paragraph;
  int start = 0;  // index of the first line in the parsed lines
  int end = 0;    // index after the last line
  MarkdownBlockLines lines;  // raw lines; a table's rows without its separator row
  std::optional<QString> text;
  int level = 0;
  std::optional<MarkdownImage> image;
  bool tableHasHeader = false;
  std::optional<QString> tableHeader;
  std::optional<MarkdownListItem> listItem;
  bool continuation = false;
  bool afterBlank = false;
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

[[nodiscard]] std::optional<QString> markdownFenceMarker(QStringView line);
[[nodiscard]] bool closesMarkdownFence(QStringView line, QStringView marker);
[[nodiscard]] std::optional<MarkdownHeadingLine> markdownHeading(QStringView line);
[[nodiscard]] bool isMarkdownTableRow(QStringView line);
[[nodiscard]] bool isMarkdownTableSeparator(QStringView line);
// The cells of a table row; always at least one.
[[nodiscard]] QStringList markdownTableCells(QStringView line);

[[nodiscard]] std::optional<QString> markdownFenceBefore(const QStringList& lines, int index);
[[nodiscard]] std::optional<QString> markdownTableHeaderBefore(const QStringList& lines, int index);

// The case-insensitive hits of the trimmed query, block by block in document
// order; ranges are in each line's own visible text and never overlap.
[[nodiscard]] std::vector<MarkdownSearchMatch> markdownSearchMatches(const QStringList& lines,
                                                                     QStringView query);

namespace detail {

[[nodiscard]] int markdownColumns(QStringView text);
[[nodiscard]] int markdownLeadingColumns(QStringView line);
[[nodiscard]] std::optional<MarkdownListItem> markdownListItem(QStringView line);
[[nodiscard]] QString markdownUnindent(QStringView line, int columns);
[[nodiscard]] std::vector<MarkdownListItem> markdownListItemsBefore(const QStringList& lines,
                                                                   int count);
[[nodiscard]] std::vector<MarkdownBlock> parseMarkdownBlocks(const QStringList& lines,
                                                             MarkdownParseState state = {});
// The same blocks, handed over one at a time instead of collected.
void forEachMarkdownBlock(const QStringList& lines, MarkdownParseState state,
                          const std::function<void(MarkdownBlock&&)>& visit);

}  // namespace detail

}  // namespace markdown_blocks
