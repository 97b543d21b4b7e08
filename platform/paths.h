#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace platform {

// Folder of the running executable, with symbolic links resolved.
[[nodiscard]] QString executableDir();

// The per-user local data folder: LOCALAPPDATA when it is set and not empty;
// elsewhere the XDG data home ($XDG_DATA_HOME, else $HOME/.local/share).
// Empty when none of them can be found.
[[nodiscard]] std::optional<QString> localDataDir();

// Joins path segments with the platform's separator, without doubling it.
[[nodiscard]] QString joinPath(const QStringList& segments);

}  // namespace platform
