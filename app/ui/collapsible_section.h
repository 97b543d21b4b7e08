#pragma once

#include <QString>
#include <QWidget>

#include "app/ui/app_icons.h"

class AppIconBox;
class QHBoxLayout;
class QToolButton;

// A titled section whose body opens and closes under its title row; closed at
// first. Its title row is a button, so keyboard and assistive technology can
// open it; an icon may stand before it.
class CollapsibleSection final : public QWidget {
  Q_OBJECT

 public:
  CollapsibleSection(const QString& title, QWidget* body, QWidget* parent = nullptr);

  [[nodiscard]] bool isExpanded() const { return expanded_; }
  void setExpanded(bool expanded);
  [[nodiscard]] QToolButton* toggle() const { return toggle_; }
  // Shows `icon` before the title row, in the muted content colour; a click
  // on it opens and closes the section as one on the title does.
  void setLeadingIcon(AppIcon icon);
  // The icon before the title, if the section has one.
  [[nodiscard]] AppIconBox* leadingIcon() const { return icon_; }

 signals:
  void expandedChanged(bool expanded);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QHBoxLayout* titleRow_;
  QToolButton* toggle_;
  QWidget* body_;
  AppIconBox* icon_ = nullptr;
  bool expanded_ = false;
};
