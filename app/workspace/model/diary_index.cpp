/*
 * Reads the dashboard's JSON answers into index, target page and facet values, and keeps the
 * explorer's facet filters. Facets are read leniently with fallbacks, while revisions and totals
 * are strict and raise FormatError, because paging and merging depend on them. Partial answers are
 * then combined by merge and append, and the filter methods match facets by axis. Combining and
 * filtering are const and return new values, so callers must keep the result.
 */
#include "app/workspace/model/diary_index.h"

#include <algorithm>
#include <string>
#include <utility>

#include "app/common/errors.h"
#include "app/common/lenient_json.h"

namespace {

// A negative or non-integer value reads as none, which callers turn into a FormatError.
// FacetCounts reads its numbers without this lower bound.
std::optional<std::int64_t> count(const Json& value) {
  const auto number = lenient::integer(value);
  if (number && *number >= 0) {
    return number;
  }
  return std::nullopt;
}

const Json& axisMember(const Json& object, DiaryAxis axis) {
  return lenient::member(object, diary_axis::queryKey(axis).toStdString());
}

bool hasAxisMember(const Json& object, DiaryAxis axis) {
  return lenient::has(object, diary_axis::queryKey(axis).toStdString());
}

// The id list of a non-relationship axis.
QStringList DiaryFilters::*idList(DiaryAxis axis) {
  switch (axis) {
    case DiaryAxis::time:
      return &DiaryFilters::dates;
    case DiaryAxis::project:
      return &DiaryFilters::projects;
    case DiaryAxis::resource:
      return &DiaryFilters::resources;
    case DiaryAxis::topic:
      return &DiaryFilters::topics;
    case DiaryAxis::relationship:
      break;
  }
  // Applying a null member pointer is undefined behaviour, so callers must branch off the
  // relationship axis before using the result.
  return nullptr;
}

}  // namespace

// ---- FacetCounts and DiaryFacet

FacetCounts FacetCounts::fromJson(const Json& object) {
  return {lenient::integer(lenient::member(object, "diary")), lenient::integer(lenient::member(object, "wiki"))};
}

DiaryFacet DiaryFacet::fromJson(DiaryAxis axis, const Json& value) {
  const Json& object = lenient::jsonMap(value);
  DiaryFacet facet;
  facet.axis = axis;
  facet.id = lenient::string(object, "id");
  facet.kind = lenient::string(object, "kind");
  // The id must already be read here, because it stands in for a missing label.
  facet.label = lenient::string(object, "label", facet.id);
  facet.counts = FacetCounts::fromJson(lenient::jsonMap(lenient::member(object, "counts")));
  facet.role = lenient::nonEmptyString(object, "role");
  facet.target = DiaryNavigationTarget::tryFromJson(lenient::member(object, "target"));
  facet.bodyState = lenient::string(object, "bodyState", QStringLiteral("missing"));
  // A missing or non-numeric count stays none, so it can be told apart from a real 0.
  if (const Json& linked = lenient::member(object, "linkedRecordCount"); linked.is_number()) {
    facet.linkedRecordCount = lenient::intValue(linked);
  }
  facet.lastActivity = lenient::nonEmptyString(object, "lastActivity");
  facet.important = lenient::boolean(lenient::member(object, "important")) == true;
  return facet;
}

// ---- DiaryIndex

DiaryIndex DiaryIndex::fromJson(const Json& value) {
  const Json& object = lenient::jsonMap(value);
  DiaryIndex index;
  const auto dataRevision = count(lenient::member(object, "dataRevision"));
  // Without a revision nothing else in the answer is read, so no partly filled index gets out.
  if (!dataRevision) {
    throw FormatError(QStringLiteral("Diary index revision is missing."));
  }
  index.dataRevision = *dataRevision;
  const Json& axes = lenient::jsonMap(lenient::member(object, "axes"));
  const Json& axisCounts = lenient::jsonMap(lenient::member(object, "axisCounts"));
  const Json& axisPages = lenient::jsonMap(lenient::member(object, "axisPages"));

  for (const DiaryAxis axis : kDiaryAxes) {
    // An axis without a page is left out quietly, but one that has a page must carry a valid
    // total: a page given as {} throws.
    if (!hasAxisMember(axisPages, axis)) {
      continue;
    }
    const Json& page = lenient::jsonMap(axisMember(axisPages, axis));
    const auto totalCount = count(lenient::member(page, "totalCount"));
    if (!totalCount) {
      throw FormatError(QStringLiteral("Diary axis page count is missing."));
    }
    index.axisPages.set(axis, {lenient::nonEmptyString(page, "nextCursor"), *totalCount});
  }

  index.counts = FacetCounts::fromJson(lenient::jsonMap(lenient::member(object, "counts")));

  for (const DiaryAxis axis : kDiaryAxes) {
    // An axis whose count is absent or no integer gets no entry, so a later merge leaves the count
    // already held for it alone.
    if (const auto axisCount = lenient::integer(axisMember(axisCounts, axis))) {
      index.axisCounts.set(axis, *axisCount);
    }
  }

  for (const DiaryAxis axis : kDiaryAxes) {
    const Json& list = axisMember(axes, axis);
    // A non-array leaves the axis without an entry, whereas [] stores an empty list. In merge the
    // first keeps the old facets and the second, without append, clears them.
    if (!list.is_array()) {
      continue;
    }
    std::vector<DiaryFacet> facets;
    for (const Json& element : list) {
      DiaryFacet facet = DiaryFacet::fromJson(axis, element);
      // Filters on the id-list axes know a facet by its id alone, so one without an id could not
      // be chosen and is dropped.
      if (!facet.id.isEmpty()) {
        facets.push_back(std::move(facet));
      }
    }
    index.axes.set(axis, std::move(facets));
  }
  return index;
}

DiaryIndex DiaryIndex::merge(const DiaryIndex& other, bool append) const {
  // Starting from a copy keeps the entries of each axis that the other answer does not mention.
  DiaryIndex merged = *this;
  merged.dataRevision = other.dataRevision;
  // Each number falls back on its own: diary 5 and wiki 2 merged with diary none and wiki 3 give 5
  // and 3. An incoming 0 is a count and replaces the old one.
  merged.counts.diary = other.counts.diary ? other.counts.diary : counts.diary;
  merged.counts.wiki = other.counts.wiki ? other.counts.wiki : counts.wiki;
  for (const auto& [axis, axisCount] : other.axisCounts) {
    merged.axisCounts.set(axis, axisCount);
  }
  for (const auto& [axis, page] : other.axisPages) {
    merged.axisPages.set(axis, page);
  }
  for (const auto& [axis, facets] : other.axes) {
    std::vector<DiaryFacet> list;
    // Without append the list starts empty, so the new facets replace the old. With it, [a, b] and
    // [b, c] become [a, b, b, c]: repeated ids are kept.
    if (append) {
      if (const auto* existing = axes.find(axis)) {
        list = *existing;
      }
    }
    list.insert(list.end(), facets.begin(), facets.end());
    merged.axes.set(axis, std::move(list));
  }
  return merged;
}

// ---- DiaryTargetPage

DiaryTargetPage DiaryTargetPage::fromJson(DiaryAxis axis, const Json& value) {
  const Json& object = lenient::jsonMap(value);
  const auto dataRevision = count(lenient::member(object, "dataRevision"));
  const auto totalCount = count(lenient::member(object, "totalCount"));
  if (!dataRevision || !totalCount) {
    throw FormatError(QStringLiteral("Diary target page snapshot is incomplete."));
  }
  DiaryTargetPage page;
  page.dataRevision = *dataRevision;
  page.totalCount = *totalCount;
  for (const Json& element : lenient::jsonList(lenient::member(object, "items"))) {
    DiaryFacet facet = DiaryFacet::fromJson(axis, element);
    if (!facet.id.isEmpty()) {
      page.items.push_back(std::move(facet));
    }
  }
  page.nextCursor = lenient::nonEmptyString(object, "nextCursor");
  return page;
}

DiaryTargetPage DiaryTargetPage::append(const DiaryTargetPage& next) const {
  // Copying the next page brings its revision, total and cursor along, so only the items are
  // rebuilt. If it was the last page, its empty cursor ends the paging for the joined page too.
  DiaryTargetPage page = next;
  page.items = items;
  page.items.insert(page.items.end(), next.items.begin(), next.items.end());
  return page;
}

// ---- DiaryFilters

bool DiaryFilters::isEmpty() const {
  return relationships.empty() && projects.isEmpty() && resources.isEmpty() && topics.isEmpty() && dates.isEmpty();
}

Json DiaryFilters::toJson() const {
  Json relationshipList = Json::array();
  for (const DiaryFacet& facet : relationships) {
    Json entry = Json::object();
    entry["kind"] = lenient::fromQString(facet.kind);
    entry["id"] = lenient::fromQString(facet.id);
    // The role is left out when there is none, not written as null. Labels are not written either,
    // so a reader of this JSON has to get them elsewhere.
    if (facet.role) {
      entry["role"] = lenient::fromQString(*facet.role);
    }
    relationshipList.push_back(std::move(entry));
  }
  Json object = Json::object();
  object["relationships"] = std::move(relationshipList);
  object["projects"] = lenient::fromQStringList(projects);
  object["resources"] = lenient::fromQStringList(resources);
  object["topics"] = lenient::fromQStringList(topics);
  object["dates"] = lenient::fromQStringList(dates);
  return object;
}

bool DiaryFilters::contains(const DiaryFacet& facet) const {
  if (facet.axis == DiaryAxis::relationship) {
    // A relationship is the same choice only if id, kind and role all agree, so one person in two
    // roles counts as two different facets.
    return std::any_of(relationships.begin(), relationships.end(), [&](const DiaryFacet& chosen) {
      return chosen.id == facet.id && chosen.kind == facet.kind && chosen.role == facet.role;
    });
  }
  // The relationship axis has returned above, so idList cannot be null here. These axes compare
  // the id only.
  return (this->*idList(facet.axis)).contains(facet.id);
}

DiaryFilters DiaryFilters::withFacet(const DiaryFacet& facet) const {
  if (contains(facet)) {
    return withoutFacet(facet);
  }
  DiaryFilters result = *this;
  if (facet.axis == DiaryAxis::relationship) {
    // The whole list is replaced, which keeps the axis at one choice. Choosing a person already
    // filtered under another role therefore swaps the role, as contains does not match it.
    result.relationships = {facet};
  } else {
    result.*idList(facet.axis) = QStringList{facet.id};
  }
  return result;
}

DiaryFilters DiaryFilters::withoutFacet(const DiaryFacet& facet) const {
  DiaryFilters result = *this;
  if (facet.axis == DiaryAxis::relationship) {
    // Role is not compared here, unlike in contains, so entries with this id and kind go out
    // whatever their role.
    std::erase_if(result.relationships,
                  [&](const DiaryFacet& chosen) { return chosen.id == facet.id && chosen.kind == facet.kind; });
  } else {
    (result.*idList(facet.axis)).removeAll(facet.id);
  }
  return result;
}
