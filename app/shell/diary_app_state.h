#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "app/common/json.h"
#include "app/common/text_clipboard.h"
#include "app/common/url_launcher.h"
#include "app/access/local/diary_api.h"
#include "app/access/service/sync_models.h"
#include "app/workspace/state/diary_workspace_state.h"
#include "app/account/account_clock.h"
#include "app/account/organization_screen_state.h"
#include "app/shell/account_session.h"
#include "app/shell/getting_started_state.h"
#include "app/shell/vault_opening.h"

class DiaryBackupFlow;
class DiaryLocalMcpController;
class DiaryStateStore;
class FileDialogs;
class RemoteLoginService;
class WindowsUpdateChecker;

namespace engine {
class AppLifecycle;
}

// The pages the shell lays over the workspace.
enum class ManagementPage { Settings, Account, Organization };

// One row of the vault chooser.
struct VaultChoiceRow {
  enum class Kind { Local, Server, Remembered };
  Kind kind = Kind::Local;
  QString title;
  QString subtitle;
  Json choice;
};

// What the chooser shows: the vault rows in order, then the notes under them.
struct VaultChooserModel {
  std::vector<VaultChoiceRow> rows;
  QStringList notes;
};

// The shell's dialogs, as the view shows them. Each is opened without a nested
// event loop and awaited; closeAll() closes every open one, whose await then
// answers as if cancelled.
class DiaryAppDialogs {
 public:
  virtual ~DiaryAppDialogs() = default;
  virtual void closeAll() = 0;
  // Whether a dialog (or a sheet) is open over the window now.
  [[nodiscard]] virtual bool anyOpen() const = 0;
  // The chosen row's choice, or none when the dialog was closed without one.
  [[nodiscard]] virtual QCoro::Task<std::optional<Json>> chooseWorkspace(VaultChooserModel model) = 0;
  // The trimmed, non-empty name, or none when cancelled.
  [[nodiscard]] virtual QCoro::Task<std::optional<QString>> askVaultName() = 0;
  // "사용 안내": the action it closed with, or none.
  [[nodiscard]] virtual QCoro::Task<std::optional<DiaryTutorialAction>> showTutorial(
      DiaryGettingStartedFields fields) = 0;
};

using LocalDiaryOpener = std::function<QCoro::Task<std::shared_ptr<DiaryApi>>(QString id, QString name, bool create)>;
using LocalDiaryLister = std::function<QCoro::Task<std::vector<Json>>()>;

// What the shell runs on. The app passes the real services; tests pass the
// same kinds pointed at their fixtures.
struct DiaryAppServices {
  std::shared_ptr<DiaryStateStore> stateStore;
  LocalDiaryLister listLocalDiaries;
  LocalDiaryOpener openLocalDiary;
  std::shared_ptr<RemoteLoginService> login;
  std::shared_ptr<DiaryLocalMcpController> localMcp;
  std::shared_ptr<DiaryAppDialogs> dialogs;
  // The file choosers of backup export and import; without them neither runs.
  std::shared_ptr<FileDialogs> files;
  // Closed on disposal; may be none (tests).
  std::shared_ptr<WindowsUpdateChecker> updateChecker;
  // How long a vault may load before the slow-loading hint shows.
  std::chrono::milliseconds hintDelay{10000};
  // What the account screens on the pages open links with, copy with, and
  // take "now" from; the app's life-cycle notices, when there are any.
  UrlLauncher launcher;
  std::shared_ptr<TextClipboard> clipboard;
  AccountClock clock = account_clock::system();
  engine::AppLifecycle* lifecycle = nullptr;
};

// The app shell's state, without widgets: the open vault and its connection,
// the open generation, the loading and failure texts, the page over the
// workspace, the vault registry and the banner; the signed-in account is its
// session's. Every vault is opened through one generation-guarded path; a
// result that arrives after a newer open (or disposal) is dropped and its
// connection closed.
//
// Fields are public: the views read them, and account work writes them and
// then calls notifyChanged().
class DiaryAppState final : public QObject {
  Q_OBJECT

 public:
  explicit DiaryAppState(DiaryAppServices services, QObject* parent = nullptr);
  ~DiaryAppState() override;

  // Runs start-up: chooses and opens the start vault.
  void start();
  // Releases everything; results still on their way are dropped. Runs once.
  void dispose();
  [[nodiscard]] bool mounted() const { return !disposed_; }

  void notifyChanged() { emit changed(); }

  // Open path. Each reports its own failures and never throws.
  [[nodiscard]] QCoro::Task<void> openLocal(QString id, QString name, bool create = true);
  [[nodiscard]] QCoro::Task<void> openRemote(QString id, QString name, QString accountScope,
                                             std::optional<QString> organizationId);
  // The failure view's "다시 열기": the local return vault, creation allowed.
  void reopen();

  // Vault chooser and vault creation.
  [[nodiscard]] QCoro::Task<void> chooseWorkspace();
  [[nodiscard]] QCoro::Task<void> newLocal();
  // Shows "사용 안내" and carries out the action it closed with, when nothing
  // it was shown for has changed meanwhile.
  [[nodiscard]] QCoro::Task<void> showTutorial();
  [[nodiscard]] static QString newId();

  // The registry readers.
  [[nodiscard]] std::vector<Json> localWorkspaces() const;
  [[nodiscard]] QString localName(const QString& id) const;
  [[nodiscard]] QString localReturnId() const;

  // The banner: one message at a time, a new one replaces the shown one.
  void feedback(const QString& text);
  void dismissFeedback();

  // The signed-in account (account_session.cpp).
  [[nodiscard]] AccountSession& session() { return session_; }
  [[nodiscard]] const AccountSession& session() const { return session_; }
  [[nodiscard]] const std::optional<RemoteAccount>& account() const { return session_.account(); }
  [[nodiscard]] bool accountUnverified() const { return session_.unverified(); }
  [[nodiscard]] bool accountBusy() const { return session_.busy(); }
  [[nodiscard]] std::int64_t accountGeneration() const { return session_.generation(); }

  // Account roads. Each reports its own failures and never throws.
  [[nodiscard]] QCoro::Task<void> restoreAccount() { return session_.restore(); }
  [[nodiscard]] QCoro::Task<void> signIn(QString providerId) { return session_.signIn(std::move(providerId)); }
  [[nodiscard]] QCoro::Task<void> signOut() { return session_.signOut(); }
  // Reopens this account's last server vault. At start (`atStart`) it is a
  // convenience that gives way to the user: it does nothing once the user has
  // acted since start-up, opened another vault, or has a dialog, a page or the
  // sign-in screen open.
  [[nodiscard]] QCoro::Task<void> restoreRecentWorkspace(bool atStart = false);

  // A key or a click of the user's reached the window.
  void noteUserAction() { userActed_ = true; }

  // The system's back action. Returns true when it was taken by the shell
  // (the app must not leave), false when the app may leave.
  bool back();
  // Hides the sign-in screen and returns to the page it came from.
  void leaveLogin();

  // Whether an account-bound callback may act for `account` made in `generation`.
  [[nodiscard]] bool verified(const RemoteAccount& account, std::int64_t generation) const;

  // What the workspace screen is built with, for the open vault.
  [[nodiscard]] DiaryWorkspaceParameters workspaceParameters();

  // Menu rules.
  [[nodiscard]] bool organizationAvailable() const;

  // Pages over the workspace. Opening one hides the sign-in screen; the
  // organization page opens only for an account that is neither offline nor
  // busy.
  void openPage(ManagementPage shown);
  void closePage();
  // The page the page slot shows: the organization page gives way to the
  // account page while no confirmed account is there.
  [[nodiscard]] std::optional<ManagementPage> shownPage() const;
  // Shows the sign-in screen; leaving it shows `returnPage` again.
  void showLogin(std::optional<ManagementPage> returnPage);

  // The one account-bound service per account id and account generation,
  // which every account and organization screen talks through. When the
  // service refuses the account, the shell forgets it and shows the account
  // page.
  [[nodiscard]] std::shared_ptr<RemoteLoginService> managementService(const RemoteAccount& forAccount) {
    return session_.managementService(forAccount);
  }
  // The organization page's callbacks for `forAccount` in `generation`; each
  // does nothing once that account is no longer the verified one.
  [[nodiscard]] OrganizationScreenState::Callbacks organizationCallbacks(RemoteAccount forAccount,
                                                                         std::int64_t generation);
  // Closes the open server vault when the account has lost access to it:
  // the service no longer lists it or refuses to (401, 403, 404), its
  // organization was revoked or is missing from `organizations`.
  [[nodiscard]] QCoro::Task<void> checkOrganizationAccess(RemoteAccount forAccount, std::int64_t generation,
                                                          std::optional<QList<OrganizationSummary>> organizations,
                                                          std::optional<QString> revokedId);
  // Drops the open server vault from the registry and opens the local return vault.
  void closeRevokedWorkspace();
  [[nodiscard]] const DiaryAppServices& services() const { return services_; }

  // Backup export and import of the open vault; failures go to the banner.
  [[nodiscard]] QCoro::Task<void> exportBundle();
  [[nodiscard]] QCoro::Task<void> importBundle(std::shared_ptr<DiaryApi> api);
  // An export or import runs outside its file dialog.
  [[nodiscard]] bool backupBusy() const;
  [[nodiscard]] WindowsUpdateChecker* updateChecker() const { return services_.updateChecker.get(); }

  [[nodiscard]] RemoteLoginService& login() const { return *services_.login; }
  [[nodiscard]] DiaryStateStore& stateStore() const { return *services_.stateStore; }
  [[nodiscard]] DiaryLocalMcpController& localMcp() const { return *services_.localMcp; }

  // Fields.
  std::shared_ptr<DiaryApi> api;
  QString workspaceId;
  QString workspaceName;
  bool isAccountWorkspace = false;
  std::optional<QString> workspaceAccountScope;
  std::optional<QString> navigationScope;
  std::shared_ptr<const Json> navigation;
  Json registry = Json::object();
  std::int64_t openGeneration = 0;
  bool loading = true;
  QString loadingMessage;
  bool showLoadingHint = false;
  std::optional<QString> openError;
  // The system's own words about the failure, shown as plain text under it.
  std::optional<QString> openErrorDetail;
  std::optional<ManagementPage> page;
  bool loginVisible = false;
  std::optional<ManagementPage> loginReturnPage;
  std::optional<QString> loginError;
  std::optional<QString> feedbackText;
  // Rises when a backup import asks for a workspace screen made afresh.
  std::int64_t workspaceKey = 0;

 signals:
  void changed();

 private:
  friend class AccountSession;
  friend class VaultOpening;

  QCoro::Task<void> run();
  // Opens the local return vault when a server vault is open, a vault is
  // loading, or none is open.
  QCoro::Task<void> returnToLocal();
  QCoro::Task<void> open(VaultOpenRequest request);
  QCoro::Task<void> saveNavigation(QString scope, std::int64_t generation, Json state);
  void scheduleLoadingHint();
  void cancelLoadingHint();
  // Whether the window still shows the start vault as start-up left it.
  [[nodiscard]] bool untouchedSinceStart() const;
  [[nodiscard]] std::optional<QString> accountId() const { return session_.accountId(); }
  QCoro::Task<void> saveRegistryWithout(Json next);
  QCoro::Task<void> openFromOrganization(RemoteAccount forAccount, std::int64_t generation, SyncWorkspace chosen);

  class BackupHost;

  DiaryAppServices services_;
  AccountSession session_{*this};
  std::unique_ptr<BackupHost> backupHost_;
  DiaryBackupFlow* backup_ = nullptr;
  QTimer* hintTimer_;
  bool disposed_ = false;
  bool userActed_ = false;
  // The open generation of start-up's own open; none before it began.
  std::optional<std::int64_t> startOpenGeneration_;
};
