#pragma once

#include <QWidget>

#include "app/account/organization_screen_state.h"

namespace organization_dialogs {

// The organizations page's questions as dialogs over `parent`.
[[nodiscard]] OrganizationDialogs over(QWidget* parent);

// "조직 만들기": the trimmed name, or none when cancelled or dismissed.
[[nodiscard]] QCoro::Task<std::optional<QString>> showOrganizationCreateDialog(QWidget* parent);
// "내 자료에서 가져오기": the chosen personal vault, or none.
[[nodiscard]] QCoro::Task<std::optional<SyncWorkspace>> showPersonalWorkspaceDialog(QWidget* parent, bool busy,
                                                                                    OrganizationSummary organization,
                                                                                    QList<SyncWorkspace> vaults);

}  // namespace organization_dialogs
