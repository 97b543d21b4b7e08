#pragma once

#include <QString>

#include "app/ui/app_icons.h"

class QPushButton;
class QWidget;

// The look of an empty list's action buttons, shared by the navigation column
// and the collection screen.
enum class EmptyButtonStyle { Text, Outlined, Filled };

// An empty list's action: its icon before the label, in the colour of the
// style; at least the theme's button height.
[[nodiscard]] QPushButton* emptyStateButton(AppIcon icon, const QString& text, const QString& key,
                                            EmptyButtonStyle style, QWidget* parent);
