#pragma once

#include <optional>

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class QDialog;
class QWidget;

// The question every screen asks before a step it cannot take back: the title
// in the title type over the body, the body in a column that scrolls only
// when the dialog has less room than it needs (its last line is never cut),
// then the dismissing button and, at the end, the (filled) confirming one.
// Every question a screen asks goes through it: a message box would show its
// question only in the window's title bar, or nowhere without one.
namespace question_dialog {

// One paragraph of the body, in its type: a name the question is about may
// stand in a title type above the words that explain it.
struct Paragraph {
  enum class Look { Body, TitleSmall, TitleMedium };
  QString text;
  Look look = Look::Body;
};

struct Question {
  QString title;
  // Outside text (names, labels) may stand in it: it is shown as plain text.
  QList<Paragraph> body;
  QString cancelLabel;
  QString confirmLabel;
  // The buttons' object names, where they have one.
  QString confirmKey = {};
  QString cancelKey = {};
  // The dialog's object name, where it has its own; kDialogKey otherwise.
  QString dialogKey = {};
  // Whether the confirming button is the filled one; a question whose yes
  // only leaves an edit behind keeps both buttons plain.
  bool confirmFilled = true;
};

// The dialog's object name unless the question names its own.
inline constexpr char kDialogKey[] = "confirmation-dialog";

// Opens the question as a window-modal dialog over `parent` and waits for its
// answer without a nested event loop: true for the confirming button, false
// for the dismissing one, none when the dialog was closed otherwise or
// `parent` went away. Enter alone presses the dismissing button.
[[nodiscard]] QCoro::Task<std::optional<bool>> ask(QWidget* parent, Question question);

}  // namespace question_dialog
