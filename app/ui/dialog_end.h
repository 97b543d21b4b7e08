#pragma once

#include <QDialog>
#include <QObject>

#include <qcoro/qcorotask.h>

// Says once that a dialog is over: answered, dismissed, or gone with its
// parent. It outlives the dialog, so the wait always ends.
class DialogEnd final : public QObject {
  Q_OBJECT

 public:
  explicit DialogEnd(QDialog* dialog);

 signals:
  void ended();

 private:
  void end();

  bool over_ = false;
};

namespace dialog_end {

// Opens a dialog (window-modal, deleted when closed) and waits until it is
// closed or gone with its parent.
[[nodiscard]] QCoro::Task<void> openAndWait(QDialog* dialog);

}  // namespace dialog_end
