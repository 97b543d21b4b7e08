#include "app/common/capped_answer.h"

#include <algorithm>

#include <QMetaObject>
#include <QPointer>

namespace capped_answer {

void limitReadAhead(QNetworkReply* reply) {
  // The limit must reach the network side before the answer starts: set once
  // the answer is streaming, it can arrive while data waits there with nothing
  // to ask for it again, and the read stalls. A request without a body starts
  // at once, so the limit set now follows it. One with a body starts from the
  // event loop, and a limit set before that start is lost: queued, it runs
  // just after the start, which the reply queued first. Setting the same
  // limit twice changes nothing on the network side.
  reply->setReadBufferSize(kReadAheadBytes);
  QMetaObject::invokeMethod(
      reply,
      [guard = QPointer<QNetworkReply>(reply)] {
        if (guard && !guard->isFinished()) {
          guard->setReadBufferSize(kReadAheadBytes);
        }
      },
      Qt::QueuedConnection);
}

bool isConnectionFailure(QNetworkReply::NetworkError error) {
  return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
         error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure;
}

bool CappedBody::admitDeclaredLength(const QNetworkReply& reply) {
  if (refused_) {
    return false;
  }
  const QVariant declared = reply.header(QNetworkRequest::ContentLengthHeader);
  if (!declared.isValid()) {
    return true;
  }
  const qint64 length = declared.toLongLong();
  if (length > maxBytes_) {
    return refuse();
  }
  // Held in one block from the start, the body is never moved as it grows: a
  // large answer would otherwise be copied whole again and again on the
  // thread that reads it. A compressed answer declares fewer bytes than it
  // holds, and grows past the block as any answer of unknown length does.
  if (length > body_.capacity()) {
    body_.reserve(static_cast<qsizetype>(length));
  }
  return true;
}

bool CappedBody::take(QNetworkReply& reply) {
  // Read straight onto the end of the body, so each byte is copied once.
  while (!refused_) {
    const qint64 available = reply.bytesAvailable();
    if (available <= 0) {
      break;
    }
    if (available > maxBytes_ - body_.size()) {
      return refuse();
    }
    const qsizetype held = body_.size();
    body_.resize(held + static_cast<qsizetype>(available));
    const qint64 read = reply.read(body_.data() + held, available);
    body_.resize(held + static_cast<qsizetype>(std::max<qint64>(read, 0)));
    if (read <= 0) {
      break;
    }
  }
  return !refused_;
}

bool CappedBody::refuse() {
  refused_ = true;
  body_ = QByteArray();
  return false;
}

}  // namespace capped_answer
