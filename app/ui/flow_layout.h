#pragma once

#include <vector>

#include <QLayout>

// Lays its items out in rows, left to right, starting a new row when the next
// item would not fit: the wrapping row of chips and similar small controls.
// Qt::AlignRight pushes each row against the right edge, Qt::AlignHCenter
// centres each row in the width; Qt::AlignVCenter centres the items of a row
// on each other.
class FlowLayout final : public QLayout {
  Q_OBJECT

 public:
  FlowLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent = nullptr);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  [[nodiscard]] int count() const override { return static_cast<int>(items_.size()); }
  [[nodiscard]] QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;

  [[nodiscard]] Qt::Orientations expandingDirections() const override { return {}; }
  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize minimumSize() const override;
  [[nodiscard]] QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  int arrange(const QRect& rect, bool apply) const;

  std::vector<QLayoutItem*> items_;
  int horizontal_;
  int vertical_;
};
