#pragma once

#include <QComboBox>
#include <QString>

// A drop-down of outside text (names the service gives): it takes the width
// its row gives it and never asks for more, so a long choice cannot widen the
// screen around it; the choice shown on its face ends in "…" when it does not
// fit, and shows whole as the tooltip. Its open list keeps to the same width:
// each row shows its choice on one line, ending in "…" when it does not fit,
// and whole as the row's tooltip.
class ElidingComboBox final : public QComboBox {
  Q_OBJECT

 public:
  explicit ElidingComboBox(QWidget* parent = nullptr);

  // The current choice as its face shows it at the present width.
  [[nodiscard]] Q_INVOKABLE QString shownText() const;
  // A row's choice as the open list shows it at its present width.
  [[nodiscard]] Q_INVOKABLE QString shownRowText(int row) const;

  void showPopup() override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // A choice made while the box's signals were blocked (filled by its
  // screen) announced nothing: its tooltip is taken when the box is shown,
  // painted or hovered.
  void takeToolTip();
  // The room the face leaves for the choice's words.
  [[nodiscard]] int textRoom() const;
  // Puts the open list under the drop-down, as wide as it.
  void placeList();
};
