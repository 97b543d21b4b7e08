#pragma once

#include <QComboBox>
#include <QString>

// A drop-down of outside text (names the service gives): it takes the width
// its row gives it and never asks for more, so a long choice cannot widen the
// screen around it; the choice shown on its face ends in "…" when it does not
// fit, and shows whole as the tooltip.
class ElidingComboBox final : public QComboBox {
  Q_OBJECT

 public:
  explicit ElidingComboBox(QWidget* parent = nullptr);

  // The current choice as its face shows it at the present width.
  [[nodiscard]] Q_INVOKABLE QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The room the face leaves for the choice's words.
  [[nodiscard]] int textRoom() const;
};
