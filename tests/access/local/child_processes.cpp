/*
 * Reads /proc to find the direct children of the calling process and to tell whether a process id
 * is in use, and holds an environment variable at a new value for a scope, then puts back the old
 * value or its absence.
 */
#include "child_processes.h"

#include <unistd.h>

#include <QDir>
#include <QFile>

namespace access_test {

QList<qint64> childProcessIds() {
  QList<qint64> children;
  const qint64 self = ::getpid();
  const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
  for (const QString& entry : entries) {
    bool numeric = false;
    const qint64 pid = entry.toLongLong(&numeric);
    if (!numeric) {
      continue;
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A process may end between the listing and this open, so a failure here means skip it.
    if (!stat.open(QIODevice::ReadOnly)) {
      continue;
    }
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0) {
      continue;
    }
    // The text after ") " starts at the state, so "7 (a b) S 42 1" leaves "S 42 1" and fields[1]
    // is the parent, 42.
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() > 1 && fields[1].toLongLong() == self) {
      children << pid;
    }
  }
  return children;
}

bool processExists(qint64 pid) { return QFile::exists(QStringLiteral("/proc/%1").arg(pid)); }

ScopedEnv::ScopedEnv(const char* name, const QString& value)
    : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
  qputenv(name, value.toUtf8());
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    qputenv(name_, old_);
  } else {
    qunsetenv(name_);
  }
}

}  // namespace access_test
