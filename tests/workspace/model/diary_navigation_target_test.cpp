/*
 * Pins down how a navigation target is read from JSON, written back, built directly and compared.
 * The JSON tests push a text through readTarget and readBack, so one string comparison covers
 * reading and writing together, while the constructor tests use refusedArgument to turn a thrown
 * ArgumentError into the name it blames. Two kinds of target run through the tests: record
 * targets, held to strict rules on revision and line range, and imported targets, which carry an
 * unavailableReason and may keep odd or partial fields. The tests share no state and need no
 * order.
 */
#include <optional>
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

#include "app/common/errors.h"
#include "app/common/json.h"
#include "app/workspace/model/diary_navigation_target.h"
#include "model_test_support.h"

namespace {

using model_tests::parse;

// An empty optional means that the JSON was well formed but does not describe a target.
std::optional<DiaryNavigationTarget> readTarget(const char* text) {
  return DiaryNavigationTarget::tryFromJson(parse(text));
}

// The compact JSON of the target read from `text`, or "none".
std::string readBack(const char* text) {
  // A written target starts with a brace, so "none" cannot be mistaken for one.
  const auto target = readTarget(text);
  return target ? json::compact(target->toJson()) : std::string("none");
}

// For a record target, one bad field refuses the whole target instead of being dropped. A line
// needs a revision and an endLine needs a line, so {"line":5} without a revision gives "none".
TEST(DiaryNavigationTargetJson, ReadsRecordTargetsStrictlyOnTheirRange) {
  struct Case {
    const char* input;
    const char* written;
  };
  const Case cases[] = {
      {R"({"unit":"entry","id":"a"})", R"({"unit":"entry","id":"a"})"},
      {R"({"unit":"entry","id":"a","revision":null})", "none"},
      {R"({"unit":"entry","id":"a","revision":0})", "none"},
      {R"({"unit":"entry","id":"a","revision":2.0})", R"({"unit":"entry","id":"a","revision":2})"},
      {R"({"unit":"entry","id":"a","revision":2,"startLine":3,"end":5})",
       R"({"unit":"entry","id":"a","revision":2,"line":3,"endLine":5})"},
      {R"({"unit":"entry","id":"a","revision":2,"line":6,"startLine":3,"end":5})", "none"},
      {R"({"unit":"entry","id":"a","line":5})", "none"},
      {R"({"unit":"entry","id":"a","revision":1,"endLine":5})", "none"},
      {R"({"unit":"entry","id":"a","revision":1,"line":2147483648})", "none"},
      {R"({"unit":"entry","id":"a","revision":1,"line":2147483647})",
       R"({"unit":"entry","id":"a","revision":1,"line":2147483647})"},
      {R"({"unit":"entry","id":"a","revision":1,"line":"3"})", "none"},
      {R"({"unit":"event","id":"a","revision":1,"line":3,"endLine":3})",
       R"({"unit":"event","id":"a","revision":1,"line":3,"endLine":3})"},
      {R"({"unit":"note","id":"a"})", "none"},
      {R"({"unit":"entry","id":""})", "none"},
      {R"({"unit":"asset","id":"f","legacyId":"L","sha256":"x"})", R"({"unit":"asset","id":"f"})"},
      {R"({"unit":"entry","id":"a","unavailableReason":null})", R"({"unit":"entry","id":"a"})"},
      {R"({"unit":"entry","id":"a","unavailableReason":"other"})", "none"},
      {R"({"unit":"entry","id":"a","unavailableReason":5})", "none"},
      {"[]", "none"},
      {"\"entry\"", "none"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and the streamed input tells which row failed.
  for (const Case& c : cases) {
    EXPECT_EQ(readBack(c.input), c.written) << c.input;
  }
}

// With a known unavailableReason, a bad range no longer refuses the target; the unusable part is
// left out and the rest is kept.
TEST(DiaryNavigationTargetJson, ReadsImportedTargetsWithSuppliedFields) {
  struct Case {
    const char* input;
    const char* written;
  };
  const Case cases[] = {
      {R"({"unavailableReason":"legacy_navigation_target_unavailable","legacyId":"L"})",
       R"({"legacyId":"L","unavailableReason":"legacy_navigation_target_unavailable"})"},
      {R"({"unit":"entry","id":"a","revision":1,"line":2147483648,"endLine":4,)"
       R"("unavailableReason":"legacy_navigation_range_invalid"})",
       R"({"unit":"entry","id":"a","revision":1,"unavailableReason":"legacy_navigation_range_invalid"})"},
      {R"({"unit":"doc","line":5,"endLine":4,"sourceId":"S","legacyRevision":-3,"sha256":"ab",)"
       R"("unavailableReason":"legacy_navigation_snapshot_unavailable"})",
       R"({"unit":"doc","line":5,"sourceId":"S","legacyRevision":-3,"sha256":"ab",)"
       R"("unavailableReason":"legacy_navigation_snapshot_unavailable"})"},
      {R"({"legacyId":"","unavailableReason":"legacy_navigation_digest_invalid"})",
       R"({"legacyId":"","unavailableReason":"legacy_navigation_digest_invalid"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readBack(c.input), c.written) << c.input;
  }

  // With unit and id both missing, the reader fills in "unavailable" and the legacyId. The
  // synthetic flags mark these as filled in, which is how the first row above can be written back
  // without a unit or an id.
  const auto imported = readTarget(R"({"unavailableReason":"legacy_navigation_target_unavailable","legacyId":"L"})");
  ASSERT_TRUE(imported.has_value());
  EXPECT_EQ(imported->unit(), QStringLiteral("unavailable"));
  EXPECT_EQ(imported->id(), QStringLiteral("L"));
  EXPECT_TRUE(imported->syntheticUnit());
  EXPECT_TRUE(imported->syntheticId());
  EXPECT_TRUE(imported->isImported());
  const auto bySource =
      readTarget(R"({"sourceId":"S","legacyId":"","unavailableReason":"legacy_navigation_source_unavailable"})");
  EXPECT_EQ(bySource->id(), QStringLiteral("S"));
}

// Equality also covers the synthetic flags, which are not written as such, so the second read has
// to arrive at the same flags from the missing keys.
TEST(DiaryNavigationTargetJson, WrittenTargetsReadBackEqual) {
  const char* inputs[] = {
      R"({"unit":"entry","id":"a","revision":2,"startLine":3,"end":5})",
      R"({"unavailableReason":"legacy_navigation_target_unavailable","legacyId":"L"})",
      R"({"unavailableReason":"legacy_navigation_revision_deleted"})",
      R"({"unit":"","id":"x","sha256":"","unavailableReason":"legacy_navigation_revision_invalid"})",
  };
  for (const char* input : inputs) {
    const auto first = readTarget(input);
    // ASSERT ends the test here, because the next step dereferences the optional.
    ASSERT_TRUE(first.has_value()) << input;
    const auto second = DiaryNavigationTarget::tryFromJson(first->toJson());
    ASSERT_TRUE(second.has_value()) << input;
    EXPECT_EQ(*first, *second) << input;
    // Equal targets must hash alike, or an unordered_set would hold both.
    EXPECT_EQ(first->hashCode(), second->hashCode()) << input;
  }
}

// The argument name of the ArgumentError that the constructor throws, or "".
QString refusedArgument(const QString& unit, const QString& id, const DiaryNavigationTarget::Options& options) {
  // An empty result means that the constructor accepted the arguments. Exceptions of other types
  // are not caught, so they fail the calling test instead of looking like a refusal.
  try {
    DiaryNavigationTarget target(unit, id, options);
  } catch (const ArgumentError& e) {
    return e.name();
  }
  return QString();
}

TEST(DiaryNavigationTargetConstructor, RefusesImpossibleTargets) {
  const QString entry = QStringLiteral("entry");
  const QString id = QStringLiteral("a");
  // A bad unit and an empty id are both blamed on "target", since together they name the record.
  EXPECT_EQ(refusedArgument(QStringLiteral("note"), id, {}), QStringLiteral("target"));
  EXPECT_EQ(refusedArgument(entry, QString(), {}), QStringLiteral("target"));
  EXPECT_EQ(refusedArgument(entry, id, {.revision = 0}), QStringLiteral("revision"));
  // The range fields are blamed one by one: a line without a revision on "line", an endLine
  // without a line, or one before its line, on "endLine".
  EXPECT_EQ(refusedArgument(entry, id, {.line = 5}), QStringLiteral("line"));
  EXPECT_EQ(refusedArgument(entry, id, {.revision = 1, .line = 0}), QStringLiteral("line"));
  EXPECT_EQ(refusedArgument(entry, id, {.revision = 1, .line = 2147483648LL}), QStringLiteral("line"));
  EXPECT_EQ(refusedArgument(entry, id, {.revision = 1, .endLine = 3}), QStringLiteral("endLine"));
  EXPECT_EQ(refusedArgument(entry, id, {.revision = 1, .line = 4, .endLine = 3}), QStringLiteral("endLine"));
  EXPECT_EQ(refusedArgument(entry, id, {.unavailableReason = QStringLiteral("nope")}),
            QStringLiteral("unavailableReason"));
  // An imported target still needs a unit. JSON without one gets past this rule because the reader
  // supplies "unavailable".
  EXPECT_EQ(refusedArgument(QString(), id, {.unavailableReason = QStringLiteral("legacy_navigation_range_invalid")}),
            QStringLiteral("unit"));
  // Imported targets are not checked beyond their reason and unit.
  EXPECT_EQ(refusedArgument(QStringLiteral("doc"), QString(),
                            {.line = 0, .unavailableReason = QStringLiteral("legacy_navigation_range_invalid")}),
            QString());
  // A range may start and end on the same line.
  EXPECT_EQ(refusedArgument(entry, id, {.revision = 1, .line = 4, .endLine = 4}), QString());

  try {
    DiaryNavigationTarget target(QStringLiteral("note"), QStringLiteral("x"));
    // Reached when nothing was thrown; without it the test would pass with no check made.
    FAIL();
  } catch (const ArgumentError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("must identify a supported non-empty diary record"));
    // The reported value joins unit and id with a colon.
    EXPECT_EQ(e.value(), QStringLiteral("note:x"));
  }
}

TEST(DiaryNavigationTargetEquality, EveryFieldCounts) {
  const QString reason = QStringLiteral("legacy_navigation_range_invalid");
  const DiaryNavigationTarget base(QStringLiteral("entry"), QStringLiteral("a"),
                                   {.revision = 2, .line = 3, .endLine = 4});
  // Has no revision or range, so the variants listed after it each differ from it in a single
  // field.
  const DiaryNavigationTarget importedBase(QStringLiteral("entry"), QStringLiteral("a"), {.unavailableReason = reason});
  // An optional that is set but empty or zero differs from one that is absent: a legacyId of
  // QString() and a legacyRevision of 0 both count as changes. The entry at index 7 must stay
  // importedBase, because a later loop skips that index.
  const DiaryNavigationTarget variants[] = {
      DiaryNavigationTarget(QStringLiteral("event"), QStringLiteral("a"), {.revision = 2, .line = 3, .endLine = 4}),
      DiaryNavigationTarget(QStringLiteral("entry"), QStringLiteral("b"), {.revision = 2, .line = 3, .endLine = 4}),
      DiaryNavigationTarget(QStringLiteral("entry"), QStringLiteral("a"), {.revision = 3, .line = 3, .endLine = 4}),
      DiaryNavigationTarget(QStringLiteral("entry"), QStringLiteral("a"), {.revision = 2, .line = 2, .endLine = 4}),
      DiaryNavigationTarget(QStringLiteral("entry"), QStringLiteral("a"), {.revision = 2, .line = 3}),
      DiaryNavigationTarget(QStringLiteral("entry"), QStringLiteral("a"), {.revision = 2}),
      DiaryNavigationTarget(QStringLiteral("entry"), QStringLiteral("a")),
      importedBase,
      DiaryNavigationTarget(QStringLiteral("entry"), QStringLiteral("a"),
                            {.unavailableReason = reason, .legacyId = QString()}),
      DiaryNavigationTarget(QStringLiteral("entry"), QStringLiteral("a"),
                            {.unavailableReason = reason, .sourceId = QStringLiteral("s")}),
      DiaryNavigationTarget(QStringLiteral("entry"), QStringLiteral("a"),
                            {.unavailableReason = reason, .legacyRevision = 0}),
      DiaryNavigationTarget(QStringLiteral("entry"), QStringLiteral("a"),
                            {.unavailableReason = reason, .sha256 = QStringLiteral("x")}),
      DiaryNavigationTarget(QStringLiteral("entry"), QStringLiteral("a"),
                            {.unavailableReason = reason, .syntheticUnit = true}),
      DiaryNavigationTarget(QStringLiteral("entry"), QStringLiteral("a"),
                            {.unavailableReason = reason, .syntheticId = true}),
      DiaryNavigationTarget(QStringLiteral("entry"), QStringLiteral("a"),
                            {.unavailableReason = QStringLiteral("legacy_navigation_digest_invalid")}),
  };
  // Exercises the hash and the equality together, as a container would use them.
  std::unordered_set<DiaryNavigationTarget> set = {base};
  for (const DiaryNavigationTarget& variant : variants) {
    EXPECT_NE(variant, base) << json::compact(variant.toJson());
    set.insert(variant);
  }
  // Equal elements would collapse into one, so a size of 15 variants plus the base, 16, shows that
  // no two of them are equal.
  EXPECT_EQ(set.size(), std::size(variants) + 1);
  for (const DiaryNavigationTarget& variant : variants) {
    // Compares addresses to skip the one element that is importedBase itself. Skipping by value
    // would hide the very failure this loop looks for.
    if (&variant != &variants[7]) {
      EXPECT_NE(variant, importedBase) << json::compact(variant.toJson());
    }
  }

  // Built separately from the same arguments, so the lookup below must succeed by value and not by
  // identity.
  const DiaryNavigationTarget copy(QStringLiteral("entry"), QStringLiteral("a"),
                                   {.revision = 2, .line = 3, .endLine = 4});
  EXPECT_EQ(copy, base);
  EXPECT_EQ(copy.hashCode(), base.hashCode());
  EXPECT_TRUE(set.contains(copy));
}

}  // namespace
