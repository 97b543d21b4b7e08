#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// How an action ended, on a line under the control that started it: a failure
// with an error icon (read as "오류") and its text in the error colour, or a
// success with a check icon (read as "완료") and its text in the muted colour.
// Assistive technology reads out each new text.
class FeedbackLine final : public QWidget {
  Q_OBJECT

 public:
  explicit FeedbackLine(QWidget* parent = nullptr);

  // Shows the line with `message`.
  void showFeedback(bool error, const QString& message);
  // Hides the line and forgets its text.
  void clearFeedback();

  // The icon shown now.
  [[nodiscard]] QLabel* icon() const { return error_ ? errorIcon_ : doneIcon_; }
  [[nodiscard]] QLabel* message() const { return message_; }

 private:
  // One icon of each kind, each drawn once in its role's colour of whichever
  // theme is in effect; the line shows one of them.
  QLabel* errorIcon_;
  QLabel* doneIcon_;
  QLabel* message_;
  bool error_ = false;
};
