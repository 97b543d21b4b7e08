#pragma once

#include <functional>

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;
class QTimer;

// A transient message at the bottom of its parent: plain text, one at a time
// (a new message replaces the shown one), hiding by itself. A message with an
// action stays until the action or its close button dismisses it.
class SnackBar final : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kShowMs = 4000;
  static constexpr int kMaxWidth = 560;
  static constexpr int kBottomMargin = 24;

  explicit SnackBar(QWidget* host);

  struct Action {
    QString label;
    std::function<void()> onPressed;
  };

  void showMessage(const QString& text);
  // Kept until the action or the close button dismisses it.
  void showAction(const QString& text, Action action);
  [[nodiscard]] QString text() const;
  // Keeps the message clear of a panel along the host's left edge (an open
  // drawer): it is centred in the room right of it.
  void setLeftInset(int inset);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void place();
  void present(const QString& text);

  QLabel* label_;
  QPushButton* action_;
  QPushButton* close_;
  std::function<void()> onAction_;
  QTimer* timer_;
  int leftInset_ = 0;
};
