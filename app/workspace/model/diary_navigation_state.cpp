/*
 * Converts the navigation state and the vault metadata to and from JSON. Reading goes field by
 * field through the lenient helpers, so a bad entry costs that entry and not the rest; metadata is
 * stricter and is refused whole when a required field is bad. Writing leaves out an absent
 * selected tab, an absent basis date and an empty explorer, which read back as the defaults.
 */
#include "app/workspace/model/diary_navigation_state.h"

#include <algorithm>

#include "app/common/iso_date.h"
#include "app/common/lenient_json.h"
#include "app/workspace/model/diary_record.h"

namespace {

// The first year a basis date may fall in.
constexpr int kFirstBasisYear = 1900;

// Generic so that the plain vectors and the favorites set can share it; the order of iteration
// becomes the order in the list.
Json targetList(const auto& targets) {
  Json list = Json::array();
  for (const DiaryNavigationTarget& target : targets) {
    list.push_back(target.toJson());
  }
  return list;
}

// No finite number gives `fallback`, while a finite one out of range moves to the nearer bound.
// With bounds 10 and 30, 50 becomes 30 and not the fallback.
double clampedNumber(const Json& value, double low, double high, double fallback) {
  const auto number = lenient::finiteNumber(value);
  return number ? std::clamp(*number, low, high) : fallback;
}

}  // namespace

WorkspaceMetadata WorkspaceMetadata::fromState(const DiaryState& state) {
  // Filled by position, so the order must follow the struct's fields; they are all QString, so a
  // swap could compile unnoticed.
  return {state.workspaceId, state.name, state.timeZone, state.todayDate};
}

Json WorkspaceMetadata::toJson() const {
  Json object = Json::object();
  object["workspaceId"] = lenient::fromQString(workspaceId);
  object["name"] = lenient::fromQString(name);
  object["timeZone"] = lenient::fromQString(timeZone);
  object["todayDate"] = lenient::fromQString(todayDate);
  return object;
}

DiaryNavigationState DiaryNavigationState::fromJson(const Json& value) {
  const Json& object = lenient::jsonMap(value);
  DiaryNavigationState state;
  state.openTabs = diary_navigation::targetsFromJson(lenient::member(object, "openTabs"));
  state.favorites = DiaryTargetSet::from(diary_navigation::targetsFromJson(lenient::member(object, "favorites")));
  state.selectedTab = DiaryNavigationTarget::tryFromJson(lenient::member(object, "selectedTab"));
  // Repeats stay in the history, unlike in the tabs and favorites, so this does not go through
  // targetsFromJson().
  for (const Json& element : lenient::jsonList(lenient::member(object, "history"))) {
    if (auto target = DiaryNavigationTarget::tryFromJson(element)) {
      state.history.push_back(std::move(*target));
    }
  }
  for (const Json& element : lenient::jsonList(lenient::member(object, "serverDrafts"))) {
    if (auto draft = DiaryServerDraft::tryFromJson(element)) {
      state.serverDrafts.push_back(std::move(*draft));
    }
  }
  const auto historyIndex = lenient::integer(lenient::member(object, "historyIndex"));
  // Clamped against the entries that were kept, so this must follow the history loop. With 3
  // entries, a stored 7 becomes 2 and a missing index becomes -1; with none it is -1 whatever was
  // stored.
  state.historyIndex = state.history.empty()
                           ? -1
                           : std::clamp<std::int64_t>(historyIndex.value_or(-1), -1,
                                                      static_cast<std::int64_t>(state.history.size()) - 1);
  const QString basisDate = lenient::string(object, "basisDate");
  if (diary_navigation::isSelectableBasisDate(basisDate)) {
    state.basisDate = basisDate;
  }
  state.readerPreferences =
      diary_navigation::readerPreferencesFromJson(diary_navigation::storedReaderPreferences(object));
  state.explorer = lenient::jsonMap(lenient::member(object, "explorer"));
  return state;
}

Json DiaryNavigationState::toJson() const {
  Json object = Json::object();
  // fromJson() does not check this number; an older layout is recognised by its members, as in
  // storedReaderPreferences().
  object["schema"] = 1;
  object["openTabs"] = targetList(openTabs);
  if (selectedTab) {
    object["selectedTab"] = selectedTab->toJson();
  }
  object["favorites"] = targetList(favorites);
  object["history"] = targetList(history);
  object["historyIndex"] = historyIndex;
  Json drafts = Json::array();
  for (const DiaryServerDraft& draft : serverDrafts) {
    drafts.push_back(draft.toJson());
  }
  object["serverDrafts"] = std::move(drafts);
  object["readerPreferences"] = diary_navigation::readerPreferencesToJson(readerPreferences);
  if (basisDate) {
    object["basisDate"] = lenient::fromQString(*basisDate);
  }
  if (explorer.is_object() && !explorer.empty()) {
    object["explorer"] = explorer;
  }
  return object;
}

namespace diary_navigation {

std::vector<DiaryNavigationTarget> targetsFromJson(const Json& value) {
  // The set compares whole targets, so the same record at two revisions gives two entries.
  DiaryTargetSet seen;
  for (const Json& element : lenient::jsonList(value)) {
    if (auto target = DiaryNavigationTarget::tryFromJson(element)) {
      seen.add(*target);
    }
  }
  return seen.values();
}

// Stored values are clamped into the reader's bounds; the type itself does not clamp.
ReaderPreferences readerPreferencesFromJson(const Json& value) {
  using P = ReaderPreferences;
  const Json& object = lenient::jsonMap(value);
  return ReaderPreferences(
      clampedNumber(lenient::member(object, "fontSize"), P::kMinFontSize, P::kMaxFontSize, P::kDefaultFontSize),
      clampedNumber(lenient::member(object, "lineHeight"), P::kMinLineHeight, P::kMaxLineHeight, P::kDefaultLineHeight),
      clampedNumber(lenient::member(object, "proseWidth"), P::kMinProseWidth, P::kMaxProseWidth, P::kDefaultProseWidth),
      lenient::boolean(lenient::member(object, "focusMode")).value_or(P::kDefaultFocusMode));
}

const Json& storedReaderPreferences(const Json& navigation) {
  const Json& preferences = lenient::member(navigation, "readerPreferences");
  // An explicit null counts as missing and also falls through to "preferences". The caller gets a
  // reference, not a copy, so `navigation` should outlive its use.
  return preferences.is_null() ? lenient::member(navigation, "preferences") : preferences;
}

Json readerPreferencesToJson(const ReaderPreferences& preferences) {
  Json object = Json::object();
  object["fontSize"] = preferences.fontSize();
  object["lineHeight"] = preferences.lineHeight();
  object["proseWidth"] = preferences.proseWidth();
  object["focusMode"] = preferences.focusMode();
  return object;
}

std::optional<WorkspaceMetadata> workspaceMetadataFromJson(const Json& value) {
  const Json& object = lenient::jsonMap(value);
  WorkspaceMetadata metadata;
  metadata.workspaceId = lenient::string(object, "workspaceId");
  metadata.timeZone = lenient::string(object, "timeZone");
  metadata.todayDate = lenient::string(object, "todayDate");
  if (metadata.workspaceId.isEmpty() || metadata.timeZone.isEmpty() || !iso_date::isCalendarDate(metadata.todayDate)) {
    return std::nullopt;
  }
  metadata.name = lenient::string(object, "name", QStringLiteral("내 보관함"));
  return metadata;
}

bool isSelectableBasisDate(const QString& text) {
  // The calendar check comes first, so the leading four characters can be read as the year:
  // "1899-12-31" fails and "1900-01-01" passes.
  return iso_date::isCalendarDate(text) && text.left(4).toInt() >= kFirstBasisYear;
}

}  // namespace diary_navigation
