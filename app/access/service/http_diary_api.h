#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "app/access/local/diary_api.h"
#include "app/access/service/header_map.h"

// A server vault: every operation is posted to the service as {"method",
// "args"}, with the session's headers and the account the vault belongs to.
// Only 200 is a success; every failure is a DiaryApiException, and only this
// transport reports "network" (the write may or may not have arrived).
class HttpDiaryApi final : public DiaryApi {
 public:
  using SessionHeaders = std::function<HeaderMap()>;

  static constexpr std::chrono::milliseconds kDeadline = std::chrono::seconds(30);
  // A vault's answer is held whole before it is parsed; past this it is refused.
  static constexpr qint64 kMaxAnswerBytes = qint64{128} * 1024 * 1024;

  // `workspaceId` is already accepted as one path segment; the HTTP client is
  // shared and never closed here. Sends nothing.
  HttpDiaryApi(std::optional<QString> expectedAccountId, SessionHeaders sessionHeaders,
               QNetworkAccessManager* httpClient, QUrl origin, QString workspaceId,
               std::chrono::milliseconds deadline = kDeadline, qint64 maxAnswerBytes = kMaxAnswerBytes);
  ~HttpDiaryApi() override;

  QCoro::Task<Json> call(QString method, Json args) override;
  // Aborts every request in flight; sends nothing. Closed for good.
  QCoro::Task<void> close() override;

 private:
  struct State;
  std::shared_ptr<State> state_;
};
