#pragma once

#include <optional>
#include <vector>

#include <QListView>

#include "app/reader/reader_contracts.h"
#include "app/workspace/state/markdown_body_state.h"

class MarkdownContentsModel;

// The numbered outline of a body's headings. A long document has thousands of
// headings, so rows are painted from a model on demand instead of being
// widgets; each row still answers to its key "diary-reader-heading-" + line.
class MarkdownContentsList final : public QListView {
  Q_OBJECT

 public:
  static constexpr int kDepthIndent = 16;
  // Width kept for a row's text however deep it is nested.
  static constexpr int kRowReserve = 180;
  static constexpr int kTopLevelGap = 12;
  static constexpr int kTickWidth = 12;
  static constexpr int kTrailingIconSize = 16;
  static constexpr int kMinListHeight = 240;
  static constexpr double kListHeightShare = 0.6;
  // The row's key, "diary-reader-heading-" + the heading's line.
  static constexpr int KeyRole = Qt::UserRole + 1;

  explicit MarkdownContentsList(QWidget* parent = nullptr);

  // Rebuilds the rows only when the headings differ from those shown.
  void setOutline(const std::vector<MarkdownHeading>& headings, const std::vector<MarkdownContentsEntry>& outline);
  void setSelectedLine(std::optional<int> line);
  // Bounds the list's height by the window's; it is as tall as its rows below
  // that bound and scrolls beyond it.
  void fitHeight(int windowHeight);

  [[nodiscard]] int rowCount() const;
  // The row of a key, or -1.
  [[nodiscard]] int rowOfKey(const QString& key) const;
  // How far a row of the given depth is indented in a row `width` wide.
  [[nodiscard]] static int indentFor(int depth, int width);

 signals:
  void headingChosen(const MarkdownHeading& heading);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void choose(const QModelIndex& index);

  MarkdownContentsModel* model_;
};
