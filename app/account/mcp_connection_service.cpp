/*
 * Sends one GET to the health address per check and reduces the outcome to available or
 * unavailable. Two limits of equal length guard the request: one for stalled transfer, one for
 * total time. Once close has dropped the client, which the destructor also does, check answers
 * without touching the network.
 */
#include "app/account/mcp_connection_service.h"

#include <memory>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

McpConnectionService::McpConnectionService(QUrl healthUri, std::chrono::milliseconds limit)
    : healthUri_(std::move(healthUri)), limit_(limit), client_(new QNetworkAccessManager()) {
  // A redirect is not followed, so a 302 is itself the result and counts as unavailable, even if
  // its target would answer 200.
  client_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

McpConnectionService::~McpConnectionService() { close(); }

void McpConnectionService::close() {
  if (client_) {
    // A check may still be waiting on one of its replies.
    client_->deleteLater();
    client_.clear();
  }
}

QCoro::Task<McpServerAvailability> McpConnectionService::check() {
  if (!client_) {
    co_return McpServerAvailability::unavailable;
  }
  QNetworkRequest request(healthUri_);
  request.setTransferTimeout(static_cast<int>(limit_.count()));
  QNetworkReply* reply = client_->get(request);
  const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply,
                                                                       [](QNetworkReply* r) { r->deleteLater(); });
  const QPointer<QNetworkReply> guard(reply);
  // The transfer limit restarts with every byte; this one does not.
  QTimer::singleShot(limit_, reply, [guard] {
    // A reply that finished in time is left alone.
    if (guard && guard->isRunning()) {
      guard->abort();
    }
  });
  co_await reply;
  if (!guard || guard->error() != QNetworkReply::NoError) {
    co_return McpServerAvailability::unavailable;
  }
  const QVariant status = guard->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // The attribute is invalid when no HTTP status was received.
  co_return status.isValid() && status.toInt() == 200 ? McpServerAvailability::available
                                                      : McpServerAvailability::unavailable;
}
