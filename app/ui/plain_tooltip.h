#pragma once

#include <QString>

class QAction;
class QWidget;

// Sets a tooltip that may hold outside text (a document title, a vault name).
// Qt renders any tooltip that looks like HTML as rich text, so such a text is
// handed over as HTML that shows it exactly as it stands; any other text is
// set as it is. A button without words of its own (an icon button) also
// takes the text as its accessible name, unless it was given one.
void setPlainToolTip(QWidget* widget, const QString& text);
// The text to give Qt as a tooltip elsewhere (an item's tooltip role) so that
// it shows `text` as it stands.
[[nodiscard]] QString plainToolTipText(const QString& text);
void setPlainToolTip(QAction* action, const QString& text);
