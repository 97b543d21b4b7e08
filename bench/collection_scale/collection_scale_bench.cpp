// The diary collection screen over the real runtime: a vault of 100,000
// records against one of 1,000. Each size runs in a child process of its own,
// so that one's memory and caches never count for the other.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>

#include "app/common/json.h"
#include "app/access/local/diary_api_io.h"
#include "app/access/local/diary_runtime_bundle.h"
#include "app/ui/app_motion.h"
#include "app/workspace/views/diary_workspace_view.h"
#include "app/workspace/views/record_list.h"
#include "generated_vault.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;

constexpr double kGoal = 2.0;
constexpr int kSmall = 1'000;
constexpr int kLarge = 100'000;
constexpr int kReloads = 5;
constexpr int kMoreRounds = 3;
constexpr int kMorePresses = 10;
constexpr int kPageSize = 30;
const QString kVaultId = QStringLiteral("5c1e2a7d-3f4b-4c8e-9a6d-2b7f1e0c9d3a");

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

// The generated vault of `count` records, made on the first run only.
QString cachedVault(int count) {
  const QString root =
      QStringLiteral(KORVID_BUILD_DIR) + QStringLiteral("/bench-cache/collection_scale/") + QString::number(count);
  if (QFile::exists(root + QStringLiteral("/korvid/vaults/") + kVaultId + QStringLiteral("/vault.db"))) {
    return root;
  }
  QDir(root).removeRecursively();
  QElapsedTimer timer;
  timer.start();
  const QString failure = test_support::generateVault(
      QStringLiteral(KORVID_BUILD_DIR), QStringLiteral(KORVID_SOURCE_DIR), root, kVaultId, count, 30 * 60 * 1000);
  if (!failure.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(failure));
    std::exit(1);
  }
  std::printf("generated %d records in %.1f s\n", count, timer.nsecsElapsed() / 1e9);
  std::fflush(stdout);
  return root;
}

QCoro::Task<void> noSave(Json) { co_return; }

struct Result {
  double firstPageMs = 0;
  double gainedKiB = 0;
  double secondMoreMs = 0;
  double tenthMoreMs = 0;
};

// Opens the vault's workspace, waits for its dashboard, then measures the
// diary collection screen. Runs in the child process.
Result measure(int count) {
  qputenv("LOCALAPPDATA", cachedVault(count).toUtf8());
  const auto bundle = DiaryRuntimeBundle::resolveIn(QStringLiteral(KORVID_BUILD_DIR));
  if (!bundle) {
    std::fprintf(stderr, "no runtime bundle in the build folder\n");
    std::exit(1);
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
  test_support::waitUntil([&] { return !state.opening; }, 120s);
  test_support::waitUntil([&] { return state.indexLoad().jobsInFlight() == 0 && state.indexLoad().queued().empty(); }, 120s);

  RecordList* list = nullptr;
  std::vector<double> firstPages;
  for (int reload = 0; reload < kReloads; ++reload) {
    QElapsedTimer timer;
    timer.start();
    if (reload == 0) {
      state.openScreen(DiaryScreen::diary);
    } else {
      state.reloadShown();
    }
    test_support::waitUntil(
        [&] {
          auto* section = view->findChild<RecordSection*>(QStringLiteral("diary-collection-primary"));
          list = section != nullptr ? section->list() : nullptr;
          return !state.contentLoading && list != nullptr && list->rowCount() == kPageSize;
        },
        120s);
    list->repaint();
    firstPages.push_back(timer.nsecsElapsed() / 1e6);
    if (reload == 0) {
      result.gainedKiB = residentKiB() - before;
    }
  }
  result.firstPageMs = median(firstPages);

  std::vector<double> seconds;
  std::vector<double> tenths;
  for (int round = 0; round < kMoreRounds; ++round) {
    state.reloadShown();
    test_support::waitUntil([&] { return !state.contentLoading && list->rowCount() == kPageSize; }, 120s);
    for (int press = 1; press <= kMorePresses; ++press) {
      auto* more = list->findChild<QPushButton*>(QStringLiteral("diary-page-more"));
      const int rows = list->rowCount();
      QElapsedTimer timer;
      timer.start();
      more->click();
      test_support::waitUntil([&] { return list->rowCount() == rows + kPageSize; }, 120s);
      list->repaint();
      const double ms = timer.nsecsElapsed() / 1e6;
      if (press == 2)
        seconds.push_back(ms);
      if (press == kMorePresses)
        tenths.push_back(ms);
    }
  }
  result.secondMoreMs = median(seconds);
  result.tenthMoreMs = median(tenths);
  view.reset();
  test_support::runTask(api->close(), 30s);
  return result;
}

// Runs this program again to measure one size.
std::optional<Result> measureInChild(const QString& program, int count) {
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(program, {QStringLiteral("--measure"), QString::number(count)});
  if (!child.waitForFinished(60 * 60 * 1000) || child.exitCode() != 0) {
    std::fprintf(stderr, "measuring %d records failed\n", count);
    return std::nullopt;
  }
  std::optional<Result> result;
  for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
    if (line.startsWith("measured ")) {
      Result r;
      if (std::sscanf(line.constData(), "measured %lf %lf %lf %lf", &r.firstPageMs, &r.gainedKiB, &r.secondMoreMs,
                      &r.tenthMoreMs) == 4) {
        result = r;
      }
    } else if (!line.isEmpty()) {
      std::printf("%s\n", line.constData());
    }
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() == 3 && arguments[1] == u"--measure") {
    const Result r = measure(arguments[2].toInt());
    std::printf("measured %.3f %.1f %.3f %.3f\n", r.firstPageMs, r.gainedKiB, r.secondMoreMs, r.tenthMoreMs);
    return 0;
  }
  // Generated first, so that generating is not timed as part of a run.
  (void)cachedVault(kSmall);
  (void)cachedVault(kLarge);
  const auto small = measureInChild(QCoreApplication::applicationFilePath(), kSmall);
  const auto large = measureInChild(QCoreApplication::applicationFilePath(), kLarge);
  if (!small || !large) {
    std::printf("collection_scale ratio 0.00 goal %.1f\n", kGoal);
    return 0;
  }
  for (const auto& [count, r] : {std::pair{kSmall, *small}, std::pair{kLarge, *large}}) {
    std::printf(
        "%d records: first page %.1f ms, app gained %.0f KiB, 2nd more %.1f ms, "
        "10th more %.1f ms\n",
        count, r.firstPageMs, r.gainedKiB, r.secondMoreMs, r.tenthMoreMs);
  }
  const double firstPage = large->firstPageMs / small->firstPageMs;
  // The gain of a small vault is a floor of a few MiB; below 1 MiB it would
  // only measure noise.
  const double memory = large->gainedKiB / std::max(small->gainedKiB, 1024.0);
  const double moreSmall = small->tenthMoreMs / small->secondMoreMs;
  const double moreLarge = large->tenthMoreMs / large->secondMoreMs;
  std::printf("ratios: first page %.2f, memory %.2f, 10th/2nd more %.2f (1,000) %.2f (100,000)\n", firstPage, memory,
              moreSmall, moreLarge);
  const double ratio = std::max({firstPage, memory, moreSmall, moreLarge});
  std::printf("collection_scale ratio %.2f goal %.1f\n", ratio, kGoal);
  return 0;
}
