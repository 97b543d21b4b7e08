#pragma once

#include <memory>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "app/workspace/panels/markdown_body_state.h"

class PagedMarkdownDocument;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class ReaderCommandController;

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
  // "목차로" and "문서 목차": open the outline, then go back to where the pane
  // stood when a heading was chosen, unless the reader moved on meanwhile.
  void returnToContents();

 private:
  void refresh();
  void refreshContents();
  void refreshFind();
  void refreshPages();
  QWidget* buildContents();
  QWidget* buildFindBar();
  [[nodiscard]] QScrollArea* enclosingScroll() const;

  MarkdownBodyState* state_;
  QPointer<ReaderCommandController> findController_;
  ReaderPreferences preferences_;
  QLabel* empty_ = nullptr;
  QWidget* contents_ = nullptr;
  QWidget* contentsList_ = nullptr;
  QScrollArea* contentsScroll_ = nullptr;
  QToolButton* contentsToggle_ = nullptr;
  std::vector<MarkdownHeading> listedHeadings_;
  std::optional<int> listedSelection_;
  QWidget* findBar_ = nullptr;
  QLineEdit* findInput_ = nullptr;
  QLabel* findCounter_ = nullptr;
  QToolButton* findPrevious_ = nullptr;
  QToolButton* findNext_ = nullptr;
  QLabel* rangeNotice_ = nullptr;
  QVBoxLayout* pagesHolder_ = nullptr;
  QPointer<PagedMarkdownDocument> pages_;
  const DiaryMarkdownProjection* shownProjection_ = nullptr;
};
