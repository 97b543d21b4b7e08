#include "app/account/confirmation_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/ui/app_design.h"
#include "app/ui/exact_text.h"
#include "app/ui/dialog_end.h"
#include "app/ui/text_label.h"

namespace confirmation_dialog {

QCoro::Task<std::optional<bool>> ask(QWidget* parent, ConfirmationRequest request) {
  if (parent == nullptr) {
    co_return std::nullopt;
  }
  auto* dialog = new QDialog(parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName(QStringLiteral("confirmation-dialog"));
  dialog->setWindowTitle(exact_text::windowTitle(request.title));
  auto* layout = new QVBoxLayout(dialog);
  QLabel* title = styledLabel(request.title, AppDesign::current().text.titleLarge, dialog);
  layout->addWidget(title);
  // Outside text (names, labels) can stand in the body: never rich text.
  QLabel* text = plainLabel(request.text);
  auto* scroll = new QScrollArea(dialog);
  scroll->setWidget(text);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The text lies on the dialog's own surface, in either theme.
  scroll->viewport()->setAutoFillBackground(false);
  text->setAutoFillBackground(false);
  layout->addWidget(scroll);
  auto* buttons = new QDialogButtonBox(dialog);
  QPushButton* cancel = buttons->addButton(exact_text::buttonText(request.cancelLabel), QDialogButtonBox::RejectRole);
  QPushButton* confirm = buttons->addButton(exact_text::buttonText(request.confirmLabel), QDialogButtonBox::AcceptRole);
  // What is asked about cannot be undone: Enter presses the confirming
  // button only once the user moved the focus to it.
  cancel->setDefault(true);
  cancel->setFocus(Qt::OtherFocusReason);
  if (!request.cancelKey.isEmpty()) {
    cancel->setObjectName(request.cancelKey);
  }
  if (!request.confirmKey.isEmpty()) {
    confirm->setObjectName(request.confirmKey);
  }
  std::optional<bool> answer;
  QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog, &answer] {
    answer = false;
    dialog->reject();
  });
  QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog, &answer] {
    answer = true;
    dialog->accept();
  });
  layout->addWidget(buttons);
  co_await dialog_end::openAndWait(dialog);
  co_return answer;
}

Confirm over(QWidget* parent) {
  const QPointer<QWidget> guard(parent);
  return [guard](ConfirmationRequest request) { return ask(guard.data(), std::move(request)); };
}

}  // namespace confirmation_dialog
