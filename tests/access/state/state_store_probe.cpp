// A second app process for the state store's tests: loads a scope, then saves a
// state into it, and reports each step on standard output:
//   state_store_probe SCOPE STATE_JSON [PAUSE_STEP...]
// At a named step (one of the commit's steps, or "loaded") it prints
// "at STEP" and waits for a line on standard input before it goes on, so a test
// can line up two processes or kill one in the middle of a commit. It prints
// "step STEP" at every other commit step, and ends with "saved", "conflict" or
// "failed TEXT".
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "app/common/detached.h"
#include "app/access/local/diary_api.h"
#include "app/access/state/diary_state_files.h"
#include "app/access/state/diary_state_store.h"

namespace {

QStringList gPauses;

void report(const std::string& line) { std::cout << line << std::endl; }

void reach(const std::string& step) {
  if (gPauses.contains(QString::fromStdString(step))) {
    report("at " + step);
    std::string ignored;
    std::getline(std::cin, ignored);
  } else {
    report("step " + step);
  }
}

QCoro::Task<void> run(QString scope, Json state) {
  DiaryStateStore store(DiaryStateTools::inProgramFolder(QStringLiteral(KORVID_OUTPUT_DIR)));
  int code = 0;
  try {
    co_await store.load(scope);
    reach("loaded");
    co_await store.save(scope, state);
    report("saved");
  } catch (const DiaryApiException& error) {
    report(error.code() == QStringLiteral("conflict") ? "conflict" : "failed " + error.message().toStdString());
    code = 1;
  } catch (const Failure& error) {
    report("failed " + error.text().toStdString());
    code = 1;
  } catch (const std::exception& error) {
    report(std::string("failed ") + error.what());
    code = 1;
  }
  QCoreApplication::exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList arguments = app.arguments();
  if (arguments.size() < 3) {
    std::fprintf(stderr, "usage: state_store_probe SCOPE STATE_JSON [PAUSE_STEP...]\n");
    return 2;
  }
  gPauses = arguments.mid(3);
  diary_state_io::detail::setCommitStepHook([](const char* step) { reach(step); });
  const QString scope = arguments.at(1);
  const Json state = json::parse(QByteArrayView(arguments.at(2).toUtf8()));
  QTimer::singleShot(0, &app, [scope, state] { detached::start(run(scope, state)); });
  return app.exec();
}
