#include "app/ui/text_label.h"

#include <QLabel>

#include "app/ui/app_design.h"
#include "app/ui/theme_follow.h"

QLabel* styledLabel(const QString& text, const TextStyle& style, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(style.font());
  return label;
}

void setLabelColor(QLabel* label, ColorRole role) { setTextRole(label, role); }
