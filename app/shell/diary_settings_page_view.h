#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/account/workspace_writing_prompt_editor_view.h"
#include "app/shell/diary_settings_page_state.h"

class AppPanelListTile;
class QLabel;
class QVBoxLayout;
class ThemeModeSelector;

// The settings page's blocks, in order, for the page frame around them: help,
// the look, the account row, AI access, backups and the open vault. A thin
// view of DiarySettingsPageState: rows are updated in place on every change
// of the shell, and the writing prompt editor is made anew only when its key
// changes, so an edit survives unrelated changes.
class DiarySettingsPage final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kBlockGap = 24;
  static constexpr int kRowGap = 12;
  static constexpr int kProgressSize = 20;

  DiarySettingsPage(DiarySettingsPageState* state, ThemeMode mode, std::function<void(ThemeMode)> onThemeChanged,
                    QWidget* parent = nullptr);

  [[nodiscard]] DiarySettingsPageState* state() const { return state_; }
  void setThemeMode(ThemeMode mode);
  // The editor of the open server vault, while one is shown.
  [[nodiscard]] WorkspaceWritingPromptEditor* writingPromptEditor() const { return editor_; }
  void refresh();

 private:
  // Runs a backup that the export or import row started, and gives that row
  // the keyboard back at its end.
  void startBackup(std::function<QCoro::Task<void>()> start);
  static QCoro::Task<void> keepingTheKeyboard(QPointer<DiarySettingsPage> page,
                                              std::function<QCoro::Task<void>()> start);
  // One list row with the parts a refresh changes.
  struct Row {
    AppPanelListTile* tile = nullptr;
    QLabel* title = nullptr;
    QLabel* subtitle = nullptr;
    QWidget* trailing = nullptr;
  };
  struct RowSetup {
    QString key;
    QString title;
    std::optional<AppIcon> icon = {};
    std::function<void()> onTap = {};
    bool withProgress = false;
  };

  Row makeRow(const RowSetup& setup, QWidget* parent);
  static void applyRow(const Row& row, const DiarySettingsRow& model);
  QWidget* section(const QString& title, const QList<QWidget*>& rows);
  QWidget* buildHelp();
  QWidget* buildLook(ThemeMode mode);
  QWidget* buildAccount();
  QWidget* buildAi();
  QWidget* buildData();
  QWidget* buildVault();
  void refreshWritingPrompt(const DiarySettingsModel& model);
  void refreshVault(const DiarySettingsModel& model);

  DiarySettingsPageState* state_;
  std::function<void(ThemeMode)> onThemeChanged_;
  ThemeModeSelector* selector_ = nullptr;
  Row tutorial_;
  Row reader_;
  Row account_;
  Row mcp_;
  Row automation_;
  Row export_;
  Row import_;
  std::function<bool()> automationCurrent_;
  QVBoxLayout* promptSlot_ = nullptr;
  QPointer<QWidget> promptContent_;
  QPointer<WorkspaceWritingPromptEditor> editor_;
  std::optional<QString> promptShown_;
  QVBoxLayout* vaultSlot_ = nullptr;
  QPointer<QWidget> vaultContent_;
  std::optional<std::optional<DiarySettingsModel::Vault>> vaultShown_;
};
