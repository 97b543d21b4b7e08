#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <qcoro/qcorotask.h>

#include "app/common/errors.h"

class QNetworkReply;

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
  ServiceTransportError(QString message, bool timedOut)
      : Failure(std::move(message)), timedOut_(timedOut) {}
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

// Runs the exchange and collects its whole answer within the time limit.
// Fails with ServiceTransportError, or FormatError when the answer passes
// maxBytes (counted as the bytes arrive; the rest is never held). A request
// whose time runs out is left to finish on its own and its answer is dropped.
[[nodiscard]] QCoro::Task<ServiceAnswer> run(StartRequest start, std::chrono::milliseconds limit,
                                             qint64 maxBytes = kMaxAnswerBytes);

}  // namespace service_exchange
