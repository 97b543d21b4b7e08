#pragma once

#include <QString>

#include "app/shell/diary_app_state.h"

class DiaryApp;
class QWidget;

namespace diary_app_pages {

// What identifies the page the slot shows: a page is made anew only when this
// changes (the organization page with every account generation). Empty for
// no page.
[[nodiscard]] QString pageKey(std::optional<ManagementPage> page, const DiaryAppState& state);

// Builds the page the shell lays over the workspace, one case per page.
[[nodiscard]] QWidget* build(ManagementPage page, DiaryApp& app);

}  // namespace diary_app_pages
