#pragma once

#include <functional>

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

// A failed load beside what still shows: an info icon, the failure's text in
// the remaining width and a retry button keyed `retryKey`. Every load that can
// be tried again shows its failure in it, so retry buttons look and behave
// alike across the app.
class RetryRow final : public QWidget {
  Q_OBJECT

 public:
  enum class Form {
    // The icon, the text and the button on one line.
    Inline,
    // The text in the error colour over the whole width, and below it, at
    // the start, the button with a refresh icon: for narrow columns.
    Block,
  };

  RetryRow(const QString& message, const QString& retryKey, std::function<void()> onRetry, QWidget* parent = nullptr,
           const QString& retryText = QStringLiteral("다시 시도"), Form form = Form::Inline);

  [[nodiscard]] QLabel* message() const { return message_; }
  [[nodiscard]] QPushButton* retry() const { return retry_; }

 private:
  QLabel* message_;
  QPushButton* retry_;
};
