#include "app/common/capped_answer.h"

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
  if (declared.isValid() && declared.toLongLong() > maxBytes_) {
    return refuse();
  }
  return true;
}

bool CappedBody::take(QNetworkReply& reply) {
  while (!refused_ && reply.bytesAvailable() > 0) {
    const QByteArray chunk = reply.read(reply.bytesAvailable());
    if (chunk.size() > maxBytes_ - body_.size()) {
      return refuse();
    }
    body_.append(chunk);
  }
  return !refused_;
}

bool CappedBody::refuse() {
  refused_ = true;
  body_ = QByteArray();
  return false;
}

}  // namespace capped_answer
