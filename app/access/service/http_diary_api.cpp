#include "app/access/service/http_diary_api.h"

#include <exception>
#include <optional>
#include <set>
#include <utility>

#include <QNetworkReply>
#include <QNetworkRequest>

#include "app/access/service/expected_account_header.h"
#include "app/access/service/service_exchange.h"
#include "app/access/service/sync_api_client.h"
#include "app/access/service/sync_models.h"
#include "app/common/json_checks.h"
#include "app/common/off_thread.h"

namespace {

// The body of an answer as JSON, read as every answer of the service is.
Json parseBody(const ServiceAnswer& answer) { return sync_models::parseAnswerText(answer.text()); }

DiaryApiException closedFailure() {
  return DiaryApiException(QStringLiteral("forbidden"), QStringLiteral("닫힌 작업공간 연결입니다."));
}

// The refusal of an answer other than 200: the service's own error object when
// it sent one, else a failure named after the status.
[[noreturn]] void throwResponseError(const ServiceAnswer& answer) {
  std::optional<Json> value;
  try {
    value = parseBody(answer);
  } catch (const FormatError&) {
    // No readable error object.
  }
  if (value && value->is_object()) {
    const auto error = value->find("error");
    if (error != value->end() && error->is_object()) {
      const auto code = error->find("code");
      const auto message = error->find("message");
      if (code != error->end() && code->is_string() && message != error->end() && message->is_string()) {
        const auto details = error->find("details");
        throw DiaryApiException(json::toQString(code->get_ref<const std::string&>()),
                                json::toQString(message->get_ref<const std::string&>()),
                                details != error->end() ? *details : Json(nullptr));
      }
    }
  }
  const QString status = QString::number(answer.status);
  const QString code =
      answer.status == 401 || answer.status == 403 ? QStringLiteral("forbidden") : QStringLiteral("http_") + status;
  throw DiaryApiException(code, QStringLiteral("서버가 기록 요청을 거부했습니다 (") + status + QStringLiteral(")."));
}

// The value of an answer's "result", or the answer's failure: its refusal for
// a status other than 200, "protocol" for a body that is no object with a
// "result". The rest of the answer is dropped here.
Json resultOf(const ServiceAnswer& answer) {
  if (answer.status != 200) {
    throwResponseError(answer);
  }
  Json value = parseBody(answer);
  if (!value.is_object() || !value.contains("result")) {
    throw DiaryApiException(QStringLiteral("protocol"), QStringLiteral("기록 응답 형식을 읽을 수 없습니다."));
  }
  return std::move(value["result"]);
}

}  // namespace

struct HttpDiaryApi::State {
  QPointer<QNetworkAccessManager> httpClient;
  QUrl origin;
  QString workspaceId;
  SessionHeaders sessionHeaders;
  std::optional<QString> expectedAccountId;
  std::chrono::milliseconds deadline;
  qint64 maxAnswerBytes;
  // One trigger per request in flight; closing fires them all.
  std::set<service_exchange::AbortTrigger*> pending;
  bool closed = false;

  void requireOpen() const {
    if (closed) {
      throw closedFailure();
    }
  }

  [[nodiscard]] QUrl uri(const QString& tail) const {
    return origin.resolved(QUrl(QStringLiteral("/v1/sync/workspaces/") + SyncApiClient::encodeSegment(workspaceId) +
                                    QStringLiteral("/diary/") + tail,
                                QUrl::StrictMode));
  }

  [[nodiscard]] HeaderMap headers(bool withBody) const {
    HeaderMap result;
    if (sessionHeaders) {
      result.setAll(sessionHeaders());
    }
    result.setAll(expected_account_header::expectedAccountHeader(expectedAccountId));
    if (withBody) {
      result.set(QStringLiteral("Content-Type"), QStringLiteral("application/json; charset=utf-8"));
    }
    return result;
  }

  static QCoro::Task<ServiceAnswer> send(std::shared_ptr<State> state, QByteArray method, QUrl url,
                                         std::optional<QByteArray> body);
};

QCoro::Task<ServiceAnswer> HttpDiaryApi::State::send(std::shared_ptr<State> state, QByteArray method, QUrl url,
                                                     std::optional<QByteArray> body) {
  service_exchange::AbortTrigger trigger;
  state->pending.insert(&trigger);
  struct Forget {
    State& state;
    service_exchange::AbortTrigger* trigger;
    ~Forget() { state.pending.erase(trigger); }
  } forget{*state, &trigger};

  const HeaderMap headers = state->headers(body.has_value());
  auto start = [state, method, url, headers, body] {
    return service_exchange::sendRequest(state->httpClient.data(), method, url, headers, body);
  };
  ServiceAnswer answer;
  try {
    answer = co_await service_exchange::runAbortable(std::move(start), state->deadline, state->maxAnswerBytes, trigger);
  } catch (const FormatError&) {
    // The exchange's only format error: the answer passed the size cap.
    throw DiaryApiException(QStringLiteral("invalid_input"), QStringLiteral("일기 응답이 너무 큽니다."));
  }
  co_return answer;
}

HttpDiaryApi::HttpDiaryApi(std::optional<QString> expectedAccountId, SessionHeaders sessionHeaders,
                           QNetworkAccessManager* httpClient, QUrl origin, QString workspaceId,
                           std::chrono::milliseconds deadline, qint64 maxAnswerBytes)
    : state_(std::make_shared<State>()) {
  state_->maxAnswerBytes = maxAnswerBytes;
  state_->httpClient = httpClient;
  state_->origin = std::move(origin);
  state_->workspaceId = std::move(workspaceId);
  state_->sessionHeaders = std::move(sessionHeaders);
  state_->expectedAccountId = std::move(expectedAccountId);
  state_->deadline = deadline;
}

HttpDiaryApi::~HttpDiaryApi() {
  // Whatever still runs ends as if closed.
  state_->closed = true;
  const auto pending = state_->pending;
  for (auto* trigger : pending) {
    trigger->fire();
  }
}

QCoro::Task<Json> HttpDiaryApi::call(QString method, Json args) {
  const std::shared_ptr<State> state = state_;
  state->requireOpen();
  // The writer would send NaN and infinities as null, a value nobody gave.
  if (!json::isWritable(args)) {
    throw DiaryApiException(QStringLiteral("invalid_input"), QStringLiteral("잘못된 일기 요청입니다."));
  }
  Json envelope = Json::object();
  envelope["method"] = method.toStdString();
  envelope["args"] = std::move(args);
  const QByteArray body = json::compactUtf8(envelope);
  const QUrl url = state->uri(QStringLiteral("operations"));
  ServiceAnswer answer;
  try {
    answer = co_await State::send(state, QByteArrayLiteral("POST"), url, body);
  } catch (const ServiceTransportError& error) {
    if (state->closed) {
      throw closedFailure();
    }
    if (error.timedOut()) {
      throw DiaryApiException(QStringLiteral("network"),
                              QStringLiteral("서버 응답이 지연되었습니다. 저장 여부를 확인해 주세요."));
    }
    throw DiaryApiException(QStringLiteral("network"), QStringLiteral("서버에 연결하지 못했습니다."));
  }
  state->requireOpen();
  // A large answer (a whole vault's export, say) is read beside the window's
  // thread, which goes on meanwhile; its result is used only when the
  // connection is still open after it.
  const qsizetype bytes = answer.body.size();
  std::function<Json()> read = [answer = std::move(answer)] { return resultOf(answer); };
  std::optional<Json> result;
  std::exception_ptr failure;
  try {
    Json value = co_await sync_client_detail::readAnswer(bytes, std::move(read));
    result.emplace(std::move(value));
  } catch (...) {
    failure = std::current_exception();
  }
  if (state->closed) {
    if (result && bytes > sync_client_detail::kInlineAnswerBytes) {
      releaseOffThread(std::move(*result));
    }
    throw closedFailure();
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
  co_return std::move(*result);
}

QCoro::Task<void> HttpDiaryApi::close() {
  state_->closed = true;
  const auto pending = std::exchange(state_->pending, {});
  for (auto* trigger : pending) {
    trigger->fire();
  }
  co_return;
}
