#include "app/ui/plain_tooltip.h"

#include <QTextDocument>
#include <QWidget>

void setPlainToolTip(QWidget* widget, const QString& text) {
  // An empty text keeps meaning "no tooltip".
  widget->setToolTip(text.isEmpty() ? QString() : Qt::convertFromPlainText(text));
}
