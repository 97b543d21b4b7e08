#pragma once

#include <optional>

#include <QWidget>

#include "app/account/mcp_providers.h"

class QBoxLayout;
class QPushButton;

// A provider's white tile with its picture inset, as the connect rows show it.
class McpProviderTile final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSize = 40;
  static constexpr int kInset = 8;

  explicit McpProviderTile(McpProvider provider, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  McpProvider provider_;
};

// One provider: tile, names and its "연결" button, which stands under the names
// when the row is narrow or text is large.
class McpProviderRow final : public QWidget {
  Q_OBJECT

 public:
  // Narrower rows stack the button.
  static constexpr int kWideRowWidth = 600;

  McpProviderRow(const McpProvider& provider, bool connecting, bool enabled, QWidget* parent = nullptr);

  // Whether the button goes under the names at this width and text scale (the
  // factor applied to a 16 logical pixel font).
  [[nodiscard]] static bool stacksButton(int width, qreal textScale);
  [[nodiscard]] bool buttonStacked() const { return stacked_; }
  // The user's text scale: how much larger than at 96 dpi text is drawn.
  void setTextScale(qreal scale);
  [[nodiscard]] QPushButton* button() const { return button_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeButton();

  QBoxLayout* layout_ = nullptr;
  QPushButton* button_ = nullptr;
  std::optional<qreal> textScale_;
  bool stacked_ = false;
};
