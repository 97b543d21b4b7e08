#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

namespace runner {

// A frameless top-level window that supplies what a system frame would: resize
// bands along its edges, maximising to the work area, and the user's colour
// scheme. The object outlives the window it makes: create() makes the window
// (hidden), destroy() removes it, and both are safe to repeat.
class HostWindow {
 public:
  HostWindow();
  virtual ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  // Creates the window hidden, at `origin` with `size` in logical pixels (96 DPI)
  // scaled to the nearest monitor. True when the window exists and onCreate()
  // succeeded.
  bool create(const QString& title, QPoint origin, QSize size);
  // Shows the window in its normal state; true when it was visible before.
  bool show();
  void destroy();

  void setChildContent(QWidget* content);
  [[nodiscard]] QWidget* handle() const { return window_.data(); }
  [[nodiscard]] QRect clientArea() const;
  void setQuitOnClose(bool quitOnClose) { quitOnClose_ = quitOnClose; }
  void updateTheme();

  // The number of HostWindow objects in existence.
  [[nodiscard]] static int liveWindowCount();

 protected:
  // Sees every event of the window first. True ends its handling; false lets the
  // window's default handling run.
  virtual bool messageHandler(QEvent* event);
  virtual bool onCreate() { return true; }
  virtual void onDestroy() {}

 private:
  class Frame;
  class ResizeBands;
  friend class Frame;

  void windowDestroyed();

  bool quitOnClose_ = false;
  QPointer<QWidget> window_;  // a Frame
  QPointer<QWidget> childContent_;
};

}  // namespace runner
