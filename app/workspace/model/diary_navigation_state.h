#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

#include "app/common/json.h"
#include "app/reader/reader_contracts.h"
#include "app/workspace/model/diary_navigation_target.h"
#include "app/workspace/model/diary_server_draft.h"
#include "app/workspace/model/insertion_ordered.h"

struct DiaryState;

// The vault's last known metadata, saved beside the navigation state so that
// drafts can be shown while the vault cannot be reached.
struct WorkspaceMetadata {
  QString workspaceId;
  QString name;
  QString timeZone;
  QString todayDate;

  [[nodiscard]] static WorkspaceMetadata fromState(const DiaryState& state);
  // {"workspaceId", "name", "timeZone", "todayDate"}.
  [[nodiscard]] Json toJson() const;
  friend bool operator==(const WorkspaceMetadata&, const WorkspaceMetadata&) = default;
};

using DiaryTargetSet = InsertionOrderedSet<DiaryNavigationTarget>;

// Everything the workspace saves for one vault. Written with "schema" 1; read
// leniently: invalid entries are dropped and the history index is clamped.
struct DiaryNavigationState {
  std::vector<DiaryNavigationTarget> openTabs;
  std::optional<DiaryNavigationTarget> selectedTab;
  DiaryTargetSet favorites;
  // Oldest first; may hold repeats.
  std::vector<DiaryNavigationTarget> history;
  // Position in history, -1 for none.
  std::int64_t historyIndex = -1;
  std::vector<DiaryServerDraft> serverDrafts;
  ReaderPreferences readerPreferences;
  // A calendar date from the year 1900 on.
  std::optional<QString> basisDate;
  // The explorer snapshot, a JSON object.
  Json explorer = Json::object();

  // Reads any value; a value that is not an object reads as {}. Never throws.
  [[nodiscard]] static DiaryNavigationState fromJson(const Json& value);
  // Without "workspaceMetadata", which the save step adds beside it.
  [[nodiscard]] Json toJson() const;
};

namespace diary_navigation {

// The maximum number of history entries a visit keeps.
inline constexpr int kMaxHistory = 50;

// Each element read as a target; unreadable ones and repeats dropped, the first
// occurrence kept.
[[nodiscard]] std::vector<DiaryNavigationTarget> targetsFromJson(const Json& value);

[[nodiscard]] ReaderPreferences readerPreferencesFromJson(const Json& value);
// The reader preferences a saved navigation holds: its "readerPreferences",
// else what an older layout kept under "preferences"; null when it holds none.
[[nodiscard]] const Json& storedReaderPreferences(const Json& navigation);
// {"fontSize", "lineHeight", "proseWidth", "focusMode"}, as they are.
[[nodiscard]] Json readerPreferencesToJson(const ReaderPreferences& preferences);

// None unless "workspaceId" and "timeZone" are non-empty and "todayDate" is a
// calendar date; "name" falls back to "내 보관함".
[[nodiscard]] std::optional<WorkspaceMetadata> workspaceMetadataFromJson(const Json& value);

// A calendar date whose year is above 1899.
[[nodiscard]] bool isSelectableBasisDate(const QString& text);

}  // namespace diary_navigation
