/*
 * Turns account providers into sign-in entries and keeps the outcome of the newest provider load.
 * loadProviders() clears the old outcome, starts a detached coroutine and emits changed(); the
 * coroutine emits it again once it has stored a list or an error.
 */
#include "app/shell/login_screen_state.h"

#include <QPointer>

#include "app/common/detached.h"

namespace login_screen {

QList<LoginProvider> loginProviders(const QList<AccountProvider>& providers) {
  QList<LoginProvider> result;
  for (const AccountProvider& provider : providers) {
    if (provider.loginEnabled) {
      result.append({provider.id, provider.label + QStringLiteral("로 로그인"), true});
    }
  }
  return result;
}

QList<QPair<QString, QUrl>> legalLinks(const QUrl& origin) {
  return {{QStringLiteral("이용약관"), origin.resolved(QUrl(QStringLiteral("/terms")))},
          {QStringLiteral("개인정보 처리방침"), origin.resolved(QUrl(QStringLiteral("/privacy")))}};
}

}  // namespace login_screen

void LoginScreenState::setLoader(ProviderLoader loader) {
  loader_ = std::move(loader);
  loadProviders();
}

void LoginScreenState::loadProviders() {
  // Stamps this load: if a second call raises the count from 1 to 2, load 1 sees the difference
  // and drops its result.
  const int generation = ++loadGeneration_;
  providers_.reset();
  loadError_.reset();
  emit changed();
  if (loader_) {
    detached::start(load(loader_, generation));
  }
}

QCoro::Task<void> LoginScreenState::load(ProviderLoader loader, int generation) {
  QPointer<LoginScreenState> self(this);
  std::optional<QList<AccountProvider>> providers;
  std::optional<QString> failure;
  try {
    QCoro::Task<QList<AccountProvider>> task = loader();
    providers = co_await std::move(task);
  } catch (const std::exception&) {
    failure = detached::textOf(std::current_exception());
  }
  // self comes first: the object may have been destroyed during the wait, and then no member may
  // be read.
  if (!self || loadGeneration_ != generation) {
    co_return;
  }
  providers_ = std::move(providers);
  loadError_ = std::move(failure);
  emit changed();
}
