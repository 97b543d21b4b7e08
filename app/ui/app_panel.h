#pragma once

#include <functional>
#include <optional>

#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/ui/app_icons.h"

class QBoxLayout;
class QLabel;
class QVariantAnimation;
class QVBoxLayout;

// An app icon in the theme's muted colour, read when painted, so it follows a
// theme switch.
class AppIconBox final : public QWidget {
  Q_OBJECT

 public:
  AppIconBox(AppIcon icon, int size, QWidget* parent = nullptr);
  AppIconBox(AppIcon icon, int size, ColorRole role, QWidget* parent = nullptr);

  void setIcon(AppIcon icon);
  void setRole(ColorRole role);
  [[nodiscard]] AppIcon icon() const { return icon_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AppIcon icon_;
  ColorRole role_ = ColorRole::OnSurfaceVariant;
};

// The common panel surface: a card of the theme (surface container low, corner
// radius 18, no shadow) around its content. On a surface of that colour (a
// dialog's) it takes another role to stand out.
class AppPanel final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDefaultPadding = 16;

  explicit AppPanel(QWidget* child, QMargins padding = QMargins(16, 16, 16, 16), QMargins margin = QMargins(),
                    QWidget* parent = nullptr);

  [[nodiscard]] QMargins padding() const { return padding_; }
  void setRole(ColorRole role);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QMargins padding_;
  QMargins margin_;
  ColorRole role_ = ColorRole::SurfaceContainerLow;
};

// A titled block: the heading row (icon, title, trailing), a gap of 12, then the
// body; inside an AppPanel when framed.
class AppSection final : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    std::optional<AppIcon> icon;
    QWidget* trailing = nullptr;
    QMargins padding = QMargins(16, 16, 16, 16);
  };

  AppSection(const QString& title, QWidget* child, bool framed, Options options, QWidget* parent = nullptr);
  AppSection(const QString& title, QWidget* child, bool framed, QWidget* parent = nullptr)
      : AppSection(title, child, framed, Options(), parent) {}

  [[nodiscard]] AppPanel* panel() const { return panel_; }
  [[nodiscard]] QLabel* titleLabel() const { return title_; }
  // Shows the icon before the heading, or none.
  void setIcon(std::optional<AppIcon> icon);
  [[nodiscard]] std::optional<AppIcon> icon() const;

 private:
  AppPanel* panel_ = nullptr;
  QLabel* title_ = nullptr;
  AppIconBox* icon_ = nullptr;
  QWidget* iconGap_ = nullptr;
};

// A list row on a panel: leading, title over subtitle, trailing; the trailing
// element may move under the row when the row is narrow or text is large.
class AppPanelListTile final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWideRowWidth = 600;

  struct Options {
    QWidget* subtitle = nullptr;
    QWidget* leading = nullptr;
    QWidget* trailing = nullptr;
    std::function<void()> onTap;
    QString key;
    // Framed as a document's row: a rounded, outlined rectangle filled with
    // the surface container colour, or with the primary container colour and
    // outlined in the primary colour while selected; a change of selection
    // fades over 200 ms.
    bool framed = false;
  };

  AppPanelListTile(QWidget* title, bool stackTrailing, bool selected, bool enabled, Options options,
                   QWidget* parent = nullptr);

  // Whether the trailing element goes under the row at this width and text scale
  // (the factor applied to a 14 logical pixel font).
  [[nodiscard]] static bool stacksTrailing(int width, qreal textScale);
  [[nodiscard]] bool trailingStacked() const { return stacked_; }
  [[nodiscard]] bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  // What a screen reader says for the row: its title, then its subtitle, as
  // they read now.
  [[nodiscard]] QString spokenName() const;
  [[nodiscard]] bool tappable() const { return static_cast<bool>(options_.onTap); }
  // The user's text scale: how much larger than at 96 dpi text is drawn.
  void setTextScale(qreal scale);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void placeTrailing();
  // Moves the focus to the nearest tappable row above (-1) or below (+1)
  // among this row's siblings; false when there is none.
  bool focusSibling(int direction);

  QWidget* title_;
  bool stackTrailing_;
  bool selected_;
  // How far the frame has gone from its unselected look (0) to its selected
  // one (1).
  qreal selection_ = 0;
  QPointer<QVariantAnimation> fade_;
  bool hovered_ = false;
  bool stacked_ = false;
  std::optional<qreal> textScale_;
  Options options_;
  QBoxLayout* row_ = nullptr;
  QVBoxLayout* column_ = nullptr;
};
