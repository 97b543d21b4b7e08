#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// The files of the per-scope state store: reading a state file, and the locked,
// digest-checked commit that replaces it. One file per key in a private folder of
// the per-user local data folder; beside it a lock file that is never deleted.

// The programs a commit runs: the node executable with the commit-preparation
// script, and the file move helper unless KORVID_FILEMOVE_HELPER names another.
// Each gets `timeLimit` to end; past it the program is stopped and the commit
// fails, so that a program that hangs never holds up the scope's later work.
struct DiaryStateTools {
  static constexpr std::chrono::milliseconds kDefaultTimeLimit{30'000};

  QString nodePath;
  QString commitScript;
  QString fileMoveHelper;
  std::chrono::milliseconds timeLimit = kDefaultTimeLimit;

  // The tools in the runtime folder beside a program in `programFolder`.
  [[nodiscard]] static DiaryStateTools inProgramFolder(const QString& programFolder);
  // The tools beside the running program.
  [[nodiscard]] static DiaryStateTools ofRunningProgram();
};

namespace diary_state_io {

// The bytes of the key's state file, unchecked, or nothing when there is none.
// Fails with "storage" when the path holds something other than a file, and with
// a Failure when the file cannot be read.
[[nodiscard]] std::optional<QByteArray> readDiaryState(const QString& key);

// Commits `text` as the key's state file, provided that the file on disk still
// has `expectedDigest` (lowercase hex SHA-256, or nothing when no file is
// expected). Runs the preparation script, holds the exclusive lock from the digest
// check to the move, and moves a flushed temporary file into place with the
// helper. A helper that fails or dies after its move still saved: the file then
// holds exactly `text`. Temporary files of the key that a commit killed long ago
// left behind are removed. Fails with DiaryApiException "storage" or "conflict",
// or with the platform's own Failure.
[[nodiscard]] QCoro::Task<void> writeDiaryState(QString key, QByteArray text, std::optional<QByteArray> expectedDigest,
                                                DiaryStateTools tools);

// Lowercase hex SHA-256 of bytes.
[[nodiscard]] QByteArray digestOf(const QByteArray& bytes);

namespace detail {

// Runs a program without a shell, with the app's environment and without its
// output, the way a commit runs its tools, for at most `timeLimit`: past it the
// program is killed. Returns its exit code; a crash or a kill counts as -1.
// Fails with the start error when the program cannot be started.
[[nodiscard]] QCoro::Task<int> runToExit(QString program, QStringList arguments, std::chrono::milliseconds timeLimit);

// Temporary files of a commit: "<key>.json.<microseconds>-<random>.tmp".
[[nodiscard]] bool isTemporaryFileOf(const QString& key, const QString& fileName);
// Temporary files left by commits of the key that ended without cleaning up
// (the process was killed) are removed once they are this old.
inline constexpr std::chrono::hours kStaleTemporaryAge{1};

// The state folder; an UnsupportedError when no local data folder is known.
[[nodiscard]] QString directory();
// The key's state file; an ArgumentError for a key that is not 64 hex digits.
[[nodiscard]] QString file(const QString& key);

// Called with the name of each step a commit reaches: "prepared", "locked",
// "checked", "written", "moved". Lets a test program stop a commit at a step.
using CommitStepHook = std::function<void(const char* step)>;
void setCommitStepHook(CommitStepHook hook);

}  // namespace detail

}  // namespace diary_state_io
