#pragma once

#include <cstdint>
#include <optional>

#include <QString>

#include "app/common/json.h"

// The item chosen in the record and target picker, or the item an editor starts
// to change.
struct EditorChoice {
  QString id;
  // "entry", "event" or "schedule"; always "entry" for a classification target.
  QString unit;
  QString kind;
  QString title;
  // At least 1 when present.
  std::optional<std::int64_t> revision;
  QString summary;

  // From an item of a "queryItems" page; missing members fall back to the
  // item's "summaryMetadata".
  [[nodiscard]] static EditorChoice record(const Json& item);
  // From an item of a "listTargets" page.
  [[nodiscard]] static EditorChoice target(const Json& item);

  // The Korean type: entry kinds and target kinds by name, else the unit's label.
  [[nodiscard]] QString typeLabel() const;

  friend bool operator==(const EditorChoice&, const EditorChoice&) = default;
};

namespace diary_workspace {

// The "listTargets" axis of a target kind. Throws FormatError("Unsupported
// membership kind: " + kind) for any other kind.
[[nodiscard]] QString editorMembershipAxis(const QString& kind);

}  // namespace diary_workspace
