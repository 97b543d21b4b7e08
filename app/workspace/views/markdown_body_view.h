#pragma once

#include <memory>
#include <optional>

#include <QHash>
#include <QPointer>
#include <QWidget>

#include "app/workspace/state/markdown_body_state.h"

class MarkdownContentsList;
class PagedMarkdownDocument;
class QLabel;
class QScrollArea;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;
class ReaderCommandController;
class ReaderFindBar;

// The body of an entry in the reader: the numbered outline, the find bar, the
// range notice and the paged document over the body's projection.
class MarkdownBodyView final : public QWidget {
  Q_OBJECT

 public:
  MarkdownBodyView(std::shared_ptr<DiaryApi> api, const DiaryRecord& record, const DiaryNavigationTarget& target,
                   const ReaderPreferences& preferences, const std::vector<MarkdownHeading>& headings,
                   MarkdownBodyState::OpenTarget onOpenTarget, ReaderCommandController* findController,
                   QWidget* parent = nullptr);

  void update(std::shared_ptr<DiaryApi> api, const DiaryRecord& record, const DiaryNavigationTarget& target,
              const ReaderPreferences& preferences, const std::vector<MarkdownHeading>& headings,
              MarkdownBodyState::OpenTarget onOpenTarget, ReaderCommandController* findController);

  [[nodiscard]] MarkdownBodyState* state() const { return state_; }
  [[nodiscard]] PagedMarkdownDocument* pages() const { return pages_; }
  [[nodiscard]] MarkdownContentsList* contentsList() const { return contentsList_; }
  [[nodiscard]] ReaderFindBar* findBar() const { return findBar_; }
  // How far the outline stands open, 0 folded to 1 open.
  [[nodiscard]] double contentsFold() const { return fold_; }
  // "목차로" and "문서 목차": open the outline, then go back to where the pane
  // stood when a heading was chosen, unless the reader moved on meanwhile.
  void returnToContents();

  // The outline folds and opens over this time, and the pane goes back to the
  // chosen heading's position over kReturnScrollMs.
  static constexpr int kContentsFoldMs = 160;
  static constexpr int kReturnScrollMs = 220;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void refreshContents();
  void refreshFind();
  void refreshPages();
  QWidget* buildContents();
  QWidget* buildFindBar();
  [[nodiscard]] QScrollArea* enclosingScroll() const;
  // Folds or opens the outline to match the state; animated only for the
  // user's own toggle or return.
  void applyFold(bool animate);
  void setFold(double value);
  void restoreContentsPosition(int token);
  // The outline's bound follows the height of the window it is shown in.
  void watchWindow();
  void fitContents();

  MarkdownBodyState* state_;
  QPointer<ReaderCommandController> findController_;
  ReaderPreferences preferences_;
  QLabel* empty_ = nullptr;
  QWidget* contents_ = nullptr;
  QWidget* contentsFold_ = nullptr;
  MarkdownContentsList* contentsList_ = nullptr;
  QToolButton* contentsToggle_ = nullptr;
  QVariantAnimation* foldMotion_ = nullptr;
  double fold_ = 1.0;
  // The outline's scroll offset per document, as "diary-reader-contents-list-" + id.
  QHash<QString, int> contentsOffsets_;
  QString contentsKey_;
  bool animateFold_ = false;
  QWidget* findHolder_ = nullptr;
  ReaderFindBar* findBar_ = nullptr;
  QWidget* rangeHolder_ = nullptr;
  QLabel* rangeNotice_ = nullptr;
  QVBoxLayout* pagesHolder_ = nullptr;
  QPointer<PagedMarkdownDocument> pages_;
  QPointer<QWidget> watchedWindow_;
};
