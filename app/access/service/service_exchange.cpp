/*
 * Runs one HTTP request to its end and hands back the whole answer as a coroutine result, or
 * throws. run() and runAbortable() both go through collect(), which calls the start function,
 * gives the reply to an AnswerCollector and waits for settled() unless the outcome is already
 * known. The collector gathers the body under a byte cap and a time limit, and lets go of the
 * reply before it settles. Collectors are listed in underWay, a plain list without a lock, so
 * exchanges and failAllUnderWay() belong on one thread. ServiceAnswer::text() decodes a body
 * afterwards by its content type.
 */
#include "app/access/service/service_exchange.h"

#include <memory>

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include "app/common/argument_refusal.h"
#include "app/common/capped_answer.h"
#include "app/common/json.h"
#include "app/common/signal_wait.h"

namespace {

// Bytes from 0x80 up fail whether char is signed or not: as negative values they miss the lower
// bound, as positive ones the upper.
bool isTokenCharacter(char c) {
  static constexpr std::string_view separators = "()<>@,;:\\\"/[]?={} \t";
  return c > 0x20 && c < 0x7f && separators.find(c) == std::string_view::npos;
}

bool isToken(QByteArrayView text) {
  if (text.isEmpty()) {
    return false;
  }
  for (const char c : text) {
    if (!isTokenCharacter(c)) {
      return false;
    }
  }
  return true;
}

// A cookie jar that refuses every cookie and has none to give.
class NoCookies final : public QNetworkCookieJar {
 public:
  using QNetworkCookieJar::QNetworkCookieJar;
  [[nodiscard]] QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
  bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
  bool insertCookie(const QNetworkCookie&) override { return false; }
  bool updateCookie(const QNetworkCookie&) override { return false; }
};

struct MediaType {
  QByteArray type;  // "type/subtype" in lower case
  // Without its quotes and in the case it was sent; when the parameter is repeated, the last one
  // stays.
  std::optional<QByteArray> charset;
};

// Parses "type/subtype *( ; name=value )" where value is a token or a quoted
// string. Throws FormatError on anything else.
MediaType parseMediaType(QByteArrayView header) {
  // Throws, so the code after a failed check can rely on the check having held.
  const auto fail = [] { throw FormatError(QStringLiteral("Invalid media type")); };
  qsizetype at = 0;
  const auto skipSpace = [&] {
    while (at < header.size() && (header[at] == ' ' || header[at] == '\t')) {
      ++at;
    }
  };
  const auto readToken = [&] {
    const qsizetype start = at;
    while (at < header.size() && isTokenCharacter(header[at])) {
      ++at;
    }
    return header.sliced(start, at - start).toByteArray();
  };
  MediaType result;
  skipSpace();
  const QByteArray type = readToken();
  if (at >= header.size() || header[at] != '/') {
    fail();
  }
  ++at;
  const QByteArray subtype = readToken();
  // An empty half is caught here: "/json" passes the slash test with an empty type.
  if (!isToken(type) || !isToken(subtype)) {
    fail();
  }
  result.type = (type + '/' + subtype).toLower();
  skipSpace();
  // Each round takes one parameter, so Text/HTML; charset="utf-8" gives text/html and utf-8. A
  // trailing ";" is refused, because a name has to follow it.
  while (at < header.size()) {
    if (header[at] != ';') {
      fail();
    }
    ++at;
    skipSpace();
    const QByteArray name = readToken();
    if (name.isEmpty() || at >= header.size() || header[at] != '=') {
      fail();
    }
    ++at;
    QByteArray value;
    if (at < header.size() && header[at] == '"') {
      ++at;
      bool closed = false;
      while (at < header.size()) {
        const char c = header[at++];
        if (c == '"') {
          closed = true;
          break;
        }
        // A backslash stands for the byte after it, so an escaped quote joins the value instead of
        // ending it.
        if (c == '\\' && at < header.size()) {
          value.append(header[at++]);
        } else {
          value.append(c);
        }
      }
      if (!closed) {
        fail();
      }
    } else {
      value = readToken();
      if (value.isEmpty()) {
        fail();
      }
    }
    if (name.toLower() == "charset") {
      result.charset = value;
    }
    skipSpace();
  }
  return result;
}

// Collects one reply: its bytes as they arrive (refusing more than the cap),
// its end, or the end of its time. Settles once.
class AnswerCollector;
// The exchanges under way in this process.
QList<AnswerCollector*> underWay;

class AnswerCollector final : public QObject {
  Q_OBJECT

 public:
  enum class Outcome { pending, answered, failed, timedOut, tooLarge };

  AnswerCollector(QNetworkReply* reply, std::chrono::milliseconds limit, qint64 maxBytes,
                  service_exchange::AbortTrigger* abort = nullptr)
      : reply_(reply), body_(maxBytes) {
    // With no reply, or a trigger that fired earlier, the outcome is set without emitting
    // settled(), since nobody can be connected yet. The caller has to look at outcome() before it
    // waits.
    if (!reply || (abort && abort->fired())) {
      if (reply) {
        reply->abort();
        reply->deleteLater();
        reply_ = nullptr;
      }
      outcome_ = Outcome::failed;
      return;
    }
    capped_answer::limitReadAhead(reply);
    connect(reply, &QNetworkReply::metaDataChanged, this, &AnswerCollector::checkDeclaredLength);
    connect(reply, &QIODevice::readyRead, this, &AnswerCollector::take);
    connect(reply, &QNetworkReply::finished, this, &AnswerCollector::finish);
    // A reply can be destroyed from outside, for instance together with its client. Clearing
    // reply_ first keeps the later steps off the dead object, and the waiter still gets an end.
    connect(reply, &QObject::destroyed, this, [this] {
      reply_ = nullptr;
      settle(Outcome::failed);
    });
    timer_.setSingleShot(true);
    // With a trigger, running out of time aborts the request; without one, the request goes on and
    // only its answer is dropped. Either way the waiter is told timedOut.
    connect(&timer_, &QTimer::timeout, this, [this, abortable = abort != nullptr] {
      if (abortable) {
        abortNow();
      } else {
        letRunOn();
      }
      settle(Outcome::timedOut);
    });
    if (abort) {
      connect(abort, &service_exchange::AbortTrigger::firing, this, [this] {
        abortNow();
        settle(Outcome::failed);
      });
    }
    timer_.start(limit);
    underWay.append(this);
  }

  // Leaving the list here keeps failAllUnderWay() from meeting a dead collector. A reply still
  // held, as when the waiting coroutine is dropped, is left to finish on its own.
  ~AnswerCollector() override {
    underWay.removeOne(this);
    letRunOn();
  }

  // Ends the exchange as a transport failure, as a closed client does.
  void fail() {
    abortNow();
    settle(Outcome::failed);
  }

  [[nodiscard]] Outcome outcome() const { return outcome_; }
  [[nodiscard]] ServiceAnswer& answer() { return answer_; }

 signals:
  void settled();

 private:
  // Refuses by the announced length, before the body has to be read; take() still counts what
  // really arrives.
  void checkDeclaredLength() {
    if (!body_.admitDeclaredLength(*reply_)) {
      refuse();
    }
  }

  void take() {
    if (reply_ && !body_.take(*reply_)) {
      refuse();
    }
  }

  void finish() {
    if (!reply_) {
      return;
    }
    // Bytes may still sit unread in the reply when it finishes. Reading them can pass the cap, in
    // which case refuse() has already cleared reply_ and settled, hence the second check.
    take();
    if (!reply_) {
      return;
    }
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt derives no error from a success status: one that comes with it says
    // the content could not be read whole (it did not decompress), and what
    // arrived is no answer.
    const bool success = status.isValid() && status.toInt() >= 200 && status.toInt() <= 299;
    // An error alone does not mean failure: Qt also reports one for a status such as 404, and that
    // is still an answer with a body to read. Without a status there was no HTTP answer at all.
    if (!status.isValid() || capped_answer::isConnectionFailure(reply_->error()) ||
        (success && reply_->error() != QNetworkReply::NoError)) {
      drop();
      settle(Outcome::failed);
      return;
    }
    answer_.status = status.toInt();
    answer_.headers = reply_->rawHeaderPairs();
    answer_.body = body_.takeBody();
    drop();
    settle(Outcome::answered);
  }

  void refuse() {
    abortNow();
    settle(Outcome::tooLarge);
  }

  // Disconnecting comes before abort(), because abort() emits finished() and would otherwise lead
  // back into finish() and settle the exchange with the wrong outcome.
  void abortNow() {
    QNetworkReply* reply = reply_;
    if (!reply) {
      return;
    }
    disconnectFrom(reply);
    reply_ = nullptr;
    answer_.body = QByteArray();
    reply->abort();
    reply->deleteLater();
  }

  void drop() {
    QNetworkReply* reply = reply_;
    disconnectFrom(reply);
    reply_ = nullptr;
    reply->deleteLater();
  }

  // The time ran out, or nobody waits any more: the exchange is not aborted,
  // but whatever it still brings is read and thrown away.
  void letRunOn() {
    QNetworkReply* reply = reply_;
    if (!reply) {
      return;
    }
    disconnectFrom(reply);
    reply_ = nullptr;
    (void)body_.takeBody();
    // A finished reply will not emit finished() again, so waiting for the signal would leak it.
    if (reply->isFinished()) {
      reply->deleteLater();
      return;
    }
    // The reply itself is the context object, so both connections outlive this collector. Reading
    // on matters because a reply with a bounded read buffer stops receiving while it is full, and
    // would then never finish or be deleted.
    connect(reply, &QIODevice::readyRead, reply, [reply] { (void)reply->readAll(); });
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
  }

  void disconnectFrom(QNetworkReply* reply) {
    disconnect(reply, nullptr, this, nullptr);
    timer_.stop();
  }

  // The first outcome wins; a later timeout, trigger or fail() changes nothing and wakes nobody
  // twice.
  void settle(Outcome outcome) {
    if (outcome_ != Outcome::pending) {
      return;
    }
    outcome_ = outcome;
    emit settled();
  }

  QNetworkReply* reply_;
  capped_answer::CappedBody body_;
  QTimer timer_;
  Outcome outcome_ = Outcome::pending;
  ServiceAnswer answer_;
};

// The coroutine may be resumed from inside settled() and end there. Deleting at once would destroy
// the collector while its own signal is still being emitted.
struct LaterDeleter {
  void operator()(QObject* object) const { object->deleteLater(); }
};

}  // namespace

// The first match wins when a header occurs more than once.
std::optional<QByteArray> ServiceAnswer::header(QByteArrayView name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) {
      return value;
    }
  }
  return std::nullopt;
}

// Latin-1 is the fallback for a missing content type, an unknown charset, and a type without
// charset other than application/json, which is read as UTF-8. A malformed content type throws
// FormatError.
QString ServiceAnswer::text() const {
  const auto contentType = header("content-type");
  if (!contentType) {
    return QString::fromLatin1(body);
  }
  const MediaType mediaType = parseMediaType(*contentType);
  if (!mediaType.charset) {
    return mediaType.type == "application/json" ? json::decodeUtf8(body) : QString::fromLatin1(body);
  }
  // Stateless makes a sequence cut off at the end of the body count as an error instead of being
  // held back for a next call.
  QStringDecoder decoder(mediaType.charset->constData(), QStringDecoder::Flag::Stateless);
  if (!decoder.isValid()) {
    return QString::fromLatin1(body);
  }
  QString text = decoder.decode(body);
  if (decoder.hasError()) {
    throw FormatError(QStringLiteral("Invalid %1 byte sequence").arg(QString::fromLatin1(*mediaType.charset)));
  }
  return text;
}

namespace service_exchange {

// The caller owns the client; the client owns the jar.
QNetworkAccessManager* newHttpClient() {
  auto* client = new QNetworkAccessManager();
  client->setCookieJar(new NoCookies(client));
  return client;
}

QString originText(const QUrl& address) {
  const QString scheme = address.scheme();
  QString text = scheme + QStringLiteral("://") + address.host(QUrl::FullyEncoded);
  const int port = address.port();
  // port() is -1 when the address names none. https with 443 is written without a port, https with
  // 8443 keeps ":8443".
  const bool defaultPort = (scheme == u"https" && port == 443) || (scheme == u"http" && port == 80);
  if (port >= 0 && !defaultPort) {
    text += QLatin1Char(':') + QString::number(port);
  }
  return text;
}

QNetworkReply* sendRequest(QNetworkAccessManager* client, const QByteArray& method, const QUrl& url,
                           const HeaderMap& headers, const std::optional<QByteArray>& body) {
  QNetworkRequest request(url);
  // A redirect is not followed; the 3xx answer itself comes back to the caller.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // Qt asks for compressed answers itself and cuts one that decompresses past
  // ten megabytes at a high ratio, as version histories do. The exchange's
  // own cap counts the decompressed bytes as they arrive, so it guards memory
  // instead.
  request.setDecompressedSafetyCheckThreshold(-1);
  for (const auto& [name, value] : headers.entries()) {
    checkHeader(name, value);
    request.setRawHeader(name.toUtf8(), value.toUtf8());
  }
  if (!client) {
    // The collector turns a null reply into a failed exchange, so a client that is gone ends as a
    // transport error. The headers are checked before that and throw either way.
    return nullptr;
  }
  return body ? client->sendCustomRequest(request, method, *body) : client->sendCustomRequest(request, method);
}

void checkHeader(const QString& name, const QString& value) {
  for (const QString& text : {name, value}) {
    for (const QChar c : text) {
      // CR or LF would end the header line early and let the rest of the value pass as another
      // header.
      if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0)) {
        throw ArgumentRefusal(name, QStringLiteral("안전한 헤더 값이어야 합니다."), value);
      }
    }
  }
}

namespace {

QCoro::Task<ServiceAnswer> collect(StartRequest start, std::chrono::milliseconds limit, qint64 maxBytes,
                                   AbortTrigger* abort) {
  std::unique_ptr<AnswerCollector, LaterDeleter> collector(new AnswerCollector(start(), limit, maxBytes, abort));
  if (collector->outcome() == AnswerCollector::Outcome::pending) {
    co_await signal_wait::next(collector.get(), &AnswerCollector::settled);
  }
  // Pending after the wait means it ended without an outcome, and is reported like a failure to
  // reach the service. The flag of ServiceTransportError is true only for the timeout.
  switch (collector->outcome()) {
    case AnswerCollector::Outcome::answered:
      co_return std::move(collector->answer());
    case AnswerCollector::Outcome::tooLarge:
      throw FormatError(QStringLiteral("The answer is larger than %1 bytes").arg(maxBytes));
    case AnswerCollector::Outcome::timedOut:
      throw ServiceTransportError(QStringLiteral("The service did not answer in time"), true);
    case AnswerCollector::Outcome::pending:
    case AnswerCollector::Outcome::failed:
      break;
  }
  throw ServiceTransportError(QStringLiteral("The service could not be reached"), false);
}

}  // namespace

QCoro::Task<ServiceAnswer> run(StartRequest start, std::chrono::milliseconds limit, qint64 maxBytes) {
  return collect(std::move(start), limit, maxBytes, nullptr);
}

QCoro::Task<ServiceAnswer> runAbortable(StartRequest start, std::chrono::milliseconds limit, qint64 maxBytes,
                                        AbortTrigger& abort) {
  return collect(std::move(start), limit, maxBytes, &abort);
}

int failAllUnderWay() {
  // A settled exchange's waiter may start the next one: only these.
  int failed = 0;
  for (AnswerCollector* collector : QList<AnswerCollector*>(underWay)) {
    // Failing one collector can resume its waiter, and that code may remove others from the list.
    // The copy can then hold pointers to destroyed collectors, so each is looked up before use.
    if (underWay.contains(collector)) {
      collector->fail();
      ++failed;
    }
  }
  return failed;
}

}  // namespace service_exchange

#include "service_exchange.moc"
