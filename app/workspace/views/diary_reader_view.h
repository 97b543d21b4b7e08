#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "app/workspace/model/diary_navigation_target.h"
#include "app/workspace/views/record_body.h"

class DiaryWorkspaceState;
class QPushButton;
class QScrollArea;

// The reading pane in the workspace's reader slot: one of five displays for
// the selected target (file notice, spinner, unavailable link, the record,
// the missing record), rebuilt from the state on every change. The Markdown
// body and the freshness elements are kept across rebuilds (RecordBodyKeep).
class DiaryReaderView final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxContentWidth = 980;
  static constexpr int kNarrowBelow = 600;
  static constexpr int kNarrowPadding = 16;
  static constexpr int kWidePadding = 24;
  // How long an opening section takes to settle before it is scrolled to.
  static constexpr int kRevealSettleMs = 200;
  // How long the pane takes to scroll an opened section into view.
  static constexpr int kRevealScrollMs = 160;

  enum class Section { details, history };

  DiaryReaderView(DiaryWorkspaceState* state, std::function<void()> onShowReaderSettings, QWidget* parent = nullptr);

  void refresh();
  // Opens a section and scrolls it into view, unless a later reveal, another
  // vault or another target came first.
  void revealSection(Section section);
  [[nodiscard]] QScrollArea* scroll() const { return scroll_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* buildDisplay();
  QWidget* buildFullReader();
  QWidget* buildHeader();
  QWidget* buildActionBar();
  QWidget* buildDetails();
  QWidget* buildHistory(bool keyed);
  QWidget* buildMissingRecord();
  QWidget* buildUnavailableTarget();
  QWidget* centred(QWidget* column);
  // "목록으로 돌아가기": back to the screen behind the reader.
  void addBackToList(QWidget* column);
  void returnToContents();

  DiaryWorkspaceState* state_;
  std::function<void()> onShowReaderSettings_;
  QScrollArea* scroll_;
  QWidget* contentsBar_;
  QPushButton* contentsReturn_;
  RecordBodyKeep keep_;
  std::optional<DiaryNavigationTarget> shownTarget_;
  int padding_ = kWidePadding;
};
