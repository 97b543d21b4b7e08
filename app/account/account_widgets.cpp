#include "app/account/account_widgets.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>

#include "app/ui/app_design.h"
#include "app/ui/theme_follow.h"

namespace account_widgets {

QLabel* text(const QString& value, const TextStyle& style, QWidget* parent, const QString& key) {
  auto* label = new QLabel(value, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(style.font());
  if (!key.isEmpty()) {
    label->setObjectName(key);
  }
  return label;
}

QLabel* errorText(const QString& value, QWidget* parent, const QString& key) {
  QLabel* label = text(value, AppDesign::current().text.bodyMedium, parent, key);
  setTextRole(label, ColorRole::Error);
  label->setAccessibleDescription(value);
  return label;
}

QProgressBar* progress(QWidget* parent, const QString& key) {
  auto* bar = new QProgressBar(parent);
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setMaximumHeight(4);
  if (!key.isEmpty()) {
    bar->setObjectName(key);
  }
  return bar;
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  return line;
}

}  // namespace account_widgets
