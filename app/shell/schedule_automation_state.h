#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "app/common/json.h"

class DiaryApi;

// What the settings page hands the schedule automation dialog.
struct ScheduleAutomationConfig {
  std::shared_ptr<DiaryApi> api;
  // The vault the dialog was opened for.
  QString workspaceId;
  QString workspaceName;
  // Whether that vault is still the open one on the settings page; asked
  // before every change, so once false nothing more is applied.
  std::function<bool()> isCurrent;
};

// "MCP 일정 자동 생성" without its widgets: the vault's setting as last
// accepted, the switch's draft, and one load or save at a time.
class ScheduleAutomationDialogState final : public QObject {
  Q_OBJECT

 public:
  explicit ScheduleAutomationDialogState(ScheduleAutomationConfig config, QObject* parent = nullptr);

  [[nodiscard]] const ScheduleAutomationConfig& config() const { return config_; }
  [[nodiscard]] std::optional<bool> savedEnabled() const { return savedEnabled_; }
  [[nodiscard]] std::optional<bool> enabled() const { return enabled_; }
  [[nodiscard]] std::optional<qint64> revision() const { return revision_; }
  [[nodiscard]] bool canEdit() const { return canEdit_; }
  [[nodiscard]] bool loading() const { return loading_; }
  [[nodiscard]] bool saving() const { return saving_; }
  [[nodiscard]] bool conflict() const { return conflict_; }
  [[nodiscard]] const std::optional<QString>& error() const { return error_; }

  // The vault is still the one the dialog was opened for.
  [[nodiscard]] bool current() const;
  // "끄면 대기 중인 자동 생성 작업도 취소됩니다." shows.
  [[nodiscard]] bool warnsOfCancelling() const;
  [[nodiscard]] bool canToggle() const;
  [[nodiscard]] bool canSave() const;
  [[nodiscard]] bool canReload() const;

  // Reads the setting anew (also "다시 불러오기").
  void load();
  // Stores the draft; closeRequested follows a stored change.
  void save();
  // The switch moved.
  void setEnabled(bool value);
  // The shell changed (another vault, the account, the page): whether the
  // vault is still current is asked anew.
  void recheckCurrent() { emit changed(); }

  // Checks a settings answer of the vault and takes it over, all or nothing.
  // Fails with a FormatError for an answer of another vault or of the wrong shape.
  void accept(const Json& answer);

 signals:
  void changed();
  void closeRequested();

 private:
  QCoro::Task<void> runLoad();
  QCoro::Task<void> runSave(bool draft, qint64 expectedRevision);

  ScheduleAutomationConfig config_;
  std::optional<bool> savedEnabled_;
  std::optional<bool> enabled_;
  std::optional<qint64> revision_;
  bool canEdit_ = false;
  bool loading_ = true;
  bool saving_ = false;
  bool conflict_ = false;
  std::optional<QString> error_;
};
