#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QWidget;
struct TextStyle;

// A wrapping label in a theme text style that never reads its text as rich
// text: dialogs show vault names and failure texts in it.
QLabel* styledLabel(const QString& text, const TextStyle& style, QWidget* parent = nullptr);

// The label's text drawn in the colour, over the theme's style sheet.
void setLabelColor(QLabel* label, const QColor& color);
