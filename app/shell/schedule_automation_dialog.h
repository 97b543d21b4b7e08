#pragma once

#include <QDialog>

#include <qcoro/qcorotask.h>

#include "app/shell/schedule_automation_state.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

// "MCP 일정 자동 생성": a thin view over ScheduleAutomationDialogState.
// Closing it never saves.
class ScheduleAutomationDialog final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kContentWidth = 480;

  explicit ScheduleAutomationDialog(ScheduleAutomationConfig config, QWidget* parent = nullptr);

  [[nodiscard]] ScheduleAutomationDialogState* state() const { return state_; }

  // Opens the dialog over `parent` without a nested event loop and ends when
  // it closes.
  static QCoro::Task<void> openAndWait(QWidget* parent, ScheduleAutomationConfig config);

 private:
  void buildBody(QWidget* content);
  void refresh();

  ScheduleAutomationDialogState* state_;
  QLabel* warning_ = nullptr;
  QProgressBar* busy_ = nullptr;
  QLabel* saved_ = nullptr;
  QCheckBox* toggle_ = nullptr;
  QLabel* readOnly_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* reload_ = nullptr;
  QPushButton* close_ = nullptr;
  QPushButton* save_ = nullptr;
  // Whether the keyboard has been given to the first control since the
  // dialog opened.
  bool placedFirstFocus_ = false;
};
