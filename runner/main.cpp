#include <array>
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

  // Qt reads options of its own (-qwindowgeometry, -reverse, -style, ...) from
  // the arguments it is given. These arguments are the app's, so Qt sees the
  // program name alone and takes its settings from the environment.
  int qtArgumentCount = argc > 0 ? 1 : 0;
  std::array<char*, 2> qtArguments{argc > 0 ? argv[0] : nullptr, nullptr};
  QApplication application(qtArgumentCount, qtArguments.data());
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
