#pragma once

#include <optional>

#include <QString>
#include <QWidget>

#include "app/ui/app_icons.h"

class AppIconBox;
class QToolButton;

// A titled section whose body opens and closes under its title row; closed at
// first. Its title row is a button, so keyboard and assistive technology can
// open it.
class CollapsibleSection final : public QWidget {
  Q_OBJECT

 public:
  CollapsibleSection(const QString& title, QWidget* body, QWidget* parent = nullptr);

  [[nodiscard]] bool isExpanded() const { return expanded_; }
  void setExpanded(bool expanded);
  [[nodiscard]] QToolButton* toggle() const { return toggle_; }
  // Puts the icon before the title; the open state then shows as a chevron at
  // the title row's end in place of the arrow before the title.
  void setIcon(AppIcon icon);
  [[nodiscard]] std::optional<AppIcon> icon() const { return icon_; }

 signals:
  void expandedChanged(bool expanded);

 private:
  QToolButton* toggle_;
  QWidget* body_;
  AppIconBox* chevron_ = nullptr;
  std::optional<AppIcon> icon_;
  bool expanded_ = false;
};
