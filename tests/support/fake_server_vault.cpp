/*
 * Turns a posted envelope with a "method" text and an "args" array into one DiaryApi call, and the
 * outcome into an HTTP answer. The registered handler shares ownership of the vault and starts a
 * coroutine per request, which checks the authorization, then the envelope's shape, then awaits
 * the call.
 */
#include "fake_server_vault.h"

#include <QUrl>

#include "app/access/local/diary_api.h"
#include "app/common/json.h"
#include "fake_service.h"

namespace test_support {

namespace {

FakeService::Answer jsonAnswer(int status, const Json& body) {
  FakeService::Answer answer;
  answer.status = status;
  answer.body = QByteArray::fromStdString(body.dump());
  return answer;
}

FakeService::Answer errorAnswer(int status, const QString& code, const QString& message,
                                const Json& details = nullptr) {
  Json error = Json::object();
  error["code"] = code.toStdString();
  error["message"] = message.toStdString();
  error["details"] = details;
  return jsonAnswer(status, Json::object({{"error", error}}));
}

// The parameters are taken by value because the coroutine frame must own them while the vault call
// is suspended.
QCoro::Task<FakeService::Answer> runOperation(std::shared_ptr<DiaryApi> vault, QByteArray authorization,
                                              FakeService::Request request) {
  if (!authorization.isEmpty() && request.header("Authorization") != authorization) {
    co_return jsonAnswer(401, Json::object());
  }
  Json envelope;
  try {
    envelope = json::parse(QByteArrayView(request.body));
  } catch (const std::exception&) {
    // Text that does not parse becomes null, so the shape check below answers it with the same 400
    // as a wrong shape.
    envelope = nullptr;
  }
  if (!envelope.is_object() || !envelope["method"].is_string() || !envelope["args"].is_array()) {
    co_return errorAnswer(400, QStringLiteral("invalid_arguments"), QStringLiteral("요청 형식이 올바르지 않습니다."));
  }
  const QString method = QString::fromStdString(envelope["method"].get<std::string>());
  Json args = envelope["args"];
  try {
    // Both the call and the await stay inside the try, so a DiaryApiException from either becomes
    // an error object. Other exceptions leave the coroutine, and the fake answers them with 500.
    auto pending = vault->call(method, std::move(args));
    Json result = co_await std::move(pending);
    co_return jsonAnswer(200, Json::object({{"result", std::move(result)}}));
  } catch (const DiaryApiException& e) {
    const int status = e.code() == QStringLiteral("conflict") ? 409 : 400;
    co_return errorAnswer(status, e.code(), e.text(), e.details());
  }
}

}  // namespace

// An id such as "a/b" becomes "a%2Fb" and stays one path segment, matching the encoded path the
// fake looks up.
QString serverVaultOperationsPath(const QString& workspaceId) {
  return QStringLiteral("/v1/sync/workspaces/") + QString::fromLatin1(QUrl::toPercentEncoding(workspaceId)) +
         QStringLiteral("/diary/operations");
}

void serveServerVault(FakeService& fake, const QString& workspaceId, std::shared_ptr<DiaryApi> vault,
                      QByteArray authorization) {
  fake.handleAsync("POST", serverVaultOperationsPath(workspaceId),
                   [vault = std::move(vault), authorization](FakeService::Request request) {
                     return runOperation(vault, authorization, std::move(request));
                   });
}

}  // namespace test_support
