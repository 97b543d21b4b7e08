#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QWidget>

#include "app/common/json.h"
#include "app/ui/app_icons.h"
#include "app/workspace/model/diary_navigation_target.h"
#include "app/workspace/model/diary_record.h"

class CollapsibleSection;
class QLabel;

// The read-only sections around a record in the reader: metadata, version
// history and related records, and the renderer of stored structured members.
namespace record_views {

using OpenTarget = std::function<void(const DiaryNavigationTarget& target)>;
using ShowNotice = std::function<void(const QString& text)>;

// The metadata block of "기록 정보".
[[nodiscard]] QWidget* recordMetadata(const DiaryRecord& record, const OpenTarget& onOpenTarget,
                                      const ShowNotice& showNotice, QWidget* parent);

struct HistoryInputs {
  std::optional<DiaryVersionPage> versionPage;
  std::optional<std::int64_t> currentRevision;
  std::function<void(const DiaryVersion&)> onOpenVersion;
  // None while the owner cannot restore (the write is not wired yet).
  std::function<void(const DiaryVersion&)> onRestoreVersion;
  // None while a page loads.
  std::function<void()> onLoadMore;
  std::optional<QString> errorText;
  std::function<void()> onRetry;
  bool expanded = false;
  std::function<void(bool expanded)> onExpandedChanged;
};
// "버전 이력", keyed "diary-version-history".
[[nodiscard]] CollapsibleSection* historySection(const HistoryInputs& inputs, QWidget* parent);

// A titled list of related previews.
[[nodiscard]] QWidget* relatedSection(const QString& title, const std::vector<DiaryPreview>& previews,
                                      const QString& emptyText, const OpenTarget& onOpenTarget, QWidget* parent);

// Stored values at most this deep are laid out; deeper ones show as compact
// JSON, so that a hostile record cannot exhaust the widget tree.
inline constexpr int kMaxStoredDepth = 32;
[[nodiscard]] QWidget* storedRecordValue(const Json& value, QWidget* parent, int depth = 0);

// A widget whose children stand one below the other, and adding to it.
[[nodiscard]] QWidget* stack(QWidget* parent, int spacing = 8);
void add(QWidget* stack, QWidget* child);

// A selectable plain-text label, word-wrapped.
[[nodiscard]] QLabel* plainText(const QString& text, QWidget* parent, bool selectable = true);

// A list row's leading picture, in the muted content colour of the theme in
// effect.
[[nodiscard]] QLabel* leadingIcon(AppIcon icon);

}  // namespace record_views
