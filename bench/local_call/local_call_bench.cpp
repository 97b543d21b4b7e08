// The round trip of one "state" call through the local transport to the real
// local runtime, against a bare HTTP POST of the same envelope to a node server
// that answers a constant, both over loopback in the same run.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <qcoro/qcoronetworkreply.h>

#include "bench_run.h"
#include "event_loop.h"

#include "app/access/local/diary_api_io.h"

namespace {

constexpr double kGoal = 1.5;
constexpr char kVaultId[] = "b2721c91-23b0-41ce-9843-dc5a9c902386";

// Set up in main's lambda and shared by the benchmarks and interleavedRatio, which all run while
// it is open.
std::shared_ptr<DiaryApi> gApi;
// Points at a manager on the stack of main's lambda, so it is valid only until that lambda ends.
QNetworkAccessManager* gBare = nullptr;
QUrl gBareUrl;

using bench_support::await;

// A bare POST that fails leaves no baseline: its error is thrown.
QCoro::Task<QByteArray> barePost(QByteArray body) {
  // The body is taken by value, so the coroutine's frame keeps its own copy across the suspension
  // below.
  QNetworkRequest request(gBareUrl);
  request.setRawHeader("Accept", "application/json");
  request.setRawHeader("Authorization", "Bearer constant");
  request.setRawHeader("Content-Type", "application/json; charset=utf-8");
  // The caller of post owns the reply; the pointer deletes it on the normal return and on the
  // throw alike.
  std::unique_ptr<QNetworkReply> reply(gBare->post(request, body));
  co_await reply.get();
  // Awaiting only waits for the reply to finish, so a failed request shows up here and not as an
  // exception of its own.
  if (reply->error() != QNetworkReply::NoError) {
    throw std::runtime_error("the bare POST failed: " + reply->errorString().toStdString());
  }
  co_return reply->readAll();
}

void BM_BarePost(benchmark::State& state) {
  const QByteArray body = R"({"method":"state","args":[]})";
  for (auto _ : state) {
    // The error is caught inside the loop so that the benchmark is marked as failed with its text,
    // and the break then leaves the loop.
    try {
      benchmark::DoNotOptimize(await(barePost(body)));
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
  }
}

void BM_StateCall(benchmark::State& state) {
  for (auto _ : state) {
    try {
      // The same method and empty arguments as the bare body, so the two sides differ in the road
      // taken and the server's work, not in the request.
      benchmark::DoNotOptimize(await(gApi->call(QStringLiteral("state"), Json::array())));
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
  }
}

// The machine is shared and noisy: the ratio comes from the two round trips
// timed in turn, many times, as the ratio of their medians.
double interleavedRatio(int rounds) {
  const QByteArray body = R"({"method":"state","args":[]})";
  std::vector<qint64> bare;
  std::vector<qint64> call;
  QElapsedTimer clock;
  // Each round times one bare POST and then one call, so a slow spell of the machine falls on both
  // lists and not on one side only.
  for (int i = 0; i < rounds; ++i) {
    clock.start();
    (void)await(barePost(body));
    bare.push_back(clock.nsecsElapsed());
    clock.start();
    (void)await(gApi->call(QStringLiteral("state"), Json::array()));
    call.push_back(clock.nsecsElapsed());
  }
  const auto median = [](std::vector<qint64>& times) {
    // Only the middle element needs its sorted place. For 2,000 times that is index 1,000, the
    // upper of the two middle values. The vector is reordered, and `rounds` must be at least 1 for
    // the element to exist.
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return static_cast<double>(times[times.size() / 2]);
  };
  return bench_support::measured("the state call", median(call)) /
         bench_support::measured("the bare POST", median(bare));
}

// Starts the constant server and returns its origin.
QUrl startConstantServer(QProcess& server) {
  server.setProgram(QStringLiteral(KORVID_BUILD_DIR "/runtime/node"));
  server.setArguments({QStringLiteral(CONSTANT_SERVER_SCRIPT)});
  server.start();
  // The server's first line of output tells that it is ready and where it listens. Silence for ten
  // seconds, or a line without an origin, gives an empty URL, which main treats as a failed start.
  if (!server.waitForReadyRead(10000)) {
    return {};
  }
  const auto origin = diary_api_io::readyLineOrigin(server.readLine().trimmed());
  return origin ? *origin : QUrl();
}

}  // namespace

int main(int argc, char** argv) {
  const bench_support::Road road("local_call", argc, argv);
  QCoreApplication app(argc, argv);
  QTemporaryDir data;
  // Set before any process is started, since a child inherits the environment as it is at its
  // start; the folder is removed when main ends.
  qputenv("LOCALAPPDATA", data.path().toUtf8());

  // Outside the lambda, so that the server is still there for the orderly shutdown after the run.
  QProcess server;
  const int status = road.run([&] {
    const QUrl origin = startConstantServer(server);
    if (origin.isEmpty()) {
      bench_support::fail("the constant server did not start");
    }
    const auto bundle = DiaryRuntimeBundle::resolveIn(QStringLiteral(KORVID_BUILD_DIR));
    if (!bundle) {
      bench_support::fail("no runtime bundle in the build folder");
    }
    gBareUrl = origin;
    gBareUrl.setPath(QStringLiteral("/diary/operations"));
    QNetworkAccessManager bare;
    // Keeps a configured proxy out of the loopback requests, which would otherwise add its time to
    // the baseline.
    bare.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    gBare = &bare;
    try {
      gApi = await(diary_api_io::detail::startLocalDiary(*bundle, QString::fromLatin1(kVaultId),
                                                         QStringLiteral("내 보관함"), true));
    } catch (const std::exception& e) {
      bench_support::fail(std::string("the runtime cannot open the vault: ") + e.what());
    }

    // A quick run makes five fixed iterations of each; a full one repeats each for at least a
    // second.
    if (road.quick()) {
      benchmark::RegisterBenchmark("BM_BarePost", BM_BarePost)->Iterations(5)->UseRealTime();
      benchmark::RegisterBenchmark("BM_StateCall", BM_StateCall)->Iterations(5)->UseRealTime();
    } else {
      benchmark::RegisterBenchmark("BM_BarePost", BM_BarePost)
          ->MinTime(1.0)
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark("BM_StateCall", BM_StateCall)
          ->MinTime(1.0)
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
    }
    (void)bench_support::runBenchmarks(argc, argv);
    // The reported ratio comes from these alternating rounds; the timings of the registered
    // benchmarks are printed but not used for it.
    const double ratio = interleavedRatio(road.size(2000, 20));

    // Closing is asynchronous, so it is awaited to its end before the last use of the object is
    // dropped.
    await([]() -> QCoro::Task<bool> {
      co_await gApi->close();
      co_return true;
    }());
    gApi.reset();
    // Cleared because `bare` is destroyed when the lambda returns.
    gBare = nullptr;
    road.report(ratio, kGoal);
  });
  // Does nothing after a full run. If the lambda ended early, it releases the object while the
  // application still exists, as a global would otherwise outlive main's locals.
  gApi.reset();
  // Ends the server's standard input, then gives it up to five seconds to exit; QProcess kills a
  // process that is still running when it is destroyed.
  server.closeWriteChannel();
  server.waitForFinished(5000);
  return status;
}
