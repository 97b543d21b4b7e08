#pragma once

#include <QPushButton>

// A push button for outside text (a name the service or a vault gives): given
// less room than its words need, each line of its text ends in "…" and the
// whole text shows as its tooltip, instead of the button growing past its row.
// Its least width is its face with an ellipsis alone.
class ElidingButton final : public QPushButton {
  Q_OBJECT

 public:
  explicit ElidingButton(const QString& text, QWidget* parent = nullptr);

  [[nodiscard]] QSize minimumSizeHint() const override;
  // Whether the text is cut at the button's present width.
  [[nodiscard]] bool elided() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // The text as it is painted at this width: each line cut to its room.
  [[nodiscard]] QString shownText() const;
  // The width the face takes besides the text: padding, border and icon.
  [[nodiscard]] int faceWidth() const;
};
