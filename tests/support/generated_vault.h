#pragma once

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace test_support {

// Fills a local vault of `count` generated records with the runtime's own
// seeded generator (runtime/tools/generate_vault.mjs), where the runtime looks
// for vault `workspaceId` under the local data folder `localData`. Answers
// what went wrong, or an empty text.
inline QString generateVault(const QString& buildDir, const QString& sourceDir, const QString& localData,
                             const QString& workspaceId, int count, int deadlineMs) {
  const QString folder = localData + QStringLiteral("/korvid/vaults/") + workspaceId;
  if (!QDir().mkpath(folder)) {
    return QStringLiteral("cannot make ") + folder;
  }
  QProcess generator;
  generator.setProcessChannelMode(QProcess::MergedChannels);
  generator.start(buildDir + QStringLiteral("/runtime/node"),
                  {sourceDir + QStringLiteral("/runtime/tools/generate_vault.mjs"), QStringLiteral("--out"),
                   folder + QStringLiteral("/vault.db"), QStringLiteral("--count"), QString::number(count),
                   QStringLiteral("--workspace"), workspaceId});
  if (!generator.waitForFinished(deadlineMs) || generator.exitStatus() != QProcess::NormalExit ||
      generator.exitCode() != 0) {
    generator.kill();
    generator.waitForFinished(1000);
    return QStringLiteral("the generator failed: ") + QString::fromUtf8(generator.readAll());
  }
  return QString();
}

}  // namespace test_support
