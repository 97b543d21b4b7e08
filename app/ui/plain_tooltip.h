#pragma once

#include <QString>

class QWidget;

// Sets a tooltip that may hold outside text (a document title, a vault name).
// Qt renders any tooltip that looks like HTML as rich text, so the text is
// handed over as HTML that shows it exactly as it stands.
void setPlainToolTip(QWidget* widget, const QString& text);
