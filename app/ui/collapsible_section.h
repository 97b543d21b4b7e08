#pragma once

#include <QString>
#include <QWidget>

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

 signals:
  void expandedChanged(bool expanded);

 private:
  QToolButton* toggle_;
  QWidget* body_;
  bool expanded_ = false;
};
