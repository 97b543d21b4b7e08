#include "app/ui/text_label.h"

#include <QLabel>

#include "app/ui/app_design.h"

QLabel* styledLabel(const QString& text, const TextStyle& style, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(style.font());
  return label;
}

void setLabelColor(QLabel* label, const QColor& color) {
  // The theme's style sheet colours every label, so a palette alone would not show.
  label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
}
