#include "app/common/capped_answer.h"

namespace capped_answer {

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
