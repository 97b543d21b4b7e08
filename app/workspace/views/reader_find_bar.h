#pragma once

#include <optional>

#include <QWidget>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;

// The reader's find bar: the query field, the hit counter and the previous,
// next and close buttons. On one row when the bar is wide and text is not
// enlarged; otherwise the field stands over the counter and buttons.
class ReaderFindBar final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kOneRowWidth = 600;
  // Text of 14 px, scaled by the user's text scale, fits the row up to 18 px.
  static constexpr double kBaseTextSize = 14;
  static constexpr double kLargestOneRowText = 18;
  static constexpr int kRowGap = 8;
  static constexpr int kStackGap = 4;

  explicit ReaderFindBar(QWidget* parent = nullptr);

  [[nodiscard]] static bool oneRow(int width, double textScale);
  [[nodiscard]] bool isOneRow() const { return oneRow_; }
  // The user's text scale; by default how much larger than at 96 dpi text is drawn.
  void setTextScale(double scale);

  // "0" and disabled steps without hits, else "3/12".
  void showMatches(const QString& counter, bool hits);
  // Empties the field without reporting a change.
  void clearQuietly();
  void focusField();
  [[nodiscard]] QLineEdit* field() const { return field_; }

 signals:
  // The field's text or cursor changed.
  void queryChanged(const QString& text);
  void stepRequested(int step);
  void closeRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();

  QBoxLayout* layout_;
  QLineEdit* field_;
  QWidget* controls_;
  QLabel* counter_;
  QToolButton* previous_;
  QToolButton* next_;
  std::optional<double> textScale_;
  bool oneRow_ = true;
  bool placed_ = false;
};
