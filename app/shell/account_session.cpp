// The signed-in account: restoring the session at start, signing in and out,
// the account cache, and the account-bound service with what happens when the
// service refuses the account.
#include "app/shell/account_session.h"

#include <exception>

#include <QPointer>

#include "app/common/detached.h"
#include "app/common/lenient_json.h"
#include "app/access/service/remote_login_service.h"
#include "app/access/service/remote_sync_exception.h"
#include "app/access/state/diary_state_store.h"
#include "app/shell/diary_app_state.h"
#include "app/shell/vault_registry.h"

// Also gives the id of an unverified account taken from the cache; confirms() is the stricter
// test.
std::optional<QString> AccountSession::accountId() const {
  return account_ ? std::optional<QString>(account_->id) : std::nullopt;
}

// Compares ids only, so a changed email still matches. A cached account, a sign-in or sign-out
// under way, or a newer generation gives false.
bool AccountSession::confirms(const RemoteAccount& expected, std::int64_t generation) const {
  return !unverified_ && !busy_ && generation_ == generation && account_ && account_->id == expected.id;
}

void AccountSession::setAccount(std::optional<RemoteAccount> account, bool unverified) {
  account_ = std::move(account);
  unverified_ = unverified;
}

// Replaces the cache with one of three states: an account, a sign-in under way, or signed out when
// both arguments are empty. restore() reads these states back at the next start.
QCoro::Task<void> AccountSession::remember(std::optional<RemoteAccount> remembered,
                                           std::optional<QString> loginAttempt) {
  Json cache = {{"signedOut", !remembered && !loginAttempt}};
  if (loginAttempt) {
    cache["loginAttempt"] = lenient::fromQString(*loginAttempt);
  }
  cache["returnToAccount"] = loginAttempt.has_value() && app_.loginReturnPage == ManagementPage::Account;
  if (remembered) {
    cache["account"] =
        Json{{"id", lenient::fromQString(remembered->id)}, {"email", lenient::fromQString(remembered->email)}};
  }
  // Store and scope are taken before the wait, and nothing after it reads app_, which may be gone
  // by then.
  const auto store = app_.services_.stateStore;
  const QString scope = vault_registry::accountCacheScope(app_.services_.login->serverOrigin());
  co_await store->save(scope, std::move(cache));
}

// Goes by the cache first: a signed-out mark ends here, an unfinished sign-in is cleared, and
// anything else asks the service who is signed in. A refusal clears the cache, while a passing
// failure falls back to the cached account.
QCoro::Task<void> AccountSession::restore() {
  DiaryAppState& app = app_;
  if (app.disposed_) {
    co_return;
  }
  const QPointer<DiaryAppState> self(&app);
  // Checked again after the waits, so that an answer overtaken by a newer sign-in, sign-out or
  // rejection is dropped.
  const std::int64_t generation = generation_;
  // The session lives as long as its app: `self` guards both.
  const auto current = [&] { return self && !self->disposed_ && generation_ == generation; };
  const auto store = app.services_.stateStore;
  const auto login = app.services_.login;
  // Lives outside the try because the fallback at the end still needs it.
  std::optional<Json> cache;
  std::exception_ptr failure;
  try {
    cache = co_await store->load(vault_registry::accountCacheScope(login->serverOrigin()));
    if (!current()) {
      co_return;
    }
    // A missing cache reads as an empty object, neither signed out nor mid sign-in, so the service
    // is still asked.
    const Json& known = cache ? *cache : Json::object();
    if (lenient::boolean(lenient::member(known, "signedOut")) == true) {
      co_return;
    }
    if (lenient::has(known, "loginAttempt")) {
      // The app closed during a sign-in: that attempt is over.
      co_await remember(std::nullopt, std::nullopt);
      co_return;
    }
    const std::optional<RemoteAccount> confirmed = co_await login->currentAccount();
    if (!current()) {
      co_return;
    }
    // Saved before the account is shown; a failed save therefore skips setAccount. If the service
    // names no account, this writes the signed-out state.
    co_await remember(confirmed, std::nullopt);
    if (!current()) {
      co_return;
    }
    setAccount(confirmed);
    emit app.changed();
    co_await app.restoreRecentWorkspace(true);
  } catch (...) {
    failure = std::current_exception();
  }
  // A catch block cannot contain co_await, so the exception is carried out and sorted here.
  if (!failure) {
    co_return;
  }
  std::optional<RemoteSyncException> remote;
  try {
    std::rethrow_exception(failure);
  } catch (const RemoteSyncException& error) {
    remote = error;
  } catch (...) {
    // Anything else (an unreadable cache file, say) leaves the app signed out.
  }
  if (!remote || !current()) {
    co_return;
  }
  // 401 means that the service does not accept the session, so the cache must not offer the
  // account again.
  if (remote->statusCode() == 401) {
    const std::optional<QString> saveFailure = co_await forget();
    if (saveFailure && current()) {
      app.feedback(*saveFailure);
    }
    co_return;
  }
  // Requires an explicit signedOut of false; a cache without that field does not bring an account
  // back.
  if (remote->retryable() && cache && lenient::boolean(lenient::member(*cache, "signedOut")) == false) {
    try {
      const RemoteAccount cached = RemoteAccount::fromJson(lenient::member(*cache, "account"));
      if (!cached.id.isEmpty() && current()) {
        // Marked unverified, so the account can be displayed while confirms() keeps returning
        // false for it.
        setAccount(cached, true);
        emit app.changed();
      }
    } catch (const std::exception&) {
      // A cached account that does not read is not shown.
    }
  }
}

// Returns the text of a failed save instead of throwing, so callers can finish their own error
// handling first.
QCoro::Task<std::optional<QString>> AccountSession::forget() {
  std::optional<QString> failure;
  try {
    co_await remember(std::nullopt, std::nullopt);
  } catch (const std::exception&) {
    failure = detached::textOf(std::current_exception());
  }
  co_return failure;
}

namespace {

// The browser sign-in; its failure carries the words the sign-in screen shows.
QCoro::Task<void> browserSignIn(std::shared_ptr<RemoteLoginService> login, QString providerId) {
  try {
    co_await login->startProviderLogin(std::move(providerId));
  } catch (...) {
    throw Failure(RemoteLoginService::signInFailureText(std::current_exception()));
  }
}

}  // namespace

// Takes a new generation, drops the old account, returns to the local vault and only then opens
// the browser sign-in. Each step checks that this run is still current, since the app may close or
// the generation move on during a wait.
QCoro::Task<void> AccountSession::signIn(QString providerId) {
  DiaryAppState& app = app_;
  if (app.disposed_ || busy_) {
    co_return;
  }
  const QPointer<DiaryAppState> self(&app);
  app.feedbackText.reset();
  const std::int64_t generation = renew();
  const auto current = [&] { return self && !self->disposed_ && generation_ == generation; };
  setAccount(std::nullopt);
  // Turns away a second sign-in or sign-out until this one ends.
  busy_ = true;
  app.loginError.reset();
  emit app.changed();
  const auto store = app.services_.stateStore;
  const auto login = app.services_.login;
  std::exception_ptr failure;
  try {
    co_await app.returnToLocal();
    if (current()) {
      (void)co_await store->load(vault_registry::accountCacheScope(login->serverOrigin()));
    }
    if (current()) {
      // Written before the browser opens, so that if the app closes midway, restore() finds the
      // attempt and clears it.
      co_await remember(std::nullopt, remote_login_detail::randomUrlSafe(32));
    }
    if (current()) {
      co_await browserSignIn(login, providerId);
    }
    std::optional<RemoteAccount> confirmed;
    // An empty account is ambiguous: the service may have named none, or may not have been asked.
    // Only the first, with answered true, may overwrite the cache.
    bool answered = false;
    if (current()) {
      confirmed = co_await login->currentAccount();
      answered = current();
    }
    if (answered) {
      co_await remember(confirmed, std::nullopt);
    }
    if (answered && current() && confirmed) {
      setAccount(confirmed);
      app.loginVisible = false;
      // Takes the return page and clears it, so it applies to this sign-in alone.
      app.page = std::exchange(app.loginReturnPage, std::nullopt);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // The saved attempt is cleared first. A failure of that save goes to the feedback text, while
  // the sign-in error goes to the login screen.
  if (failure && current()) {
    const std::optional<QString> saveFailure = co_await forget();
    if (saveFailure && current()) {
      app.feedback(*saveFailure);
    }
    if (current()) {
      app.loginError = detached::textOf(failure);
      app.loginVisible = true;
    }
  }
  // An overtaken run leaves busy_ and the screen as it finds them.
  if (!current()) {
    co_return;
  }
  // Cleared before the workspace is restored, because confirms() refuses every account while it is
  // set.
  busy_ = false;
  emit app.changed();
  if (account_) {
    co_await app.restoreRecentWorkspace();
  }
}

// The account disappears from the app at once; the vault, the cache and the service follow in that
// order.
QCoro::Task<void> AccountSession::signOut() {
  DiaryAppState& app = app_;
  if (app.disposed_ || busy_) {
    co_return;
  }
  const QPointer<DiaryAppState> self(&app);
  app.feedbackText.reset();
  // Read before setAccount clears it, because the service is told this id at the end.
  const auto noted = accountId();
  const std::int64_t generation = renew();
  const auto current = [&] { return self && !self->disposed_ && generation_ == generation; };
  setAccount(std::nullopt);
  busy_ = true;
  if (app.services_.dialogs) {
    app.services_.dialogs->closeAll();
  }
  emit app.changed();
  const auto store = app.services_.stateStore;
  const auto login = app.services_.login;
  std::exception_ptr failure;
  try {
    co_await app.returnToLocal();
    if (current()) {
      (void)co_await store->load(vault_registry::accountCacheScope(login->serverOrigin()));
    }
    if (current()) {
      // Comes before the call to the service, so that even if that call fails, the next start
      // finds the signed-out mark and stops there.
      co_await remember(std::nullopt, std::nullopt);
    }
    if (current()) {
      co_await login->signOut(noted);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!current()) {
    co_return;
  }
  if (failure) {
    // A failure is only reported; the account stays dropped.
    app.feedback(detached::textOf(failure));
  }
  busy_ = false;
  emit app.changed();
}

// Reuses one service while both the account id and the generation stay the same; a change in
// either makes a new one.
std::shared_ptr<RemoteLoginService> AccountSession::managementService(const RemoteAccount& forAccount) {
  if (management_ && managementGeneration_ == generation_ && managementAccountId_ == forAccount.id) {
    return management_;
  }
  // The callback keeps the generation in which its service was made, so a late refusal is judged
  // against that sign-in and not the current one.
  const std::int64_t generation = generation_;
  managementGeneration_ = generation;
  managementAccountId_ = forAccount.id;
  // The service may outlive the app, so the callback holds a pointer that turns null with it.
  const QPointer<DiaryAppState> self(&app_);
  // A replaced service is not closed: a screen may still hold it, and its
  // answers are dropped by the generation checks.
  management_ = app_.services_.login->forAccount(forAccount.id, [self, forAccount, generation] {
    if (self) {
      self->session().rejected(forAccount, generation);
    }
  });
  return management_;
}

void AccountSession::rejected(const RemoteAccount& rejected, std::int64_t generation) {
  DiaryAppState& app = app_;
  if (!app.verified(rejected, generation)) {
    return;
  }
  // A local vault that is open and settled stays; anything else gives way to
  // the local return vault.
  const bool reopenLocal = app.isAccountWorkspace || app.loading || !app.api;
  // If generation 5 is refused, this becomes 6, and confirms() turns down whatever still carries
  // 5. The cached management service stops matching too.
  generation_ = generation + 1;
  setAccount(std::nullopt);
  app.page = ManagementPage::Account;
  emit app.changed();
  detached::start(recoverFromRejection(reopenLocal, generation_));
}

// Opens the local vault first if needed, then asks the service again through restore(), which
// either brings the account back or, on another 401, clears the cache.
QCoro::Task<void> AccountSession::recoverFromRejection(bool reopenLocal, std::int64_t generation) {
  DiaryAppState& app = app_;
  const QPointer<DiaryAppState> self(&app);
  if (reopenLocal) {
    const QString id = app.localReturnId();
    co_await app.openLocal(id, app.localName(id), true);
  }
  // Opening the vault may take a while; a sign-in begun meanwhile has its own generation and must
  // not be disturbed.
  if (self && !self->disposed_ && generation_ == generation) {
    co_await restore();
  }
}
