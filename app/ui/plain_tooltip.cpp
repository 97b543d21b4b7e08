#include "app/ui/plain_tooltip.h"

#include <QAbstractButton>
#include <QAction>
#include <QTextDocument>
#include <QWidget>

namespace {

// What Qt shows the text as: a text that Qt would take for rich text is
// escaped, any other shows as it stands already.
QString shownAsPlainText(const QString& text) {
  // An empty text keeps meaning "no tooltip".
  if (text.isEmpty() || !Qt::mightBeRichText(text)) {
    return text;
  }
  return Qt::convertFromPlainText(text);
}

// The accessible name a tooltip gave a button, so that a later tooltip
// replaces it but a name given on purpose stays.
constexpr char kNameFromTip[] = "accessibleNameFromToolTip";

}  // namespace

void setPlainToolTip(QWidget* widget, const QString& text) {
  widget->setToolTip(shownAsPlainText(text));
  // A button that shows only an icon has no words for a screen reader: its
  // tooltip says what it does.
  const auto* button = qobject_cast<const QAbstractButton*>(widget);
  if (button == nullptr || !button->text().isEmpty()) {
    return;
  }
  const QString given = widget->property(kNameFromTip).toString();
  if (widget->accessibleName().isEmpty() || widget->accessibleName() == given) {
    widget->setAccessibleName(text);
    widget->setProperty(kNameFromTip, text);
  }
}

QString plainToolTipText(const QString& text) { return shownAsPlainText(text); }

void setPlainToolTip(QAction* action, const QString& text) { action->setToolTip(shownAsPlainText(text)); }
