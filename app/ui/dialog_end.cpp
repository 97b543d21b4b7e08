#include "app/ui/dialog_end.h"

#include <memory>

#include <qcoro/qcorosignal.h>

DialogEnd::DialogEnd(QDialog* dialog) {
  connect(dialog, &QDialog::finished, this, &DialogEnd::end);
  connect(dialog, &QObject::destroyed, this, &DialogEnd::end);
}

void DialogEnd::end() {
  if (!over_) {
    over_ = true;
    emit ended();
  }
}

namespace dialog_end {

QCoro::Task<void> openAndWait(QDialog* dialog) {
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  const auto end = std::make_unique<DialogEnd>(dialog);
  dialog->open();
  co_await qCoro(end.get(), &DialogEnd::ended);
}

}  // namespace dialog_end
