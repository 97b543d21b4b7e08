#pragma once

#include <QWidget>

#include "app/ui/document_tabs_model.h"

// One tab of the strip: the select button (icon and title), which also drags
// the tab along the strip, and the close button.
class DocumentTab final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kIconSize = 18;
  static constexpr int kCloseSize = 30;
  static constexpr int kActiveRadius = 10;

  DocumentTab(const WorkspaceTabItem& item, DocumentTabsModel* model, QWidget* parent);

  void setItem(const WorkspaceTabItem& item, bool selected);
  [[nodiscard]] bool selected() const { return selected_; }
  [[nodiscard]] const WorkspaceTabItem& item() const { return item_; }
  // The tab's two keyboard stops, in their order.
  [[nodiscard]] QWidget* selectButton() const { return main_; }
  [[nodiscard]] QWidget* closeButton() const { return close_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  WorkspaceTabItem item_;
  bool selected_ = false;
  QWidget* main_;
  QWidget* close_;
};
