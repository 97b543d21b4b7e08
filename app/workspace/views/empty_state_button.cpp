/*
 * Builds a push button for an empty list in one pass, turning the requested style into an icon
 * colour and a property for the theme.
 */
#include "app/workspace/views/empty_state_button.h"

#include <QPushButton>

#include "app/ui/app_design.h"
#include "app/ui/exact_text.h"

namespace {

// 12 across and 8 down inside; the theme keeps them at least 44 high.
constexpr int kPadX = 12;
constexpr int kPadY = 8;

}  // namespace

QPushButton* emptyStateButton(AppIcon icon, const QString& text, const QString& key, EmptyButtonStyle style,
                              QWidget* parent) {
  const bool filled = style == EmptyButtonStyle::Filled;
  auto* button = new QPushButton(exact_text::buttonText(text), parent);
  button->setObjectName(key);
  button->setMinimumHeight(AppMetrics::kButtonMinHeight);
  button->setIconSize(QSize(AppMetrics::kIconSize, AppMetrics::kIconSize));
  button->setIcon(appIcon(icon, filled ? ColorRole::OnPrimary : ColorRole::Primary));
  // A style sheet takes the vertical padding first, so kPadY fills %1 and the rule reads "padding:
  // 8px 12px".
  button->setStyleSheet(
      QStringLiteral("QPushButton { padding: %1px %2px; }").arg(QString::number(kPadY), QString::number(kPadX)));
  // The Text style leaves the property unset and differs from Outlined in nothing else here.
  if (filled) {
    button->setProperty("appButton", QStringLiteral("filled"));
  } else if (style == EmptyButtonStyle::Outlined) {
    button->setProperty("appButton", QStringLiteral("outlined"));
  }
  return button;
}
