#pragma once

#include <QString>

#include "app/ui/app_icons.h"

// The pictures behind the icon names that the workspace's headless pieces hand
// to their views ("history", "article", "period_week" ...).
namespace diary_icons {

// The document icon for a name it does not know.
[[nodiscard]] AppIcon named(const QString& name);

}  // namespace diary_icons
