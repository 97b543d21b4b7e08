#pragma once

#include <optional>

#include <QDialog>
#include <QPointer>

#include "app/shell/diary_settings_page_state.h"

class DiaryAppState;

// "현재 보관함 AI 접근" of a server vault: one radio row per permission and
// "취소". Choosing a row that is not selected closes the dialog with it.
class McpPermissionDialog final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 360;

  McpPermissionDialog(std::optional<QString> selected, QWidget* parent);
  [[nodiscard]] const std::optional<QString>& choice() const { return choice_; }

 private:
  std::optional<QString> choice_;
};

// The settings page's dialogs over the app's window. The schedule automation
// dialog re-reads its predicate at every change of the shell.
class DiarySettingsDialogHost final : public DiarySettingsDialogs {
 public:
  DiarySettingsDialogHost(QWidget* parent, DiaryAppState* shell);

  QCoro::Task<std::optional<QString>> chooseMcpPermission(std::optional<QString> selected) override;
  QCoro::Task<void> showLocalMcp(DiaryLocalMcpDialogConfig config) override;
  QCoro::Task<void> showScheduleAutomation(ScheduleAutomationConfig config) override;

 private:
  QPointer<QWidget> parent_;
  QPointer<DiaryAppState> shell_;
};
