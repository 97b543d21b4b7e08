#pragma once

#include <array>

#include <QString>
#include <QWidget>

class DiaryNavigationList;
class DiaryWorkspaceState;
class SearchCoverageNote;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// The global screens as a row of 44-pixel items: from 188 pixels on all four
// are spread over the row, below that the first few stand before a "더보기"
// menu that lists the rest.
class DiaryGlobalNavigation final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kItems = 4;

  explicit DiaryGlobalNavigation(DiaryWorkspaceState* state, QWidget* parent = nullptr);

  void refresh();
  [[nodiscard]] int shownItems() const { return shown_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void relayout();

  DiaryWorkspaceState* state_;
  std::array<QToolButton*, kItems> items_{};
  QToolButton* more_;
  int shown_ = kItems;
};

// The navigation column of the workspace: the new-record menu, the global
// screens, the collection controls, the record list and the vault actions. It
// holds no state of its own: every control calls into the workspace state, and
// every change of that state refreshes what the column shows.
class DiaryNavigation final : public QWidget {
  Q_OBJECT

 public:
  // The collection controls take at most this share of the height they share
  // with the record list, between the global row and the vault actions.
  static constexpr double kControlsShare = 0.48;

  explicit DiaryNavigation(DiaryWorkspaceState* state, QWidget* parent = nullptr);

  void refresh();
  // The collapse action exists only beside the content, never in the drawer.
  void setCollapsible(bool collapsible);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildNewRecordMenu();
  QWidget* buildControls();
  QWidget* buildHistoryRow(QWidget* parent);
  QWidget* buildSearch(QWidget* parent);
  QWidget* buildCollectionChips(QWidget* parent);
  QWidget* buildVaultActions();
  void refreshSearch();
  void refreshFilters();
  void fitControls();

  DiaryWorkspaceState* state_;
  DiaryGlobalNavigation* global_;
  // The controls, 8 px and the record list: its height is the one they share.
  QWidget* shared_ = nullptr;
  QScrollArea* controls_ = nullptr;
  QToolButton* back_;
  QToolButton* forward_;
  QPushButton* openCollection_;
  QLineEdit* search_;
  QToolButton* searchButton_;
  SearchCoverageNote* coverage_;
  QPushButton* diaryChip_;
  QPushButton* wikiChip_;
  QLabel* filtersCaption_;
  QWidget* filters_;
  QString filtersShape_;
  QPushButton* clearFilters_;
  QLabel* drafts_;
  DiaryNavigationList* list_;
  QToolButton* signIn_;
  QToolButton* import_;
  QToolButton* collapse_;
};
