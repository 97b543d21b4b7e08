#pragma once

#include <functional>
#include <vector>

#include <QString>
#include <QWidget>

#include "app/workspace/model/diary_index.h"
#include "app/workspace/model/diary_navigation_target.h"

class FacetMetricSheetState;
class FacetTargetSheetState;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class RecordList;

// A bottom sheet that takes a share of its host's height.
class FractionSheet : public QWidget {
  Q_OBJECT

 public:
  FractionSheet(double share, QWidget* parent = nullptr);
  [[nodiscard]] QSize sizeHint() const override;
  // Its height is its share, whatever its width.
  [[nodiscard]] bool hasHeightForWidth() const override { return false; }

 protected:
  // The host the sheet is shown in, or its parent outside one.
  [[nodiscard]] QWidget* host() const;

 private:
  double share_;
};

// Every target of one axis, page by page. Its rows act only while the sheet's
// state is current; a stale row does nothing.
class FacetTargetSheet final : public FractionSheet {
  Q_OBJECT

 public:
  static constexpr double kHeightShare = 0.72;

  struct Actions {
    // The element under a target's row: its count buttons.
    std::function<QWidget*(const DiaryFacet&)> countButtons;
    // The row's filter button; the sheet is already closed.
    std::function<void(const DiaryFacet&)> onFilter;
    // A tapped row: the sheet closes with this target.
    std::function<void(const DiaryFacet&)> onChoose;
    // Closes the sheet without a result.
    std::function<void()> onClose;
  };

  // Takes the state.
  FacetTargetSheet(FacetTargetSheetState* state, Actions actions, QWidget* parent = nullptr);
  [[nodiscard]] FacetTargetSheetState* state() const { return state_; }

 private:
  void refresh();
  // Gives the keyboard to the list's first control while the host holds it.
  void takeKeyboard();
  QWidget* buildRow(const DiaryFacet& facet);

  FacetTargetSheetState* state_;
  Actions actions_;
  QStackedLayout* faces_;
  QWidget* busy_;
  QScrollArea* scroll_;
  QVBoxLayout* failure_;
  QString failureShown_;
  QVBoxLayout* rows_;
  std::vector<QString> rowIds_;
  std::vector<QWidget*> rowWidgets_;
  QWidget* moreHolder_;
  QPushButton* more_;
};

// The records directly linked to one target.
class FacetMetricSheet final : public FractionSheet {
  Q_OBJECT

 public:
  static constexpr double kHeightShare = 0.85;

  // Takes the state. `onOpen` closes the sheet and opens the record while the
  // dashboard query is current.
  FacetMetricSheet(FacetMetricSheetState* state, std::function<void(const DiaryNavigationTarget&)> onOpen,
                   QWidget* parent = nullptr);
  [[nodiscard]] FacetMetricSheetState* state() const { return state_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();

  FacetMetricSheetState* state_;
  // The scrolling body's column.
  QVBoxLayout* column_;
  QLabel* title_;
  QWidget* criteria_;
  QLabel* changedNote_;
  QProgressBar* loading_;
  QVBoxLayout* failure_;
  QString failureShown_;
  QLabel* placeholder_;
  QScrollArea* scroll_;
  RecordList* list_;
};

// The sheet of a target without its own document: its label, a note and its
// count buttons.
[[nodiscard]] QWidget* facetRecordsSheet(const DiaryFacet& facet, QWidget* countButtons);
