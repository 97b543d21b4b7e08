#pragma once

#include <QString>

class QLabel;
class QWidget;

// Small pieces every account panel builds from.
namespace account_widgets {

// Plain, wrapping text in the theme's error colour, announced to assistive
// technology: the service's failure texts are never read as rich text.
[[nodiscard]] QLabel* errorText(const QString& value, QWidget* parent, const QString& key);

}  // namespace account_widgets
