#pragma once

#include <memory>
#include <optional>

#include <QList>
#include <QUrl>

#include "app/access/service/remote_login_service.h"
#include "app/access/service/service_exchange.h"
#include "engine/binary_messenger.h"
#include "fake_service.h"
#include "service_answers.h"
#include "test_support.h"

namespace test_support {

// An account-bound session service against the fake service, as the account
// pages hand one to their panels. Pages the panels open in the browser are
// recorded, and the browser can be made to refuse them.
struct AccountServiceFixture {
  explicit AccountServiceFixture(const QString& accountId = QStringLiteral("u1")) {
    root = std::make_shared<RemoteLoginService>(
        messengers.app(), RemoteLoginSettings{fake.origin(), QStringLiteral("client-1"), fake.origin()},
        UrlLauncher([this](const QUrl& address) {
          opened.append(address);
          return browserOpens;
        }));
    service = root->forAccount(accountId, [this] { ++rejections; });
  }
  ~AccountServiceFixture() { root->close(); }
  AccountServiceFixture(const AccountServiceFixture&) = delete;
  AccountServiceFixture& operator=(const AccountServiceFixture&) = delete;

  FakeService fake;
  engine::MessengerPair messengers;
  std::shared_ptr<RemoteLoginService> root;
  std::shared_ptr<RemoteLoginService> service;
  QList<QUrl> opened;
  bool browserOpens = true;
  int rejections = 0;
  // What the service has not answered fails when a test asks every fake to.
  HeldCalls heldCalls{[] { return service_exchange::failAllUnderWay(); }};
};

}  // namespace test_support
