#pragma once

#include <array>
#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include "app/access/local/diary_local_mcp.h"
#include "app/common/text_clipboard.h"

// A vault's AI permission ("mcpPermission") and its label, in the order
// every permission choice offers them.
struct McpPermissionChoice {
  const char* value;
  const char* label;
};
inline constexpr std::array<McpPermissionChoice, 3> kMcpPermissionChoices{{
    {"disabled", "허용 안 함"},
    {"read", "읽기만 허용"},
    {"write", "읽기와 수정 허용"},
}};

// What the settings page hands the local AI access dialog of the open vault.
struct DiaryLocalMcpDialogConfig {
  DiaryLocalMcpController* controller = nullptr;
  QString workspaceName;
  // "disabled", "read" or "write", as the vault reported when the dialog opened.
  QString mcpPermission;
  // Applies a permission to the open vault; fails when the vault changed or refused.
  std::function<QCoro::Task<void>(QString)> onPermissionChanged;
  // Whether the vault the dialog was opened for is still the open one.
  std::function<bool()> isCurrent;
  // Stores the chosen port for the vault; fails when the vault changed or the store fails.
  std::function<QCoro::Task<void>(int)> onPortSaved;
};

// One line of feedback under a section.
struct DiaryLocalMcpFeedback {
  bool error = false;
  QString message;

  friend bool operator==(const DiaryLocalMcpFeedback&, const DiaryLocalMcpFeedback&) = default;
};

// The local AI access dialog without its widgets: the vault's AI permission,
// the port and the HTTP server of the controller, and the two client
// configurations. Every wait re-checks that the dialog (this object) still
// exists and that its vault is still the open one before it touches anything.
class DiaryLocalMcpDialogState final : public QObject {
  Q_OBJECT

 public:
  // Asks whether an unsaved port edit may be thrown away; the view opens the
  // question without a nested event loop and answers when it closes.
  using ConfirmDiscard = std::function<QCoro::Task<bool>()>;

  DiaryLocalMcpDialogState(DiaryLocalMcpDialogConfig config, TextClipboard& clipboard, ConfirmDiscard confirmDiscard,
                           QObject* parent = nullptr);

  // Starts looking for the installed runtime, without waiting.
  void open();

  [[nodiscard]] const DiaryLocalMcpDialogConfig& config() const { return config_; }
  [[nodiscard]] DiaryLocalMcpController* controller() const { return controller_; }
  [[nodiscard]] const QString& permission() const { return permission_; }
  [[nodiscard]] const QString& portText() const { return portText_; }
  [[nodiscard]] bool isSavingPort() const { return savingPort_; }
  [[nodiscard]] bool isChangingPermission() const { return changingPermission_; }
  [[nodiscard]] bool isConfirmingClose() const { return confirmingClose_; }
  [[nodiscard]] bool isStdioExpanded() const { return stdioExpanded_; }
  [[nodiscard]] const std::optional<QString>& portError() const { return portError_; }
  [[nodiscard]] const std::optional<DiaryLocalMcpFeedback>& permissionFeedback() const { return permissionFeedback_; }
  [[nodiscard]] const std::optional<DiaryLocalMcpFeedback>& portFeedback() const { return portFeedback_; }
  [[nodiscard]] const std::optional<DiaryLocalMcpFeedback>& httpFeedback() const { return httpFeedback_; }
  [[nodiscard]] const std::optional<DiaryLocalMcpFeedback>& stdioFeedback() const { return stdioFeedback_; }

  // The trimmed port text, read as an integer, differs from the controller's
  // port (text that is no integer differs).
  [[nodiscard]] bool portDirty() const;
  [[nodiscard]] QString statusLabel() const;
  // The standard-stream configuration, read only while its section is open.
  [[nodiscard]] std::optional<QString> shownStdioConfiguration() const;

  // Which controls accept input.
  [[nodiscard]] bool permissionChoicesEnabled() const { return !changingPermission_; }
  [[nodiscard]] bool portEditable() const;
  [[nodiscard]] bool startEnabled() const;
  [[nodiscard]] bool stopEnabled() const;
  [[nodiscard]] bool copyHttpEnabled() const;
  [[nodiscard]] bool copyStdioEnabled() const;
  [[nodiscard]] bool closeEnabled() const { return !savingPort_; }
  // Whether a system dismissal (Escape) may close at once.
  [[nodiscard]] bool allowsDismissal() const { return !portDirty() && !savingPort_; }
  [[nodiscard]] bool showsPortLockedHint() const;
  [[nodiscard]] bool showsRetryPrepare() const;

  void setPortText(const QString& text);
  void setStdioExpanded(bool expanded);
  void retryPrepare();

  [[nodiscard]] QCoro::Task<void> permissionChanged(QString value);
  [[nodiscard]] QCoro::Task<void> savePort(bool start = false);
  [[nodiscard]] QCoro::Task<void> stop();
  void copy(bool http);
  [[nodiscard]] QCoro::Task<void> requestClose();

 signals:
  void changed();
  // The port is wrong: the view moves the focus to its field.
  void portFocusRequested();
  // The dialog may close now.
  void closeRequested();

 private:
  [[nodiscard]] bool isBusy() const;

  DiaryLocalMcpDialogConfig config_;
  QPointer<DiaryLocalMcpController> controller_;
  TextClipboard& clipboard_;
  ConfirmDiscard confirmDiscard_;
  QString permission_;
  QString portText_;
  bool savingPort_ = false;
  bool changingPermission_ = false;
  bool confirmingClose_ = false;
  bool stdioExpanded_ = false;
  std::optional<QString> portError_;
  std::optional<DiaryLocalMcpFeedback> permissionFeedback_;
  std::optional<DiaryLocalMcpFeedback> portFeedback_;
  std::optional<DiaryLocalMcpFeedback> httpFeedback_;
  std::optional<DiaryLocalMcpFeedback> stdioFeedback_;
};
