#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "app/common/json.h"
#include "app/workspace/model/diary_enums.h"
#include "app/workspace/model/diary_navigation_target.h"
#include "app/workspace/model/insertion_ordered.h"

// Numbers of diary records and wiki documents. None means that the vault did
// not count (shown as not counted); 0 is a real count.
struct FacetCounts {
  std::optional<std::int64_t> diary;
  std::optional<std::int64_t> wiki;

  // Integers only; anything else reads as none.
  [[nodiscard]] static FacetCounts fromJson(const Json& object);
  friend bool operator==(const FacetCounts&, const FacetCounts&) = default;
};

// One target of a facet axis.
struct DiaryFacet {
  DiaryAxis axis = DiaryAxis::time;
  QString id;
  QString kind;
  QString label;
  FacetCounts counts;
  std::optional<QString> role;
  std::optional<DiaryNavigationTarget> target;
  QString bodyState = QStringLiteral("missing");
  std::optional<std::int64_t> linkedRecordCount;
  std::optional<QString> lastActivity;
  bool important = false;

  // Never throws.
  [[nodiscard]] static DiaryFacet fromJson(DiaryAxis axis, const Json& object);
  friend bool operator==(const DiaryFacet&, const DiaryFacet&) = default;
};

// The paging state of one axis of the index.
struct DiaryAxisPage {
  std::optional<QString> nextCursor;
  std::int64_t totalCount = 0;
  friend bool operator==(const DiaryAxisPage&, const DiaryAxisPage&) = default;
};

// The dashboard index, the answer of "queryIndex". Maps keyed by axis iterate
// in the order their entries were added.
struct DiaryIndex {
  std::int64_t dataRevision = 0;
  FacetCounts counts;
  InsertionOrderedMap<DiaryAxis, std::int64_t> axisCounts;
  // An axis without an entry differs from one with an empty list.
  InsertionOrderedMap<DiaryAxis, std::vector<DiaryFacet>> axes;
  InsertionOrderedMap<DiaryAxis, DiaryAxisPage> axisPages;

  // Throws FormatError("Diary index revision is missing.") when "dataRevision"
  // is not an integer of at least 0, and FormatError("Diary axis page count is
  // missing.") when an axis page's "totalCount" is not one.
  [[nodiscard]] static DiaryIndex fromJson(const Json& object);
  // Another answer laid over this one: its revision; its counts where it has
  // them; its axis counts and pages over these; its facet lists after these
  // (append) or in their place.
  [[nodiscard]] DiaryIndex merge(const DiaryIndex& other, bool append) const;
};

// One page of the targets of one axis ("listTargets").
struct DiaryTargetPage {
  std::int64_t dataRevision = 0;
  std::int64_t totalCount = 0;
  std::vector<DiaryFacet> items;
  // None on the last page.
  std::optional<QString> nextCursor;

  // Throws FormatError("Diary target page snapshot is incomplete.") when
  // "dataRevision" or "totalCount" is not an integer of at least 0; targets
  // without an id are dropped.
  [[nodiscard]] static DiaryTargetPage fromJson(DiaryAxis axis, const Json& object);
  // This page's targets followed by the next page's, with the next page's
  // revision, count and cursor.
  [[nodiscard]] DiaryTargetPage append(const DiaryTargetPage& next) const;
};

// The active facet filters of the explorer: at most one chosen facet per axis
// after withFacet.
struct DiaryFilters {
  std::vector<DiaryFacet> relationships;
  QStringList projects;
  QStringList resources;
  QStringList topics;
  QStringList dates;

  [[nodiscard]] bool isEmpty() const;
  // {"relationships": [{"kind", "id", "role"?}], "projects", "resources",
  // "topics", "dates"}.
  [[nodiscard]] Json toJson() const;
  [[nodiscard]] bool contains(const DiaryFacet& facet) const;
  // Toggles: a contained facet is taken out, otherwise it becomes its axis's
  // only choice.
  [[nodiscard]] DiaryFilters withFacet(const DiaryFacet& facet) const;
  [[nodiscard]] DiaryFilters withoutFacet(const DiaryFacet& facet) const;
};
