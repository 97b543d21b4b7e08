// Whatever a vault answers or a saved navigation state holds, the readers end
// normally: the lenient ones always, the strict ones with only their own
// refusal.

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/common/errors.h"
#include "app/common/json.h"
#include "app/common/lenient_json.h"
#include "app/workspace/model/diary_explorer_snapshot.h"
#include "app/workspace/model/diary_index.h"
#include "app/workspace/model/diary_navigation_state.h"
#include "app/workspace/model/diary_period_tab.h"
#include "app/workspace/model/diary_record.h"
#include "app/workspace/model/diary_server_draft.h"
#include "model_test_support.h"

namespace {

using model_tests::parse;

// Each step wraps the value in an array and an object, so a depth of n gives 2n + 1 nested
// containers: nested(0) is an empty object and nested(2) is five deep. That is why a caller aiming
// just below a depth limit has to halve it first.
Json nested(int depth) {
  Json value = Json::object();
  for (int i = 0; i < depth; ++i) {
    // The value is moved into its wrapper, so the growing tree is not copied on each step.
    value = Json{{"items", Json::array({std::move(value)})}};
  }
  return value;
}

// Values that no reader may trip over: wrong types everywhere, numbers at and
// beyond the edges, text with NUL and non-ASCII digits, deep nesting, and what
// only code can build (NaN, infinity, binary).
std::vector<Json> hostileValues() {
  // The two parsed integers are the largest unsigned and the smallest signed 64-bit value; a
  // reader that narrows without checking would go wrong on them. The NUL string passes its length
  // of 3, since building it from the bare literal would stop after the first letter. With an even
  // limit the nested value comes out at kMaxDepth - 3 containers.
  std::vector<Json> values = {
      nullptr,
      true,
      0,
      -1,
      parse("18446744073709551615"),
      parse("-9223372036854775808"),
      1e308,
      -0.0,
      std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::infinity(),
      "",
      std::string("a\0b", 3),
      "２０２４-０１-０１",
      Json::array(),
      Json::array({nullptr, 1, "x", Json::array(), Json::object()}),
      Json::object(),
      Json::binary({0, 1, 2}),
      nested(json::kMaxDepth / 2 - 2),  // last: see below
  };
  // Objects whose every member the readers look at holds one hostile value.
  // clang-format off
  const char* keys[] = {"id", "unit", "revision", "title", "name", "summary", "summaryMetadata",
                        "status", "items", "dataRevision", "totalCount", "nextCursor",
                        "searchScope", "searchMatches", "knowledgeMetadata", "target", "line",
                        "startLine", "endLine", "end", "unavailableReason", "legacyId",
                        "sourceId", "legacyRevision", "sha256", "axes", "axisCounts",
                        "axisPages", "counts", "workspaceId", "timeZone", "todayDate",
                        "currentRevision", "currentDeleted", "deleted", "openTabs", "favorites",
                        "history", "historyIndex", "serverDrafts", "readerPreferences",
                        "preferences", "basisDate", "explorer", "grain", "filters", "year",
                        "month", "weekStart", "listOffset", "recordOffset", "args", "method",
                        "accountScope", "fontSize", "relationships", "projects", "topics",
                        "contextLabels", "linkedRecordCount", "important", "role", "label",
                        "axis", "collection", "targetSort", "search", "screen", "horizon",
                        "horizonTabs", "tabOrder", "openPeriodTabs", "selectedPeriod",
                        "periodTabs"};
  // clang-format on
  // The deep value goes in whole once; under every member it would only slow the run.
  const std::vector<Json> scalars(values.begin(), values.end() - 1);
  // Walks a separate copy because the loop appends to values, and growing a vector while iterating
  // over it would invalidate the iterators.
  for (const Json& scalar : scalars) {
    // One object carries the same value under all keys, which gives one input per value instead of
    // one per pair of key and value.
    Json object = Json::object();
    for (const char* key : keys) {
      object[key] = scalar;
    }
    // Here the hostile value also sits in the revision and the total, so a strict reader may
    // refuse at once. The wrapped form that follows has valid counts of 1, which lets such a
    // reader get as far as the items and axes.
    values.push_back(object);
    // The same inside the places that nest readers: items, axes, pages, drafts.
    values.push_back(Json{{"dataRevision", 1},
                          {"totalCount", 1},
                          {"items", Json::array({object, scalar})},
                          {"axes", Json{{"topics", Json::array({object, scalar})}}},
                          {"axisPages", Json{{"topics", Json{{"totalCount", 1}, {"nextCursor", scalar}}}}},
                          {"openTabs", Json::array({object, scalar})},
                          {"history", Json::array({object})},
                          {"serverDrafts", Json::array({object, Json{{"workspaceId", "w"},
                                                                     {"accountScope", "u"},
                                                                     {"method", "saveEntry"},
                                                                     {"args", Json::array({scalar})},
                                                                     {"target", scalar}}})},
                          {"explorer", object},
                          {"periodTabs", Json::array({object, Json{{"grain", "week"}, {"filters", object}}})},
                          {"filters", object}});
  }
  // Draft arguments deeper than any parsed value can be are cut, not followed.
  values.push_back(Json{{"serverDrafts", Json::array({Json{{"workspaceId", "w"},
                                                           {"accountScope", "u"},
                                                           {"method", "saveEntry"},
                                                           {"args", Json::array({nested(json::kMaxDepth)})}}})}});
  // The list holds 53 values: 18 plain ones, two more for each of the 17 scalars, and the deep
  // draft.
  return values;
}

// Pairs a reader with the messages it may refuse with. What it returns is discarded, because the
// test is about how it ends and not about what it read.
struct Reader {
  const char* name;
  std::function<void(const Json&)> read;
  // The refusals the reader may raise; empty for the lenient ones.
  QStringList refusals;
};

// Runs every reader on every value. Returning normally passes, and so does a FormatError whose
// message is on the reader's list; other standard exceptions count as a failure.
TEST(HostileInput, NoReaderFailsBeyondItsOwnRefusal) {
  // Several entries go past the parse to accessors, date ranges or writing back to JSON, so a
  // value that is accepted on reading and trips something later is caught too.
  const Reader readers[] = {
      {"DiaryRecord",
       [](const Json& v) {
         // Goes through the title, list, map and integer accessors and the schedule label as well,
         // since a record that could be built says little about those.
         const DiaryRecord record = DiaryRecord::fromJson(QStringLiteral("entry"), v);
         (void)record.title();
         (void)record.list("links");
         (void)record.map("meta");
         (void)record.intValue("byteLength");
         (void)diary_record::scheduleTimeLabel(record);
       },
       {}},
      {"DiaryPreview", [](const Json& v) { (void)DiaryPreview::fromJson(v); }, {}},
      {"DiaryPage",
       [](const Json& v) { (void)DiaryPage::fromJson(v); },
       {QStringLiteral("Diary page snapshot is incomplete.")}},
      {"DiaryVersionPage", [](const Json& v) { (void)DiaryVersionPage::fromJson(v); }, {}},
      {"DiaryState",
       [](const Json& v) { (void)DiaryState::fromJson(v); },
       {QStringLiteral("Diary state is incomplete.")}},
      {"DiaryFacet", [](const Json& v) { (void)DiaryFacet::fromJson(DiaryAxis::relationship, v); }, {}},
      {"DiaryIndex",
       [](const Json& v) { (void)DiaryIndex::fromJson(v); },
       {QStringLiteral("Diary index revision is missing."), QStringLiteral("Diary axis page count is missing.")}},
      {"FacetCounts", [](const Json& v) { (void)FacetCounts::fromJson(v); }, {}},
      {"DiaryNavigationTarget",
       [](const Json& v) {
         // An empty result is a normal end for this reader, so writing back is tried only on a
         // target that was accepted.
         if (const auto target = DiaryNavigationTarget::tryFromJson(v)) {
           (void)json::compact(target->toJson());
         }
       },
       {}},
      {"DiaryNavigationState",
       [](const Json& v) { (void)json::compact(DiaryNavigationState::fromJson(v).toJson()); },
       {}},
      {"DiaryServerDraft",
       [](const Json& v) {
         if (const auto draft = DiaryServerDraft::tryFromJson(v)) {
           (void)draft->identityKey();
         }
       },
       {}},
      {"DiaryPeriodTab",
       [](const Json& v) {
         // The range is worked out from whatever members the tab was accepted with, so it has to
         // cope with odd ones as well.
         if (const auto tab = DiaryPeriodTab::tryFromJson(v)) {
           (void)tab->range();
           (void)tab->toJson();
         }
       },
       {}},
      {"readerPreferences", [](const Json& v) { (void)diary_navigation::readerPreferencesFromJson(v); }, {}},
      {"workspaceMetadata", [](const Json& v) { (void)diary_navigation::workspaceMetadataFromJson(v); }, {}},
      {"isSuspendedFileWrite",
       [](const Json& v) { (void)diary_record::isSuspendedFileWrite(QStringLiteral("deleteRecord"), v); },
       {}},
      {"DiaryExplorerSnapshot",
       [](const Json& v) { (void)json::compact(DiaryExplorerSnapshot::fromJson(v).toJson()); },
       {}},
      {"copyJsonValue", [](const Json& v) { (void)lenient::copyJsonValue(v); }, {}},
  };

  // Built once and shared by all readers, which take it by const reference: 17 readers on 53
  // values make 901 runs.
  const std::vector<Json> values = hostileValues();
  for (const Reader& reader : readers) {
    // The index identifies the input in a failure message. 0 to 17 are the plain values; after
    // them scalar k appears as 18 + 2k alone in an object and as 19 + 2k in the wrapped form.
    // Value 25 is therefore the wrapped form of scalar 3, which is -1. Inserting a plain value
    // shifts all of this.
    for (std::size_t i = 0; i < values.size(); ++i) {
      // The handlers sit inside the loops, so one bad pair does not hide the others and a single
      // run lists them all.
      try {
        reader.read(values[i]);
      } catch (const FormatError& e) {
        // For a lenient reader the list is empty, so any FormatError fails here. A strict reader
        // must match the message exactly, which means that rewording a refusal also means changing
        // its entry above.
        EXPECT_TRUE(reader.refusals.contains(e.message()))
            << reader.name << " value " << i << ": " << e.message().toStdString();
      } catch (const std::exception& e) {
        // Reached when something other than the reader's own refusal gets out, for example a type
        // error from the JSON library that was not caught on the way.
        ADD_FAILURE() << reader.name << " value " << i << " threw " << e.what();
      }
    }
  }
}

TEST(HostileInput, ReaderPreferencesIgnoreNonFiniteNumbers) {
  // One value each for NaN and both infinities. JSON text has no way to write them, so they are
  // put in directly.
  const Json preferences = Json{{"fontSize", std::numeric_limits<double>::quiet_NaN()},
                                {"lineHeight", std::numeric_limits<double>::infinity()},
                                {"proseWidth", -std::numeric_limits<double>::infinity()}};
  const ReaderPreferences read = diary_navigation::readerPreferencesFromJson(preferences);
  // Comparing the whole object shows that the three settings fall back to their defaults and are
  // not clamped to a limit, as an infinity otherwise might be.
  EXPECT_EQ(read, ReaderPreferences());
}

TEST(HostileInput, PeriodTabOffsetsIgnoreNonFiniteNumbers) {
  // Only the grain is a usable member here; the filters and the year are left out.
  const auto tab = DiaryPeriodTab::tryFromJson(Json{{"grain", "year"},
                                                    {"listOffset", std::numeric_limits<double>::infinity()},
                                                    {"recordOffset", std::numeric_limits<double>::quiet_NaN()}});
  // Unusable offsets must not cost the user the tab: it is still accepted, and just the two
  // numbers are replaced.
  ASSERT_TRUE(tab.has_value());
  // An infinite offset becomes 0 and not some largest position, the same as NaN on the next line.
  EXPECT_EQ(tab->listOffset, 0.0);
  EXPECT_EQ(tab->recordOffset, 0.0);
}

}  // namespace
