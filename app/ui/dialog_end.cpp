#include "app/ui/dialog_end.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <QAbstractButton>
#include <QTimer>

#include "app/common/signal_wait.h"
#include "app/ui/focus_return.h"

DialogEnd::DialogEnd(QDialog* dialog) {
  connect(dialog, &QDialog::finished, this, &DialogEnd::end);
  connect(dialog, &QObject::destroyed, this, [this] { end(QDialog::Rejected); });
}

void DialogEnd::end(int result) {
  if (!over_) {
    over_ = true;
    result_ = result;
    emit ended();
  }
}

OpenDialogs::OpenDialogs(QWidget* root) : QObject(root) { setObjectName(QStringLiteral("open-dialogs")); }

OpenDialogs* OpenDialogs::of(const QWidget* widget) {
  for (const QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
    if (auto* found = at->findChild<OpenDialogs*>(QString(), Qt::FindDirectChildrenOnly)) {
      return found;
    }
  }
  return nullptr;
}

void OpenDialogs::add(QDialog* dialog) {
  open_.erase(std::remove(open_.begin(), open_.end(), nullptr), open_.end());
  open_.emplace_back(dialog);
}

void OpenDialogs::closeAll() {
  const auto dialogs = std::exchange(open_, {});
  QList<QPointer<QDialog>> ended;
  const auto end = [&ended](QDialog* dialog) {
    if (dialog->testAttribute(Qt::WA_DeleteOnClose)) {
      ended.append(dialog);
    }
    dialog->done(QDialog::Rejected);
  };
  for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
    if (!it->isNull()) {
      end(it->data());
    }
  }
  // Dialogs shown over the window without being awaited (a date picker)
  // close too.
  if (auto* root = qobject_cast<QWidget*>(parent())) {
    for (QDialog* found : root->findChildren<QDialog*>()) {
      const QPointer<QDialog> dialog(found);
      if (dialog && dialog->isVisible()) {
        end(dialog.data());
      }
    }
  }
  // A dialog deleted on close only asks for its deletion, which waits for the
  // event loop that asked to return; the window is moving on now, so the
  // ended dialogs go on the next turn of whichever loop runs, outside any of
  // their own handlers. One that is kept (not deleted on close) stays, and so
  // does one shown again meanwhile.
  QTimer::singleShot(0, this, [ended] {
    for (const QPointer<QDialog>& dialog : ended) {
      if (dialog && !dialog->isVisible()) {
        delete dialog.data();
      }
    }
  });
}

QList<QDialog*> OpenDialogs::open() const {
  QList<QDialog*> shown;
  for (const QPointer<QDialog>& dialog : open_) {
    if (dialog && dialog->isVisible()) {
      shown.append(dialog.data());
    }
  }
  return shown;
}

namespace dialog_end {

QWidget* ownerFor(const QWidget* opener) {
  OpenDialogs* registry = OpenDialogs::of(opener);
  if (auto* root = registry != nullptr ? qobject_cast<QWidget*>(registry->parent()) : nullptr) {
    return root;
  }
  return opener->window();
}

void openListed(QDialog* dialog) {
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  if (OpenDialogs* registry = OpenDialogs::of(dialog->parentWidget())) {
    registry->add(dialog);
  }
  dialog->open();
}

QCoro::Task<int> openAndWait(QDialog* dialog) {
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The end is told synchronously by the dialog's signals, and the wait
  // resumes through the end, which lives in this frame: a dialog deleted
  // before the resumption cannot take the wake-up with it.
  const auto end = std::make_unique<DialogEnd>(dialog);
  if (OpenDialogs* registry = OpenDialogs::of(dialog->parentWidget())) {
    registry->add(dialog);
  }
  // Once the dialog is over, the keyboard goes on from the control that opened it.
  const focus_return::Opener opener = focus_return::remember();
  dialog->open();
  if (!end->over()) {
    co_await signal_wait::next(end.get(), &DialogEnd::ended);
  }
  focus_return::giveBack(opener);
  co_return end->result();
}

QCoro::Task<std::optional<QMessageBox::ButtonRole>> askMessageBox(QMessageBox* box) {
  auto role = std::make_shared<std::optional<QMessageBox::ButtonRole>>();
  // The button is known only while the box exists: take its role at the click.
  QObject::connect(box, &QMessageBox::buttonClicked, box,
                   [box, role](QAbstractButton* button) { *role = box->buttonRole(button); });
  (void)co_await openAndWait(box);
  co_return *role;
}

}  // namespace dialog_end
