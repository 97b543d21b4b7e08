#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include "app/access/service/sync_models.h"
#include "app/account/diary_local_mcp_dialog_state.h"
#include "app/account/workspace_writing_prompt_editor_state.h"
#include "app/shell/schedule_automation_state.h"

class DiaryAppState;
class RemoteLoginService;

// The dialogs the settings page opens, each without a nested event loop.
class DiarySettingsDialogs {
 public:
  virtual ~DiarySettingsDialogs() = default;
  // "현재 보관함 AI 접근" of a server vault: the chosen permission, or none for
  // "취소" or any other dismissal. `selected` marks the vault's permission.
  [[nodiscard]] virtual QCoro::Task<std::optional<QString>> chooseMcpPermission(std::optional<QString> selected) = 0;
  // The local AI access dialog; ends when it is closed.
  [[nodiscard]] virtual QCoro::Task<void> showLocalMcp(DiaryLocalMcpDialogConfig config) = 0;
  // "MCP 일정 자동 생성"; ends when it is closed.
  [[nodiscard]] virtual QCoro::Task<void> showScheduleAutomation(ScheduleAutomationConfig config) = 0;
};

// One row of the page: whether it takes input, and the line under its title.
struct DiarySettingsRow {
  bool enabled = false;
  std::optional<QString> subtitle;

  friend bool operator==(const DiarySettingsRow&, const DiarySettingsRow&) = default;
};

// What the settings page shows for the shell as it is now.
struct DiarySettingsModel {
  DiarySettingsRow tutorial;
  DiarySettingsRow reader;
  DiarySettingsRow account;
  // "AI 접근 권한" for a server vault, "로컬 AI 연결" otherwise.
  QString mcpTitle;
  DiarySettingsRow mcp;
  // The writing prompt editor's key when the editor can show; else the
  // "문서 작성 지침" row's subtitle says why not.
  std::optional<QString> writingPromptKey;
  QString writingPromptUnavailable;
  DiarySettingsRow scheduleAutomation;
  DiarySettingsRow exportBundle;
  DiarySettingsRow importBundle;
  // An export or import that this page started is at work.
  bool exportBusy = false;
  bool importBusy = false;

  // "보관함 정보": none while no vault is open.
  struct Vault {
    bool server = false;
    QString name;
    QString id;
    friend bool operator==(const Vault&, const Vault&) = default;
  };
  std::optional<Vault> vault;
};

// The settings page without its widgets: the rows, their enabled states and
// subtitles as the shell stands, the predicates its dialogs and the writing
// prompt editor keep, and the page's actions. It holds nothing between
// rebuilds but the dialogs it was given; every action re-reads the shell.
class DiarySettingsPageState final : public QObject {
  Q_OBJECT

 public:
  // The account-bound service of the account and the generation the shell
  // is at now.
  using ManagementService = std::function<std::shared_ptr<RemoteLoginService>(const RemoteAccount&)>;
  // Runs `action` once after the next frame has been drawn.
  using AfterNextFrame = std::function<void(std::function<void()> action)>;

  // The failure of a local vault's AI access set-up, shown on the banner.
  static const QString kLocalMcpFailure;
  // A permission change that failed after its dialog was closed.
  static const QString kPermissionNotChanged;

  DiarySettingsPageState(DiaryAppState& shell, std::shared_ptr<DiarySettingsDialogs> dialogs,
                         ManagementService managementService, QObject* parent = nullptr);

  [[nodiscard]] DiaryAppState* shell() const { return shell_; }
  [[nodiscard]] DiarySettingsModel model() const;

  // The writing prompt editor's configuration, with its predicate made now.
  // Only while the model has a writing prompt key.
  [[nodiscard]] WorkspaceWritingPromptEditorState::Config writingPromptConfig() const;
  // The schedule automation row's predicate, made now.
  [[nodiscard]] std::function<bool()> scheduleAutomationCurrent() const;

  // "사용 안내".
  void openTutorial();
  // "읽기 설정": closes the page, then asks the workspace for its reader sheet
  // after the next frame, unless something else was shown meanwhile.
  void openReaderSettings();
  // "계정".
  void openAccount();
  // "MCP 일정 자동 생성", with the predicate of the row that was tapped.
  [[nodiscard]] QCoro::Task<void> openScheduleAutomation(std::function<bool()> isCurrent);
  // "백업 내보내기" and "백업 가져오기".
  [[nodiscard]] QCoro::Task<void> exportBundle();
  [[nodiscard]] QCoro::Task<void> importBundle();
  // The AI access of the open vault. Reports its own failures; never throws.
  [[nodiscard]] QCoro::Task<void> configureMcp();

  // Tests replace the frame wait; the default waits for the pending repaint.
  void setAfterNextFrame(AfterNextFrame afterNextFrame) { afterNextFrame_ = std::move(afterNextFrame); }

 signals:
  // The workspace's reader preference sheet should open now.
  void readerSettingsRequested();
  // The page's own busy marks changed.
  void changed();

 private:
  enum class Backup { none, exporting, importing };

  [[nodiscard]] bool vaultOpen() const;
  // An account that is present, confirmed and not busy.
  [[nodiscard]] bool accountSettled() const;
  // The account passes the shell's check now and its id is the vault's scope.
  [[nodiscard]] bool accountOwnsVault() const;
  [[nodiscard]] bool mcpAllowed() const;
  [[nodiscard]] bool scheduleAutomationAllowed() const;
  QCoro::Task<void> runBackup(Backup kind);

  QPointer<DiaryAppState> shell_;
  std::shared_ptr<DiarySettingsDialogs> dialogs_;
  ManagementService managementService_;
  AfterNextFrame afterNextFrame_;
  Backup backup_ = Backup::none;
};
