// How long the window's event loop stands still while a large service answer
// is read: a server vault's operation answer and a single organization, each
// 38 MB, fetched from a server on a thread of its own while a 1 ms timer ticks.
// The baseline is the time reading that same answer takes on the calling
// thread, which is how long the window stood still when answers were read
// there. The ratio is the longest stretch without a tick over that time.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include "bench_run.h"
#include "event_loop.h"

#include "app/access/service/http_diary_api.h"
#include "app/access/service/service_exchange.h"
#include "app/access/service/sync_api_client.h"
#include "app/access/service/sync_models.h"
#include "app/common/json.h"
#include "app/common/json_checks.h"
#include "app/common/off_thread.h"

namespace {

// The longest stall may be a tenth of what reading the answer takes.
constexpr double kGoal = 0.1;
constexpr char kVaultPath[] = "/v1/sync/workspaces/w1/diary/operations";
constexpr char kOrganizationPath[] = "/v1/sync/organizations/o1";

// Answers every request with the prebuilt answer for its path, from a thread
// of its own, so that writing the answer costs the measured thread nothing.
class AnswerServer {
 public:
  explicit AnswerServer(std::map<QByteArray, QByteArray> answers) : answers_(std::move(answers)) {
    std::promise<quint16> listening;
    std::future<quint16> port = listening.get_future();
    thread_ = std::thread([this, &listening] { serve(listening); });
    port_ = port.get();
  }
  ~AnswerServer() {
    QMetaObject::invokeMethod(loop_, &QEventLoop::quit, Qt::QueuedConnection);
    thread_.join();
  }

  [[nodiscard]] QUrl origin() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port_)); }

 private:
  void serve(std::promise<quint16>& listening) {
    QEventLoop loop;
    QTcpServer server;
    loop_ = &loop;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
      while (QTcpSocket* socket = server.nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] { take(socket, *buffer); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
    listening.set_value(server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : quint16{0});
    loop.exec();
  }

  // Reads whole requests (head and body) and answers each.
  void take(QTcpSocket* socket, QByteArray& buffer) {
    buffer += socket->readAll();
    for (;;) {
      const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
      if (headEnd < 0) {
        return;
      }
      const QByteArray head = buffer.left(headEnd);
      qsizetype length = 0;
      for (const QByteArray& line : head.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.toLower().startsWith("content-length:")) {
          length = trimmed.mid(15).trimmed().toLongLong();
        }
      }
      if (buffer.size() < headEnd + 4 + length) {
        return;
      }
      const QByteArray requestLine = head.left(head.indexOf("\r\n"));
      const QByteArray path = requestLine.split(' ').value(1);
      buffer.remove(0, headEnd + 4 + length);
      const auto found = answers_.find(path);
      socket->write(found != answers_.end() ? found->second
                                            : QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
    }
  }

  std::map<QByteArray, QByteArray> answers_;
  std::thread thread_;
  QEventLoop* loop_ = nullptr;
  quint16 port_ = 0;
};

QByteArray httpAnswer(const QByteArray& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
         QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A server vault's answer of about `bytes`: records as an export carries them.
QByteArray vaultAnswer(qsizetype bytes) {
  Json records = Json::array();
  std::string text;
  for (int i = 0; text.size() < 600; ++i) {
    text += "오늘 회의에서 정한 일과 다음 단계를 적어 둔다. ";
  }
  qsizetype size = 0;
  for (int i = 0; size < bytes; ++i) {
    Json record = Json::object();
    record["id"] = "rec-" + std::to_string(i);
    record["revision"] = i % 17 + 1;
    record["title"] = "회의록 " + std::to_string(i);
    record["body"] = text;
    record["tags"] = Json::array({"회의", "계획", "팀"});
    record["updatedAt"] = "2026-01-02T03:04:05.678Z";
    record["counts"] = Json::object({{"links", i % 5}, {"versions", i % 9}});
    size += static_cast<qsizetype>(json::compact(record).size()) + 1;
    records.push_back(std::move(record));
  }
  Json envelope = Json::object();
  envelope["result"] = Json::object({{"records", std::move(records)}, {"dataRevision", 42}});
  return json::compactUtf8(envelope);
}

// One organization of about `bytes`, most of it its members.
QByteArray organizationAnswer(qsizetype bytes) {
  Json members = Json::array();
  qsizetype size = 0;
  for (int i = 0; size < bytes; ++i) {
    Json member = Json::object();
    member["userId"] = "user-" + std::to_string(i);
    member["email"] = "member" + std::to_string(i) + "@example.com";
    member["displayName"] = "구성원 " + std::to_string(i);
    member["role"] = i % 3 == 0 ? "editor" : "viewer";
    size += static_cast<qsizetype>(json::compact(member).size()) + 1;
    members.push_back(std::move(member));
  }
  Json organization = Json::object();
  organization["id"] = "o1";
  organization["name"] = "큰 팀";
  organization["role"] = "owner";
  organization["memberCount"] = static_cast<qint64>(members.size());
  organization["members"] = std::move(members);
  organization["invitations"] = Json::array();
  return json::compactUtf8(organization);
}

QByteArray gVaultBody;
QByteArray gOrganizationBody;

ServiceAnswer answerOf(const QByteArray& body) {
  ServiceAnswer answer;
  answer.status = 200;
  answer.headers = {{"Content-Type", "application/json; charset=utf-8"}};
  answer.body = body;
  return answer;
}

// What the window did with a vault answer when it read it itself: decode,
// parse, take the result, drop the rest.
void BM_ReadVaultAnswer(benchmark::State& state) {
  for (auto _ : state) {
    const ServiceAnswer answer = answerOf(gVaultBody);
    const QByteArray text = answer.text().toUtf8();
    Json value =
        json::parseMendingLoneSurrogates(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    Json result = std::move(value["result"]);
    benchmark::DoNotOptimize(result);
  }
}

void BM_ReadOrganizationAnswer(benchmark::State& state) {
  for (auto _ : state) {
    const ServiceAnswer answer = answerOf(gOrganizationBody);
    OrganizationDetail detail =
        OrganizationDetail::fromJson(sync_models::decodeSyncObject(answer.text(), QStringLiteral("sync response")));
    benchmark::DoNotOptimize(detail);
  }
}

using bench_support::await;

QCoro::Task<bool> closed(HttpDiaryApi& vault) {
  co_await vault.close();
  co_return true;
}

// The longest time between two ticks of a 1 ms timer while `call` runs, in ms.
// What the call answers is dropped beside the window's thread, after the
// ticks stopped.
template <typename T>
double longestStall(const std::function<QCoro::Task<T>()>& call) {
  bench_support::TickGap gap;
  gap.start();
  T value = await(call());
  const double longest = gap.stop();
  releaseOffThread(std::move(value));
  return longest;
}

}  // namespace

int main(int argc, char** argv) {
  const bench_support::Road road("service_answer_parse", argc, argv);
  QCoreApplication app(argc, argv);
  return road.run([&] {
    const qsizetype bytes = road.size<qsizetype>(38 * 1024 * 1024, 2 * 1024 * 1024);
    gVaultBody = vaultAnswer(bytes);
    gOrganizationBody = organizationAnswer(bytes);
    AnswerServer server({{kVaultPath, httpAnswer(gVaultBody)}, {kOrganizationPath, httpAnswer(gOrganizationBody)}});
    if (server.origin().port() <= 0) {
      bench_support::fail("the answer server did not start");
    }

    const int rounds = road.size(5, 1);
    benchmark::RegisterBenchmark("BM_ReadVaultAnswer", BM_ReadVaultAnswer)
        ->Iterations(rounds)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_ReadOrganizationAnswer", BM_ReadOrganizationAnswer)
        ->Iterations(rounds)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    const bench_support::Timings times = bench_support::runBenchmarks(argc, argv);

    std::unique_ptr<QNetworkAccessManager> http(service_exchange::newHttpClient());
    HttpDiaryApi vault(std::nullopt, {}, http.get(), server.origin(), QStringLiteral("w1"), std::chrono::minutes(2),
                       HttpDiaryApi::kMaxAnswerBytes);
    SyncApiLimits limits;
    limits.readLimit = std::chrono::minutes(2);
    const SyncApiClient client(
        http.get(), server.origin(), {}, std::nullopt, {}, [] { return qint64{0}; }, limits);

    double vaultStall = 0;
    double organizationStall = 0;
    for (int i = 0; i < rounds; ++i) {
      const std::function<QCoro::Task<Json>()> operation = [&vault] {
        return vault.call(QStringLiteral("exportBundle"), Json::array());
      };
      vaultStall = std::max(vaultStall, longestStall(operation));
      const std::function<QCoro::Task<OrganizationDetail>()> organization = [&client] {
        return client.getOrganization(QStringLiteral("o1"));
      };
      organizationStall = std::max(organizationStall, longestStall(organization));
    }
    (void)await(closed(vault));

    const double vaultRead = times.of("BM_ReadVaultAnswer");
    const double organizationRead = times.of("BM_ReadOrganizationAnswer");
    bench_support::measured("the vault answer's stall", vaultStall);
    bench_support::measured("the organization answer's stall", organizationStall);
    std::printf(
        "service_answer_parse %.0f MB: vault answer read %.1f ms, longest stall %.1f ms; "
        "organization read %.1f ms, longest stall %.1f ms\n",
        static_cast<double>(gVaultBody.size()) / (1024.0 * 1024.0), vaultRead, vaultStall, organizationRead,
        organizationStall);
    const double ratio = std::max(vaultStall / vaultRead, organizationStall / organizationRead);
    road.report(ratio, kGoal, 3, 2);
  });
}
