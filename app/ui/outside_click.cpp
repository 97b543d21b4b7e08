#include "app/ui/outside_click.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

#if defined(KORVID_XCB)
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <QAbstractNativeEventFilter>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#endif

namespace outside_click {

namespace {

#if defined(KORVID_XCB)

// Whether `modal` blocks the window that holds `pressed`: every other window
// for an application-modal dialog, the windows it was opened over for a
// window-modal one; never its own popups.
bool blocks(const QWidget* modal, const QWidget* pressed) {
  for (const QWidget* at = pressed; at != nullptr; at = at->parentWidget()) {
    if (at == modal) {
      return false;
    }
  }
  if (modal->windowModality() == Qt::ApplicationModal) {
    return true;
  }
  const QWidget* window = pressed->window();
  for (const QWidget* under = modal->parentWidget(); under != nullptr; under = under->parentWidget()) {
    if (under->window() == window) {
      return true;
    }
  }
  return false;
}

// A press on `pressed`, which Qt will not deliver while a modal dialog blocks
// its window.
void pressedOn(QWidget* pressed) {
  auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  if (dialog == nullptr || !dialog->property(kProperty).toBool() || !dialog->isVisible() || !blocks(dialog, pressed)) {
    return;
  }
  // Once the window system's event is handled: the dialog may close, and go,
  // at once.
  QMetaObject::invokeMethod(
      dialog,
      [dialog] {
        if (dialog->isVisible()) {
          dialog->reject();
        }
      },
      Qt::QueuedConnection);
}

// The input extension's press, as it reaches a client that asked for the
// extension's events (Qt does, and then gets no core press).
constexpr std::uint16_t kInputButtonPress = 4;
constexpr std::size_t kInputButtonAt = 16;
constexpr std::size_t kInputWindowAt = 24;

// Buttons 4 to 7 are the wheel's notches.
bool isWheel(std::uint32_t button) { return button >= 4 && button <= 7; }

int inputOpcode(xcb_connection_t* connection) {
  static constexpr char kName[] = "XInputExtension";
  xcb_query_extension_reply_t* reply =
      xcb_query_extension_reply(connection, xcb_query_extension(connection, sizeof kName - 1, kName), nullptr);
  const int opcode = reply != nullptr && reply->present != 0 ? reply->major_opcode : -1;
  std::free(reply);
  return opcode;
}

class XcbPresses final : public QObject, public QAbstractNativeEventFilter {
 public:
  XcbPresses(int inputOpcode, QObject* parent) : QObject(parent), inputOpcode_(inputOpcode) {}

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") {
      return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const auto* bytes = static_cast<const unsigned char*>(message);
    const int kind = event->response_type & ~0x80;
    xcb_window_t window = XCB_NONE;
    if (kind == XCB_BUTTON_PRESS) {
      const auto* press = static_cast<const xcb_button_press_event_t*>(message);
      if (isWheel(press->detail)) {
        return false;
      }
      window = press->event;
    } else if (kind == XCB_GE_GENERIC) {
      const auto* generic = static_cast<const xcb_ge_generic_event_t*>(message);
      if (generic->extension != inputOpcode_ || generic->event_type != kInputButtonPress) {
        return false;
      }
      std::uint32_t button = 0;
      std::memcpy(&button, bytes + kInputButtonAt, sizeof button);
      if (isWheel(button)) {
        return false;
      }
      std::memcpy(&window, bytes + kInputWindowAt, sizeof window);
    } else {
      return false;
    }
    if (QWidget* pressed = QWidget::find(WId(window))) {
      pressedOn(pressed);
    }
    // Qt handles the press as ever: it drops it on a blocked window.
    return false;
  }

 private:
  int inputOpcode_;
};

#endif

}  // namespace

void letDismiss(QDialog* dialog) { dialog->setProperty(kProperty, true); }

void install() {
#if defined(KORVID_XCB)
  static bool installed = false;
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (installed || app == nullptr) {
    return;
  }
  // Elsewhere than on an X server there is no press to read (the offscreen
  // platform answers for X too, without a connection).
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  if (QGuiApplication::platformName() != QStringLiteral("xcb") || x11 == nullptr || x11->connection() == nullptr) {
    return;
  }
  installed = true;
  app->installNativeEventFilter(new XcbPresses(inputOpcode(x11->connection()), app));
#endif
}

}  // namespace outside_click
