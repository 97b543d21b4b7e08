#include "runner/app_window.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QWindow>

namespace runner {

AppWindow::AppWindow(engine::EngineProject project) : project_(std::move(project)) {}

AppWindow::~AppWindow() {
  viewController_.reset();
}

bool AppWindow::onCreate() {
  if (!HostWindow::onCreate()) {
    return false;
  }
  const QRect client = clientArea();
  viewController_ =
      std::make_unique<engine::ViewController>(client.width(), client.height(), project_);
  if (viewController_->engine() == nullptr || viewController_->view() == nullptr) {
    error_ = viewController_->error();
    return false;
  }
  setChildContent(viewController_->view());
  // The window appears with the app's first frame, not before.
  viewController_->engine()->setNextFrameCallback([this] { show(); });
  viewController_->forceRedraw();
  return true;
}

void AppWindow::onDestroy() {
  closePending_ = false;
  closeApproved_ = false;
  viewController_.reset();
}

bool AppWindow::messageHandler(QEvent* event) {
  switch (static_cast<int>(event->type())) {
    case QEvent::Close: {
      if (closeApproved_) {
        closeApproved_ = false;
        return HostWindow::messageHandler(event);
      }
      event->ignore();
      if (!closePending_) {
        requestClose();
      }
      return true;
    }
    case kBeginDragEvent:
      beginDrag();
      return true;
    case kShowSystemMenuEvent:
    case kFolderSyncDeliveryEvent:
      return true;
    default:
      break;
  }
  if (viewController_ != nullptr && viewController_->engine() != nullptr) {
    if (const auto handled = viewController_->engine()->handleTopLevelWindowEvent(event)) {
      return *handled;
    }
    if (event->type() == QEvent::ApplicationFontChange) {
      viewController_->engine()->reloadSystemFonts();
    }
  }
  return HostWindow::messageHandler(event);
}

void AppWindow::requestClose() {
  // Nobody to ask: close as if approved.
  closeApproved_ = QMetaObject::invokeMethod(handle(), &QWidget::close, Qt::QueuedConnection);
}

void AppWindow::beginDrag() {
  if (QWidget* window = handle(); window != nullptr && window->windowHandle() != nullptr) {
    // Ends any grab that a pressed widget holds, then lets the window system move
    // the window with the pointer.
    if (QWidget* grabber = QWidget::mouseGrabber()) {
      grabber->releaseMouse();
    }
    window->windowHandle()->startSystemMove();
  }
}

}  // namespace runner
