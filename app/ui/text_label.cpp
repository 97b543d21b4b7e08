#include "app/ui/text_label.h"

#include <QLabel>

#include "app/ui/app_design.h"
#include "app/ui/theme_follow.h"

QLabel* plainLabel(const QString& text, QWidget* parent, const LabelLook& look) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(look.wrap);
  if (look.style != nullptr) {
    label->setFont(look.style->font());
  }
  if (look.color) {
    setTextRole(label, *look.color);
  }
  if (!look.key.isEmpty()) {
    label->setObjectName(look.key);
  }
  if (look.interaction != Qt::NoTextInteraction) {
    label->setTextInteractionFlags(look.interaction);
  }
  return label;
}

QLabel* styledLabel(const QString& text, const TextStyle& style, QWidget* parent) {
  return plainLabel(text, parent, LabelLook().withStyle(style));
}

void setLabelColor(QLabel* label, ColorRole role) { setTextRole(label, role); }
