/*
 * Opens one vault for the app state and copes with being overtaken while it waits. run() refuses a
 * wrong account, begin() takes the old connection away from the app and draws a new generation
 * number, and openSteps() does the awaited work before show() publishes the result in one go.
 * Between awaits, current() compares the noted generation and account with the app's, and a stale
 * open closes its own connection.
 */
#include "app/shell/vault_opening.h"

#include "app/common/detached.h"
#include "app/common/lenient_json.h"
#include "app/access/local/diary_local_mcp.h"
#include "app/access/service/remote_login_service.h"
#include "app/access/state/diary_state_store.h"
#include "app/workspace/model/diary_load_failure.h"
#include "app/shell/diary_app_state.h"
#include "app/shell/navigation_recovery.h"
#include "app/shell/vault_registry.h"

namespace {

const QString kOpeningLocal = QStringLiteral("이 기기의 보관함을 열고 있습니다…");
const QString kOpeningServer = QStringLiteral("서버 보관함을 열고 있습니다…");
const QString kCheckingNavigation = QStringLiteral("저장된 화면과 문서 위치를 확인하고 있습니다…");
const QString kWrongAccount = QStringLiteral("현재 계정에서 열 수 있는 보관함을 선택해 주세요.");

// Closes a connection that nobody shows any more; the task keeps it alive
// until its close has run.
QCoro::Task<void> closeConnection(std::shared_ptr<DiaryApi> api) {
  // Null is accepted: the app may have shown no vault before.
  if (api) {
    co_await api->close();
  }
}

bool isConflict(const std::exception_ptr& error) { return readLoadFailure(error, QString()).conflict; }

}  // namespace

namespace {

// The app's own texts begin in Hangul; a reader's or the system's do not.
bool isOwnText(const QString& text) {
  if (text.isEmpty()) {
    return false;
  }
  // Just the first character decides: "보관함" starts with 0xBCF4, inside the syllable range, and
  // counts as own text, while "HTTP 404" or a text opening with a quote or digit does not.
  const char16_t first = text.front().unicode();
  return (first >= 0xAC00 && first <= 0xD7A3) || (first >= 0x1100 && first <= 0x11FF) ||
         (first >= 0x3130 && first <= 0x318F);
}

}  // namespace

ShownOpenFailure shownOpenFailure(const std::exception_ptr& failure) {
  std::optional<QString> own;
  try {
    // Rethrowing is how the type behind an exception_ptr is found; the pointer must not be null,
    // which run() ensures by leaving early when nothing failed.
    std::rethrow_exception(failure);
  } catch (const Failure& e) {
    own = e.message();
  } catch (...) {
  }
  if (own && isOwnText(*own)) {
    return {*own, failureDetailOf(failure)};
  }
  QString words = own ? *own : detached::textOf(failure);
  std::optional<QString> detail;
  if (!words.trimmed().isEmpty()) {
    detail = std::move(words);
  }
  return {QStringLiteral("보관함을 열 수 없습니다."), std::move(detail)};
}

// The account and its generation are noted here rather than in run(), so an account change before
// run() starts counts too. The shared pointers keep the store and the MCP controller alive even if
// the app state goes away during an await.
VaultOpening::VaultOpening(DiaryAppState& app, VaultOpenRequest request)
    : app_(&app),
      request_(std::move(request)),
      notedAccount_(app.accountId()),
      notedAccountGeneration_(app.accountGeneration()),
      store_(app.services_.stateStore),
      mcp_(app.services_.localMcp) {}

QCoro::Task<void> VaultOpening::closeQuietly(std::shared_ptr<DiaryApi> api) {
  try {
    co_await closeConnection(std::move(api));
  } catch (...) {
  }
}

// app_ clears itself when the app state is destroyed, so it is tested first. The account counts
// for server vaults alone: a local open survives a sign-out.
bool VaultOpening::current() const {
  return app_ && !app_->disposed_ && app_->openGeneration == generation_ &&
         (!request_.server || (!app_->accountBusy() && app_->accountGeneration() == notedAccountGeneration_ &&
                               app_->accountId() == notedAccount_));
}

QCoro::Task<void> VaultOpening::run() {
  if (!app_ || app_->disposed_ || refuseWrongAccount()) {
    co_return;
  }
  begin();
  bool shown = false;
  std::exception_ptr failure;
  try {
    shown = co_await openSteps();
  } catch (...) {
    // co_await is not allowed inside a catch block, so the exception is carried out and the
    // closing is done below.
    failure = std::current_exception();
  }
  if (shown) {
    co_return;
  }
  if (!failure) {
    co_await closeQuietly(opened_);
    co_return;
  }
  // An exception can also come after show() has handed the connection to the app; the app then
  // uses it and it must stay open.
  if (opened_ && (!app_ || app_->api != opened_)) {
    co_await closeQuietly(opened_);
  }
  showFailure(failure);
}

bool VaultOpening::refuseWrongAccount() {
  const bool wrong = request_.server && (!notedAccount_ || !request_.account || request_.account->isEmpty() ||
                                         *request_.account != *notedAccount_ || app_->accountBusy());
  if (!wrong) {
    return false;
  }
  // With a vault connected, that vault stays and just the feedback appears; without one, the
  // refusal also becomes the open error.
  if (!app_->api) {
    app_->loading = false;
    app_->openError = kWrongAccount;
    app_->openErrorDetail.reset();
  }
  app_->feedback(kWrongAccount);
  return true;
}

void VaultOpening::begin() {
  DiaryAppState& app = *app_;
  generation_ = ++app.openGeneration;
  if (app.services_.dialogs) {
    app.services_.dialogs->closeAll();
  }
  // The app holds no connection from here until show(); closing waits for
  // selectAndClosePrevious(), as this method cannot await.
  previous_ = std::exchange(app.api, nullptr);
  app.feedbackText.reset();
  app.scheduleLoadingHint();
  app.loading = true;
  app.loadingMessage = request_.server ? kOpeningServer : kOpeningLocal;
  app.openError.reset();
  app.openErrorDetail.reset();
  if (!app.accountBusy()) {
    app.loginVisible = false;
  }
  emit app.changed();
}

QCoro::Task<bool> VaultOpening::openSteps() {
  co_await selectAndClosePrevious();
  if (!current()) {
    co_return false;
  }
  // A lambda coroutine reads its captures from the callable itself; this copy lives in the frame
  // that awaits it.
  const auto opener = request_.opener;
  // Kept in a member so that run() can close it when a later step fails or goes stale.
  opened_ = co_await opener();
  if (!current()) {
    co_return false;
  }
  app_->loadingMessage = kCheckingNavigation;
  emit app_->changed();
  const QString scope = navigationScope();
  std::optional<Json> navigation = co_await loadNavigation(scope);
  if (!current()) {
    co_return false;
  }
  std::optional<Json> registry = co_await recordInRegistry();
  if (!registry || !current()) {
    co_return false;
  }
  show(scope, std::move(navigation), std::move(*registry));
  co_return true;
}

// The local MCP follows the open vault; the connection shown before closes
// even when the MCP could not follow.
QCoro::Task<void> VaultOpening::selectAndClosePrevious() {
  std::exception_ptr selectFailure;
  try {
    // A server vault passes no id to the local MCP.
    const std::optional<QString> selected = request_.server ? std::nullopt : std::optional<QString>(request_.id);
    co_await mcp_->selectWorkspace(selected);
  } catch (...) {
    selectFailure = std::current_exception();
  }
  const std::shared_ptr<DiaryApi> previous = std::exchange(previous_, nullptr);
  co_await closeConnection(previous);
  if (selectFailure) {
    std::rethrow_exception(selectFailure);
  }
}

QString VaultOpening::navigationScope() const {
  if (request_.server) {
    return vault_registry::remoteScope(app_->services_.login->serverOrigin(), *request_.account, request_.id);
  }
  return vault_registry::localScope(request_.id);
}

// The saved navigation; a vault without one may carry it in its import
// mapping, which is then recovered and saved.
QCoro::Task<std::optional<Json>> VaultOpening::loadNavigation(QString scope) {
  std::optional<Json> navigation = co_await store_->load(scope);
  if (navigation || !current()) {
    co_return navigation;
  }
  const Json mapping = co_await opened_->call(QStringLiteral("getImportMapping"), Json::array());
  if (!current()) {
    co_return navigation;
  }
  if (mapping.is_object() && lenient::member(mapping, "navigation").is_object()) {
    navigation = navigation_recovery::recoverNavigation(mapping, request_.id);
    // Saved at once so that the next open finds it in the store; a failing save stops the open.
    co_await store_->save(scope, *navigation);
  }
  co_return navigation;
}

// The returned change captures copies and depends just on the registry passed in, so
// recordInRegistry() can apply it again to a newer one without touching the app.
std::function<Json(const Json&)> VaultOpening::registryChange() const {
  if (request_.server) {
    vault_registry::ServerEntry entry;
    entry.id = request_.id;
    entry.name = request_.name;
    entry.accountScope = *request_.account;
    if (app_->account() && app_->account()->id == *request_.account) {
      entry.accountEmail = app_->account()->email;
    }
    entry.serverOrigin = app_->services_.login->serverOrigin();
    entry.organizationId = request_.organizationId;
    return [entry](const Json& known) { return vault_registry::withServerOpen(known, entry); };
  }
  return [id = request_.id, name = request_.name](const Json& known) {
    return vault_registry::withLocalOpen(known, id, name);
  };
}

QCoro::Task<std::optional<Json>> VaultOpening::recordInRegistry() {
  const std::function<Json(const Json&)> change = registryChange();
  const QString registryScope = vault_registry::registryScope();
  Json next = change(app_->registry);
  std::exception_ptr saveFailure;
  try {
    co_await store_->save(registryScope, next);
  } catch (...) {
    saveFailure = std::current_exception();
  }
  if (!saveFailure) {
    co_return next;
  }
  // A stale open rethrows as well; showFailure() then ignores it.
  if (!isConflict(saveFailure) || !current()) {
    std::rethrow_exception(saveFailure);
  }
  // Another window wrote the registry: take what it wrote, apply this open's
  // change to it and try once more.
  const std::optional<Json> fresh = co_await store_->load(registryScope);
  if (!current()) {
    co_return std::nullopt;
  }
  next = change(fresh && fresh->is_object() ? *fresh : Json::object());
  // Not caught here: a second conflict in a row fails the open.
  co_await store_->save(registryScope, next);
  co_return next;
}

void VaultOpening::show(const QString& scope, std::optional<Json> navigation, Json registry) {
  DiaryAppState& app = *app_;
  app.registry = std::move(registry);
  app.cancelLoadingHint();
  app.api = opened_;
  app.navigationScope = scope;
  app.navigation = navigation ? std::make_shared<const Json>(std::move(*navigation)) : nullptr;
  app.workspaceId = request_.id;
  app.workspaceName = request_.name;
  app.isAccountWorkspace = request_.server;
  app.workspaceAccountScope = request_.account;
  app.loading = false;
  // Emitted after the last field is set; directly connected listeners run inside the emit and
  // would otherwise see the new connection with the old vault's name.
  emit app.changed();
}

void VaultOpening::showFailure(std::exception_ptr failure) {
  // A later open may own the loading and error fields by now.
  if (!current()) {
    return;
  }
  app_->cancelLoadingHint();
  app_->loading = false;
  ShownOpenFailure shown = shownOpenFailure(failure);
  app_->openError = std::move(shown.text);
  app_->openErrorDetail = std::move(shown.detail);
  emit app_->changed();
}
