#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

class QHttpServerRequest;
class QSslCertificate;
class QSslKey;
class QTcpSocket;

namespace test_support {

// A stand-in for the online service: an HTTP server on 127.0.0.1 with a port
// of the system's choice. A test registers the answer for each method and
// path it needs and looks at the requests afterwards. A request without a
// registered answer gets 404 with an empty JSON object.
class FakeService final : public QObject {
 public:
  using Headers = QList<QPair<QByteArray, QByteArray>>;

  struct Answer {
    int status = 200;
    // Sent as they stand, after the status line. "Content-Length" is added
    // unless `chunked` is set.
    Headers headers = {{"Content-Type", "application/json"}};
    QByteArray body = "{}";
    // The answer is held back this long after the request arrived.
    std::chrono::milliseconds delay{0};
    // Sends the body in chunks without announcing its length.
    bool chunked = false;
    // Announces more bytes than the body has, sends the body and closes the
    // connection: an answer cut off in the middle.
    bool cutShort = false;
    // Announces more bytes than the body has, sends the body and keeps the
    // connection open: a body still arriving.
    bool holdOpen = false;
  };

  struct Request {
    QByteArray method;
    QString path;   // percent-encoded, as sent
    QString query;  // percent-encoded, without "?"
    Headers headers;
    QByteArray body;

    // The first header of that name (compared without letter case), or a null
    // array.
    [[nodiscard]] QByteArray header(QByteArrayView name) const;
  };

  FakeService();
  // The same over TLS with this certificate and key.
  FakeService(const QSslCertificate& certificate, const QSslKey& key);
  ~FakeService() override;

  // "http://127.0.0.1:" (or "https://") and the port.
  [[nodiscard]] QUrl origin() const;

  // Answers every later `method` request for `path` (percent-encoded, without
  // the query) with this answer.
  void answer(const QByteArray& method, const QString& path, Answer answer);
  // The same with a JSON text body.
  void answerJson(const QByteArray& method, const QString& path, int status, QByteArray json);
  // Answers every later `method` request for `path` with what the handler makes
  // of the request. Takes the place of an answer registered for the same pair.
  using Handler = std::function<Answer(const Request& request)>;
  void handle(const QByteArray& method, const QString& path, Handler handler);
  // Answers the requests for `path` with these JSON texts in turn (status
  // 200), the last one again once all were sent: a service whose state moves
  // on between polls.
  void answerInTurn(const QByteArray& method, const QString& path, QList<QByteArray> bodies);
  // The same with a handler that may wait (on a real vault, say) before it
  // answers. Other requests are served meanwhile; a handler that throws gets
  // 500 with an empty JSON object.
  using AsyncHandler = std::function<QCoro::Task<Answer>(Request request)>;
  void handleAsync(const QByteArray& method, const QString& path, AsyncHandler handler);

  [[nodiscard]] const QList<Request>& requests() const { return requests_; }
  // The requests for one method and path.
  [[nodiscard]] QList<Request> requestsTo(const QByteArray& method, const QString& path) const;

 private:
  class Server;
  void respond(const QHttpServerRequest& request, QTcpSocket* socket);
  static void send(QTcpSocket* socket, const Answer& answer);

  std::unique_ptr<Server> server_;
  void listen();

  bool tls_ = false;
  quint16 port_ = 0;
  QHash<QPair<QByteArray, QString>, Answer> answers_;
  QHash<QPair<QByteArray, QString>, AsyncHandler> handlers_;
  QList<Request> requests_;
};

}  // namespace test_support
