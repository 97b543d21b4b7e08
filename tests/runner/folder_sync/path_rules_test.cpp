/*
 * Tables of inputs and expected answers pin down how single names, root paths and relative paths
 * are judged, and how strictly text converts between UTF-8 and UTF-16. The path tables are written
 * in UTF-8, so wide carries a root into the calls and narrow carries results back for comparison
 * and for failure messages. A refused input shows up as an empty optional, which is compared
 * before any value is read. The failure record outlives a single call, so its test clears it first
 * and again at the end.
 */
#include <string>
#include <vector>

#include <QDir>

#include <gtest/gtest.h>

#include "runner/folder_sync/failure_record.h"
#include "runner/folder_sync/path_rules.h"

namespace {

using namespace runner::folder_sync;

// Gives a marker instead of throwing, so a name that cannot convert can still be streamed into a
// failure message. The empty name prints the marker too, since wideToUtf8 refuses empty text.
std::string narrow(const WideString& text) { return wideToUtf8(text).value_or("<invalid>"); }

// Text that does not convert becomes empty. The table row with an empty root passes through here,
// because utf8ToWide refuses empty input as well.
WideString wide(const std::string& text) { return utf8ToWide(text).value_or(u""); }

// Device names are matched without regard to case and up to the first dot: "NUL.tar.gz" is judged
// as "NUL" and refused, while "CON1", "COM0.txt" and "LPT10" are ordinary names. 255 characters
// are accepted and 256 are not.
TEST(PathRules, SafeNames) {
  const struct {
    WideString name;
    bool safe;
  } cases[] = {
      {u"a.md", true},
      {u"notes #1", true},
      {u"a\u00a0b", true},
      {u"한글.md", true},
      {u".korvid.md", true},
      {u"COM0.txt", true},
      {u"COMA", true},
      {u"LPT10", true},
      {u"CONIN$", true},
      {u"CON1", true},
      {WideString(255, u'x'), true},
      {WideString(256, u'x'), false},
      {u"", false},
      {u".", false},
      {u"..", false},
      {u"a.", false},
      {u"a ", false},
      {u"a\u001fb", false},
      {u"a|b", false},
      {u"a:b", false},
      {u"a\\b", false},
      {u"a/b", false},
      {u"a?b", false},
      {u"a*b", false},
      {u"a\"b", false},
      {u"a<b", false},
      {u"a>b", false},
      {u"con.txt", false},
      {u"Lpt3.log", false},
      {u"COM1.txt", false},
      {u"aux", false},
      {u"clock$", false},
      {u"NUL.tar.gz", false},
  };
  for (const auto& [name, safe] : cases) {
    EXPECT_EQ(isSafePathComponent(name), safe) << narrow(name);
  }
}

TEST(PathRules, RootsAreResolvedAsText) {
  const std::string current = QDir::currentPath().toStdString();
  const struct {
    std::string root;
    std::optional<std::string> path;
    std::vector<std::string> components;
  } cases[] = {
      {"/", "/", {}},
      {"/Vault/Notes/", "/Vault/Notes", {"Vault", "Notes"}},
      {"//Vault///Notes", "/Vault/Notes", {"Vault", "Notes"}},
      {"/Vault/./Notes/../Docs", "/Vault/Docs", {"Vault", "Docs"}},
      {"/..", "/", {}},
      {"/a/b/../../..", "/", {}},
      // The root's own folders are this computer's names, never sent anywhere:
      // any name the file system holds will do.
      {"/Vault/aux", "/Vault/aux", {"Vault", "aux"}},
      {"/con/aux.d/Notes", "/con/aux.d/Notes", {"con", "aux.d", "Notes"}},
      {"/Vault/a.", "/Vault/a.", {"Vault", "a."}},
      {"/Vault/a /b", "/Vault/a /b", {"Vault", "a ", "b"}},
      {"/Vault/a\\b", "/Vault/a\\b", {"Vault", "a\\b"}},
      {"/Vault/a:b", "/Vault/a:b", {"Vault", "a:b"}},
      {"/회의 10:30/what?/Notes", "/회의 10:30/what?/Notes", {"회의 10:30", "what?", "Notes"}},
      {"/a\tb/\"q\"|<>*", "/a\tb/\"q\"|<>*", {"a\tb", "\"q\"|<>*"}},
      {"/" + std::string(255, 'n'), "/" + std::string(255, 'n'), {std::string(255, 'n')}},
      {"/" + std::string(256, 'n'), std::nullopt, {}},
      {"", std::nullopt, {}},
  };
  for (const auto& [root, path, components] : cases) {
    const auto canonical = canonicalizeRootPath(wide(root));
    // Must stop the test on a mismatch: the lines below read both optionals.
    ASSERT_EQ(canonical.has_value(), path.has_value()) << root;
    if (!canonical) {
      continue;
    }
    EXPECT_EQ(narrow(canonical->path), *path) << root;
    EXPECT_EQ(narrow(canonical->volumeRoot), "/");
    std::vector<std::string> got;
    for (const auto& part : canonical->components) {
      got.push_back(narrow(part));
    }
    // Compares whole names in order, so a name split at a backslash or stripped of a trailing
    // space would fail here.
    EXPECT_EQ(got, components) << root;
  }
  // A relative root resolves against the current folder.
  const auto relative = canonicalizeRootPath(u"sub/../notes");
  ASSERT_TRUE(relative.has_value());
  // At the file system root the current path already is the slash, so it is dropped to expect
  // "/notes" and not "//notes".
  EXPECT_EQ(narrow(relative->path), (current == "/" ? "" : current) + "/notes");
  // Deeper than the engine holds open, whatever the names.
  std::string deep;
  // Builds exactly kMaxRootDepth folders, the deepest accepted root; a limit of 3 would give
  // "/d/d/d". One more "/d" must then be refused.
  for (std::size_t i = 0; i < kMaxRootDepth; ++i) {
    deep += "/d";
  }
  EXPECT_TRUE(canonicalizeRootPath(wide(deep)).has_value());
  EXPECT_FALSE(canonicalizeRootPath(wide(deep + "/d")).has_value());
  EXPECT_FALSE(getFullPath(WideString(32768, u'a')).has_value());
  // The explicit length keeps the NUL inside the text; without it the literal would end after "/a"
  // and be a valid path.
  EXPECT_FALSE(getFullPath(WideString(u"/a\0b", 4)).has_value());
}

// Both slashes separate, and one trailing separator is dropped, but an empty part elsewhere
// refuses the path. A part equal to ".korvid" in any case is refused, while ".korvid.md" is a
// normal name. The last rows are malformed UTF-8: a stray byte, an overlong slash and an encoded
// surrogate.
TEST(PathRules, RelativePaths) {
  const struct {
    std::string path;
    std::optional<std::vector<std::string>> parts;
  } cases[] = {
      {"a/b\\c.md", std::vector<std::string>{"a", "b", "c.md"}},
      {"a/b/", std::vector<std::string>{"a", "b"}},
      {"notes/.korvid.md", std::vector<std::string>{"notes", ".korvid.md"}},
      {"한글/노트.md", std::vector<std::string>{"한글", "노트.md"}},
      {"/a.md", std::nullopt},
      {"\\a.md", std::nullopt},
      {"a//b.md", std::nullopt},
      {"a/b//", std::nullopt},
      {"C:x", std::nullopt},
      {"a/../b.md", std::nullopt},
      {"./a.md", std::nullopt},
      {".Korvid/x.md", std::nullopt},
      {"notes/.KORVID/x.md", std::nullopt},
      {"notes/.korvid", std::nullopt},
      {"", std::nullopt},
      {"a/aux.md/b", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
      {"a\xff.md", std::nullopt},
      {"a\xc0\xaf.md", std::nullopt},
      {"\xed\xa0\x80.md", std::nullopt},
  };
  for (const auto& [path, parts] : cases) {
    const auto parsed = parseRelativePath(path, true);
    ASSERT_EQ(parsed.has_value(), parts.has_value()) << path;
    if (!parsed) {
      continue;
    }
    std::vector<std::string> got;
    for (const auto& part : *parsed) {
      got.push_back(narrow(part));
    }
    EXPECT_EQ(got, *parts) << path;
  }
  // With false as the second argument the ".korvid" folder is let through, which the table above
  // refuses with true.
  EXPECT_TRUE(parseRelativePath(".korvid/x.md", false).has_value());
  EXPECT_FALSE(parseRelativePath(std::string(32768, 'a'), true).has_value());
}

TEST(PathRules, ConversionsAreStrict) {
  // One character outside the basic plane: four bytes in UTF-8, a surrogate pair in UTF-16.
  EXPECT_EQ(utf8ToWide("a\xf0\x9f\x98\x80"), WideString(u"a\U0001F600"));
  EXPECT_EQ(wideToUtf8(u"a\U0001F600"), std::string("a\xf0\x9f\x98\x80"));
  // In order: empty, a sequence cut short, an overlong form, a code point just above U+10FFFF, and
  // a trailing NUL that the length of 2 keeps.
  for (const std::string& bad : {std::string(), std::string("\xc3"), std::string("\xe0\x80\x80"),
                                 std::string("\xf4\x90\x80\x80"), std::string("a\0", 2)}) {
    EXPECT_FALSE(utf8ToWide(bad).has_value());
  }
  // Surrogates without their partner, high then low, have no UTF-8 form.
  for (const WideString& bad : {WideString(), WideString(u"\xd800"), WideString(u"a\xdc00"), WideString(u"a\0", 2)}) {
    EXPECT_FALSE(wideToUtf8(bad).has_value());
  }
}

TEST(FailureRecord, NamesTheLastFailureSinceClearing) {
  clearFailureRecord();
  EXPECT_FALSE(failureDetail().has_value());
  recordFailure("create-stage", 183);
  recordFailure("open-file", 32);
  // The later failure replaces the earlier one, so nothing of 183 remains.
  EXPECT_EQ(failureDetail(), std::optional<std::string>("open-file:win32=32"));
  clearFailureRecord();
  EXPECT_FALSE(failureDetail().has_value());
}

}  // namespace
