/*
 * Carries the shell from start-up through choosing, creating, opening and leaving vaults. Start-up
 * loads the registry, merges the local catalogue into it, opens a local vault and then tries the
 * account's remembered server vault. openLocal and openRemote differ only in the request they
 * build; both hand it to open(), where VaultOpening does the work. Tasks that wait for a server or
 * a dialog note the open and account generations first and compare them afterwards, so a stale
 * answer changes nothing. They also test a QPointer before touching members, because the state may
 * be destroyed while they wait. Views hear of new state through changed().
 */
#include "app/shell/diary_app_state.h"

#include <array>

#include <QRandomGenerator>

#include "app/common/detached.h"
#include "app/common/lenient_json.h"
#include "app/access/local/diary_local_mcp.h"
#include "app/access/service/remote_login_service.h"
#include "app/access/service/remote_sync_exception.h"
#include "app/access/state/diary_state_store.h"
#include "app/shell/diary_backup_flow.h"
#include "app/shell/file_dialogs.h"
#include "app/shell/navigation_recovery.h"
#include "app/shell/vault_registry.h"
#include "app/shell/windows_update_checker.h"

namespace {

const QString kCheckingCatalogue = QStringLiteral("보관함 목록을 확인하고 있습니다…");
const QString kBadCatalogue = QStringLiteral("보관함 목록이 올바르지 않습니다.");

// Taking the shared pointer by value puts a reference in the coroutine frame, so the controller
// lives until close() finishes even when the shell is already gone.
QCoro::Task<void> closeController(std::shared_ptr<DiaryLocalMcpController> controller) { co_await controller->close(); }

// An absent text becomes JSON null, so the key is still present in the object built from it.
Json textOrNull(const std::optional<QString>& value) { return value ? lenient::fromQString(*value) : Json(); }

}  // namespace

// The shell as export and import see it.
class DiaryAppState::BackupHost final : public DiaryBackupHost {
 public:
  explicit BackupHost(DiaryAppState& shell) : shell_(shell) {}

  bool mounted() const override { return shell_.mounted(); }
  std::shared_ptr<DiaryApi> openApi() const override { return shell_.api; }
  bool isAccountWorkspace() const override { return shell_.isAccountWorkspace; }
  QString workspaceId() const override { return shell_.workspaceId; }
  std::optional<QString> navigationScope() const override { return shell_.navigationScope; }
  qint64 openGeneration() const override { return shell_.openGeneration; }
  // Hands out a copy, or JSON null while no navigation is held, so the backup code cannot change
  // the shared state in place.
  Json navigation() const override { return shell_.navigation ? *shell_.navigation : Json(); }
  DiaryStateStore& stateStore() override { return shell_.stateStore(); }
  // Opens with creation allowed, so a restore can go into a vault that does not exist yet.
  QCoro::Task<void> openLocalForRestore(QString workspaceId, QString name) override {
    auto opening = shell_.openLocal(std::move(workspaceId), std::move(name), true);
    co_await std::move(opening);
  }
  QCoro::Task<Json> recoverNavigation(Json mapping, QString workspaceId) override {
    co_return navigation_recovery::recoverNavigation(mapping, workspaceId);
  }
  // Without a restored value the present navigation stays. Raising openGeneration makes navigation
  // saves from the workspace screen built before the import fail their generation check, so they
  // cannot overwrite what was imported. Raising workspaceKey asks for a fresh screen, and both
  // must be raised before changed() lets the views read them.
  void applyImport(std::optional<Json> restored) override {
    if (restored) {
      shell_.navigation = std::make_shared<const Json>(std::move(*restored));
    }
    ++shell_.openGeneration;
    ++shell_.workspaceKey;
    emit shell_.changed();
  }
  void feedback(const QString& text) override { shell_.feedback(text); }

 private:
  DiaryAppState& shell_;
};

// Begins with the default vault's id and name and the checking text, so views have something to
// show before start() runs. The backup flow exists only when file choosers were passed; elsewhere
// a null backup_ means that export and import do nothing. The host is made first because the flow
// is built on a reference to it.
DiaryAppState::DiaryAppState(DiaryAppServices services, QObject* parent)
    : QObject(parent),
      workspaceId(QString::fromLatin1(vault_registry::kDefaultWorkspaceId)),
      workspaceName(QString::fromUtf8(vault_registry::kDefaultWorkspaceName)),
      loadingMessage(kCheckingCatalogue),
      services_(std::move(services)),
      hintTimer_(new QTimer(this)) {
  hintTimer_->setSingleShot(true);
  hintTimer_->setInterval(services_.hintDelay);
  if (services_.files) {
    backupHost_ = std::make_unique<BackupHost>(*this);
    backup_ = new DiaryBackupFlow(*backupHost_, *services_.files, this);
    connect(backup_, &DiaryBackupFlow::backupBusyChanged, this, &DiaryAppState::changed);
  }
  // The load may have ended by the time the timer fires, so loading is tested again before the
  // hint is shown.
  connect(hintTimer_, &QTimer::timeout, this, [this] {
    if (!disposed_ && loading) {
      showLoadingHint = true;
      emit changed();
    }
  });
}

DiaryAppState::~DiaryAppState() { dispose(); }

// Both tasks run side by side and either may finish first, so neither may count on the other's
// result being there.
void DiaryAppState::start() {
  detached::start(run());
  detached::start(restoreAccount());
}

// Picks the start vault in this order: the last local vault in the registry, the first catalogue
// entry, the default id. For example, with no last vault and a catalogue of A and B, A opens; with
// an empty catalogue the default is opened, and created if need be. An exception on the way ends
// the loading state and becomes the shown open error.
QCoro::Task<void> DiaryAppState::run() {
  if (disposed_) {
    co_return;
  }
  // The store and the lister are copied to locals as well, so they outlive the state during the
  // awaits. After each await self is tested before disposed_, because disposed_ is itself a member
  // of an object that may be gone.
  const QPointer<DiaryAppState> self(this);
  const auto store = services_.stateStore;
  const auto list = services_.listLocalDiaries;
  scheduleLoadingHint();
  loading = true;
  loadingMessage = kCheckingCatalogue;
  openError.reset();
  openErrorDetail.reset();
  emit changed();
  std::exception_ptr failure;
  try {
    const QString scope = vault_registry::registryScope();
    auto stored = co_await store->load(scope);
    if (!self || disposed_) {
      co_return;
    }
    // Anything stored that is not an object is replaced by an empty one, so the merge below starts
    // from a usable registry.
    registry = stored && stored->is_object() ? std::move(*stored) : Json::object();
    // On this platform no document link is ever pending.
    auto catalogue = co_await list();
    if (!self || disposed_) {
      co_return;
    }
    registry = vault_registry::mergeCatalogue(registry, catalogue);
    QString id = QString::fromLatin1(vault_registry::kDefaultWorkspaceId);
    if (const auto last = vault_registry::lastLocalId(registry)) {
      id = *last;
    } else if (!catalogue.empty()) {
      const auto first = lenient::text(lenient::member(catalogue.front(), "id"));
      // A first entry without a text id fails the whole start-up, instead of opening a vault under
      // a made-up id.
      if (!first) {
        throw FormatError(kBadCatalogue);
      }
      id = *first;
    }
    const QString name = localName(id);
    auto opening = openLocal(id, name, true);
    // The open has begun (a task starts at once) and holds the generation now.
    startOpenGeneration_ = openGeneration;
    co_await std::move(opening);
    // The recent server vault is tried only after the local open has ended, because
    // restoreRecentWorkspace gives up while loading is set or no connection is open.
    if (self && !disposed_) {
      co_await restoreRecentWorkspace(true);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure && self && !disposed_) {
    cancelLoadingHint();
    loading = false;
    ShownOpenFailure shown = shownOpenFailure(failure);
    openError = std::move(shown.text);
    openErrorDetail = std::move(shown.detail);
    emit changed();
  }
}

// Safe to repeat: the destructor calls it too, and the flag turns the second call away. The flag
// is set first so that anything the closing calls trigger already sees a disposed state. Raising
// openGeneration makes opens still under way stale.
void DiaryAppState::dispose() {
  if (disposed_) {
    return;
  }
  disposed_ = true;
  cancelLoadingHint();
  ++openGeneration;
  if (services_.updateChecker) {
    services_.updateChecker->close();
  }
  // Closing takes time and dispose() cannot wait, so the closes run detached, each holding its own
  // shared pointer.
  if (services_.localMcp) {
    detached::start(closeController(services_.localMcp));
  }
  if (api) {
    detached::start(VaultOpening::closeQuietly(api));
  }
  if (services_.login) {
    services_.login->close();
  }
}

// The opener captures copies, not references, because VaultOpening calls it later. With `create`
// false the opener is told not to make a missing vault, as when an existing one is picked in the
// chooser.
QCoro::Task<void> DiaryAppState::openLocal(QString id, QString name, bool create) {
  const auto opener = services_.openLocalDiary;
  VaultOpenRequest request;
  request.opener = [opener, id, name, create] { return opener(id, name, create); };
  request.id = id;
  request.name = name;
  co_await open(std::move(request));
}

// Marks the request as a server one and adds the account scope and organization, which openLocal
// leaves unset.
QCoro::Task<void> DiaryAppState::openRemote(QString id, QString name, QString accountScope,
                                            std::optional<QString> organizationId) {
  const auto login = services_.login;
  VaultOpenRequest request;
  request.opener = [login, id, accountScope]() -> QCoro::Task<std::shared_ptr<DiaryApi>> {
    co_return login->openDiary(id, accountScope);
  };
  request.id = id;
  request.name = name;
  request.server = true;
  request.account = accountScope;
  request.organizationId = organizationId;
  co_await open(std::move(request));
}

// Falls back to a local vault whichever vault failed, so a lost server connection cannot keep the
// user on the failure view.
void DiaryAppState::reopen() {
  const QString id = localReturnId();
  detached::start(openLocal(id, localName(id), true));
}

// The opening lives in this coroutine's frame and so lasts exactly as long as its run.
QCoro::Task<void> DiaryAppState::open(VaultOpenRequest request) {
  VaultOpening opening(*this, std::move(request));
  co_await opening.run();
}

QCoro::Task<void> DiaryAppState::saveNavigation(QString scope, std::int64_t generation, Json state) {
  const QPointer<DiaryAppState> self(this);
  // True while the save still belongs to the open vault. A save noted in generation 4 is dropped
  // once another open has raised the count to 5, even if the same vault was opened again. It is
  // asked before writing, and again after the await before the member is replaced.
  const auto holds = [&] { return self && !disposed_ && navigationScope == scope && openGeneration == generation; };
  if (!holds()) {
    co_return;
  }
  const auto store = services_.stateStore;
  // The store is written first, so if saving throws, the held navigation stays as it was.
  co_await store->save(scope, state);
  if (holds()) {
    // No rebuild: the workspace already shows this state.
    navigation = std::make_shared<const Json>(std::move(state));
  }
}

// Scope and generation are captured as they are now, which ties navigation saves to this one
// opening of the vault. The callbacks hold a QPointer, so a workspace screen that outlives the
// shell state can still call them without effect.
DiaryWorkspaceParameters DiaryAppState::workspaceParameters() {
  DiaryWorkspaceParameters parameters;
  parameters.api = api;
  parameters.isAccountWorkspace = isAccountWorkspace;
  parameters.accountScope = workspaceAccountScope;
  parameters.initialNavigation = navigation;
  const QPointer<DiaryAppState> self(this);
  // Without a navigation scope the save check compares an optional that has no value with a text,
  // which is never equal, so nothing is written.
  const QString scope = navigationScope.value_or(QString());
  const std::int64_t generation = openGeneration;
  parameters.onNavigationChanged = [self, scope, generation](Json state) -> QCoro::Task<void> {
    if (self) {
      co_await self->saveNavigation(scope, generation, std::move(state));
    }
  };
  parameters.onImportBundle = [self](std::shared_ptr<DiaryApi> api) -> QCoro::Task<void> {
    if (self) {
      auto importing = self->importBundle(std::move(api));
      co_await std::move(importing);
    }
  };
  parameters.onSignIn = [self] {
    if (self) {
      self->showLogin(std::nullopt);
    }
  };
  parameters.onSwitchVault = [self] {
    if (self) {
      detached::start(self->chooseWorkspace());
    }
  };
  parameters.onTutorial = [self] {
    if (self) {
      detached::start(self->showTutorial());
    }
  };
  return parameters;
}

// Lists local vaults, then the account's server vaults, then remembered ones the server did not
// list, and opens the chosen one. The checks run twice, after the listing and after the dialog,
// since both can take long enough for another open or account change to happen.
QCoro::Task<void> DiaryAppState::chooseWorkspace() {
  if (disposed_ || accountBusy()) {
    co_return;
  }
  const QPointer<DiaryAppState> self(this);
  const std::int64_t notedAccountGeneration = accountGeneration();
  const std::int64_t notedOpenGeneration = openGeneration;
  const auto noted = accountId();
  const auto login = services_.login;
  const auto dialogs = services_.dialogs;
  const auto unchanged = [&] {
    return self && !disposed_ && accountGeneration() == notedAccountGeneration &&
           openGeneration == notedOpenGeneration && accountId() == noted;
  };
  QList<SyncWorkspace> listed;
  std::optional<QString> listFailure;
  // An unverified account is not asked for its list; its vaults can then appear only from the
  // registry. A listing failure is kept as a note, so local and remembered vaults can still be
  // chosen.
  if (noted && !accountUnverified()) {
    try {
      listed = co_await login->listWorkspaces(noted);
    } catch (const Failure& failure) {
      listFailure = failure.text();
    }
  }
  if (!unchanged()) {
    co_return;
  }
  VaultChooserModel model;
  for (const Json& entry : localWorkspaces()) {
    Json choice = entry;
    // Each row's choice carries its own `server` flag, the only thing read after the dialog to
    // decide between openLocal and openRemote.
    choice["server"] = false;
    model.rows.push_back({VaultChoiceRow::Kind::Local, lenient::string(entry, "name"), QStringLiteral("이 기기에 보관"),
                          std::move(choice)});
  }
  for (const SyncWorkspace& workspace : listed) {
    Json choice = {{"id", lenient::fromQString(workspace.id)},
                   {"name", lenient::fromQString(workspace.name)},
                   {"server", true},
                   {"accountScope", textOrNull(noted)}};
    if (workspace.organizationId) {
      choice["organizationId"] = lenient::fromQString(*workspace.organizationId);
    }
    model.rows.push_back({VaultChoiceRow::Kind::Server, workspace.name,
                          workspace.canWrite ? QStringLiteral("서버 · 읽기와 수정") : QStringLiteral("서버 · 읽기"),
                          std::move(choice)});
  }
  const QString origin = login->serverOrigin();
  for (const Json& entry : lenient::jsonList(lenient::member(registry, "serverWorkspaces"))) {
    const auto id = lenient::text(lenient::member(entry, "id"));
    const auto name = lenient::text(lenient::member(entry, "name"));
    const auto scope = lenient::text(lenient::member(entry, "accountScope"));
    // A remembered vault is offered only to the account that opened it and on the same server
    // origin; entries lacking an id, name or scope are passed over. With no account noted, none
    // qualify.
    if (!entry.is_object() || !id || !name || !scope || !noted || *scope != *noted ||
        lenient::text(lenient::member(entry, "serverOrigin")) != origin) {
      continue;
    }
    // Avoids a second row for the same vault. If the registry remembers A and B and the server
    // lists A, only B is added here. After a failed listing nothing is listed, so both appear.
    const bool isListed =
        std::any_of(listed.begin(), listed.end(), [&id](const SyncWorkspace& w) { return w.id == *id; });
    if (isListed) {
      continue;
    }
    Json choice = lenient::copyJsonValue(entry);
    choice["server"] = true;
    model.rows.push_back({VaultChoiceRow::Kind::Remembered, *name,
                          QStringLiteral("서버 보관함 · 연결이 없으면 저장된 초안만 표시"), std::move(choice)});
  }
  if (listFailure) {
    model.notes.append(*listFailure);
  }
  if (!noted) {
    model.notes.append(QStringLiteral("서버 보관함은 계정을 연결한 뒤 열 수 있습니다."));
  } else if (accountUnverified()) {
    model.notes.append(QStringLiteral("마지막 연결 계정입니다. 로그인 확인 전에는 기억된 보관함만 열 수 있습니다."));
  }
  const std::optional<Json> choice = co_await dialogs->chooseWorkspace(std::move(model));
  // accountBusy() is asked separately, because a sign-in or sign-out may have begun without having
  // raised the generation yet.
  if (!choice || !unchanged() || accountBusy()) {
    co_return;
  }
  page.reset();
  emit changed();
  const QString id = lenient::string(*choice, "id");
  const QString name = lenient::string(*choice, "name");
  // Only a true flag leads to the server path. A server choice without an account scope opens
  // nothing, rather than falling through to a local open with a server id.
  if (lenient::boolean(lenient::member(*choice, "server")) == true) {
    const auto scope = lenient::nonEmptyString(*choice, "accountScope");
    if (scope) {
      const auto organization = lenient::text(lenient::member(*choice, "organizationId"));
      co_await openRemote(id, name, *scope, organization);
    }
    co_return;
  }
  co_await openLocal(id, name, false);
}

// The id is made only after a name was given, so a cancelled dialog leaves no trace. Creation is
// allowed here, unlike for a local vault picked in the chooser.
QCoro::Task<void> DiaryAppState::newLocal() {
  if (disposed_) {
    co_return;
  }
  const QPointer<DiaryAppState> self(this);
  const auto dialogs = services_.dialogs;
  const std::optional<QString> name = co_await dialogs->askVaultName();
  if (!name || !self || disposed_) {
    co_return;
  }
  co_await openLocal(newId(), *name, true);
}

// Makes a random version 4 UUID from the system's random source, in lower-case hex.
QString DiaryAppState::newId() {
  std::array<quint8, 16> bytes{};
  for (quint8& byte : bytes) {
    byte = static_cast<quint8>(QRandomGenerator::system()->bounded(256));
  }
  // Byte 6 keeps its low four bits and gets version 4 in the high ones: 0xAB becomes 0x4B. Byte 8
  // keeps its low six bits and gets the variant bits 10 on top: 0xC5 becomes 0x85. The other 122
  // bits stay random.
  bytes[6] = static_cast<quint8>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<quint8>((bytes[8] & 0x3F) | 0x80);
  const QString hex =
      QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes.data()), bytes.size()).toHex());
  // Cuts the 32 hex digits into groups of 8, 4, 4, 4 and 12, giving 36 characters with the
  // hyphens.
  return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-') +
         hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

std::vector<Json> DiaryAppState::localWorkspaces() const { return vault_registry::localWorkspaces(registry); }

QString DiaryAppState::localName(const QString& id) const { return vault_registry::localName(registry, id); }

QString DiaryAppState::localReturnId() const { return vault_registry::localReturnId(registry); }

void DiaryAppState::feedback(const QString& text) {
  if (disposed_) {
    return;
  }
  feedbackText = text;
  emit changed();
}

void DiaryAppState::dismissFeedback() {
  feedbackText.reset();
  emit changed();
}

// Undoes one layer per call, the sign-in screen before the page. While account work runs the
// action is taken but nothing closes, so the app neither leaves nor hides the work midway.
bool DiaryAppState::back() {
  if (!loginVisible && !accountBusy() && !page) {
    return false;
  }
  if (accountBusy()) {
    return true;
  }
  if (loginVisible) {
    leaveLogin();
  } else {
    page.reset();
    emit changed();
  }
  return true;
}

void DiaryAppState::leaveLogin() {
  if (accountBusy()) {
    return;
  }
  loginVisible = false;
  loginError.reset();
  // The return page is cleared as it is taken, so it cannot come back at a later sign-in that
  // named none.
  page = std::exchange(loginReturnPage, std::nullopt);
  emit changed();
}

// The session compares both account and generation, so a callback made before a sign-out stays
// refused even if the same account signs in again under a new generation.
bool DiaryAppState::verified(const RemoteAccount& expected, std::int64_t generation) const {
  return !disposed_ && session_.confirms(expected, generation);
}

bool DiaryAppState::organizationAvailable() const {
  return !loading && account() && !accountUnverified() && !accountBusy();
}

// Stopping before starting gives every load the full delay, whatever was left of the previous one.
void DiaryAppState::scheduleLoadingHint() {
  hintTimer_->stop();
  showLoadingHint = false;
  hintTimer_->start();
}

void DiaryAppState::cancelLoadingHint() {
  hintTimer_->stop();
  showLoadingHint = false;
}

// Does nothing when a local vault is already open and idle, so it is not needlessly reopened.
QCoro::Task<void> DiaryAppState::returnToLocal() {
  if (isAccountWorkspace || loading || !api) {
    const QString id = localReturnId();
    co_await openLocal(id, localName(id), true);
  }
}

// Before start-up's own open has begun startOpenGeneration_ has no value and equals no number, so
// the answer is false. If start-up opened as generation 1 and the user then opens another vault as
// 2, it is false from then on.
bool DiaryAppState::untouchedSinceStart() const {
  return !userActed_ && startOpenGeneration_ == openGeneration && !page && !loginVisible &&
         !(services_.dialogs && services_.dialogs->anyOpen());
}

// Needs a verified, idle account and an open local vault. The vault is looked up in the registry
// but opened only if the server still lists it, under the name and organization the server gives.
QCoro::Task<void> DiaryAppState::restoreRecentWorkspace(bool atStart) {
  if (disposed_ || !account() || accountUnverified() || loading || accountBusy() || isAccountWorkspace || !api) {
    co_return;
  }
  // Switching vaults closes every dialog: at start, never under the user's hands.
  if (atStart && !untouchedSinceStart()) {
    co_return;
  }
  const auto login = services_.login;
  const QString origin = login->serverOrigin();
  const QString accountKey = account()->id;
  std::optional<QString> candidate;
  for (const Json& entry : lenient::jsonList(lenient::member(registry, "serverWorkspaces"))) {
    const auto id = lenient::text(lenient::member(entry, "id"));
    if (entry.is_object() && id && lenient::text(lenient::member(entry, "serverOrigin")) == origin &&
        lenient::text(lenient::member(entry, "accountScope")) == accountKey) {
      // No break here: the last matching entry wins. With A and then B both remembered for this
      // account and origin, B is the candidate.
      candidate = id;
    }
  }
  if (!candidate) {
    co_return;
  }
  const QPointer<DiaryAppState> self(this);
  const std::int64_t notedOpen = openGeneration;
  const std::int64_t notedAccount = accountGeneration();
  const auto current = [&] {
    return self && !disposed_ && openGeneration == notedOpen && accountGeneration() == notedAccount &&
           accountId() == accountKey && !accountBusy();
  };
  std::exception_ptr failure;
  try {
    const QList<SyncWorkspace> listed = co_await login->listWorkspaces(accountKey);
    if (!current()) {
      co_return;
    }
    const auto found =
        std::find_if(listed.begin(), listed.end(), [&](const SyncWorkspace& w) { return w.id == *candidate; });
    // The user may have acted while the list was on its way, so the start-up condition is asked a
    // second time just before the switch.
    if (found == listed.end() || (atStart && !untouchedSinceStart())) {
      co_return;
    }
    const SyncWorkspace chosen = *found;
    co_await openRemote(chosen.id, chosen.name, accountKey, chosen.organizationId);
    // openRemote reports failures itself instead of throwing, so success is read from the state:
    // the page closes only if this very vault is now open for this account. openGeneration is not
    // compared with the noted one, because the open itself moves it.
    if (self && !disposed_ && accountGeneration() == notedAccount && isAccountWorkspace && workspaceId == chosen.id &&
        workspaceAccountScope == accountKey) {
      page.reset();
      emit changed();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // A failure goes to the banner only if neither vault nor account has changed since; otherwise it
  // concerns something the user has already left.
  if (failure && current()) {
    feedback(detached::textOf(failure));
  }
}

QCoro::Task<void> DiaryAppState::exportBundle() {
  if (backup_ == nullptr) {
    co_return;
  }
  auto exporting = backup_->exportBundle();
  co_await std::move(exporting);
}

QCoro::Task<void> DiaryAppState::importBundle(std::shared_ptr<DiaryApi> target) {
  if (backup_ == nullptr) {
    co_return;
  }
  auto importing = backup_->importBundle(std::move(target));
  co_await std::move(importing);
}

bool DiaryAppState::backupBusy() const { return backup_ != nullptr && backup_->backupBusy(); }

// Notes everything the dialog's content depends on and drops the chosen action if any of it
// differs afterwards. The page is noted too, but it matters only for the closing step at the end.
QCoro::Task<void> DiaryAppState::showTutorial() {
  if (disposed_ || accountBusy() || !services_.dialogs) {
    co_return;
  }
  const QPointer<DiaryAppState> self(this);
  const std::int64_t notedOpen = openGeneration;
  const std::int64_t notedAccount = accountGeneration();
  const std::optional<QString> notedAccountId = accountId();
  const std::optional<QString> notedScope = navigationScope;
  const std::shared_ptr<DiaryApi> notedApi = api;
  const std::optional<ManagementPage> notedPage = page;
  DiaryGettingStartedFields fields;
  fields.isServerWorkspace = isAccountWorkspace;
  fields.canChooseWorkspace = !loading && notedApi != nullptr;
  fields.accountVerified = account().has_value() && verified(*account(), notedAccount);
  const std::shared_ptr<DiaryAppDialogs> dialogs = services_.dialogs;
  const std::optional<DiaryTutorialAction> chosen = co_await dialogs->showTutorial(fields);
  if (!chosen || !self || disposed_ || accountBusy() || openGeneration != notedOpen ||
      accountGeneration() != notedAccount || accountId() != notedAccountId || navigationScope != notedScope ||
      api != notedApi) {
    co_return;
  }
  switch (*chosen) {
    case DiaryTutorialAction::settings:
      openPage(ManagementPage::Settings);
      co_return;
    case DiaryTutorialAction::account:
      openPage(ManagementPage::Account);
      co_return;
    case DiaryTutorialAction::organization:
      // Verified again against the noted generation, because the organization page is for a
      // confirmed account only.
      if (account() && verified(*account(), notedAccount)) {
        openPage(ManagementPage::Organization);
      }
      co_return;
    // Both vault actions share the check below that a vault is open and idle, so they leave the
    // switch instead of returning.
    case DiaryTutorialAction::createLocal:
    case DiaryTutorialAction::openWorkspaces:
      break;
  }
  if (loading || !api) {
    co_return;
  }
  if (*chosen == DiaryTutorialAction::createLocal) {
    co_await newLocal();
  } else {
    co_await chooseWorkspace();
  }
  // Only the vault this action opened may close the page the tutorial was
  // opened over, so that vault shows.
  if (self && !disposed_ && !accountBusy() && !loginVisible && accountGeneration() == notedAccount &&
      accountId() == notedAccountId && page == notedPage && openGeneration == notedOpen + 1 && !loading && api) {
    page.reset();
    emit changed();
  }
}
