#pragma once

#include <QString>

namespace platform {

// An open lock file. An exclusive lock taken on it keeps other processes (and
// other open lock files of the same path in this process) out until the file is
// closed, which also happens when the process ends in any way.
class LockFile final {
 public:
  LockFile() = default;
  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&& other) noexcept;

  // Opens the file for appending, creating it (readable by the user only) when
  // missing. A symbolic link at the path is not followed: the open fails. On
  // failure the result is closed and `error` holds the reason.
  [[nodiscard]] static LockFile openForAppend(const QString& path, QString* error);

  [[nodiscard]] bool isOpen() const;

  // Takes an exclusive lock on the whole file, waiting without a time limit while
  // another holder keeps it. Blocks the calling thread: never call it on the GUI
  // thread. Returns false with `error` filled when the lock cannot be taken.
  [[nodiscard]] bool lockExclusive(QString* error);

  // Closes the file, which releases the lock. Harmless when already closed.
  void close();

 private:
  explicit LockFile(long long handle) : handle_(handle) {}
  long long handle_ = -1;
};

}  // namespace platform
