#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/reader/markdown_page_layout.h"
#include "app/reader/markdown_page_painter.h"

class ElidedText;
class QMenu;
class QPainter;
class QScrollArea;
class QScrollBar;
class QVariantAnimation;

// One page of a document, painted from its headless layout. It sits in its
// owner's vertical QScrollArea (which may hold other content above it) and
// scrolls that area to its anchor line; tables get their own control row and
// horizontal scroll bar.
class MarkdownDocumentView final : public QWidget {
  Q_OBJECT

 public:
  using OpenDocument = std::function<void(const DocumentTarget&)>;
  using VisibleLine = std::function<void(int)>;

  explicit MarkdownDocumentView(QWidget* parent = nullptr);
  ~MarkdownDocumentView() override;

  // Raises ArgumentError when the source id names no document of the archive.
  // Asks for an anchor pass when the blocks were parsed again, the anchor line
  // changed or the request token is new.
  void setInputs(MarkdownPageInputs inputs, std::optional<int> anchorLine = std::nullopt, quint64 anchorRequest = 0);
  void setOnOpenDocument(OpenDocument open) { onOpenDocument_ = std::move(open); }
  // A new callback forgets the line last reported.
  void setOnVisibleLine(VisibleLine report);

  [[nodiscard]] const MarkdownPageLayout& pageLayout() const { return layout_; }
  [[nodiscard]] QString selectedText() const;
  void selectAll();
  void copySelection() const;
  void copyWithSource() const;
  // The context menu for the current selection; the caller owns it.
  [[nodiscard]] QMenu* selectionMenu();

  [[nodiscard]] qreal tableOffset(int table) const;
  // Animated horizontal scroll of a table strip, clamped to its range.
  void scrollTableBy(int table, qreal delta);
  void openExpanded(int table);

  // Runs a pending anchor pass or position report now instead of after the frame.
  void flushPendingPasses();

  // Opens a link or image of the page; nothing for one that opens nothing.
  void open(int target);
  // Where a link or image shows on the page, with its table's scroll.
  [[nodiscard]] QRectF targetRect(int index) const;
  // The link or image that has the page's keyboard focus, or -1.
  [[nodiscard]] int focusedTarget() const { return focusedTarget_; }
  // The first target of the stop a target belongs to: a link laid over
  // several lines is one stop.
  [[nodiscard]] int stopOf(int target) const;
  // The targets of a stop, from its first: one per laid line.
  [[nodiscard]] std::vector<int> partsOf(int stop) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  struct TableStrip {
    QWidget* controls = nullptr;
    ElidedText* hint = nullptr;
    QScrollBar* bar = nullptr;
    QVariantAnimation* animation = nullptr;
  };

  // The user's place: the line at the viewport's top and how far into its
  // element the top lies (0 at its top, 1 at its bottom).
  struct Place {
    int line = 0;
    qreal depth = 0;
    // How far above the line the viewport's top stood, in the space between
    // it and the line before.
    qreal lead = 0;
  };

  // Lays the page out for its width; with `keepPlace`, a layout that moves
  // the line at the viewport's top brings it back there after the frame.
  void relayout(bool keepPlace = true);
  [[nodiscard]] std::optional<Place> place() const;
  void runPlace();
  // Brings the owner's area up to date with the page's size now, instead of
  // on its posted layout request.
  void settleArea();
  void syncTables();
  void scheduleAnchor();
  void runAnchor();
  void schedulePositionReport();
  void reportVisibleLine();
  void reportLine(int line);
  void watchScrollArea();
  // The stop under a point, or -1.
  [[nodiscard]] int targetAt(QPointF point) const;
  void setHovered(int stop);
  void paintOverlay(QPainter& painter, int stop, const QColor& color) const;
  // Gives a link or image the keyboard focus and scrolls the owner's area,
  // and a table's strip, until it shows.
  void focusTarget(int target);
  // Tab in reading order: the next or previous link that opens, from a
  // link's index (or -1 before the first, the count after the last), and the
  // table whose buttons come before that link.
  [[nodiscard]] int nextLink(int from, bool next) const;
  [[nodiscard]] int blockOf(int target, bool next) const;
  bool focusTableButtons(int fromBlock, int toBlock, bool next);
  bool leaveForward();
  [[nodiscard]] std::vector<qreal> offsets() const;
  // A wheel over a table's grid or scroll bar: a sideways turn scrolls the
  // strip, an upright one the page.
  void wheelOverTable(int table, QWheelEvent* event);

  MarkdownPageLayout layout_;
  std::optional<int> anchorLine_;
  quint64 anchorRequest_ = 0;
  OpenDocument onOpenDocument_;
  VisibleLine onVisibleLine_;
  std::optional<int> lastReportedLine_;
  bool anchorPending_ = false;
  std::optional<Place> pendingPlace_;
  // An anchor pass ran before the page showed: it runs again when it does.
  bool revealOnShow_ = false;
  bool reportPending_ = false;
  QPointer<QScrollArea> area_;
  QMetaObject::Connection areaConnection_;
  std::vector<TableStrip> tables_;
  std::optional<MarkdownSelection> selection_;
  bool selecting_ = false;
  // Stops, each the first target of a link or picture.
  int pressedTarget_ = -1;
  int hoveredTarget_ = -1;
  int focusedTarget_ = -1;
  // The link that a table's button hands the focus back to; -1 for none.
  std::optional<int> returningTarget_;
  // Set while the page itself moves the focus to a table's button.
  bool movingToButton_ = false;
};
