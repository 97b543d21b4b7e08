#include "app/access/state/diary_state_files.h"

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <utility>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>

#include "platform/file_lock.h"
#include "platform/file_sync.h"
#include "platform/paths.h"
#include "platform/runtime_names.h"
#include "app/common/errors.h"
#include "app/common/off_thread.h"
#include "app/access/local/diary_api.h"

DiaryStateTools DiaryStateTools::inProgramFolder(const QString& programFolder) {
  const QString runtime = platform::joinPath({programFolder, QStringLiteral("runtime")});
  DiaryStateTools tools;
  tools.nodePath = platform::joinPath({runtime, platform::nodeExecutableName()});
  tools.commitScript = platform::joinPath(
      {runtime, QStringLiteral("server"), QStringLiteral("src"), QStringLiteral("diary_state_commit.mjs")});
  tools.fileMoveHelper = platform::joinPath({runtime, platform::fileMoveHelperName()});
  return tools;
}

DiaryStateTools DiaryStateTools::ofRunningProgram() { return inProgramFolder(platform::executableDir()); }

namespace diary_state_io {

namespace {

constexpr int kKeyLength = 64;

const QString kUnsafeLocation = QStringLiteral("탐색·초안 상태의 저장 위치가 안전하지 않습니다.");
const QString kPreparationFailed = QStringLiteral("개인 초안 저장소를 안전하게 저장하지 못했습니다.");
const QString kLockUnavailable = QStringLiteral("초안 저장 잠금을 열 수 없습니다.");
const QString kConflict =
    QStringLiteral("다른 창에서 탐색·초안 상태를 바꿨습니다. 현재 입력을 유지한 채 다시 열어 주세요.");
const QString kMoveFailed = QStringLiteral("초안을 안전하게 저장하지 못했습니다.");

detail::CommitStepHook& stepHook() {
  static detail::CommitStepHook hook;
  return hook;
}

void reached(const char* step) {
  if (stepHook()) {
    stepHook()(step);
  }
}

bool isKey(const QString& key) {
  if (key.size() != kKeyLength) {
    return false;
  }
  for (const QChar c : key) {
    const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const bool letter = c >= QLatin1Char('a') && c <= QLatin1Char('f');
    if (!digit && !letter) {
      return false;
    }
  }
  return true;
}

// The bytes of the file at `path`, following links; nothing when nothing is
// there. They are not checked here: the digest is taken of the bytes, so that
// a file a load refuses is still the base a later save replaces.
std::optional<QByteArray> readFile(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) {
    return std::nullopt;
  }
  if (!info.isFile()) {
    throw DiaryApiException(QStringLiteral("storage"), kUnsafeLocation);
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw Failure(QStringLiteral("Cannot read '%1': %2").arg(path, file.errorString()));
  }
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    throw Failure(QStringLiteral("Cannot read '%1': %2").arg(path, file.errorString()));
  }
  return bytes;
}

// The outcome of a blocking platform call: empty on success, else the reason.
using PlatformOutcome = QString;

// How a child process ended, filled from its signals.
struct ProcessEnd {
  bool done = false;
  bool failedToStart = false;
  std::coroutine_handle<> waiter;

  // Called from the process's signals: the waiter resumes from the event loop,
  // never inside the emission of a process object it is about to destroy.
  static void finish(const std::shared_ptr<ProcessEnd>& end) {
    end->done = true;
    if (end->waiter) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [end] {
            if (const auto waiter = std::exchange(end->waiter, {})) {
              waiter.resume();
            }
          },
          Qt::QueuedConnection);
    }
  }
};

struct AfterProcessEnd {
  std::shared_ptr<ProcessEnd> end;

  bool await_ready() const noexcept { return end->done; }
  void await_suspend(std::coroutine_handle<> waiter) noexcept { end->waiter = waiter; }
  void await_resume() const noexcept {}
};

QString temporaryPath(const QString& file) {
  using namespace std::chrono;
  const auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  const quint32 random = QRandomGenerator::system()->generate();
  return file + QLatin1Char('.') + QString::number(micros) + QLatin1Char('-') + QString::number(random) +
         QStringLiteral(".tmp");
}

QString fileMoveHelper(const DiaryStateTools& tools) {
  // Read on every commit; an empty value counts as unset, as on Windows.
  const QString configured = qEnvironmentVariable("KORVID_FILEMOVE_HELPER");
  return configured.isEmpty() ? tools.fileMoveHelper : configured;
}

bool isDigits(QStringView text) {
  if (text.isEmpty()) {
    return false;
  }
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
      return false;
    }
  }
  return true;
}

// Removes the key's temporary files that commits killed between writing and
// moving left behind. Runs under the key's lock, so no commit of the key is
// under way; the age keeps clear of a clock that jumps. Links and folders are
// left alone.
void removeStaleTemporaryFiles(const QString& folder, const QString& key) {
  const QDateTime staleBefore =
      QDateTime::currentDateTimeUtc().addSecs(-std::chrono::seconds(detail::kStaleTemporaryAge).count());
  const QDir dir(folder);
  const QStringList names =
      dir.entryList({key + QStringLiteral(".json.*.tmp")}, QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& name : names) {
    if (!detail::isTemporaryFileOf(key, name)) {
      continue;
    }
    const QFileInfo info(dir.filePath(name));
    if (info.isSymLink() || !info.isFile() || info.lastModified().toUTC() >= staleBefore) {
      continue;
    }
    QFile::remove(info.filePath());
  }
}

// Whether the state file holds exactly `text`: a helper that died after its
// move has put it in place.
bool holdsText(const QString& file, const QByteArray& text) {
  try {
    const std::optional<QByteArray> current = readFile(file);
    return current && *current == text;
  } catch (const std::exception&) {
    return false;
  }
}

// Whatever way a commit ends: the lock is released first, then a temporary
// file that is still there is removed.
struct CommitCleanup {
  std::shared_ptr<platform::LockFile> lock;
  QString temporary;

  CommitCleanup() = default;
  CommitCleanup(const CommitCleanup&) = delete;
  CommitCleanup& operator=(const CommitCleanup&) = delete;
  ~CommitCleanup() {
    // The locking thread has let go of its share by the time the commit runs
    // on, so this closes the file.
    lock.reset();
    if (!temporary.isEmpty()) {
      QFile::remove(temporary);
    }
  }
};

}  // namespace

QByteArray digestOf(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

std::optional<QByteArray> readDiaryState(const QString& key) { return readFile(detail::file(key)); }

QCoro::Task<void> writeDiaryState(QString key, QByteArray text, std::optional<QByteArray> expectedDigest,
                                  DiaryStateTools tools) {
  const QString file = detail::file(key);
  const QString folder = detail::directory();

  QStringList preparation;
  preparation << tools.commitScript << QStringLiteral("prepare") << folder;
  const int prepared = co_await detail::runToExit(tools.nodePath, preparation, tools.timeLimit);
  if (prepared != 0) {
    throw DiaryApiException(QStringLiteral("storage"), kPreparationFailed);
  }
  reached("prepared");

  const QString lockPath = file + QStringLiteral(".lock");
  const QFileInfo lockInfo(lockPath);
  // A link is not a lock file, even one that points at a file.
  if (lockInfo.isSymLink() || (lockInfo.exists() && !lockInfo.isFile())) {
    throw DiaryApiException(QStringLiteral("storage"), kLockUnavailable);
  }
  CommitCleanup cleanup;
  QString openError;
  cleanup.lock = std::make_shared<platform::LockFile>(platform::LockFile::openForAppend(lockPath, &openError));
  if (!cleanup.lock->isOpen()) {
    throw Failure(openError);
  }
  // Another app process may hold the lock for as long as its commit takes.
  // Named, not temporaries of the co_await expression: g++ 12 may destroy such
  // temporaries twice.
  std::function<PlatformOutcome()> lockWork = [lock = cleanup.lock] {
    QString error;
    return lock->lockExclusive(&error) ? QString() : error;
  };
  OffThread<PlatformOutcome> locking(std::move(lockWork));
  const PlatformOutcome locked = co_await locking;
  if (!locked.isEmpty()) {
    throw Failure(locked);
  }
  reached("locked");
  removeStaleTemporaryFiles(folder, key);

  const std::optional<QByteArray> current = readFile(file);
  const std::optional<QByteArray> currentDigest =
      current ? std::optional<QByteArray>(digestOf(*current)) : std::nullopt;
  if (currentDigest != expectedDigest) {
    throw DiaryApiException(QStringLiteral("conflict"), kConflict);
  }
  reached("checked");

  cleanup.temporary = temporaryPath(file);
  std::function<PlatformOutcome()> writeWork = [path = cleanup.temporary, text] {
    QString error;
    return platform::writeFileFlushed(path, text, &error) ? QString() : error;
  };
  OffThread<PlatformOutcome> writing(std::move(writeWork));
  const PlatformOutcome written = co_await writing;
  if (!written.isEmpty()) {
    throw Failure(written);
  }
  reached("written");

  QStringList move;
  move << QStringLiteral("replace") << cleanup.temporary << file;
  const QString helper = fileMoveHelper(tools);
  const int moved = co_await detail::runToExit(helper, move, tools.timeLimit);
  // The lock is still held: nobody else can have written this text meanwhile.
  if (moved != 0 && !holdsText(file, text)) {
    throw DiaryApiException(QStringLiteral("storage"), kMoveFailed);
  }
  reached("moved");
}

namespace detail {

QCoro::Task<int> runToExit(QString program, QStringList arguments, std::chrono::milliseconds timeLimit) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  auto end = std::make_shared<ProcessEnd>();
  QObject::connect(&process, &QProcess::finished, &process,
                   [end](int, QProcess::ExitStatus) { ProcessEnd::finish(end); });
  QObject::connect(&process, &QProcess::errorOccurred, &process, [end](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) {
      end->failedToStart = true;
      ProcessEnd::finish(end);
    }
  });
  // Declared after the process, so it is gone before the process is.
  QTimer limit;
  limit.setSingleShot(true);
  limit.setInterval(timeLimit);
  QObject::connect(&limit, &QTimer::timeout, &process, [&process] { process.kill(); });
  process.start();
  limit.start();
  AfterProcessEnd ended{end};
  co_await ended;
  limit.stop();
  if (end->failedToStart) {
    throw Failure(QStringLiteral("Cannot start '%1': %2").arg(program, process.errorString()));
  }
  if (process.exitStatus() != QProcess::NormalExit) {
    co_return -1;
  }
  co_return process.exitCode();
}

QString directory() {
  const std::optional<QString> base = platform::localDataDir();
  if (!base) {
    throw UnsupportedError(QStringLiteral("개인 저장소 위치를 찾을 수 없습니다."));
  }
  const QString folder = platform::joinPath({*base, QStringLiteral("korvid"), QStringLiteral("diary-state")});
  return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

QString file(const QString& key) {
  const QString folder = directory();
  if (!isKey(key)) {
    throw ArgumentError(QStringLiteral("key"), QStringLiteral("Invalid state key."), key);
  }
  return platform::joinPath({folder, key + QStringLiteral(".json")});
}

bool isTemporaryFileOf(const QString& key, const QString& fileName) {
  const QString prefix = key + QStringLiteral(".json.");
  const QString suffix = QStringLiteral(".tmp");
  if (!fileName.startsWith(prefix) || !fileName.endsWith(suffix)) {
    return false;
  }
  const QStringView stamp = QStringView(fileName).mid(prefix.size(), fileName.size() - prefix.size() - suffix.size());
  const qsizetype dash = stamp.indexOf(QLatin1Char('-'));
  return dash > 0 && isDigits(stamp.left(dash)) && isDigits(stamp.mid(dash + 1));
}

void setCommitStepHook(CommitStepHook hook) { stepHook() = std::move(hook); }

}  // namespace detail

}  // namespace diary_state_io
