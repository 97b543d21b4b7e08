#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include "app/access/service/account_billing_models.h"

// One sign-in button.
struct LoginProvider {
  QString id;
  QString label;
  bool enabled = true;

  friend bool operator==(const LoginProvider&, const LoginProvider&) = default;
};

namespace login_screen {

// The providers that allow sign-in, in the service's order, each labelled
// "<label>로 로그인".
[[nodiscard]] QList<LoginProvider> loginProviders(const QList<AccountProvider>& providers);

// "이용약관" and "개인정보 처리방침" with their pages on the service's origin.
[[nodiscard]] QList<QPair<QString, QUrl>> legalLinks(const QUrl& origin);

}  // namespace login_screen

// The sign-in screen's own state: the service's providers as last loaded, or
// the failure of that load. Only the newest load may change it.
class LoginScreenState final : public QObject {
  Q_OBJECT

 public:
  using ProviderLoader = std::function<QCoro::Task<QList<AccountProvider>>()>;

  explicit LoginScreenState(QObject* parent = nullptr) : QObject(parent) {}

  // A new way to list the providers (another service object) loads anew.
  void setLoader(ProviderLoader loader);
  // Starts a load that supersedes any running one.
  void loadProviders();

  [[nodiscard]] const std::optional<QList<AccountProvider>>& providers() const { return providers_; }
  [[nodiscard]] const std::optional<QString>& loadError() const { return loadError_; }
  [[nodiscard]] int loadGeneration() const { return loadGeneration_; }
  [[nodiscard]] bool loading() const { return !providers_ && !loadError_; }

 signals:
  void changed();

 private:
  QCoro::Task<void> load(ProviderLoader loader, int generation);

  ProviderLoader loader_;
  std::optional<QList<AccountProvider>> providers_;
  std::optional<QString> loadError_;
  int loadGeneration_ = 0;
};
