#pragma once

#include <functional>

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The frame of the pages over the workspace (settings, account,
// organization): a scrolling column keyed "diary-management-" + title, centred
// at the top and at most 760 wide, whose first row holds a back button and the
// page's title; the page's elements follow after a gap of 24.
class ManagementScaffold final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 760;
  static constexpr int kWidePadding = 24;
  static constexpr int kNarrowPadding = 16;
  // Below this width the outer padding narrows.
  static constexpr int kWideFrom = 600;
  static constexpr int kTitleGap = 24;

  ManagementScaffold(const QString& title, std::function<void()> onBack, const QList<QWidget*>& elements = {},
                     QWidget* parent = nullptr);

  // Appends an element under the ones given so far.
  void addElement(QWidget* element);
  // Appends a blank gap of `height` under the elements.
  void addGap(int height);
  // The outer padding at this available width.
  [[nodiscard]] static int paddingFor(int width);

  [[nodiscard]] QScrollArea* scrollArea() const { return scroll_; }
  [[nodiscard]] QPushButton* backButton() const { return back_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void applyPadding();
  void applyTheme();

  QScrollArea* scroll_ = nullptr;
  QWidget* column_ = nullptr;
  QVBoxLayout* columnLayout_ = nullptr;
  QPushButton* back_ = nullptr;
  QLabel* title_ = nullptr;
  QWidget* page_ = nullptr;
};
