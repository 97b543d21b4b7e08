#include "engine/view_controller.h"

#include <exception>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLayout>
#include <QLibrary>

#include "platform/paths.h"

namespace engine {

void AppLifecycle::setState(AppLifecycleState state) {
  if (state_ == state) {
    return;
  }
  state_ = state;
  emit stateChanged(state);
}

namespace {

class FrameEvent final : public QEvent {
 public:
  static QEvent::Type kind() {
    static const auto kType = static_cast<QEvent::Type>(QEvent::registerEventType());
    return kType;
  }
  FrameEvent() : QEvent(kind()) {}
};

AppLifecycleState lifecycleFor(Qt::ApplicationState state) {
  switch (state) {
    case Qt::ApplicationActive:
      return AppLifecycleState::Resumed;
    case Qt::ApplicationInactive:
      return AppLifecycleState::Inactive;
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended:
      return AppLifecycleState::Hidden;
  }
  return AppLifecycleState::Inactive;
}

// Lays out a widget tree top-down: each layout places its widgets before their
// own layouts run.
void layOut(QWidget* widget) {
  widget->ensurePolished();
  if (QLayout* layout = widget->layout()) {
    layout->activate();
  }
  for (QObject* child : widget->children()) {
    if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow()) {
      layOut(static_cast<QWidget*>(child));
    }
  }
}

}  // namespace

EngineProject EngineProject::fromDataFolder(const QString& folder) {
  const QString base = QDir::isAbsolutePath(folder) ? folder : platform::joinPath({platform::executableDir(), folder});
  EngineProject project;
  project.assetsPath = platform::joinPath({base, QStringLiteral("assets")});
  project.appLibraryPath = platform::joinPath({base, QStringLiteral("libapp.so")});
  project.entrypoint = kAppEntryPoint;
  return project;
}

Engine::Engine(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { lifecycle_.setState(lifecycleFor(state)); });
  }
}

Engine::~Engine() { lifecycle_.setState(AppLifecycleState::Detached); }

void Engine::setView(QWidget* view) { view_ = view; }

void Engine::setNextFrameCallback(std::function<void()> callback) { addPostFrameCallback(std::move(callback)); }

void Engine::addPostFrameCallback(std::function<void()> callback) {
  postFrameCallbacks_.push_back(std::move(callback));
  scheduleFrame();
}

void Engine::scheduleFrame() {
  if (frameScheduled_) {
    return;
  }
  frameScheduled_ = true;
  QCoreApplication::postEvent(this, new FrameEvent());
}

void Engine::reloadSystemFonts() {
  // Qt re-reads the system's fonts itself and repaints with them.
  if (view_ != nullptr) {
    view_->update();
  }
}

std::optional<bool> Engine::handleTopLevelWindowEvent(QEvent*) { return std::nullopt; }

bool Engine::event(QEvent* event) {
  if (event->type() == FrameEvent::kind()) {
    frameScheduled_ = false;
    drawFrame();
    return true;
  }
  return QObject::event(event);
}

void Engine::drawFrame() {
  if (view_ != nullptr) {
    if (view_->isVisible()) {
      view_->repaint();
    } else {
      // A view whose window is not shown yet gets its frame laid out, so that
      // the window appears with its content in place and paints it as it is
      // exposed. Qt lays out hidden widgets only when asked.
      layOut(view_);
    }
  }
  auto callbacks = std::move(postFrameCallbacks_);
  postFrameCallbacks_.clear();
  for (auto& callback : callbacks) {
    callback();
  }
}

ViewController::ViewController(int width, int height, const EngineProject& project) {
  QLibrary library(project.appLibraryPath);
  if (!library.load()) {
    error_ = QStringLiteral("cannot load the app library %1: %2").arg(project.appLibraryPath, library.errorString());
    return;
  }
  const std::string symbol = project.entrypoint.empty() ? kAppEntryPoint : project.entrypoint;
  auto entry = reinterpret_cast<AppEntryFunction>(library.resolve(symbol.c_str()));
  if (entry == nullptr) {
    error_ = QStringLiteral("the app library %1 has no entry point %2")
                 .arg(project.appLibraryPath, QString::fromStdString(symbol));
    return;
  }
  // The library stays loaded for the life of the process: the app's objects and
  // queued calls refer to its code.
  engine_ = std::make_unique<Engine>(project.entrypointArguments);
  QWidget* view = nullptr;
  try {
    view = entry(engine_.get());
  } catch (const std::exception& e) {
    error_ = QStringLiteral("the app failed to start: %1").arg(QString::fromUtf8(e.what()));
  } catch (...) {
    error_ = QStringLiteral("the app failed to start");
  }
  if (view == nullptr) {
    if (error_.isEmpty()) {
      error_ = QStringLiteral("the app built no content");
    }
    return;
  }
  view_ = view;
  view_->resize(width, height);
  engine_->setView(view);
}

ViewController::~ViewController() {
  // The view goes before the engine whose messenger its objects use.
  delete view_.data();
  engine_.reset();
}

void ViewController::forceRedraw() {
  if (engine_ != nullptr) {
    engine_->scheduleFrame();
  }
}

}  // namespace engine
