#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "app/common/json.h"

class DiaryApi;
class DiaryStateStore;
class FileDialogs;

// What export and import need of the shell: its open vault, its generations
// and the roads they hand work to. The shell implements it over its own state.
class DiaryBackupHost {
 public:
  virtual ~DiaryBackupHost() = default;

  [[nodiscard]] virtual bool mounted() const = 0;
  // The open vault's connection, or none.
  [[nodiscard]] virtual std::shared_ptr<DiaryApi> openApi() const = 0;
  [[nodiscard]] virtual bool isAccountWorkspace() const = 0;
  [[nodiscard]] virtual QString workspaceId() const = 0;
  // The state-store scope of the open vault's navigation, or none.
  [[nodiscard]] virtual std::optional<QString> navigationScope() const = 0;
  [[nodiscard]] virtual qint64 openGeneration() const = 0;
  // The navigation state as last saved, or null.
  [[nodiscard]] virtual Json navigation() const = 0;
  [[nodiscard]] virtual DiaryStateStore& stateStore() = 0;
  // Opens (creating it when missing) the local vault through the common open
  // path and waits for that open to end, however it ends.
  [[nodiscard]] virtual QCoro::Task<void> openLocalForRestore(QString workspaceId, QString name) = 0;
  // The navigation rebuilt from an import mapping's legacy navigation.
  [[nodiscard]] virtual QCoro::Task<Json> recoverNavigation(Json mapping, QString workspaceId) = 0;
  // In one rebuild: the restored navigation (if any) becomes the shell's, the
  // open generation rises by one and the workspace screen is made afresh.
  virtual void applyImport(std::optional<Json> navigation) = 0;
  // The shell's error banner.
  virtual void feedback(const QString& text) = 0;
};

// Backup export and import of the open vault. One runs at a time; a second
// start while one runs is ignored. Neither ever fails towards its caller:
// failures go to the shell's banner, stale results are dropped silently.
class DiaryBackupFlow final : public QObject {
  Q_OBJECT

 public:
  DiaryBackupFlow(DiaryBackupHost& host, FileDialogs& dialogs, QObject* parent = nullptr);

  // An export or import runs and its file dialog is not open: what the
  // controls that start one, and the shell's progress bar, show.
  [[nodiscard]] bool backupBusy() const { return running_ && !choosingFile_; }
  [[nodiscard]] bool running() const { return running_; }

  [[nodiscard]] QCoro::Task<void> exportBundle();
  [[nodiscard]] QCoro::Task<void> importBundle(std::shared_ptr<DiaryApi> api);

 signals:
  void backupBusyChanged(bool busy);

 private:
  class Run;

  QCoro::Task<void> runExport();
  QCoro::Task<void> runImport(std::shared_ptr<DiaryApi> api);
  void report(const std::exception_ptr& error);
  void setChoosingFile(bool choosing);

  DiaryBackupHost& host_;
  FileDialogs& dialogs_;
  bool running_ = false;
  bool choosingFile_ = false;
};
