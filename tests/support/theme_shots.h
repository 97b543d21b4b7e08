#pragma once

#include <cstdlib>

#include <QColor>
#include <QString>
#include <QWidget>

#include "app/ui/app_design.h"
#include "test_support.h"
#include "theme_audit.h"

namespace test_support {

// How far apart two colours are: the sum of their channels' differences.
[[nodiscard]] inline int colourDistance(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The word that names a theme in a screenshot's name: "light" or "dark".
[[nodiscard]] inline const char* themeName(Brightness brightness) {
  return brightness == Brightness::Dark ? "dark" : "light";
}

// Pictures `shown` as NAME-light, switches `root` to the dark theme with
// everything left open (sheets and dialogs included), pictures it as NAME-dark
// and puts the light theme back. Both pictures go through the theme audit.
inline void saveInBothThemes(QWidget* root, QWidget* shown, const QString& name,
                             const ScreenshotOptions& options = {}) {
  AppDesign::install(root, AppDesign::theme(Brightness::Light));
  processEventsFor(std::chrono::milliseconds(20));
  saveScreenshot(shown, name + QStringLiteral("-light"), options);
  AppDesign::install(root, AppDesign::theme(Brightness::Dark));
  processEventsFor(std::chrono::milliseconds(20));
  saveScreenshot(shown, name + QStringLiteral("-dark"), options);
  AppDesign::install(root, AppDesign::theme(Brightness::Light));
  processEventsFor(std::chrono::milliseconds(20));
}

}  // namespace test_support
