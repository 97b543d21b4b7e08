#pragma once

#include <functional>

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include "app/shell/windows_update_checker.h"

// The shell's side of the update check: one check a run, an offer shown at
// most once, and a failed download page reported as the shell's feedback.
class WindowsUpdateOffer final : public QObject {
  Q_OBJECT

 public:
  // Shows the offer until it is dismissed; `download` opens the installer page.
  using ShowOffer = std::function<void(const QString& text, std::function<void()> download)>;
  using Feedback = std::function<void(const QString& text)>;

  WindowsUpdateOffer(WindowsUpdateChecker* checker, ShowOffer showOffer, Feedback feedback, QObject* parent = nullptr);

  // Checks once; a second call in the same run does nothing.
  [[nodiscard]] QCoro::Task<void> checkOnce();
  [[nodiscard]] bool offered() const { return offered_; }

 private:
  void download(const WindowsUpdate& update);

  QPointer<WindowsUpdateChecker> checker_;
  ShowOffer showOffer_;
  Feedback feedback_;
  bool checked_ = false;
  bool offered_ = false;
};
