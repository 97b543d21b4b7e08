#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "app/common/json.h"

// Rebuilding a vault's navigation on its first open: from the vault's import
// mapping and from two files that an earlier desktop layout left in the local
// data folder. The legacy files are only read; every problem with them reads as
// absent.
namespace navigation_recovery {

// The legacy files' size limits, checked before anything is read.
inline constexpr qint64 kMaxRecentWorkspacesBytes = 65'536;
inline constexpr qint64 kMaxViewerPreferencesBytes = 49'152;

// The local data folder as the legacy layout found it: LOCALAPPDATA, else
// USERPROFILE\AppData\Local (on this platform the data folder the platform
// names); none when LOCALAPPDATA is set but empty or nothing is known.
[[nodiscard]] std::optional<QString> legacyDataFolder();

// Whether a JSON value is a navigation target: "unit" and "id" both text, or
// "unavailableReason" text with a text "legacyId" or "sourceId".
[[nodiscard]] bool isNavigationTarget(const Json& value);

// The schema-1 navigation state made from an import mapping's "navigation".
[[nodiscard]] Json mappedNavigation(const Json& navigation);

// One entry of the recent-workspaces file.
struct RecentWorkspace {
  QString path;
  QString name;
  QDateTime openedAt;
  std::optional<QString> serverOrigin;
  std::optional<QString> workspaceId;
  std::optional<QString> organizationId;
  std::optional<std::int64_t> revision;

  [[nodiscard]] static std::optional<RecentWorkspace> tryParse(const Json& value);
};

struct StartWindowState {
  std::vector<RecentWorkspace> workspaces;
  bool opensLastOnStart = false;
  std::optional<QString> downloadParentPath;
};

class RecentWorkspaceStore final {
 public:
  [[nodiscard]] static StartWindowState loadState();
  [[nodiscard]] static std::vector<RecentWorkspace> load() { return loadState().workspaces; }
};

struct ReaderPreferenceValues {
  double fontSize = 16;
  double lineHeight = 1.6;
  double proseWidth = 720;
  bool focusMode = false;
};

struct ViewerLocalState {
  ReaderPreferenceValues preferences;
  QStringList favoriteIds;  // no repeats
  QStringList recentIds;
};

class ViewerPreferenceStore final {
 public:
  // The defaults for an invalid scope, a missing, oversized or unreadable file,
  // or content that is not accepted. Never throws.
  [[nodiscard]] static ViewerLocalState load(const QString& scope);
  // The file key of a valid scope: lowercase hex SHA-256.
  [[nodiscard]] static QString key(const QString& scope);
};

// The viewer scope of a legacy local vault folder.
[[nodiscard]] QString viewerScope(const QString& path, const QString& workspaceId);

// The navigation state rebuilt from an import mapping and the legacy files, for
// the vault `workspaceId`. A legacy folder whose identity file cannot be read
// contributes nothing.
[[nodiscard]] Json recoverNavigation(const Json& mapping, const QString& workspaceId);

}  // namespace navigation_recovery
