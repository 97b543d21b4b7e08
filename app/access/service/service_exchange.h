#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <qcoro/qcorotask.h>

#include "app/access/service/header_map.h"
#include "app/common/errors.h"

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

// One HTTP answer of the online service, whatever its status.
struct ServiceAnswer {
  int status = 0;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;

  // The first header of that name (compared without letter case).
  [[nodiscard]] std::optional<QByteArray> header(QByteArrayView name) const;
  // The body as text, decoded by the "content-type" header: UTF-8 for
  // application/json without a charset, the named charset when it is known,
  // Latin-1 otherwise. Bytes that do not decode and a header that does not
  // parse throw FormatError.
  [[nodiscard]] QString text() const;
};

// The exchange did not produce an answer: no connection, a TLS failure, the
// HTTP client closed, or the time limit ran out.
class ServiceTransportError : public Failure {
 public:
  ServiceTransportError(QString message, bool timedOut) : Failure(std::move(message)), timedOut_(timedOut) {}
  [[nodiscard]] bool timedOut() const { return timedOut_; }

 private:
  bool timedOut_;
};

namespace service_exchange {

// An answer may hold a whole vault; anything larger is refused while it
// arrives, so that no answer can claim unbounded memory.
inline constexpr qint64 kMaxAnswerBytes = qint64{256} * 1024 * 1024;

// Starts one HTTP exchange. Returns the reply, or null when the HTTP client is
// gone.
using StartRequest = std::function<QNetworkReply*()>;

// Ends one exchange early from outside, once: the request is aborted and the
// exchange fails as a transport failure.
class AbortTrigger final : public QObject {
  Q_OBJECT

 public:
  void fire() {
    if (!fired_) {
      fired_ = true;
      emit firing();
    }
  }
  [[nodiscard]] bool fired() const { return fired_; }

 signals:
  void firing();

 private:
  bool fired_ = false;
};

// Header names and values go onto the wire as they are; a line break or NUL
// in one would end the header early and let the rest pose as another header.
// Such a header throws ArgumentError.
void checkHeader(const QString& name, const QString& value);

// A new HTTP client for the service's requests. It keeps no cookie and sends
// none: an answer's cookie would otherwise ride along on every later request,
// the session check and the sign-out included, and outlive the account that
// got it. The caller owns the client.
[[nodiscard]] QNetworkAccessManager* newHttpClient();

// The origin of an address as text: scheme, "://", host and, unless it is the
// scheme's default (443 for https, 80 for http), ":" and the port. Two
// addresses have the same origin exactly when these texts are equal.
[[nodiscard]] QString originText(const QUrl& address);

// Sends one request with exactly these headers (each checked) and the body, if
// any. Redirects are never followed: one would carry the session's headers to
// wherever it points, and the service answers directly, so a 3xx is an answer
// like any other. A compressed answer is read however well it compresses:
// the exchange's cap on what it holds stands in for Qt's ratio check. Null
// when the client is gone.
[[nodiscard]] QNetworkReply* sendRequest(QNetworkAccessManager* client, const QByteArray& method, const QUrl& url,
                                         const HeaderMap& headers, const std::optional<QByteArray>& body);

// Runs the exchange and collects its whole answer within the time limit.
// A success whose content could not be read whole (it did not decompress) is
// no answer. Fails with ServiceTransportError, or FormatError when the answer passes
// maxBytes (counted as the bytes arrive; the rest is never held). A request
// whose time runs out is left to finish on its own and its answer is dropped.
[[nodiscard]] QCoro::Task<ServiceAnswer> run(StartRequest start, std::chrono::milliseconds limit,
                                             qint64 maxBytes = kMaxAnswerBytes);

// The same, but the request is aborted when its time runs out (still a
// time-out) or when `abort` fires (a transport failure). `abort` must outlive
// the exchange.
[[nodiscard]] QCoro::Task<ServiceAnswer> runAbortable(StartRequest start, std::chrono::milliseconds limit,
                                                      qint64 maxBytes, AbortTrigger& abort);

// Ends every exchange under way in this process as a transport failure, as a
// closed HTTP client does. For a copy of the process (a fork), where the HTTP
// client's own thread did not come along and nothing it sent is answered.
// Says how many it ended.
int failAllUnderWay();

}  // namespace service_exchange
