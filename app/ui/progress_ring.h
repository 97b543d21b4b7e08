#pragma once

#include <QWidget>

class QTimer;

// An indeterminate progress ring of a fixed size in the theme's primary colour.
// It turns while shown, unless animations are off.
class ProgressRing final : public QWidget {
  Q_OBJECT

 public:
  explicit ProgressRing(int size = 20, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer* timer_;
  int angle_ = 0;
};
