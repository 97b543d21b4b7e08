/*
 * Creates or empties a file, writes the whole buffer, forces it to disk and closes it, and reports
 * success only once the flush has succeeded. A failure after the open leaves the file behind,
 * empty or partly written.
 */
#include "platform/file_sync.h"

#include <cerrno>
#include <cstring>

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

bool fail(const char* action, const QString& path, QString* error) {
  // Saved first, since building the message can itself change errno.
  const int code = errno;
  if (error) {
    *error =
        QStringLiteral("%1 '%2': %3 (errno %4)")
            .arg(QString::fromUtf8(action), path, QString::fromLocal8Bit(std::strerror(code)), QString::number(code));
  }
  return false;
}

}  // namespace

bool writeFileFlushed(const QString& path, QByteArrayView bytes, QString* error) {
  const QByteArray native = QFile::encodeName(path);
  int fd = -1;
  do {
    fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return fail("Cannot create", path, error);
  }
  const char* data = bytes.data();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail("Cannot write", path, error);
      ::close(fd);
      return false;
    }
    // write() may take fewer bytes than asked: when 4 of 10 are taken, the loop goes on from the
    // fifth with 6 left.
    data += written;
    left -= written;
  }
  int synced = 0;
  do {
    synced = ::fsync(fd);
  } while (synced < 0 && errno == EINTR);
  if (synced < 0) {
    fail("Cannot flush", path, error);
    ::close(fd);
    return false;
  }
  // Linux has released the descriptor even on EINTR, so closing again could hit a number already
  // given to another thread.
  if (::close(fd) < 0 && errno != EINTR) {
    return fail("Cannot close", path, error);
  }
  return true;
}

}  // namespace platform
