#pragma once

#include <chrono>

#include <QPointer>
#include <QUrl>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

enum class McpServerAvailability { available, unavailable };

// Whether the service answers its health check. It has an HTTP client of its
// own, made for it and closed with it, so that its checks never queue behind
// the account's requests.
class McpConnectionService final {
 public:
  // How long a check may take before it counts as unavailable.
  static constexpr std::chrono::milliseconds kCheckLimit{5000};

  explicit McpConnectionService(QUrl healthUri, std::chrono::milliseconds limit = kCheckLimit);
  ~McpConnectionService();
  McpConnectionService(const McpConnectionService&) = delete;
  McpConnectionService& operator=(const McpConnectionService&) = delete;

  [[nodiscard]] const QUrl& healthUri() const { return healthUri_; }

  // A GET of the health address without extra headers: exactly 200 is
  // available; any other status, a failure or the time limit is unavailable.
  // The body is not read.
  [[nodiscard]] QCoro::Task<McpServerAvailability> check();
  // Closes the client; later checks answer unavailable.
  void close();

 private:
  QUrl healthUri_;
  std::chrono::milliseconds limit_;
  QPointer<QNetworkAccessManager> client_;
};
