#pragma once

#include <map>
#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/ui/document_tab.h"
#include "app/ui/document_tabs_model.h"

class QScrollArea;
class QVariantAnimation;

// The strip of open documents: fixed-width tabs in a sideways scrolling row, the
// active tab brought into view, a close button on each, and reordering by
// dragging a tab, the passed-over tabs sliding to their new places. The owner
// keeps the list: it hands in every change with setItems and carries out
// selecting, closing and reordering through the callbacks.
class DocumentTabs final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kStripHeight = 46;
  static constexpr int kMarginLeft = 16;
  static constexpr int kMarginTop = 6;
  static constexpr int kMarginRight = 16;

  explicit DocumentTabs(DocumentTabsModel::Callbacks callbacks, QWidget* parent = nullptr);

  void setItems(std::vector<WorkspaceTabItem> items, std::optional<QString> activeKey);

  [[nodiscard]] DocumentTabsModel& model() { return *model_; }
  [[nodiscard]] QScrollArea* scrollArea() const { return scroll_; }
  [[nodiscard]] DocumentTab* tab(const QString& key) const;
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void syncTabs();
  void placeTabs();
  void scheduleReveal();
  void reveal();
  // Scrolls to `target` (eased unless motion is reduced).
  void scrollTo(double target);
  // The keyboard moved on: a tab it reached comes into view whole, and once
  // it leaves the strip, the strip settles at a tab's start again.
  void followFocus(QWidget* old, QWidget* now);
  void animateSlide();

  DocumentTabsModel* model_;
  QScrollArea* scroll_;
  QWidget* row_;
  std::map<QString, QPointer<DocumentTab>> tabs_;
  QVariantAnimation* slide_;
  QVariantAnimation* scrollMotion_;
  bool revealScheduled_ = false;
  // A reveal asked for while the strip was hidden, done once it shows.
  bool revealOnShow_ = false;
};
