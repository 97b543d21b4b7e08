#include "app/ui/question_dialog.h"

#include <algorithm>
#include <memory>

#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/ui/app_design.h"
#include "app/ui/content_views.h"
#include "app/ui/dialog_end.h"
#include "app/ui/exact_text.h"
#include "app/ui/outside_click.h"
#include "app/ui/text_label.h"
#include "app/ui/theme_follow.h"

namespace question_dialog {

namespace {

// A question is read at a glance: its lines stay short however wide the
// window, and a narrow window keeps it whole.
constexpr int kMaxWidth = 560;
constexpr int kMinWidth = 280;
// Between the title, the body and the buttons.
constexpr int kGap = 16;
// Room the dialog leaves at each side of a narrow window.
constexpr int kWindowInset = 24;

// A question as tall as what it holds at its width, also after its body has
// laid its lines out at that width for the first time (a label asked before
// that wants the height of a narrower column) and after a theme's type
// changes them, and no taller once its lines are laid out wider.
class QuestionDialog final : public QDialog {
 public:
  using QDialog::QDialog;

 protected:
  bool event(QEvent* event) override {
    const bool done = QDialog::event(event);
    if (event->type() == QEvent::LayoutRequest && layout() != nullptr) {
      const int wanted =
          layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width()) : layout()->totalSizeHint().height();
      if (wanted > 0 && wanted != height()) {
        resize(width(), wanted);
      }
    }
    return done;
  }
};

const TextStyle& styleOf(Paragraph::Look look, const TextTheme& text) {
  switch (look) {
    case Paragraph::Look::TitleSmall:
      return text.titleSmall;
    case Paragraph::Look::TitleMedium:
      return text.titleMedium;
    case Paragraph::Look::Body:
      break;
  }
  return text.bodyMedium;
}

}  // namespace

QCoro::Task<std::optional<bool>> ask(QWidget* parent, Question question) {
  if (parent == nullptr) {
    co_return std::nullopt;
  }
  const TextTheme& text = AppDesign::current().text;
  auto* dialog = new QuestionDialog(parent);
  dialog->setObjectName(question.dialogKey.isEmpty() ? QString::fromLatin1(kDialogKey) : question.dialogKey);
  dialog->setWindowTitle(exact_text::windowTitle(question.title));
  // Dismissed, the question answers neither way.
  outside_click::letDismiss(dialog);
  // Its lines are laid out at one width from the start: the window's, less
  // some room, within the question's bounds.
  const int window = parent->window()->width() - 2 * kWindowInset;
  dialog->setFixedWidth(std::clamp(window, kMinWidth, kMaxWidth));
  auto* layout = new QVBoxLayout(dialog);
  layout->setSpacing(kGap);
  // The title stands over the body, as its heading. The body grows the
  // dialog with its lines and scrolls, title and all, only past what the
  // screen can hold: a plain scroll area keeps the height its text asked for
  // at its first width and hides the lines a narrower dialog wraps onto, and a
  // title outside it could not be read whole in a short window.
  const content_views::ScrollingColumn body = content_views::dialogBody(dialog);
  body.area->setObjectName(QStringLiteral("confirmation-dialog-body"));
  QLabel* title = styledLabel(question.title, text.titleLarge, body.column);
  title->setObjectName(QStringLiteral("confirmation-dialog-title"));
  markAsHeading(title);
  body.layout->addWidget(title);
  body.layout->addSpacing(kGap - body.layout->spacing());
  for (const Paragraph& paragraph : question.body) {
    body.layout->addWidget(
        plainLabel(paragraph.text, body.column, LabelLook().withStyle(styleOf(paragraph.look, text))));
  }
  body.layout->addStretch();
  layout->addWidget(body.area, 1);
  auto* buttons = new QDialogButtonBox(dialog);
  QPushButton* cancel = buttons->addButton(exact_text::buttonText(question.cancelLabel), QDialogButtonBox::RejectRole);
  QPushButton* confirm =
      buttons->addButton(exact_text::buttonText(question.confirmLabel), QDialogButtonBox::AcceptRole);
  if (question.confirmFilled) {
    setButtonLook(confirm, QStringLiteral("filled"));
  }
  if (!question.cancelKey.isEmpty()) {
    cancel->setObjectName(question.cancelKey);
  }
  if (!question.confirmKey.isEmpty()) {
    confirm->setObjectName(question.confirmKey);
  }
  // What is asked about cannot be undone: Enter presses the confirming
  // button only once the user moved the focus to it.
  cancel->setDefault(true);
  cancel->setFocus(Qt::OtherFocusReason);
  const auto answer = std::make_shared<std::optional<bool>>();
  QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog, answer] {
    *answer = false;
    dialog->reject();
  });
  QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog, answer] {
    *answer = true;
    dialog->accept();
  });
  layout->addWidget(buttons);
  content_views::keepFocusInView(dialog);
  co_await dialog_end::openAndWait(dialog);
  co_return *answer;
}

}  // namespace question_dialog
