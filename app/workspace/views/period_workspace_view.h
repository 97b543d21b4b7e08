#pragma once

#include <memory>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/ui/content_views.h"
#include "app/workspace/state/period_workspace_state.h"

class DiaryWorkspaceState;
class QComboBox;
class QLabel;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class RecordSection;

// The period panel of one period tab ("diary-period-workspace"): a header with
// the tab's context and choosers, the list of years, months or weeks, and the
// records of the chosen period. It keeps the two scroll positions in the tab
// while the user scrolls and puts them back when it is built again, asking for
// further record pages where the saved position lies beyond the first.
class DiaryPeriodWorkspace final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidePadding = 24;
  static constexpr int kNarrowPadding = 16;
  // The window width from which the panel takes the wide padding.
  static constexpr int kWideWindow = 600;
  static constexpr double kHeaderShare = 0.4;
  static constexpr int kDividerWidth = 24;
  // A scroll has ended when the list stood still this long.
  static constexpr int kScrollEndMs = 150;

  DiaryPeriodWorkspace(DiaryWorkspaceState* state, std::shared_ptr<DiaryPeriodTab> tab, QWidget* parent = nullptr);

  [[nodiscard]] const std::shared_ptr<DiaryPeriodTab>& tab() const { return panel_.tab(); }
  [[nodiscard]] const DiaryPeriodWorkspaceState& panelState() const { return panel_; }
  [[nodiscard]] QScrollArea* periodList() const { return list_; }
  [[nodiscard]] QScrollArea* recordList() const { return records_; }
  [[nodiscard]] bool bodyIsWide() const { return wide_; }

  // The workspace changed: show the tab as it is now.
  void rebuild();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildHeader();
  QWidget* buildBody();
  void refreshHeader();
  void refreshPeriods();
  void fillPeriods(QWidget* host);
  void revealChosen();
  void refreshRecords();
  void relayout();
  void relayoutBody();
  void scheduleRestoration();
  void restoreOffsets();
  void scrolled();

  DiaryWorkspaceState* state_;
  DiaryPeriodWorkspaceState panel_;
  QScrollArea* header_;
  QLabel* headerTitle_;
  QLabel* context_;
  QWidget* choosers_;
  QComboBox* years_;
  QLabel* monthLabel_;
  QComboBox* months_;
  QLabel* weekNote_;
  QLabel* range_;
  QVBoxLayout* outer_;
  QWidget* body_;
  QWidget* listBox_;
  QWidget* divider_;
  QScrollArea* list_ = nullptr;
  QVBoxLayout* periodsLayout_;
  QString periodsShape_;
  content_views::FocusKeeper periodsFocus_{this};
  // The chosen period's row, kept in view while the list's box changes (the
  // range line appears, the window is resized) until the user scrolls it.
  QPointer<QWidget> chosenRow_;
  // The window whose resizing re-applies the padding.
  QPointer<QWidget> watchedWindow_;
  bool keepChosenInView_ = false;
  bool revealing_ = false;
  QScrollArea* records_;
  QVBoxLayout* recordsStatus_;
  QString recordsStatusShape_;
  QLabel* choosePeriod_;
  RecordSection* section_;
  QTimer* scrollEnd_;
  bool wide_ = true;
};

// The period slot of the frame: the panel of the selected period tab, built
// anew for each tab object, so that a replaced tab gets a fresh panel.
class DiaryPeriodView final : public QWidget {
  Q_OBJECT

 public:
  explicit DiaryPeriodView(DiaryWorkspaceState* state, QWidget* parent = nullptr);

  [[nodiscard]] DiaryPeriodWorkspace* panel() const { return panel_; }
  void refresh();

 private:
  DiaryWorkspaceState* state_;
  QPointer<DiaryPeriodWorkspace> panel_;
};
