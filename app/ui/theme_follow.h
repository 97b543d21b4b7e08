#pragma once

#include <functional>

#include <QString>

#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"

class QLabel;
class QWidget;

// A view takes its colours from the theme in effect when it paints or polishes,
// never once when it is built: the user switches the theme while screens are
// open. These helpers are how a widget that is not painted by hand follows it.

// Runs `apply` now and again after every theme switch that reaches the widget
// (its palette or style changes), for as long as the widget lives.
void followTheme(QWidget* widget, std::function<void()> apply);

// The widget's own style sheet, written from the theme in effect, and again
// after every switch.
void setThemedStyleSheet(QWidget* widget, std::function<QString(const AppTheme&)> sheet);

// The widget's text (a label's, a button's) in the role's colour of whichever
// theme is in effect. The theme's style sheet carries the colours.
void setTextRole(QWidget* widget, ColorRole role);

// The button drawn as `look` ("filled", "outlined", "tonal") by the theme's
// style sheet, also when the button was already polished: a message box's
// buttons are, as soon as it adds them.
void setButtonLook(QWidget* button, const QString& look);

// The widget's background filled with the role's colour (at that opacity) of
// whichever theme is in effect.
void setSurfaceRole(QWidget* widget, ColorRole role, qreal opacity = 1.0);

// The label shows the icon at `size`, in the role's colour of whichever theme
// is in effect.
void setThemedPixmap(QLabel* label, AppIcon icon, ColorRole role, int size);
