#pragma once

#include <optional>
#include <vector>

#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

// Says once that a dialog is over, with its result: the code it finished
// with, or QDialog::Rejected ("dismissed") when it went without finishing:
// deleted on close, or destroyed with its parent. It outlives the dialog, so
// the wait always ends.
class DialogEnd final : public QObject {
  Q_OBJECT

 public:
  explicit DialogEnd(QDialog* dialog);

  [[nodiscard]] bool over() const { return over_; }
  [[nodiscard]] int result() const { return result_; }

 signals:
  void ended();

 private:
  void end(int result);

  bool over_ = false;
  int result_ = QDialog::Rejected;
};

// The dialogs open over one window: every dialog awaited through
// dialog_end::openAndWait whose parent lies inside the registry's root is
// listed until it ends. closeAll() ends them all as dismissed, newest first,
// so a dialog opened over another closes before it, and then any other dialog
// still shown inside the root.
class OpenDialogs final : public QObject {
  Q_OBJECT

 public:
  // Serves `root` and every widget inside it; owned by `root`.
  explicit OpenDialogs(QWidget* root);

  // The registry serving `widget`, if any.
  [[nodiscard]] static OpenDialogs* of(const QWidget* widget);

  void add(QDialog* dialog);
  // Ends every open dialog as dismissed, whatever its own rules for
  // dismissal: the window is moving on.
  void closeAll();
  [[nodiscard]] QList<QDialog*> open() const;

 private:
  std::vector<QPointer<QDialog>> open_;
};

namespace dialog_end {

// The parent for a dialog opened from `opener`: the root its window's
// registry serves, else its window. The part of a screen that holds the
// opener may be made anew by a late answer while the dialog is open; the
// dialog outlives it there, and still closes with the others when the window
// moves on (a vault switch, a sign-out) and follows the root's theme.
[[nodiscard]] QWidget* ownerFor(const QWidget* opener);

// Opens `dialog` window-modal, deleted when closed and listed with its
// window's registry, without waiting for it.
void openListed(QDialog* dialog);

// Opens `dialog` (window-modal, deleted when closed), lists it with its
// window's registry and waits until it is over: the code it finished with,
// or QDialog::Rejected when it was closed or destroyed without finishing.
// Resumes exactly once, never inside the dialog's own signal.
[[nodiscard]] QCoro::Task<int> openAndWait(QDialog* dialog);

// Opens `box` like openAndWait and answers the role of the button that
// closed it; none when it ended without a button (Escape without an escape
// button, the window's close, its parent gone, closeAll()).
[[nodiscard]] QCoro::Task<std::optional<QMessageBox::ButtonRole>> askMessageBox(QMessageBox* box);

}  // namespace dialog_end
