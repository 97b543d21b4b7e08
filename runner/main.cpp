#include <cstdio>
#include <memory>

#include <QApplication>

#include "engine/view_controller.h"
#include "platform/process_setup.h"
#include "runner/app_window.h"
#include "runner/utils.h"

int main(int argc, char** argv) {
  if (!platform::attachParentConsole() && platform::isDebuggerPresent()) {
    platform::createAndAttachConsole();
  }
  platform::enterSingleThreadedApartment();

  // Every argument goes to the app, taken before Qt consumes its own options.
  std::vector<std::string> arguments = runner::commandLineArguments(argc, argv);

  QApplication application(argc, argv);
  // The window ends the program itself, once it is destroyed.
  QApplication::setQuitOnLastWindowClosed(false);

  engine::EngineProject project = engine::EngineProject::fromDataFolder(QStringLiteral("data"));
  project.entrypointArguments = std::move(arguments);

  auto window = std::make_unique<runner::AppWindow>(std::move(project));
  if (!window->create(QStringLiteral("korvid"), QPoint(10, 10), QSize(1280, 720))) {
    const QByteArray reason = window->error().toUtf8();
    std::fprintf(stderr, "korvid: %s\n", reason.isEmpty() ? "the window could not be created" : reason.constData());
    window.reset();
    return 1;
  }
  window->setQuitOnClose(true);
  QApplication::exec();
  platform::leaveApartment();
  window.reset();
  // The app's objects that ended with deleteLater go before the application
  // does; a network manager's worker thread must not outlive it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return 0;
}
