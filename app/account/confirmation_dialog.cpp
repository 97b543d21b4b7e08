/*
 * Turns a panel's question into the kit's question dialog and passes its answer back. ask() joins
 * the lines above, the text and the lines below into one list of paragraphs, in that order, and
 * waits for the user; over() binds it to a view.
 */
#include "app/account/confirmation_dialog.h"

#include <QPointer>

#include "app/ui/question_dialog.h"

namespace confirmation_dialog {

namespace {

question_dialog::Paragraph paragraph(const ConfirmationLine& line) {
  switch (line.look) {
    case ConfirmationLine::Look::TitleSmall:
      return {line.text, question_dialog::Paragraph::Look::TitleSmall};
    case ConfirmationLine::Look::TitleMedium:
      return {line.text, question_dialog::Paragraph::Look::TitleMedium};
    case ConfirmationLine::Look::Body:
      break;
  }
  return {line.text, question_dialog::Paragraph::Look::Body};
}

}  // namespace

QCoro::Task<std::optional<bool>> ask(QWidget* parent, ConfirmationRequest request) {
  question_dialog::Question question;
  question.title = std::move(request.title);
  for (const ConfirmationLine& line : request.above) {
    question.body.append(paragraph(line));
  }
  // An empty text adds no paragraph, so a question made only of set-apart lines shows no blank one
  // between them.
  if (!request.text.isEmpty()) {
    question.body.append({std::move(request.text), question_dialog::Paragraph::Look::Body});
  }
  for (const ConfirmationLine& line : request.below) {
    question.body.append(paragraph(line));
  }
  question.cancelLabel = std::move(request.cancelLabel);
  question.confirmLabel = std::move(request.confirmLabel);
  question.confirmKey = std::move(request.confirmKey);
  question.cancelKey = std::move(request.cancelKey);
  std::optional<bool> answer = co_await question_dialog::ask(parent, std::move(question));
  co_return answer;
}

Confirm over(QWidget* parent) {
  // The function may outlive the view; the guarded pointer then hands ask() null, not a dangling
  // address.
  const QPointer<QWidget> guard(parent);
  return [guard](ConfirmationRequest request) { return ask(guard.data(), std::move(request)); };
}

}  // namespace confirmation_dialog
