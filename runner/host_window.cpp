/*
 * Runs a frameless Qt window: makes it, lets its edges resize it, keeps the content filling it and
 * takes it down. Widget events reach Frame, which offers them to messageHandler() before Qt's
 * default handling, while ResizeBands filters the native window's pointer events. HostWindow and
 * Frame point at each other, and whichever side ends the window cuts that link first, so teardown
 * does not run twice. create() has to come before setChildContent() for the content to be placed.
 */
#include "runner/host_window.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include "platform/window_frame.h"
#include "runner/program_icon.h"
#include "runner/window_geometry.h"

namespace runner {

namespace {

// Counts HostWindow objects, with or without a window. A plain int, so they must be made and
// destroyed on one thread.
int gLiveWindows = 0;

}  // namespace

// The window itself. Its events go to the owner's handler first.
class HostWindow::Frame final : public QWidget {
  Q_OBJECT

 public:
  explicit Frame(HostWindow* owner) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), owner_(owner) {
    // A close that the handler lets through destroys the window.
    setAttribute(Qt::WA_DeleteOnClose);
  }

  // The QWidget base deletes the child widgets after this body, so they still exist while the
  // owner is told.
  ~Frame() override {
    if (owner_ != nullptr) {
      owner_->windowDestroyed();
    }
  }

  // Called by destroy() before it deletes the frame, so that the destructor does not call back
  // into the owner.
  void detach() { owner_ = nullptr; }

 protected:
  bool event(QEvent* event) override {
    // A handler that returns false must leave the frame alive, as the default handling runs on it
    // next.
    if (owner_ != nullptr && owner_->messageHandler(event)) {
      return true;
    }
    return QWidget::event(event);
  }

 private:
  HostWindow* owner_;
};

// Hands presses in the bands along the edges to the window system as resizes.
// It watches the window's native surface, which sees the pointer before any
// widget, since the content covers the whole window.
class HostWindow::ResizeBands final : public QObject {
  Q_OBJECT

 public:
  // The window is the parent, so Qt deletes this object along with it.
  explicit ResizeBands(QWidget* window) : QObject(window), window_(window) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
          return false;
        }
        const Qt::Edges edges = edgesFor(codeAt(mouse->globalPosition().toPoint()));
        if (edges == Qt::Edges()) {
          return false;
        }
        window_->windowHandle()->startSystemResize(edges);
        // Consumes the press, so the content under the band does not see a click as well.
        return true;
      }
      case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // While a button is held the cursor stays as it is, so a drag that starts in the content
        // can cross a band unchanged.
        if (mouse->buttons() == Qt::NoButton) {
          showCursorFor(codeAt(mouse->globalPosition().toPoint()));
        }
        return false;
      }
      case QEvent::Leave:
        // No more moves arrive once the pointer has left, and an override cursor covers the whole
        // application, so it must be dropped here.
        showCursorFor(HitCode::Client);
        return false;
      default:
        return false;
    }
  }

 private:
  HitCode codeAt(QPoint global) const {
    return hitTest(global, window_->frameGeometry(), platform::resizeBorderWidth(window_->windowHandle()),
                   window_->isMaximized());
  }

  // Qt keeps override cursors on a stack. This holds at most one entry there: the first band
  // pushes it, moving between bands changes it, and leaving them pops it.
  void showCursorFor(HitCode code) {
    Qt::CursorShape shape = Qt::ArrowCursor;
    switch (code) {
      case HitCode::Left:
      case HitCode::Right:
        shape = Qt::SizeHorCursor;
        break;
      case HitCode::Top:
      case HitCode::Bottom:
        shape = Qt::SizeVerCursor;
        break;
      case HitCode::TopLeft:
      case HitCode::BottomRight:
        shape = Qt::SizeFDiagCursor;
        break;
      case HitCode::TopRight:
      case HitCode::BottomLeft:
        shape = Qt::SizeBDiagCursor;
        break;
      case HitCode::Client:
      case HitCode::Caption:
        if (overriding_) {
          QGuiApplication::restoreOverrideCursor();
          overriding_ = false;
        }
        return;
    }
    if (overriding_) {
      QGuiApplication::changeOverrideCursor(QCursor(shape));
    } else {
      QGuiApplication::setOverrideCursor(QCursor(shape));
      overriding_ = true;
    }
  }

  QWidget* window_;
  // True while this object's entry is on Qt's cursor stack.
  bool overriding_ = false;
};

HostWindow::HostWindow() { ++gLiveWindows; }

// Virtual calls from here stop at HostWindow's own versions. A subclass that needs its onDestroy()
// run must call destroy() in its own destructor.
HostWindow::~HostWindow() {
  --gLiveWindows;
  destroy();
}

int HostWindow::liveWindowCount() { return gLiveWindows; }

bool HostWindow::create(const QString& title, QPoint origin, QSize size) {
  destroy();

  // Null when no screen covers the origin; the primary screen's scale then serves, or 1.0 with no
  // screen at all.
  QScreen* screen = QGuiApplication::screenAt(origin);
  if (screen == nullptr) {
    screen = QGuiApplication::primaryScreen();
  }
  const double ratio = screen != nullptr ? screen->devicePixelRatio() : 1.0;
  const QRect physical = scaleToDpi(origin, size, ratio * kLogicalDpi);

  auto* frame = new Frame(this);
  // Set before the frame is worked on, since its events already go to messageHandler(), which
  // reads window_.
  window_ = frame;
  frame->setWindowTitle(title);
  // What the window system shows for the window: the taskbar, the switcher.
  frame->setWindowIcon(programIcon());
  // Qt places widgets in device-independent pixels; the physical rectangle above
  // is the window system's.
  frame->setGeometry(QRect(qRound(physical.x() / ratio), qRound(physical.y() / ratio), qRound(physical.width() / ratio),
                           qRound(physical.height() / ratio)));
  // Forces the native window into being while still hidden. Without it windowHandle() could be
  // null, and the filter and the platform calls below need it.
  frame->winId();
  if (frame->windowHandle() == nullptr) {
    destroy();
    return false;
  }
  frame->windowHandle()->installEventFilter(new ResizeBands(frame));
  platform::setRoundCorners(frame->windowHandle());
  platform::setNoBorderColor(frame->windowHandle());
  updateTheme();
  // A false from onCreate() fails the call but leaves the window in place until destroy() or the
  // destructor.
  return onCreate();
}

bool HostWindow::show() {
  if (window_ == nullptr) {
    return false;
  }
  // Read before showNormal(), which makes the window visible and also ends a minimised or
  // maximised state.
  const bool wasVisible = window_->isVisible();
  window_->showNormal();
  return wasVisible;
}

void HostWindow::destroy() {
  // Runs even when there is no window, and create() begins with destroy(), so an override must
  // tolerate repeated calls.
  onDestroy();
  if (auto* frame = static_cast<Frame*>(window_.data())) {
    // Cleared and detached before the delete; otherwise ~Frame() would report back through
    // windowDestroyed() and start a second teardown.
    window_ = nullptr;
    frame->detach();
    delete frame;
  }
}

void HostWindow::windowDestroyed() {
  // The frame is already in its destructor, so destroy() must find no window to delete.
  window_ = nullptr;
  destroy();
  // Reached only when the window goes by another way than destroy(), such as a user's close. The
  // quit is queued so that the destruction finishes first.
  if (quitOnClose_) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
  }
}

void HostWindow::setChildContent(QWidget* content) {
  childContent_ = content;
  if (window_ == nullptr || content == nullptr) {
    return;
  }
  // The window now owns the content. Geometry comes after this because it is relative to the
  // parent, and show() because setParent() hides the widget.
  content->setParent(window_);
  content->setGeometry(clientArea());
  content->show();
  content->setFocus();
}

QRect HostWindow::clientArea() const {
  // The whole window is client area: there is no frame.
  return window_ != nullptr ? window_->rect() : QRect();
}

void HostWindow::updateTheme() {
  if (window_ == nullptr) {
    return;
  }
  // With no preference to read, the title bar setting stays as it was.
  if (const auto light = platform::readAppsUseLightTheme()) {
    platform::setDarkTitleBar(window_->windowHandle(), !*light);
  }
}

bool HostWindow::messageHandler(QEvent* event) {
  switch (event->type()) {
    case QEvent::Resize:
      if (childContent_ != nullptr) {
        // No layout manages the content, so it is fitted by hand at each resize.
        childContent_->setGeometry(clientArea());
      }
      return false;
    case QEvent::WindowActivate:
      // Coming back to the window keeps the field the user left; only a
      // window whose focus is outside the content hands it over.
      if (childContent_ != nullptr) {
        QWidget* kept = window_ != nullptr ? window_->focusWidget() : nullptr;
        // isAncestorOf() is false for the widget itself, hence the separate comparison.
        if (kept == nullptr || (kept != childContent_ && !childContent_->isAncestorOf(kept))) {
          childContent_->setFocus(Qt::ActiveWindowFocusReason);
        }
      }
      return false;
    case QEvent::ApplicationPaletteChange:
    case QEvent::ThemeChange:
      updateTheme();
      return false;
    default:
      return false;
  }
}

}  // namespace runner

#include "host_window.moc"
