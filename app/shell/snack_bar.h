#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QTimer;

// A transient message at the bottom of its parent: plain text, one at a time
// (a new message replaces the shown one), hiding by itself.
class SnackBar final : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kShowMs = 4000;
  static constexpr int kMaxWidth = 560;
  static constexpr int kBottomMargin = 24;

  explicit SnackBar(QWidget* host);

  void showMessage(const QString& text);
  [[nodiscard]] QString text() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void place();

  QLabel* label_;
  QTimer* timer_;
};
