#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QString>

#include <qcoro/qcorotask.h>

#include "app/access/service/sync_models.h"

class DiaryAppState;
class RemoteLoginService;

// The app's signed-in account: who it is, whether the service has confirmed
// it (an unverified account is the cached one shown while the service cannot
// be reached), whether a sign-in or sign-out runs, and the account generation
// that every account-bound callback is checked against. It restores the
// session at start, signs in and out through the login service, keeps the
// account cache, and makes the one account-bound service per account and
// generation.
class AccountSession {
 public:
  explicit AccountSession(DiaryAppState& app) : app_(app) {}
  AccountSession(const AccountSession&) = delete;
  AccountSession& operator=(const AccountSession&) = delete;

  [[nodiscard]] const std::optional<RemoteAccount>& account() const { return account_; }
  [[nodiscard]] bool unverified() const { return unverified_; }
  [[nodiscard]] bool busy() const { return busy_; }
  [[nodiscard]] std::int64_t generation() const { return generation_; }
  [[nodiscard]] std::optional<QString> accountId() const;
  // `expected` is the confirmed account of `generation` and nothing runs.
  [[nodiscard]] bool confirms(const RemoteAccount& expected, std::int64_t generation) const;

  void setAccount(std::optional<RemoteAccount> account, bool unverified = false);
  void setUnverified(bool unverified) { unverified_ = unverified; }
  void setBusy(bool busy) { busy_ = busy; }
  // A new account generation: what was made for an older one does nothing.
  std::int64_t renew() { return ++generation_; }

  // The roads. Each reports its own failures and never throws.
  QCoro::Task<void> restore();
  QCoro::Task<void> signIn(QString providerId);
  QCoro::Task<void> signOut();
  // Writes the account cache whole: signed out unless an account or a
  // sign-in marker is given.
  QCoro::Task<void> remember(std::optional<RemoteAccount> remembered, std::optional<QString> loginAttempt);

  // The one account-bound service per account id and account generation.
  // When the service refuses the account, the session forgets it and the
  // account page shows.
  [[nodiscard]] std::shared_ptr<RemoteLoginService> managementService(const RemoteAccount& forAccount);

 private:
  // Records a sign-out in the account cache; yields the failure's text, if any.
  QCoro::Task<std::optional<QString>> forget();
  // The bound service refused `rejected` (remembered with its generation).
  void rejected(const RemoteAccount& rejected, std::int64_t generation);
  QCoro::Task<void> recoverFromRejection(bool reopenLocal, std::int64_t generation);

  DiaryAppState& app_;
  std::optional<RemoteAccount> account_;
  bool unverified_ = false;
  bool busy_ = false;
  std::int64_t generation_ = 0;
  // The account-bound service and what it was made for; -1 makes the first
  // request make one.
  std::shared_ptr<RemoteLoginService> management_;
  QString managementAccountId_;
  std::int64_t managementGeneration_ = -1;
};
