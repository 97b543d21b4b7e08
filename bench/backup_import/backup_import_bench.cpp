// A backup of a generated 10,000-record vault imported through the shell's
// import (the file chooser answered at once, the real runtime, the real state
// store), against the same bundle sent straight through DiaryApi::call
// ("importBundle") into an equal fresh vault, in the same run. Before the
// ratio it prints the longest stretch the event loop went without serving a
// 1 ms timer during the shell's imports.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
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

namespace {

constexpr double kGoal = 1.3;
// What the window may go without serving its event loop during an import.
constexpr double kGapGoalMs = 50.0;
constexpr int kRecords = 10'000;
constexpr int kRounds = 3;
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
                   vaultFolder(id) + QStringLiteral("/vault.db"), QStringLiteral("--count"), QString::number(kRecords),
                   QStringLiteral("--workspace"), id});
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

// The longest stretch between two ticks of a 1 ms timer, while it runs.
class GapMeter {
 public:
  GapMeter() {
    ticker_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
  }
  void start() {
    clock_.start();
    last_ = 0;
    ticker_.start(1);
  }
  void stop() { ticker_.stop(); }
  [[nodiscard]] double longestMs() const { return static_cast<double>(longest_) / 1e6; }

 private:
  QTimer ticker_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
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
  QElapsedTimer clock;
  try {
    for (int round = 0; round < kRounds; ++round) {
      // The shell: a fresh vault of the bundle's id is open when the import starts.
      runToEnd(shell.openLocal(kOtherId, QStringLiteral("내 보관함"), true));
      removeVault(kVaultId);
      runToEnd(shell.openLocal(kVaultId, QStringLiteral("생성된 보관함"), true));
      if (!shell.api || shell.workspaceId != kVaultId) {
        throw std::runtime_error("the shell cannot open the vault");
      }
      files->queue(backupPath);
      gaps.start();
      clock.start();
      runToEnd(shell.importBundle(shell.api));
      throughShell.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e9);
      gaps.stop();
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
      if (result.value("imported", 0) != kRecords) {
        throw std::runtime_error("the baseline imported " + result.dump());
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the benchmark failed: %s\n", e.what());
    return 1;
  }
  shell.dispose();

  const double shellSeconds = median(throughShell);
  const double straightSeconds = median(straight);
  std::printf("import through the shell %.3f s, straight %.3f s (medians of %d)\n", shellSeconds, straightSeconds,
              kRounds);
  std::printf("backup_import longest event-loop gap %.1f ms goal %.1f ms\n", gaps.longestMs(), kGapGoalMs);
  std::printf("backup_import ratio %.2f goal %.2f\n", shellSeconds / straightSeconds, kGoal);
  return 0;
}
