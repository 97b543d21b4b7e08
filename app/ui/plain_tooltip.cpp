#include "app/ui/plain_tooltip.h"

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

}  // namespace

void setPlainToolTip(QWidget* widget, const QString& text) { widget->setToolTip(shownAsPlainText(text)); }

void setPlainToolTip(QAction* action, const QString& text) { action->setToolTip(shownAsPlainText(text)); }
