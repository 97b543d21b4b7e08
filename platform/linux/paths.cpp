/*
 * Finds the program's folder and the per-user data folder by trying sources in a fixed order until
 * one gives a value, and joins path segments with slashes.
 */
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace platform {

QString executableDir() {
  // /proc/self/exe names the binary itself, not a link that started it.
  const QFileInfo exe(QStringLiteral("/proc/self/exe"));
  const QString target = exe.canonicalFilePath();
  // The canonical path is empty when the link cannot be resolved, for example where /proc is not
  // mounted.
  if (!target.isEmpty()) {
    return QFileInfo(target).absolutePath();
  }
  return QCoreApplication::applicationDirPath();
}

std::optional<QString> localDataDir() {
  const QString local = qEnvironmentVariable("LOCALAPPDATA");
  if (!local.isEmpty()) {
    return local;
  }
  const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
  // A relative value is passed over, as it would change meaning with the current folder.
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) {
    return xdg;
  }
  const QString home = qEnvironmentVariable("HOME");
  if (!home.isEmpty()) {
    return joinPath({home, QStringLiteral(".local"), QStringLiteral("share")});
  }
  return std::nullopt;
}

// Empty segments add nothing and the first one kept is copied as it is, so {"/", "", "a", "/b"}
// gives "/a/b".
QString joinPath(const QStringList& segments) {
  QString out;
  for (const QString& segment : segments) {
    if (segment.isEmpty()) {
      continue;
    }
    if (out.isEmpty()) {
      out = segment;
    } else if (out.endsWith(QLatin1Char('/'))) {
      out += segment.startsWith(QLatin1Char('/')) ? segment.mid(1) : segment;
    } else {
      out += segment.startsWith(QLatin1Char('/')) ? segment : QLatin1Char('/') + segment;
    }
  }
  return out;
}

}  // namespace platform
