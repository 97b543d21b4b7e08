// The service exchange against a raw loopback server that streams an answer
// as fast as the network takes it.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <gtest/gtest.h>

#include "app/access/service/service_exchange.h"
#include "app/common/capped_answer.h"
#include "fake_service.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;

// Answers one request with `total` bytes of body, no declared length, and
// closes. Counts what the network has taken from it so far.
class StreamingServer {
 public:
  explicit StreamingServer(qint64 total) : total_(total) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~StreamingServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }

  [[nodiscard]] QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/v1/stream").arg(port_)); }
  [[nodiscard]] qint64 written() const { return written_.load(); }

 private:
  void serve() {
    const int peer = ::accept(listener_, nullptr, nullptr);
    if (peer < 0) {
      return;
    }
    // A small send buffer, so that what was written is close to what the
    // client side has taken.
    const int sendBuffer = 64 * 1024;
    ::setsockopt(peer, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    char request[4096];
    (void)::recv(peer, request, sizeof request, 0);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
    ::send(peer, head.data(), head.size(), MSG_NOSIGNAL);
    const std::string block(64 * 1024, 'a');
    while (written_ < total_) {
      const auto sent = ::send(peer, block.data(), block.size(), MSG_NOSIGNAL);
      if (sent <= 0) {
        break;
      }
      written_ += sent;
    }
    ::close(peer);
  }

  qint64 total_;
  int listener_ = -1;
  quint16 port_ = 0;
  std::atomic<qint64> written_{0};
  std::thread thread_;
};

// While the window is busy, the network side of a request with a body reads
// no further ahead than the limit (plus what the sockets buffer); once the
// window reads again, the whole answer arrives: the limit never stalls it.
TEST(ServiceExchange, ARequestWithABodyReadsAheadNoFurtherThanTheLimit) {
  constexpr qint64 total = qint64{64} << 20;
  StreamingServer server(total);
  QNetworkAccessManager client;
  const QUrl url = server.url();
  auto exchange = service_exchange::run(
      [&client, url] {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        return client.post(request, QByteArray("{}"));
      },
      60s, total);
  // The exchange has started; it is read only when the event loop runs.
  ASSERT_TRUE(test_support::waitUntil([&] { return server.written() > 0; }, 20s));

  // The window is busy: nothing reads the answer until the server's writes
  // have stood still for a while (or it wrote everything).
  QElapsedTimer still;
  still.start();
  qint64 last = server.written();
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (still.elapsed() < 300 && last < total && std::chrono::steady_clock::now() < deadline) {
    const qint64 now = server.written();
    if (now != last) {
      last = now;
      still.restart();
    }
    std::this_thread::yield();
  }
  // The limit and the two sockets' buffers, with room to spare.
  EXPECT_LT(last, capped_answer::kReadAheadBytes + (qint64{16} << 20));

  const ServiceAnswer answer = test_support::runTask(std::move(exchange), 60s);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body.size(), total);
}

// An answer that declares its length is read into storage made once for that
// length: the bytes already held are never copied again as more arrive, which
// for an answer of many megabytes would stall the window each time. The
// answer comes in many reads (the network side reads no more than
// kReadAheadBytes ahead) and arrives byte for byte.
TEST(ServiceExchange, AnAnswerOfDeclaredLengthIsHeldInOneBlockFromItsStart) {
  QByteArray sent;
  for (int i = 0; sent.size() < 9 * capped_answer::kReadAheadBytes + 17; ++i) {
    sent += "{\"id\":\"rec-" + QByteArray::number(i) + "\",\"body\":\"회의록 \\u2028 &%1 \\ud800\"},";
  }
  test_support::FakeService service;
  test_support::FakeService::Answer answer;
  answer.body = sent;
  service.answer("GET", QStringLiteral("/v1/export"), answer);
  QNetworkAccessManager client;
  const QUrl url = service.origin().resolved(QUrl(QStringLiteral("/v1/export")));
  const ServiceAnswer got = test_support::runTask(
      service_exchange::run([&client, url] { return service_exchange::sendRequest(&client, "GET", url, {}, {}); }, 60s),
      60s);
  EXPECT_EQ(got.status, 200);
  EXPECT_TRUE(got.body == sent);
  EXPECT_EQ(got.body.capacity(), sent.size());
}

// "deflate" content: the zlib stream of `bytes`.
QByteArray deflated(const QByteArray& bytes) { return qCompress(bytes, 9).mid(4); }

// An answer sent compressed is read as the service wrote it, however well it
// compresses, within the exchange's own cap on what it holds; an answer whose
// content cannot be decompressed is no answer, never a shorter body.
TEST(ServiceExchange, CompressedAnswersAreReadWholeOrNotAtAll) {
  // Version histories compress this well and grow this large.
  const QByteArray large = R"({"result":")" + QByteArray(12 << 20, 'a') + R"("})";
  struct Case {
    const char* name;
    QByteArray sent;
    qint64 maxBytes;
    const char* expected;
  };
  const Case cases[] = {
      {"twelve megabytes at a high ratio", deflated(large), service_exchange::kMaxAnswerBytes, "whole"},
      {"more than the cap once decompressed", deflated(large), qint64{1} << 20, "too large"},
      {"not a compressed stream", QByteArray(4096, 'x'), service_exchange::kMaxAnswerBytes, "no answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::FakeService service;
    test_support::FakeService::Answer answer;
    answer.headers = {{"Content-Type", "application/json"}, {"Content-Encoding", "deflate"}};
    answer.body = c.sent;
    service.answer("GET", QStringLiteral("/v1/export"), answer);
    QNetworkAccessManager client;
    const QUrl url = service.origin().resolved(QUrl(QStringLiteral("/v1/export")));
    std::string outcome;
    try {
      const ServiceAnswer got = test_support::runTask(
          service_exchange::run([&client, url] { return service_exchange::sendRequest(&client, "GET", url, {}, {}); },
                                60s, c.maxBytes),
          60s);
      outcome = got.status == 200 && got.body == large ? "whole" : "cut to " + std::to_string(got.body.size());
    } catch (const ServiceTransportError& error) {
      outcome = error.timedOut() ? "timed out" : "no answer";
    } catch (const FormatError&) {
      outcome = "too large";
    }
    EXPECT_EQ(outcome, c.expected);
  }
}

// A copy of the process whose HTTP thread did not come along hears no answer:
// failing all that is under way ends each exchange, plain or abortable, as a
// transport failure at once, and the client serves the next request as before.
TEST(ServiceExchange, FailingAllUnderWayEndsEachAsATransportFailure) {
  test_support::FakeService service;
  test_support::FakeService::Answer never;
  never.delay = 10min;
  service.answer("GET", QStringLiteral("/v1/slow"), never);
  service.answerJson("GET", QStringLiteral("/v1/quick"), 200, R"({"ok":true})");
  QNetworkAccessManager client;
  const auto start = [&client, &service](const char* path) {
    const QUrl url = service.origin().resolved(QUrl(QString::fromLatin1(path)));
    return [&client, url] { return service_exchange::sendRequest(&client, "GET", url, {}, {}); };
  };
  service_exchange::AbortTrigger trigger;
  using Outcome = test_support::detail::TaskOutcome<ServiceAnswer>;
  const auto plain = std::make_shared<Outcome>();
  const auto abortable = std::make_shared<Outcome>();
  auto first = test_support::detail::awaitInto<ServiceAnswer>(service_exchange::run(start("/v1/slow"), 60s), plain);
  auto second = test_support::detail::awaitInto<ServiceAnswer>(
      service_exchange::runAbortable(start("/v1/slow"), 60s, service_exchange::kMaxAnswerBytes, trigger), abortable);
  ASSERT_TRUE(
      test_support::waitUntil([&] { return service.requestsTo("GET", QStringLiteral("/v1/slow")).size() == 2; }));

  EXPECT_EQ(service_exchange::failAllUnderWay(), 2);
  ASSERT_TRUE(test_support::waitUntil([&] { return plain->done && abortable->done; }, 5s));
  for (const auto& outcome : {plain, abortable}) {
    try {
      std::rethrow_exception(outcome->error);
    } catch (const ServiceTransportError& error) {
      EXPECT_FALSE(error.timedOut());
    } catch (...) {
      ADD_FAILURE() << "not a transport failure";
    }
  }

  const ServiceAnswer next = test_support::runTask(service_exchange::run(start("/v1/quick"), 60s));
  EXPECT_EQ(next.status, 200);
  EXPECT_EQ(next.body, QByteArray(R"({"ok":true})"));
}

}  // namespace
