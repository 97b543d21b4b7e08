/*
 * Copies the korvid program into a temporary folder, puts an app library where the program looks
 * for it, and runs the result as a child process. Callers pass file paths inside the same folder
 * as arguments and read them after run returns.
 */
#pragma once

#include <stdexcept>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include "test_support.h"

namespace runner_test {

// An installed-like folder: korvid with the given file as its app library.
class KorvidFolder {
 public:
  // An empty appLibrary leaves the data folder without a library. The folder is made first because
  // QFile::copy does not create one.
  explicit KorvidFolder(const QString& appLibrary = QString()) {
    program_ = folder_.file(QStringLiteral("korvid"));
    if (!QFile::copy(QStringLiteral(KORVID_EXECUTABLE), program_)) {
      throw std::runtime_error("cannot copy korvid");
    }
    folder_.makeFolder(QStringLiteral("data"));
    if (!appLibrary.isEmpty() && !QFile::copy(appLibrary, folder_.file(QStringLiteral("data/libapp.so")))) {
      throw std::runtime_error("cannot copy the app library");
    }
  }

  // The defaults describe a run that did not finish, so a test expecting 0 or 1 fails on -1.
  struct Run {
    int exitCode = -1;
    bool crashed = false;
    QByteArray standardError;
  };

  Run run(const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(program_, arguments);
    Run run;
    // Also false when the program could not start. After a kill, the second wait collects the
    // process before QProcess is destroyed.
    if (!process.waitForFinished(30000)) {
      process.kill();
      process.waitForFinished();
      return run;
    }
    run.crashed = process.exitStatus() == QProcess::CrashExit;
    // Meaningful only after a normal exit, so check crashed first.
    run.exitCode = process.exitCode();
    run.standardError = process.readAllStandardError();
    return run;
  }

  [[nodiscard]] QString file(const QString& name) const { return folder_.file(name); }

 private:
  test_support::TempFolder folder_;
  QString program_;
};

}  // namespace runner_test
