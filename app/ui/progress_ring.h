#pragma once

#include <QImage>
#include <QWidget>

class QAbstractButton;
class QIcon;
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

namespace progress_ring {

// One picture of the turning ring: `size` square, the arc `stroke` wide in
// `color`, turned by `angle` degrees.
[[nodiscard]] QImage frame(int size, qreal stroke, int angle, const QColor& color);

// While `busy`, the button's icon is a turning ring of `size` (the button's
// icon size) with an arc `stroke` wide in the theme's primary colour;
// otherwise it is `icon`.
void showOnButton(QAbstractButton* button, bool busy, const QIcon& icon, int size = 20, qreal stroke = 2);

}  // namespace progress_ring
