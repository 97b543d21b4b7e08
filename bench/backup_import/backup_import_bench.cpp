// A backup of a generated 10,000-record vault imported through the shell's
// import (the file chooser answered at once, the real runtime, the real state
// store), against the same bundle sent straight through DiaryApi::call
// ("importBundle") into an equal fresh vault, in the same run. Before the
// ratio it prints the longest stretch the event loop went without serving a
// 1 ms timer during the shell's imports, with how much of it the window's
// thread was on a processor (a virtual machine can also hold every thread of
// the machine still for a while); the same for a 120 MiB backup of
// tiny values (many small objects and many small numbers) imported through
// the shell, each beside the longest gap of a bare event loop with the same
// timer on a second thread of this process in the same stretch (what the
// machine alone costs an event loop); the app's JSON reading time per value
// at 400,000 and at 4,000,000 small objects, whose ratio a linear reader
// keeps near 10; and its reading time per member of one object of 20,000
// and of 80,000 members, whose ratio a linear reader keeps near 4.
//
//   bench_backup_import            the measurement
//   bench_backup_import --quick    the whole road once at a small size, no goal
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "app/common/json.h"
#include "app/access/local/diary_api_io.h"
#include "app/access/local/diary_local_mcp.h"
#include "app/access/local/diary_runtime_bundle.h"
#include "app/access/state/diary_state_files.h"
#include "app/access/state/diary_state_store.h"
#include "app/shell/diary_app_state.h"
#include "app/shell/diary_backup.h"
#include "fake_file_dialogs.h"
#include "one_processor.h"

namespace {

constexpr double kGoal = 1.3;
// What the window may go without serving its event loop during an import.
constexpr double kGapGoalMs = 50.0;
// During the import of tiny values, the window's longest gap may be this
// many times a bare event loop's in the same stretch, plus kGapMarginMs.
constexpr double kGapOverControl = 1.5;
constexpr double kGapMarginMs = 16.0;
// Reading ten times the objects may cost this many times as much.
constexpr double kParseGoal = 12.0;
// Reading an object of four times the members may cost this many times as much.
constexpr double kMembersGoal = 6.0;
// Reading the larger document takes a few seconds when it is linear; far
// past this it is not, and the run is called off.
constexpr int kParseTimeoutSeconds = 180;

// How much each part of the road handles: the measurement's sizes, or the
// quick run's, which only shows that the road works.
struct Sizes {
  int records;
  int rounds;
  qint64 tinyBackupBytes;
  int parseObjects;  // the smaller document; the larger holds ten times as many
  int parseMembers;  // the smaller object; the larger has four times as many
};
constexpr Sizes kMeasured{10'000, 3, 120LL * 1024 * 1024, 400'000, 20'000};
constexpr Sizes kQuick{200, 1, 1024 * 1024, 4'000, 2'000};
Sizes sizes = kMeasured;
const QString kVaultId = QStringLiteral("5c2e8f1a-9d3b-4e6f-a1c2-7b8d9e0f1a2b");
const QString kOtherId = QStringLiteral("b2721c91-23b0-41ce-9843-dc5a9c902386");

QCoro::Task<void> markDone(QCoro::Task<void> task, std::shared_ptr<bool> done,
                           std::shared_ptr<std::exception_ptr> failure) {
  try {
    co_await std::move(task);
  } catch (...) {
    *failure = std::current_exception();
  }
  *done = true;
}

// Runs the task on a local event loop, which a benchmark may do.
void runToEnd(QCoro::Task<void> task) {
  auto done = std::make_shared<bool>(false);
  auto failure = std::make_shared<std::exception_ptr>();
  auto wrapper = markDone(std::move(task), done, failure);
  QEventLoop loop;
  while (!*done) {
    loop.processEvents(QEventLoop::WaitForMoreEvents);
  }
  if (*failure) {
    std::rethrow_exception(*failure);
  }
}

template <typename T>
T valueOf(QCoro::Task<T> task) {
  std::optional<T> value;
  auto keep = [](QCoro::Task<T> task, std::optional<T>* out) -> QCoro::Task<void> {
    out->emplace(co_await std::move(task));
  };
  runToEnd(keep(std::move(task), &value));
  return std::move(*value);
}

QString vaultFolder(const QString& id) {
  return qEnvironmentVariable("LOCALAPPDATA") + QStringLiteral("/korvid/vaults/") + id;
}

// The vault's folder removed, so that the next open makes it empty.
void removeVault(const QString& id) { QDir(vaultFolder(id)).removeRecursively(); }

bool generateVault(const DiaryRuntimeBundle& runtime, const QString& id) {
  QDir().mkpath(vaultFolder(id));
  QProcess generator;
  generator.start(runtime.nodePath,
                  {QStringLiteral(KORVID_SOURCE_DIR "/runtime/tools/generate_vault.mjs"), QStringLiteral("--out"),
                   vaultFolder(id) + QStringLiteral("/vault.db"), QStringLiteral("--count"),
                   QString::number(sizes.records), QStringLiteral("--workspace"), id});
  return generator.waitForFinished(300'000) && generator.exitCode() == 0;
}

// The backup file of the generated vault, as the shell's export writes it.
Json writeBackup(const DiaryRuntimeBundle& runtime, const QString& path) {
  auto api = valueOf(diary_api_io::detail::startLocalDiary(runtime, kVaultId, QStringLiteral("생성된 보관함"), false));
  Json bundle = valueOf(api->call(QStringLiteral("exportBundle"), Json::array()));
  runToEnd(api->close());
  const Json navigation =
      diary_backup::backupNavigation(Json{{"schema", 1}, {"openTabs", Json::array()}, {"historyIndex", -1}});
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(diary_backup::encodeDocument(bundle, navigation)) < 0) {
    return Json();
  }
  return bundle;
}

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// The longest stretch between two ticks of a 1 ms timer, while it runs, and
// how much of it the window's thread spent on a processor: a stretch it spent
// waiting for one is the machine's, not the thread's work.
class GapMeter {
 public:
  GapMeter() {
    ticker_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      const qint64 ran = threadNs();
      if (now - last_ > longest_) {
        longest_ = now - last_;
        longestRan_ = ran - lastRan_;
      }
      mostRan_ = std::max(mostRan_, ran - lastRan_);
      last_ = now;
      lastRan_ = ran;
    });
  }
  void start() {
    clock_.start();
    last_ = 0;
    lastRan_ = threadNs();
    ticker_.start(1);
  }
  void stop() { ticker_.stop(); }
  [[nodiscard]] double longestMs() const { return static_cast<double>(longest_) / 1e6; }
  // The thread's time on a processor within the longest stretch.
  [[nodiscard]] double longestRanMs() const { return static_cast<double>(longestRan_) / 1e6; }
  // The most time the thread spent on a processor between two ticks.
  [[nodiscard]] double mostRanMs() const { return static_cast<double>(mostRan_) / 1e6; }

 private:
  // The time the thread was on a processor, in its own code or in the
  // system's on its behalf (a page fault, a large free). The system's split
  // of it into the two is estimated from ticks and too coarse for stretches
  // this short, so the sum is what is measured.
  static qint64 threadNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  }

  QTimer ticker_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
  qint64 lastRan_ = 0;
  qint64 longestRan_ = 0;
  qint64 mostRan_ = 0;
};

// A second thread of this process that only runs an event loop with the same
// 1 ms timer while it is started: its longest gap is what the machine alone
// cost an event loop in the same stretches, the control beside the window
// thread's.
class ControlLoop {
 public:
  ControlLoop() {
    context_.moveToThread(&thread_);
    thread_.start();
    inThread([this] { meter_ = std::make_unique<GapMeter>(); });
  }
  ~ControlLoop() {
    inThread([this] { meter_.reset(); });
    thread_.quit();
    thread_.wait();
  }
  ControlLoop(const ControlLoop&) = delete;
  ControlLoop& operator=(const ControlLoop&) = delete;

  void start() {
    inThread([this] { meter_->start(); });
  }
  void stop() {
    inThread([this] { meter_->stop(); });
  }
  // The longest gap of every stretch so far, in milliseconds.
  [[nodiscard]] double longestMs() {
    double longest = 0;
    inThread([this, &longest] { longest = meter_->longestMs(); });
    return longest;
  }

 private:
  // Runs `work` on the control thread and waits for it.
  void inThread(const std::function<void()>& work) {
    QMetaObject::invokeMethod(&context_, work, Qt::BlockingQueuedConnection);
  }

  QThread thread_;
  QObject context_;
  std::unique_ptr<GapMeter> meter_;
};

// A backup of the vault `id` that holds nothing but tiny values: assets
// whose records are lists of one-member objects and of one-digit numbers,
// about `bytes` long in all. Returns false when it cannot be written.
bool writeTinyValuesBackup(const QString& path, const QString& id, qint64 bytes) {
  constexpr int kObjects = 20'000;  // 8 bytes each as text
  constexpr int kNumbers = 80'000;  // 2 bytes each as text
  constexpr qint64 kAssetBytes = 8 * kObjects + 2 * kNumbers;
  Json objects = Json::array();
  for (int i = 0; i < kObjects; ++i)
    objects.push_back(Json{{"v", i % 10}});
  Json numbers = Json::array();
  for (int i = 0; i < kNumbers; ++i)
    numbers.push_back(i % 10);
  Json records = Json::array();
  const qint64 assets = std::max<qint64>(1, bytes / kAssetBytes);
  for (qint64 k = 0; k < assets; ++k) {
    Json record = Json::object();
    record["title"] = "작은 값 " + std::to_string(k);
    record["objects"] = objects;
    record["numbers"] = numbers;
    Json version = Json::object();
    version["revision"] = 1;
    version["operation"] = "import";
    version["recordedAt"] = "2024-05-01T09:00:00.000Z";
    version["record"] = std::move(record);
    Json item = Json::object();
    item["unit"] = "asset";
    std::string id = "tiny-";
    id += std::to_string(k);
    item["id"] = std::move(id);
    item["versions"] = Json::array({std::move(version)});
    records.push_back(std::move(item));
  }
  Json bundle = Json::object();
  bundle["format"] = diary_backup::kBundleFormat;
  bundle["workspace"] = Json{{"id", id.toStdString()}, {"name", "작은 값 보관함"}};
  bundle["records"] = std::move(records);
  const Json navigation =
      diary_backup::backupNavigation(Json{{"schema", 1}, {"openTabs", Json::array()}, {"historyIndex", -1}});
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(diary_backup::encodeDocument(bundle, navigation)) > 0;
}

// Ends the process, saying what hung, if it is not disarmed in time.
class Watchdog {
 public:
  Watchdog(int seconds, std::string what)
      : thread_([this, seconds, what = std::move(what)] {
          std::unique_lock lock(mutex_);
          if (!disarmed_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
            std::printf("backup_import: %s timed out after %d s\n", what.c_str(), seconds);
            std::fflush(stdout);
            std::_Exit(1);
          }
        }) {}
  ~Watchdog() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    disarmed_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable disarmed_;
  bool done_ = false;
  std::thread thread_;
};

// The app's reading of `text`, which must give a value of `count` elements
// or members, in seconds.
double readingSeconds(const std::string& text, std::size_t count, const std::string& what) {
  const Watchdog watchdog(kParseTimeoutSeconds, "reading " + what);
  QElapsedTimer clock;
  clock.start();
  const Json value = json::parse(std::string_view(text));
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  if (value.size() != count)
    throw std::runtime_error("the reader read " + std::to_string(value.size()) + " of " + what);
  if (seconds <= 0)
    throw std::runtime_error("reading " + what + " measured nothing");
  return seconds;
}

// The app's JSON reading of a list of `objects` one-member objects, in seconds.
double parseSeconds(int objects) {
  std::string text = "[";
  text.reserve(std::size_t(objects) * 10 + 2);
  for (int i = 0; i < objects; ++i) {
    text += i == 0 ? "{\"v\":" : ",{\"v\":";
    text += char('0' + i % 10);
    text += '}';
  }
  text += ']';
  return readingSeconds(text, std::size_t(objects), std::to_string(objects) + " objects");
}

// The app's JSON reading of one object of `members` members with distinct
// keys, in seconds.
double membersSeconds(int members) {
  std::string text = "{";
  text.reserve(std::size_t(members) * 12 + 2);
  for (int i = 0; i < members; ++i) {
    text += i == 0 ? "\"m" : ",\"m";
    text += std::to_string(i);
    text += "\":";
    text += char('0' + i % 10);
  }
  text += '}';
  return readingSeconds(text, std::size_t(members), "an object of " + std::to_string(members) + " members");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  const bool quick = arguments.contains(QStringLiteral("--quick"));
  if (arguments.size() > (quick ? 2 : 1)) {
    std::fprintf(stderr, "usage: bench_backup_import [--quick]\n");
    return 2;
  }
  if (quick)
    sizes = kQuick;
  QTemporaryDir data;
  if (!data.isValid()) {
    std::fprintf(stderr, "cannot make a temporary folder\n");
    return 1;
  }
  qputenv("LOCALAPPDATA", QFile::encodeName(data.path()));
  qunsetenv("KORVID_FILEMOVE_HELPER");
  const auto runtime = DiaryRuntimeBundle::resolveIn(QStringLiteral(KORVID_OUTPUT_DIR));
  if (!runtime || !generateVault(*runtime, kVaultId)) {
    std::fprintf(stderr, "cannot generate the vault\n");
    return 1;
  }
  const QString backupPath = data.filePath(QStringLiteral("backup.json"));
  const Json bundle = writeBackup(*runtime, backupPath);
  if (!bundle.is_object()) {
    std::fprintf(stderr, "cannot write the backup\n");
    return 1;
  }

  auto files = std::make_shared<test_support::FakeFileDialogs>();
  DiaryAppServices services;
  services.stateStore =
      std::make_shared<DiaryStateStore>(DiaryStateTools::inProgramFolder(QStringLiteral(KORVID_OUTPUT_DIR)));
  services.listLocalDiaries = [runtime = *runtime] {
    return diary_api_io::detail::runCatalog(runtime.nodePath, runtime.catalogScript);
  };
  services.openLocalDiary = [runtime = *runtime](QString id, QString name, bool create) {
    return diary_api_io::detail::startLocalDiary(runtime, std::move(id), std::move(name), create);
  };
  services.localMcp = std::make_shared<DiaryLocalMcpController>();
  services.files = files;
  DiaryAppState shell(std::move(services));

  std::vector<double> throughShell;
  std::vector<double> straight;
  GapMeter gaps;
  GapMeter tinyGaps;
  ControlLoop control;
  ControlLoop tinyControl;
  QElapsedTimer clock;
  double tinySeconds = 0;
  qint64 tinyBytes = 0;
  double smallParse = 0;
  double largeParse = 0;
  double fewMembers = 0;
  double manyMembers = 0;
  try {
    for (int round = 0; round < sizes.rounds; ++round) {
      // The shell: a fresh vault of the bundle's id is open when the import starts.
      runToEnd(shell.openLocal(kOtherId, QStringLiteral("내 보관함"), true));
      removeVault(kVaultId);
      runToEnd(shell.openLocal(kVaultId, QStringLiteral("생성된 보관함"), true));
      if (!shell.api || shell.workspaceId != kVaultId) {
        throw std::runtime_error("the shell cannot open the vault");
      }
      files->queue(backupPath);
      gaps.start();
      control.start();
      clock.start();
      runToEnd(shell.importBundle(shell.api));
      throughShell.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e9);
      gaps.stop();
      control.stop();
      if (shell.feedbackText) {
        throw std::runtime_error(shell.feedbackText->toStdString());
      }

      // The baseline: the bundle straight into an equal fresh vault.
      runToEnd(shell.openLocal(kOtherId, QStringLiteral("내 보관함"), true));
      removeVault(kVaultId);
      auto api =
          valueOf(diary_api_io::detail::startLocalDiary(*runtime, kVaultId, QStringLiteral("생성된 보관함"), true));
      Json request = Json::object();
      request["bundle"] = bundle;
      request["expectedDataRevision"] = 0;
      Json arguments = Json::array();
      arguments.push_back(std::move(request));
      clock.start();
      const Json result = valueOf(api->call(QStringLiteral("importBundle"), std::move(arguments)));
      straight.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e9);
      runToEnd(api->close());
      if (result.value("imported", 0) != sizes.records) {
        throw std::runtime_error("the baseline imported " + result.dump());
      }
    }

    // Tiny values: the vault the backup names is open and fresh.
    const QString tinyPath = data.filePath(QStringLiteral("tiny.json"));
    if (!writeTinyValuesBackup(tinyPath, kVaultId, sizes.tinyBackupBytes))
      throw std::runtime_error("cannot write the backup of tiny values");
    runToEnd(shell.openLocal(kOtherId, QStringLiteral("내 보관함"), true));
    removeVault(kVaultId);
    runToEnd(shell.openLocal(kVaultId, QStringLiteral("작은 값 보관함"), true));
    if (!shell.api || shell.workspaceId != kVaultId)
      throw std::runtime_error("the shell cannot open the vault for tiny values");
    files->queue(tinyPath);
    tinyGaps.start();
    tinyControl.start();
    clock.start();
    runToEnd(shell.importBundle(shell.api));
    tinySeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    tinyGaps.stop();
    tinyControl.stop();
    if (shell.feedbackText)
      throw std::runtime_error("the import of tiny values: " + shell.feedbackText->toStdString());
    tinyBytes = QFileInfo(tinyPath).size();
    QFile::remove(tinyPath);

    // Every size is read on one processor, in turns, and each keeps its
    // fastest round: the machine's changes of speed reach all alike.
    const bench_support::OneProcessor processor;
    if (!processor.pinned())
      std::printf("backup_import: could not keep to one processor; reading times may differ by the processor\n");
    for (int round = 0; round < (quick ? 1 : 3); ++round) {
      const double small = parseSeconds(sizes.parseObjects);
      const double large = parseSeconds(sizes.parseObjects * 10);
      const double few = membersSeconds(sizes.parseMembers);
      const double many = membersSeconds(sizes.parseMembers * 4);
      smallParse = round == 0 ? small : std::min(smallParse, small);
      largeParse = round == 0 ? large : std::min(largeParse, large);
      fewMembers = round == 0 ? few : std::min(fewMembers, few);
      manyMembers = round == 0 ? many : std::min(manyMembers, many);
    }
  } catch (const std::exception& e) {
    std::printf("backup_import: the benchmark failed: %s\n", e.what());
    return 1;
  }
  shell.dispose();

  const double shellSeconds = median(throughShell);
  const double straightSeconds = median(straight);
  if (shellSeconds <= 0 || straightSeconds <= 0 || tinySeconds <= 0) {
    std::printf("backup_import: an import measured nothing\n");
    return 1;
  }
  std::printf("import through the shell %.3f s, straight %.3f s (medians of %d)\n", shellSeconds, straightSeconds,
              sizes.rounds);
  std::printf("backup of tiny values (%.1f MiB) imported through the shell in %.3f s\n",
              static_cast<double>(tinyBytes) / (1024.0 * 1024.0), tinySeconds);
  std::printf("reading %d objects: %.1f ns a value; %d objects: %.1f ns a value\n", sizes.parseObjects,
              smallParse / sizes.parseObjects * 1e9, sizes.parseObjects * 10,
              largeParse / (sizes.parseObjects * 10.0) * 1e9);
  std::printf("reading an object of %d members: %.1f ns a member; of %d members: %.1f ns a member\n",
              sizes.parseMembers, fewMembers / sizes.parseMembers * 1e9, sizes.parseMembers * 4,
              manyMembers / (sizes.parseMembers * 4.0) * 1e9);
  if (quick) {
    std::printf("backup_import: the whole road ran once at a small size\n");
    return 0;
  }
  for (const auto& [what, meter] : {std::pair<const char*, const GapMeter*>{"imports", &gaps},
                                    std::pair<const char*, const GapMeter*>{"tiny values", &tinyGaps}}) {
    std::printf(
        "%s: the window's thread was on a processor %.1f ms of its longest gap, at most %.1f ms between two "
        "ticks\n",
        what, meter->longestRanMs(), meter->mostRanMs());
  }
  std::printf("backup_import longest event-loop gap %.1f ms goal %.1f ms\n", gaps.longestMs(), kGapGoalMs);
  std::printf("backup_import longest gap of a bare event loop beside the imports %.1f ms\n", control.longestMs());
  const double tinyControlMs = tinyControl.longestMs();
  std::printf(
      "backup_import tiny values longest event-loop gap %.1f ms, a bare event loop's beside it %.1f ms, goal %.1f ms "
      "(%.1f times the bare loop's and %.0f ms)\n",
      tinyGaps.longestMs(), tinyControlMs, kGapOverControl * tinyControlMs + kGapMarginMs, kGapOverControl,
      kGapMarginMs);
  std::printf("backup_import reading ten times the objects ratio %.2f goal %.2f\n", largeParse / smallParse,
              kParseGoal);
  std::printf("backup_import reading four times the members ratio %.2f goal %.2f\n", manyMembers / fewMembers,
              kMembersGoal);
  std::printf("backup_import ratio %.2f goal %.2f\n", shellSeconds / straightSeconds, kGoal);
  return 0;
}
