#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QNetworkAccessManager>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/access/service/sync_api_client.h"
#include "fake_service.h"

namespace sync_client_test {

inline const QString kUnreadable = QStringLiteral("서버 응답을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요.");
inline const QString kAccountChanged = QStringLiteral("계정이 변경되었습니다. 로그인 상태를 다시 확인해 주세요.");

template <typename Call>
RemoteSyncException remoteFailureOf(Call&& call) {
  try {
    call();
  } catch (const RemoteSyncException& e) {
    return e;
  }
  ADD_FAILURE() << "no RemoteSyncException";
  return RemoteSyncException::unreadable(QString());
}

// One client against the fake service, with short limits and a session that
// the test can change.
struct ClientFixture {
  explicit ClientFixture(std::optional<QString> account = std::nullopt, SyncApiLimits limits = {})
      : http(std::make_unique<QNetworkAccessManager>()) {
    client = std::make_unique<SyncApiClient>(
        http.get(), service.origin(), [this] { return session; }, std::move(account), [this] { ++rejections; },
        [this] { return generation; }, limits);
  }

  test_support::FakeService service;
  std::unique_ptr<QNetworkAccessManager> http;
  HeaderMap session{{QStringLiteral("Authorization"), QStringLiteral("Bearer token-1")}};
  qint64 generation = 3;
  int rejections = 0;
  std::unique_ptr<SyncApiClient> client;
};

// Counts the turns of the event loop that come while an answer is read beside
// it, and runs `onTurn` at each: a test may change the world while an answer
// is being read.
class ReadingWatch {
 public:
  ReadingWatch() {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (sync_client_detail::answerReaders().activeThreadCount() > 0) {
        ++turns;
        if (onTurn) {
          onTurn();
        }
      }
    });
    timer_.start();
  }

  int turns = 0;
  std::function<void()> onTurn;

 private:
  QTimer timer_;
};

}  // namespace sync_client_test
