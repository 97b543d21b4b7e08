/*
 * Wraps a file descriptor that carries an exclusive flock lock, from opening through locking to
 * closing. One object owns the descriptor at a time, with -1 meaning closed, and a move leaves the
 * other object closed. Closing releases the lock, so the object must outlive the work it guards.
 */
#include "platform/file_lock.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

namespace {

QString describe(const char* action, const QString& path, int error) {
  return QStringLiteral("%1 '%2': %3 (errno %4)")
      .arg(QString::fromUtf8(action), path, QString::fromLocal8Bit(std::strerror(error)), QString::number(error));
}

}  // namespace

LockFile::~LockFile() { close(); }

LockFile::LockFile(LockFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

// The descriptor held so far is closed first, which releases its lock. Without the self check, a
// self-move would lose the lock.
LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

LockFile LockFile::openForAppend(const QString& path, QString* error) {
  const QByteArray native = QFile::encodeName(path);
  int fd = -1;
  do {
    // Never through a link: creating would make a file wherever it points.
    fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (error) {
      *error = describe("Cannot open the lock file", path, errno);
    }
    return {};
  }
  return LockFile(fd);
}

bool LockFile::isOpen() const { return handle_ >= 0; }

bool LockFile::lockExclusive(QString* error) {
  if (handle_ < 0) {
    if (error) {
      *error = QStringLiteral("The lock file is not open.");
    }
    return false;
  }
  int result = 0;
  // A signal can interrupt the wait, which then starts over instead of failing.
  do {
    result = ::flock(static_cast<int>(handle_), LOCK_EX);
  } while (result < 0 && errno == EINTR);
  if (result < 0) {
    if (error) {
      // Saved first, since building the message may change errno.
      const int code = errno;
      *error = QStringLiteral("Cannot lock the lock file: %1 (errno %2)")
                   .arg(QString::fromLocal8Bit(std::strerror(code)), QString::number(code));
    }
    return false;
  }
  return true;
}

// The handle becomes -1 before the descriptor closes, so a second call cannot close a reused
// number.
void LockFile::close() {
  if (handle_ >= 0) {
    ::close(static_cast<int>(std::exchange(handle_, -1)));
  }
}

}  // namespace platform
