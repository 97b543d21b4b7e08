#pragma once

#include <QString>

#include "app/ui/app_icons.h"
#include "app/workspace/model/diary_labels.h"

// The pictures behind the icon names that the workspace's headless pieces hand
// to their views ("history", "article", "period_week" ...).
namespace diary_icons {

// The document icon for a name it does not know.
[[nodiscard]] AppIcon named(const QString& name);

// The icon of a record of the unit, as every list of records shows it.
[[nodiscard]] inline AppIcon unit(const QString& unit) { return named(diary_labels::unitIcon(unit)); }

}  // namespace diary_icons
