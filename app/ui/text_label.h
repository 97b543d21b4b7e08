#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QWidget;
struct TextStyle;
enum class ColorRole;

// A wrapping label in a theme text style that never reads its text as rich
// text: dialogs show vault names and failure texts in it.
QLabel* styledLabel(const QString& text, const TextStyle& style, QWidget* parent = nullptr);

// The label's text drawn in the role's colour of whichever theme is in effect.
void setLabelColor(QLabel* label, ColorRole role);
