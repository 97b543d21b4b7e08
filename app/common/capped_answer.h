#pragma once

#include <QByteArray>
#include <QNetworkReply>

// Reading an HTTP answer of unknown size without ever holding more of it than
// a cap: the one reader for every client that talks HTTP.
namespace capped_answer {

// How far the network side may read ahead of us. Without a limit it reads as
// fast as the peer writes and holds back readyRead while more data is queued,
// so an endless answer would fill memory before it was ever counted.
inline constexpr qint64 kReadAheadBytes = 1 << 20;

// Limits how far the network side reads ahead of `reply` to kReadAheadBytes,
// from the start of its answer. Call it right after the request is sent.
void limitReadAhead(QNetworkReply* reply);

// Errors of the connection itself, as opposed to the ones Qt derives from an
// error status: an answer cut off by one of them is no answer.
[[nodiscard]] bool isConnectionFailure(QNetworkReply::NetworkError error);

// The body of one answer, counted as it arrives. Once the answer declares or
// reaches more than the cap, it is refused: what was read is dropped and every
// later call answers false. The caller aborts or drops the reply then.
class CappedBody final {
 public:
  explicit CappedBody(qint64 maxBytes) : maxBytes_(maxBytes) {}

  // False when the answer's declared length is over the cap.
  [[nodiscard]] bool admitDeclaredLength(const QNetworkReply& reply);
  // Takes what the reply holds now; false when that goes over the cap.
  [[nodiscard]] bool take(QNetworkReply& reply);

  [[nodiscard]] bool refused() const { return refused_; }
  [[nodiscard]] QByteArray takeBody() { return std::move(body_); }

 private:
  bool refuse();

  qint64 maxBytes_;
  QByteArray body_;
  bool refused_ = false;
};

}  // namespace capped_answer
