// The diary collection screen over the real runtime: a vault of 100,000
// records against one of 1,000. Each size runs in a child process of its own,
// so that one's memory and caches never count for the other.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <optional>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/common/json.h"
#include "app/access/local/diary_api_io.h"
#include "app/access/local/diary_runtime_bundle.h"
#include "app/ui/app_motion.h"
#include "app/workspace/views/diary_workspace_view.h"
#include "app/workspace/views/record_list.h"
#include "bench_run.h"
#include "generated_vault.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;

constexpr double kGoal = 2.0;
constexpr int kPageSize = 30;
const QString kVaultId = QStringLiteral("5c1e2a7d-3f4b-4c8e-9a6d-2b7f1e0c9d3a");

// How much of the road one run takes: the full run's, or the quick run's.
struct Sizes {
  int small = 1'000;
  int large = 100'000;
  int reloads = 5;
  int moreRounds = 3;
  int morePresses = 10;
};

Sizes sizesFor(bool quick) {
  if (!quick) {
    return {};
  }
  return {.small = 400, .large = 800, .reloads = 1, .moreRounds = 1, .morePresses = 3};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The process's resident memory in KiB.
double residentKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) {
    return 0;
  }
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) {
      return line.mid(6).trimmed().split(' ').front().toDouble();
    }
  }
  return 0;
}

// The generated vault of `count` records under `folder`, made unless it is
// there already.
QString generatedVault(const QString& folder, int count) {
  const QString root = folder + u'/' + QString::number(count);
  if (QFile::exists(root + QStringLiteral("/korvid/vaults/") + kVaultId + QStringLiteral("/vault.db"))) {
    return root;
  }
  QDir(root).removeRecursively();
  QElapsedTimer timer;
  timer.start();
  const QString failure = test_support::generateVault(
      QStringLiteral(KORVID_BUILD_DIR), QStringLiteral(KORVID_SOURCE_DIR), root, kVaultId, count, 30 * 60 * 1000);
  if (!failure.isEmpty()) {
    QDir(root).removeRecursively();
    bench_support::fail("generating " + std::to_string(count) + " records failed: " + failure.toStdString());
  }
  std::printf("generated %d records in %.1f s\n", count, timer.nsecsElapsed() / 1e9);
  std::fflush(stdout);
  return root;
}

// Waits for the condition; a wait that runs out fails the side.
void waitFor(const char* what, const std::function<bool()>& condition) {
  if (!test_support::waitUntil(condition, std::chrono::minutes(2))) {
    bench_support::fail(std::string("timed out waiting for ") + what);
  }
}

QCoro::Task<void> noSave(Json) { co_return; }

struct Result {
  double firstPageMs = 0;
  double gainedKiB = 0;
  double secondMoreMs = 0;
  double lastMoreMs = 0;
};

// Opens the vault's workspace with the runtime beside this program, waits for
// its dashboard, then measures the diary collection screen. Runs in the child
// process.
Result measure(const Sizes& sizes, const QString& vault) {
  qputenv("LOCALAPPDATA", vault.toUtf8());
  const auto bundle = DiaryRuntimeBundle::resolveIn(QCoreApplication::applicationDirPath());
  if (!bundle) {
    bench_support::fail("no runtime bundle beside the program");
  }
  std::shared_ptr<DiaryApi> api = test_support::runTask(
      diary_api_io::detail::startLocalDiary(*bundle, kVaultId, QStringLiteral("생성된 보관함"), false), 120s);
  app_motion::setAnimationsEnabled(false);

  Result result;
  const double before = residentKiB();
  DiaryWorkspaceParameters parameters;
  parameters.api = api;
  parameters.initialNavigation = std::make_shared<const Json>(Json::object());
  parameters.onNavigationChanged = noSave;
  auto view = std::make_unique<DiaryWorkspace>(parameters);
  view->resize(1280, 900);
  view->show();
  DiaryWorkspaceState& state = view->state();
  waitFor("the workspace to open", [&] { return !state.opening; });
  waitFor("the index to load",
          [&] { return state.indexLoad().jobsInFlight() == 0 && state.indexLoad().queued().empty(); });

  RecordList* list = nullptr;
  std::vector<double> firstPages;
  for (int reload = 0; reload < sizes.reloads; ++reload) {
    QElapsedTimer timer;
    timer.start();
    if (reload == 0) {
      state.openScreen(DiaryScreen::diary);
    } else {
      state.reloadShown();
    }
    waitFor("the first page of the diary collection", [&] {
      auto* section = view->findChild<RecordSection*>(QStringLiteral("diary-collection-primary"));
      list = section != nullptr ? section->list() : nullptr;
      return !state.contentLoading && list != nullptr && list->rowCount() == kPageSize;
    });
    list->repaint();
    firstPages.push_back(timer.nsecsElapsed() / 1e6);
    if (reload == 0) {
      result.gainedKiB = residentKiB() - before;
    }
  }
  result.firstPageMs = median(firstPages);

  std::vector<double> seconds;
  std::vector<double> lasts;
  for (int round = 0; round < sizes.moreRounds; ++round) {
    state.reloadShown();
    waitFor("the first page again", [&] { return !state.contentLoading && list->rowCount() == kPageSize; });
    for (int press = 1; press <= sizes.morePresses; ++press) {
      QPushButton* more = list->moreButton();
      const int rows = list->rowCount();
      if (!more->isVisible() || !more->isEnabled()) {
        bench_support::fail("the list offers no more rows after " + std::to_string(rows));
      }
      QElapsedTimer timer;
      timer.start();
      more->click();
      waitFor("the next page", [&] { return list->rowCount() == rows + kPageSize; });
      list->repaint();
      const double ms = timer.nsecsElapsed() / 1e6;
      if (press == 2)
        seconds.push_back(ms);
      if (press == sizes.morePresses)
        lasts.push_back(ms);
    }
  }
  result.secondMoreMs = median(seconds);
  result.lastMoreMs = median(lasts);
  view.reset();
  test_support::runTask(api->close(), 30s);
  return result;
}

// Runs this program again to measure one size; `side` names it in failures.
Result measureInChild(const std::string& side, const QStringList& arguments) {
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(), arguments);
  if (!child.waitForStarted(60'000)) {
    bench_support::fail(side + " did not start: " + child.errorString().toStdString());
  }
  if (!child.waitForFinished(60 * 60 * 1000)) {
    child.kill();
    child.waitForFinished(10'000);
    bench_support::fail(side + " timed out");
  }
  if (child.exitStatus() != QProcess::NormalExit) {
    bench_support::fail(side + " crashed");
  }
  if (child.exitCode() != 0) {
    bench_support::fail(side + " failed with exit code " + std::to_string(child.exitCode()));
  }
  std::optional<Result> result;
  for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
    if (line.startsWith("measured ")) {
      Result r;
      if (std::sscanf(line.constData(), "measured %lf %lf %lf %lf", &r.firstPageMs, &r.gainedKiB, &r.secondMoreMs,
                      &r.lastMoreMs) == 4) {
        result = r;
      }
    } else if (!line.isEmpty()) {
      std::printf("%s\n", line.constData());
    }
  }
  if (!result) {
    bench_support::fail(side + " measured nothing");
  }
  bench_support::measured(side + "'s first page", result->firstPageMs);
  bench_support::measured(side + "'s 2nd more", result->secondMoreMs);
  bench_support::measured(side + "'s last more", result->lastMoreMs);
  return *result;
}

}  // namespace

// The parent generates both vaults, then measures each size in a child:
// "--measure VAULT", with "--quick" passed along.
int main(int argc, char** argv) {
  const bench_support::Road road("collection_scale", argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const Sizes sizes = sizesFor(road.quick());
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() == 3 && arguments[1] == u"--measure") {
    return road.run([&] {
      const Result r = measure(sizes, arguments[2]);
      std::printf("measured %.3f %.1f %.3f %.3f\n", r.firstPageMs, r.gainedKiB, r.secondMoreMs, r.lastMoreMs);
    });
  }
  return road.run([&] {
    // The full run's vaults are kept in the build tree, as generating the
    // large one takes minutes; a quick run makes its small ones afresh.
    QTemporaryDir scratch;
    const QString folder = road.quick()
                               ? scratch.path()
                               : QStringLiteral(KORVID_BUILD_DIR) + QStringLiteral("/bench-cache/collection_scale");
    if (road.quick() && !scratch.isValid()) {
      bench_support::fail("cannot make a temporary folder");
    }
    // Generated first, so that generating is not timed as part of a run.
    const QString smallVault = generatedVault(folder, sizes.small);
    const QString largeVault = generatedVault(folder, sizes.large);
    const auto childArguments = [&](const QString& vault) {
      QStringList list{QStringLiteral("--measure"), vault};
      if (road.quick()) {
        list << QStringLiteral("--quick");
      }
      return list;
    };
    const std::string smallSide = "the " + std::to_string(sizes.small) + "-record side";
    const std::string largeSide = "the " + std::to_string(sizes.large) + "-record side";
    const Result small = measureInChild(smallSide, childArguments(smallVault));
    const Result large = measureInChild(largeSide, childArguments(largeVault));
    for (const auto& [count, r] : {std::pair{sizes.small, small}, std::pair{sizes.large, large}}) {
      std::printf("%d records: first page %.1f ms, app gained %.0f KiB, more #2 %.1f ms, more #%d %.1f ms\n", count,
                  r.firstPageMs, r.gainedKiB, r.secondMoreMs, sizes.morePresses, r.lastMoreMs);
    }
    const double firstPage = large.firstPageMs / small.firstPageMs;
    // The gain of a small vault is a floor of a few MiB; below 1 MiB it would
    // only measure noise.
    const double memory = large.gainedKiB / std::max(small.gainedKiB, 1024.0);
    const double moreSmall = small.lastMoreMs / small.secondMoreMs;
    const double moreLarge = large.lastMoreMs / large.secondMoreMs;
    std::printf("ratios: first page %.2f, memory %.2f, more #%d/#2 %.2f (%d) %.2f (%d)\n", firstPage, memory,
                sizes.morePresses, moreSmall, sizes.small, moreLarge, sizes.large);
    road.report(std::max({firstPage, memory, moreSmall, moreLarge}), kGoal, 2, 1);
  });
}
