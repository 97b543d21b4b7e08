#pragma once

#include <functional>
#include <vector>

#include <QDialog>

#include "app/reader/markdown_page_layout.h"

class QScrollArea;

// One table's grid, painted from a layout of that table alone.
class MarkdownTableGrid final : public QWidget {
  Q_OBJECT

 public:
  using OpenDocument = std::function<void(const DocumentTarget&)>;

  MarkdownTableGrid(MarkdownPageInputs inputs, OpenDocument open, QWidget* parent = nullptr);

  [[nodiscard]] const MarkdownPageLayout& pageLayout() const { return layout_; }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  // The links of the grid that open, in reading order.
  [[nodiscard]] std::vector<int> links() const;
  void focusLink(int target);

  MarkdownPageLayout layout_;
  OpenDocument open_;
  int focusedTarget_ = -1;
};

// "표 확대 보기": the table enlarged over the app, with a strip of its own.
// Closed by "닫기", Escape, a click outside it or a link, which closes it
// before the document opens.
class MarkdownTableDialog final : public QDialog {
  Q_OBJECT

 public:
  using OpenDocument = std::function<void(const DocumentTarget&)>;

  MarkdownTableDialog(const MarkdownPageLayout& page, int table, OpenDocument open, QWidget* parent);

  [[nodiscard]] MarkdownTableGrid* grid() const { return grid_; }
  [[nodiscard]] QScrollArea* strip() const { return strip_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  MarkdownTableGrid* grid_ = nullptr;
  QScrollArea* strip_ = nullptr;
};
