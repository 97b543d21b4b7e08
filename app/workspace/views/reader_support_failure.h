#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

// A failed load beside what still shows: an info icon, the failure's text in
// the remaining width and a "다시 시도" button keyed `retryKey`. The reader's
// related records, the version history, the dashboard's parts and the facet
// sheets all use it, so their retry buttons look and behave alike.
class ReaderSupportFailure final : public QWidget {
  Q_OBJECT

 public:
  ReaderSupportFailure(const QString& message, const QString& retryKey, std::function<void()> onRetry,
                       const std::optional<QString>& key = std::nullopt, QWidget* parent = nullptr);

  [[nodiscard]] QLabel* message() const { return message_; }
  [[nodiscard]] QPushButton* retry() const { return retry_; }

 private:
  QLabel* message_;
  QPushButton* retry_;
};
