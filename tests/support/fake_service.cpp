/*
 * Serves registered answers over HTTP by writing the response bytes straight to the socket, which
 * allows broken framing and late bodies. Each request is recorded, then looked up by method and
 * encoded path, first among the handlers and then among the fixed answers. Plain handlers are
 * wrapped as asynchronous ones, so every handler runs through serveLater. Both routes end in send,
 * which serializes the answer and writes it at once or after its delay.
 */
#include "fake_service.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpSocket>
#include <QTimer>

#include "test_support.h"

namespace test_support {

namespace {

constexpr qsizetype kChunkBytes = 16 * 1024;

QByteArray methodName(QHttpServerRequest::Method method) {
  switch (method) {
    case QHttpServerRequest::Method::Get:
      return "GET";
    case QHttpServerRequest::Method::Put:
      return "PUT";
    case QHttpServerRequest::Method::Delete:
      return "DELETE";
    case QHttpServerRequest::Method::Post:
      return "POST";
    case QHttpServerRequest::Method::Head:
      return "HEAD";
    case QHttpServerRequest::Method::Options:
      return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
      return "PATCH";
    default:
      return "UNKNOWN";
  }
}

// Chunked framing takes precedence: with it, cutShort and holdOpen do not change the bytes, though
// send still closes the connection for cutShort.
QByteArray serialize(const FakeService::Answer& answer) {
  QByteArray bytes = "HTTP/1.1 " + QByteArray::number(answer.status) + " Fake\r\n";
  for (const auto& [name, value] : answer.headers) {
    bytes += name + ": " + value + "\r\n";
  }
  if (answer.chunked) {
    bytes += "Transfer-Encoding: chunked\r\n\r\n";
    // A body of 40,000 bytes goes out as chunks of 16384, 16384 and 7232 bytes, with the sizes in
    // hex: 4000, 4000 and 1c40. An empty body skips the loop and sends just the terminating zero
    // chunk.
    for (qsizetype at = 0; at < answer.body.size(); at += kChunkBytes) {
      const QByteArray chunk = answer.body.mid(at, kChunkBytes);
      bytes += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    }
    bytes += "0\r\n\r\n";
  } else {
    // The 100 extra bytes never come, so a client keeps waiting for them: the default body "{}" is
    // announced as 102 bytes.
    const qsizetype announced = answer.body.size() + (answer.cutShort || answer.holdOpen ? 100 : 0);
    bytes += "Content-Length: " + QByteArray::number(announced) + "\r\n\r\n";
    bytes += answer.body;
  }
  return bytes;
}

FakeService::Answer failedHandler() {
  FakeService::Answer answer;
  answer.status = 500;
  return answer;
}

// Lets a plain handler pass as an asynchronous one. An exception it throws is kept in the task and
// rethrown where serveLater awaits it.
QCoro::Task<FakeService::Answer> runPlain(FakeService::Handler handler, FakeService::Request request) {
  co_return handler(request);
}

// Runs on its own: nobody awaits it, and its frame frees itself at the end.
QCoro::Task<void> serveLater(FakeService::AsyncHandler handler, FakeService::Request request,
                             QPointer<QTcpSocket> socket, void (*send)(QTcpSocket*, const FakeService::Answer&)) {
  FakeService::Answer answer;
  try {
    auto pending = handler(std::move(request));
    answer = co_await std::move(pending);
  } catch (...) {
    answer = failedHandler();
  }
  // The client may have gone while the handler waited; the QPointer is null once the socket is
  // destroyed, and the answer is dropped.
  if (socket) {
    send(socket, answer);
  }
}

}  // namespace

QByteArray FakeService::Request::header(QByteArrayView name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) {
      return value;
    }
  }
  return {};
}

// Hands every request with its connection to the fake, which writes the
// answer's bytes itself (any status, chunked bodies, delays).
class FakeService::Server final : public QAbstractHttpServer {
 public:
  explicit Server(FakeService* owner) : owner_(owner) {}

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
    owner_->respond(request, socket);
    // True tells the base class that the request is taken, so it does not look for another way to
    // answer it.
    return true;
  }
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
    owner_->respond(request, socket);
  }

 private:
  FakeService* owner_;
};

FakeService::FakeService() : server_(std::make_unique<Server>(this)) { listen(); }

FakeService::FakeService(const QSslCertificate& certificate, const QSslKey& key)
    : server_(std::make_unique<Server>(this)), tls_(true) {
  server_->sslSetup(certificate, key);
  listen();
}

void FakeService::listen() {
  // Port 0 lets the system pick a free port, so fakes can run side by side. A returned 0 means
  // that listening failed.
  port_ = server_->listen(QHostAddress::LocalHost, 0);
  if (port_ == 0) {
    throw std::runtime_error("the fake service cannot listen on 127.0.0.1");
  }
}

// Defined here because the unique_ptr needs the complete Server type to delete it, and the header
// just declares that type.
FakeService::~FakeService() = default;

QUrl FakeService::origin() const {
  return QUrl(
      QStringLiteral("%1://127.0.0.1:%2").arg(tls_ ? QStringLiteral("https") : QStringLiteral("http")).arg(port_));
}

void FakeService::answer(const QByteArray& method, const QString& path, Answer answer) {
  // respond looks at the handlers first, so one left for this pair would hide the new answer.
  // handleAsync clears the other table in turn, which keeps a pair in one table at a time.
  handlers_.remove({method, path});
  answers_.insert({method, path}, std::move(answer));
}

void FakeService::handle(const QByteArray& method, const QString& path, Handler handler) {
  handleAsync(method, path,
              [handler = std::move(handler)](Request request) { return runPlain(handler, std::move(request)); });
}

void FakeService::answerInTurn(const QByteArray& method, const QString& path, QList<QByteArray> bodies) {
  // The position is shared because the handler is copied for each request; a counter held inside
  // the lambda would start again with every copy.
  auto next = std::make_shared<qsizetype>(0);
  handle(method, path, [bodies = std::move(bodies), next](const Request&) {
    Answer answer;
    if (!bodies.isEmpty()) {
      // With two bodies, the positions 0, 1, 2 give the first, the second and the second again. An
      // empty list leaves the default answer, 200 with "{}".
      answer.body = bodies[std::min(*next, bodies.size() - 1)];
      ++*next;
    }
    return answer;
  });
}

void FakeService::handleAsync(const QByteArray& method, const QString& path, AsyncHandler handler) {
  answers_.remove({method, path});
  handlers_.insert({method, path}, std::move(handler));
}

void FakeService::answerJson(const QByteArray& method, const QString& path, int status, QByteArray json) {
  Answer answer;
  answer.status = status;
  answer.body = std::move(json);
  this->answer(method, path, std::move(answer));
}

QList<FakeService::Request> FakeService::requestsTo(const QByteArray& method, const QString& path) const {
  QList<Request> result;
  for (const Request& request : requests_) {
    if (request.method == method && request.path == path) {
      result.append(request);
    }
  }
  return result;
}

void FakeService::respond(const QHttpServerRequest& request, QTcpSocket* socket) {
  Request seen;
  seen.method = methodName(request.method());
  seen.path = request.url().path(QUrl::FullyEncoded);
  seen.query = request.url().query(QUrl::FullyEncoded);
  seen.headers = request.headers();
  seen.body = request.body();
  // Recorded before the lookup, so requests that end in 404 are listed too, and a handler already
  // finds its own request in requests().
  requests_.append(seen);

  // serveLater returns here when the handler first suspends, which leaves the event loop free for
  // other requests. It gets send as a pointer because send is private and serveLater is a free
  // function.
  if (const auto handler = handlers_.constFind({seen.method, seen.path}); handler != handlers_.constEnd()) {
    // A copy: the handler may register answers itself.
    (void)serveLater(*handler, seen, QPointer<QTcpSocket>(socket), &FakeService::send);
    return;
  }
  Answer answer;
  answer.status = 404;
  const auto found = answers_.constFind({seen.method, seen.path});
  if (found != answers_.constEnd()) {
    answer = *found;
  }
  send(socket, answer);
}

namespace {

// What the service hands to the screens, for the screen audit to find there.
void noteServed(const QJsonValue& value) {
  if (value.isString()) {
    test_support::noteServedText(value.toString());
  } else if (value.isArray()) {
    for (const QJsonValue& inner : value.toArray()) {
      noteServed(inner);
    }
  } else if (value.isObject()) {
    // Iterating a JSON object yields its values, so the keys are not noted.
    for (const QJsonValue& inner : value.toObject()) {
      noteServed(inner);
    }
  }
}

}  // namespace

void FakeService::send(QTcpSocket* socket, const Answer& answer) {
  if (!qEnvironmentVariableIsEmpty("KORVID_SCREEN_AUDIT")) {
    // Read only for its strings: the app's own JSON reading is not this.
    const QJsonDocument document = QJsonDocument::fromJson(answer.body);
    // A body that is not JSON gives a null document, which is read as an empty object and notes
    // nothing.
    noteServed(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()));
  }
  QPointer<QTcpSocket> target(socket);
  // Serialized now and captured by value, because the answer belongs to the caller and may be gone
  // when a delayed write runs.
  const QByteArray bytes = serialize(answer);
  const bool close = answer.cutShort;
  const auto write = [target, bytes, close] {
    if (target) {
      target->write(bytes);
      if (close) {
        // Qt sends the bytes still waiting before it closes, so the client gets the whole body and
        // then the early end.
        target->disconnectFromHost();
      }
    }
  };
  if (answer.delay.count() <= 0) {
    write();
    return;
  }
  // With the socket as the timer's context, a socket destroyed during the delay cancels the write.
  QTimer::singleShot(answer.delay, socket, write);
}

}  // namespace test_support
