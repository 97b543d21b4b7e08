/*
 * Builds a themed error label whose text doubles as its accessible description, so assistive
 * technology is given the same words that the screen shows.
 */
#include "app/account/account_widgets.h"

#include <QLabel>

#include "app/ui/app_design.h"
#include "app/ui/text_label.h"

namespace account_widgets {

QLabel* errorText(const QString& value, QWidget* parent, const QString& key) {
  QLabel* label =
      plainLabel(value, parent,
                 LabelLook().withStyle(AppDesign::current().text.bodyMedium).withColor(ColorRole::Error).withKey(key));
  label->setAccessibleDescription(value);
  return label;
}

}  // namespace account_widgets
