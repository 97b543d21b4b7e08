/*
 * Hosts the engine's view inside the main window and ties the life of the app's channels to it.
 * onCreate builds the view controller first, since the channels talk over its engine's messenger,
 * and onDestroy takes them down before it. messageHandler deals with close requests and the
 * runner's own posted events, then offers the rest to the engine and last to HostWindow. Closing
 * takes two passes: the first close event is ignored while the app is asked, and an approval posts
 * a second one that closeApproved_ lets through.
 */
#include "runner/app_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>
#include <QWindow>

#include "platform/credential_store.h"
#include "platform/data_protection.h"
#include "runner/folder_sync/folder_sync_channel.h"
#include "runner/recovery_channel.h"
#include "runner/session_channel.h"
#include "runner/window_channel.h"

namespace runner {

AppWindow::AppWindow(engine::EngineProject project) : project_(std::move(project)) {}

// The channels use the messenger of the engine that the view controller owns, so the controller
// goes last. After onDestroy these pointers are already null and the resets do nothing.
AppWindow::~AppWindow() {
  folderSync_.reset();
  windowChannel_.reset();
  sessionChannel_.reset();
  recoveryChannel_.reset();
  viewController_.reset();
}

// A false return means that the window cannot be used. error_ is filled only when the engine or
// its view is missing, not when the base class fails.
bool AppWindow::onCreate() {
  if (!HostWindow::onCreate()) {
    return false;
  }
  const QRect client = clientArea();
  viewController_ = std::make_unique<engine::ViewController>(client.width(), client.height(), project_);
  if (viewController_->engine() == nullptr || viewController_->view() == nullptr) {
    error_ = viewController_->error();
    return false;
  }
  sessionChannel_ =
      std::make_unique<SessionChannel>(viewController_->engine()->hostMessenger(),
                                       platform::makeSystemCredentialStore(QString::fromLatin1(kCredentialService)));
  windowChannel_ = std::make_unique<WindowChannel>(viewController_->engine()->hostMessenger(), *this);
  recoveryChannel_ = std::make_unique<RecoveryChannel>(
      viewController_->engine()->hostMessenger(),
      std::make_shared<platform::DataProtection>(
          platform::makeSystemCredentialStore(QString::fromLatin1(kCredentialService)),
          platform::defaultDataProtectionLockPath()));
  folderSync_ = std::make_unique<folder_sync::FolderSyncChannel>(viewController_->engine()->hostMessenger(), handle());
  setChildContent(viewController_->view());
  // What the window system's frame would do for the keyboard: Alt+F4 closes,
  // through the same close request as every other close.
  auto* closeKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), handle());
  closeKey->setContext(Qt::WindowShortcut);
  // The window is both the context and the captured value, so the connection ends with the window
  // and the pointer is never used after it.
  QObject::connect(closeKey, &QShortcut::activated, handle(), [window = handle()] { postClose(window); });
  // The window appears with the app's first frame, not before.
  viewController_->engine()->setNextFrameCallback([this] { show(); });
  // Asked for after the callback is set, so that the frame it brings cannot come before there is a
  // callback to show the window.
  viewController_->forceRedraw();
  return true;
}

void AppWindow::onDestroy() {
  // A reply that arrives after this is ignored, because its window no longer matches, and so would
  // not clear the flag. Left true, it would keep a later window from ever asking the app.
  closePending_ = false;
  closeApproved_ = false;
  if (folderSync_ != nullptr) {
    // Joins the worker while the window and the messenger still exist.
    folderSync_->stop();
    folderSync_.reset();
  }
  if (windowChannel_ != nullptr) {
    windowChannel_->removeHandler();
    windowChannel_.reset();
  }
  if (sessionChannel_ != nullptr) {
    sessionChannel_->removeHandler();
    sessionChannel_.reset();
  }
  if (recoveryChannel_ != nullptr) {
    recoveryChannel_->removeHandler();
    recoveryChannel_.reset();
  }
  viewController_.reset();
}

// True means the event is dealt with here. The runner's own events are taken before the engine is
// asked, so the engine does not see them or a close event.
bool AppWindow::messageHandler(QEvent* event) {
  switch (static_cast<int>(event->type())) {
    case QEvent::Close: {
      if (closeApproved_) {
        // One approval covers one close event; the next close asks the app again.
        closeApproved_ = false;
        return HostWindow::messageHandler(event);
      }
      // A Qt close event starts out accepted, and leaving it so would close the window before the
      // app has answered.
      event->ignore();
      // Further closes while a question is open are swallowed, so pressing Alt+F4 three times asks
      // once.
      if (!closePending_) {
        requestClose();
      }
      return true;
    }
    case kBeginDragEvent:
      beginDrag();
      return true;
    case kShowSystemMenuEvent:
      showSystemMenu();
      return true;
    case kSystemCommandEvent:
      // The cast relies on this event type being posted only as a WindowEvent, whose argument is
      // the command's number.
      runSystemCommand(static_cast<SystemCommand>(static_cast<WindowEvent*>(event)->argument()));
      return true;
    case kFolderSyncDeliveryEvent:
      folder_sync::deliverFolderSyncResponse(static_cast<WindowEvent*>(event)->argument());
      return true;
    default:
      break;
  }
  if (viewController_ != nullptr && viewController_->engine() != nullptr) {
    // An empty result means the engine leaves the event to us; a value, even false, is final.
    if (const auto handled = viewController_->engine()->handleTopLevelWindowEvent(event)) {
      return *handled;
    }
    if (event->type() == QEvent::ApplicationFontChange) {
      viewController_->engine()->reloadSystemFonts();
    }
  }
  return HostWindow::messageHandler(event);
}

// Asks the app whether the window may close. Whatever the outcome, one of the handlers below has
// to clear closePending_, or later closes would be swallowed.
void AppWindow::requestClose() {
  if (windowChannel_ == nullptr) {
    // Nobody to ask: close as if approved.
    closeApproved_ = postClose(handle());
    return;
  }
  // Set before the call, so that a reply which comes at once clears it instead of being
  // overwritten.
  closePending_ = true;
  // The answer counts only for the window that asked.
  const QPointer<QWidget> window = handle();
  engine::MethodResultHandlers handlers;
  handlers.onSuccess = [this, window](const engine::EncodableValue& reply) { closeRequestAnswered(window, reply); };
  handlers.onError = [this, window](const std::string&, const std::optional<std::string>&,
                                    const engine::EncodableValue&) { closeRequestFailed(window); };
  handlers.onNotImplemented = [this, window] { closeRequestFailed(window); };
  // No handler in the app, or a reply that cannot be read: the same as a refusal.
  handlers.onFailure = [this, window](engine::ChannelFailure, const std::string&) { closeRequestFailed(window); };
  windowChannel_->channel().invokeMethod("closeRequested", engine::EncodableValue(), std::move(handlers));
}

void AppWindow::closeRequestAnswered(const QPointer<QWidget>& window, const engine::EncodableValue& reply) {
  // The pointer turns null when the window that asked is deleted, and differs from handle() when
  // another has taken its place. Either way the answer must not touch the present window's flags.
  if (window.isNull() || window.data() != handle()) {
    return;
  }
  closePending_ = false;
  // Only a boolean true closes the window; false or a reply of another type leaves it open.
  const bool* approved = reply.getIf<bool>();
  if (approved != nullptr && *approved) {
    closeApproved_ = postClose(handle());
  }
}

void AppWindow::closeRequestFailed(const QPointer<QWidget>& window) {
  if (window.isNull() || window.data() != handle()) {
    return;
  }
  // The window stays open, and the next close event asks anew.
  closePending_ = false;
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

void AppWindow::showSystemMenu() {
  QWidget* window = handle();
  if (window == nullptr) {
    return;
  }
  if (systemMenu_ != nullptr) {
    // Closing also deletes the old menu, through WA_DeleteOnClose, and the guarded pointer then
    // becomes null by itself.
    systemMenu_->close();
  }
  // The window system draws no frame here, so it has no menu of its own to open:
  // the runner offers the entries a system menu has, with the same rules. Made
  // a child of the content, it draws with the content's style and theme, as
  // every menu the app opens does.
  QWidget* content = viewController_ != nullptr ? viewController_->view() : nullptr;
  auto* menu = new QMenu(content != nullptr ? content : window);
  menu->setObjectName(QStringLiteral("system-menu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // Read once, when the menu is built. In a maximized window only Restore, Minimize and Close are
  // enabled; otherwise Restore is the one disabled.
  const bool maximized = isWindowMaximized(window);
  const auto add = [menu, window](const QString& text, SystemCommand command, bool enabled) {
    QAction* action = menu->addAction(text);
    action->setEnabled(enabled);
    action->setData(static_cast<quint64>(command));
    // Runs later, as a posted command, once the menu has closed.
    QObject::connect(action, &QAction::triggered, window, [window, command] {
      QCoreApplication::postEvent(window, new WindowEvent(kSystemCommandEvent, static_cast<quint64>(command)));
    });
    return action;
  };
  add(QStringLiteral("복원"), SystemCommand::Restore, maximized);
  add(QStringLiteral("이동"), SystemCommand::Move, !maximized);
  add(QStringLiteral("크기 조정"), SystemCommand::Size, !maximized);
  add(QStringLiteral("최소화"), SystemCommand::Minimize, true);
  add(QStringLiteral("최대화"), SystemCommand::Maximize, !maximized);
  menu->addSeparator();
  add(QStringLiteral("닫기"), SystemCommand::Close, true)->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
  systemMenu_ = menu;
  // Returns at once, unlike exec(), so the menu must live on the heap until it closes.
  menu->popup(QCursor::pos());
}

// Move and Size need the native window behind the widget and do nothing without one.
void AppWindow::runSystemCommand(SystemCommand command) {
  QWidget* window = handle();
  if (window == nullptr) {
    return;
  }
  switch (command) {
    case SystemCommand::Restore:
      window->showNormal();
      break;
    case SystemCommand::Move:
      if (window->windowHandle() != nullptr) {
        window->windowHandle()->startSystemMove();
      }
      break;
    case SystemCommand::Size:
      if (window->windowHandle() != nullptr) {
        // A system resize must be told which edges follow the pointer; a menu entry has none under
        // it, so the bottom right corner is used.
        window->windowHandle()->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
      }
      break;
    case SystemCommand::Minimize:
      window->showMinimized();
      break;
    case SystemCommand::Maximize:
      window->showMaximized();
      break;
    case SystemCommand::Close:
      // Comes back as an ordinary close event, so the app is still asked.
      postClose(window);
      break;
  }
}

}  // namespace runner
