/*
 * Runs the sync reads and writes on real folders and checks the code they answer with and what
 * they leave on disk. A test builds a tree, takes the root's identity, and passes both to an
 * operation, which refuses if the folder at that path is no longer the same one. Writes compare
 * the file with an expected hash, move the original into a recovery slot and publish a staged file
 * in its place, so the tests look at the target, the slots and leftover stage files together. Step
 * hooks change the tree in the middle of an operation, and another holder of a file plays the
 * other program.
 */
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/relative_files.h"
#include "runner/folder_sync/folder_sync_reads.h"
#include "runner/folder_sync/folder_sync_writes.h"
#include "sync_tree.h"

namespace {

namespace fs = std::filesystem;
using namespace runner::folder_sync;
using namespace folder_sync_test;

// A slot is a folder with 32 lowercase hex digits in its name, and the group catches the path kept
// below it, such as "notes/a.md".
const std::regex kSlot("\\.korvid/folder-sync/recovery/r-[0-9a-f]{32}/(.*)");

// Scanned paths, sorted: the file system's listing order is not ours to fix.
std::vector<std::string> scannedPaths(const FolderSyncOutcome& outcome) {
  // Dereferences the value, the list and each path without a check, so a test must assert that the
  // scan was "ok" first.
  std::vector<std::string> paths;
  for (const auto& entry : *outcome.value->getIf<engine::EncodableList>()) {
    paths.push_back(*member(entry, "path")->getIf<std::string>());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Recovery files, each with its slot folded away.
std::vector<std::string> recovered(const SyncTree& tree) {
  std::vector<std::string> inside;
  for (const auto& file : tree.files(".korvid/folder-sync/recovery")) {
    // Cuts everything up to the first slash, so "r-0f/notes/a.md" becomes "notes/a.md" and can be
    // compared although the slot's name differs from run to run.
    inside.push_back(file.substr(file.find('/') + 1));
  }
  return inside;
}

bool hasStageFile(const SyncTree& tree) {
  for (const auto& file : tree.files()) {
    if (file.find(".korvid-stage-") != std::string::npos) {
      return true;
    }
  }
  return false;
}

class StepHook {
 public:
  // Runs the act once, the first time the named step is seen, while the operation waits in that
  // step. The flag is set before the act, so an act that reaches the same step again does not call
  // itself. The destructor clears the hook, because the act often refers to locals of the test
  // that end with the same scope.
  explicit StepHook(std::string step, std::function<void()> act) {
    platform::relative_files::setStepHook(
        [step = std::move(step), act = std::move(act), done = false](std::string_view seen, std::string_view) mutable {
          if (!done && seen == step) {
            done = true;
            act();
          }
        });
  }
  ~StepHook() { platform::relative_files::setStepHook({}); }
};

TEST(FolderSyncReads, InspectRootGivesThePathAndAnIdentityThatFollowsTheFolder) {
  SyncTree tree;
  // The dots, the parent step and the doubled slash must be folded away, so the path that comes
  // back is the plain root.
  const auto inspected = inspectRoot(utf8ToWide(tree.root() + "/./sub/..//").value());
  ASSERT_EQ(codeOf(inspected), "ok");
  EXPECT_EQ(*member(*inspected.value, "path")->getIf<std::string>(), tree.root());
  const std::string identity = *member(*inspected.value, "identity")->getIf<std::string>();
  EXPECT_TRUE(std::regex_match(identity, std::regex("[0-9a-f]{48}"))) << identity;

  // The identity is compared as exact text: the same digits in capitals do not match.
  std::string upper = identity;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  EXPECT_EQ(codeOf(scanRoot(tree.wideRoot(), upper)), "root-changed");

  // Made again under the same path: another folder.
  fs::remove_all(tree.root());
  // With the folder gone, a call that brings an identity hears that the root changed, while
  // inspectRoot, which has none to compare, reports a race.
  EXPECT_EQ(codeOf(scanRoot(tree.wideRoot(), identity)), "root-changed");
  EXPECT_EQ(codeOf(inspectRoot(tree.wideRoot())), "local-race");
  fs::create_directory(tree.root());
  EXPECT_EQ(codeOf(scanRoot(tree.wideRoot(), identity)), "root-changed");
  // Asking for the identity anew gives that of the folder now at the path, which shows that the
  // refusal above came from the old identity and not from the path.
  EXPECT_EQ(codeOf(scanRoot(tree.wideRoot(), tree.identity())), "ok");

  // A root reached through a link is refused, as is one below a link.
  const std::string link = tree.outside() + "-link";
  fs::create_directory_symlink(tree.root(), link);
  EXPECT_EQ(codeOf(inspectRoot(utf8ToWide(link).value())), "unsafe-path");
  tree.makeFolder("inner");
  EXPECT_EQ(codeOf(inspectRoot(utf8ToWide(link + "/inner").value())), "unsafe-path");
  // The link lies beside the tree and not in it, so it is removed here by hand.
  fs::remove(link);
  EXPECT_EQ(codeOf(inspectRoot(u"/")), "ok");
}

TEST(FolderSyncReads, ScanListsFilesDepthFirstAndSkipsThePrivateFolder) {
  SyncTree tree;
  const auto empty = scanRoot(tree.wideRoot(), tree.identity());
  ASSERT_EQ(codeOf(empty), "ok");
  EXPECT_TRUE(empty.value->getIf<engine::EncodableList>()->empty());

  tree.write("a.md", "1234");
  tree.write("notes/b.md", "");
  tree.write("notes/deep/c.md", "c");
  // The private name hides a folder at any depth and in any case, as the ".KORVID" below shows,
  // but a plain file of that name is ordinary content.
  tree.write("notes/.korvid", "a file of that name is listed");
  tree.write(".korvid/folder-sync/recovery/r-1/x.md", "hidden");
  tree.write("notes/.KORVID/y.md", "hidden too");
  tree.makeFolder("empty");
  const auto scanned = scanRoot(tree.wideRoot(), tree.identity());
  ASSERT_EQ(codeOf(scanned), "ok");
  EXPECT_EQ(scannedPaths(scanned),
            (std::vector<std::string>{"a.md", "notes/.korvid", "notes/b.md", "notes/deep/c.md"}));
  for (const auto& entry : *scanned.value->getIf<engine::EncodableList>()) {
    if (*member(entry, "path")->getIf<std::string>() == "a.md") {
      EXPECT_EQ(*member(entry, "byteLength"), engine::EncodableValue(std::int64_t{4}));
    }
  }
}

TEST(FolderSyncReads, ScanCountsEveryEntryUpToTheLimit) {
  SyncTree tree;
  tree.makeFolder("sub");
  // The private folder counts as one entry even though the scan does not go into it.
  tree.makeFolder(".korvid");
  // Two folders and the files make the count; "." and ".." do not.
  for (int i = 0; i < 9998; ++i) {
    const std::string name = tree.at("sub/" + std::to_string(i));
    ::close(::open(name.c_str(), O_CREAT | O_WRONLY, 0644));
  }
  const auto full = scanRoot(tree.wideRoot(), tree.identity());
  ASSERT_EQ(codeOf(full), "ok");
  EXPECT_EQ(full.value->getIf<engine::EncodableList>()->size(), 9998u);
  // Two folders and 9,998 files make exactly 10,000 entries, which still passes. A file inside the
  // private folder leaves the count as it is, and the next one outside makes 10,001 and fails the
  // whole scan.
  tree.write(".korvid/inside-is-not-counted", "");
  EXPECT_EQ(codeOf(scanRoot(tree.wideRoot(), tree.identity())), "ok");
  tree.write("one-more", "");
  EXPECT_EQ(codeOf(scanRoot(tree.wideRoot(), tree.identity())), "io-error");
}

TEST(FolderSyncReads, HostileEntriesEndTheScan) {
  // One bad entry fails the scan as a whole instead of being left out of the list. Names that
  // other systems refuse, links and special files are unsafe, while a name that is not valid UTF-8
  // cannot be turned into a path at all and counts as a failed operation.
  const struct {
    const char* what;
    std::function<void(const SyncTree&)> make;
    const char* code;
  } cases[] = {
      {"reserved name", [](const SyncTree& t) { t.write("d/aux.md", ""); }, "unsafe-path"},
      {"trailing dot", [](const SyncTree& t) { t.write("d/a.", ""); }, "unsafe-path"},
      {"colon", [](const SyncTree& t) { t.write("a:b", ""); }, "unsafe-path"},
      {"link to a folder", [](const SyncTree& t) { fs::create_directory_symlink(t.outside(), t.at("d/out")); },
       "unsafe-path"},
      {"link to a file", [](const SyncTree& t) { fs::create_symlink(t.outside() + "/f", t.at("f")); }, "unsafe-path"},
      {"fifo", [](const SyncTree& t) { ::mkfifo(t.at("pipe").c_str(), 0600); }, "unsafe-path"},
      {"name that is not UTF-8",
       [](const SyncTree& t) { ::close(::open(t.at("\xff.md").c_str(), O_CREAT | O_WRONLY, 0644)); }, "io-error"},
  };
  // The good file beside the bad entry shows that the scan does not return a partial list.
  for (const auto& [what, make, code] : cases) {
    SyncTree tree;
    tree.makeFolder("d");
    tree.write("d/fine.md", "x");
    make(tree);
    EXPECT_EQ(codeOf(scanRoot(tree.wideRoot(), tree.identity())), code) << what;
  }
}

// A root below folders whose names no other computer would take syncs like
// any other: the root's own folders are this computer's names and never travel.
TEST(FolderSyncReads, ARootBelowFoldersOfAnyLocalNameSyncs) {
  // Each name would be refused inside the tree, for example "con", a trailing dot or a backslash.
  // The name rules apply to paths below the root only.
  const struct {
    const char* above;
    const char* root;
  } cases[] = {
      {"con", "Notes"},
      {"aux.d", "Notes"},
      {"회의 10:30", "Notes"},
      {"ends with dot.", "Notes"},
      {"what?", "trailing space "},
      {"a\\b", "com1"},
  };
  for (const auto& [above, rootName] : cases) {
    SCOPED_TRACE(std::string(above) + "/" + rootName);
    test_support::TempFolder folder;
    const std::string root = folder.path().toStdString() + "/" + above + "/" + rootName;
    fs::create_directories(root);
    std::ofstream(root + "/a.md") << "a";
    const WideString wideRoot = utf8ToWide(root).value();
    const auto inspected = inspectRoot(wideRoot);
    ASSERT_EQ(codeOf(inspected), "ok");
    EXPECT_EQ(*member(*inspected.value, "path")->getIf<std::string>(), root);
    const std::string id = *member(*inspected.value, "identity")->getIf<std::string>();
    const auto scanned = scanRoot(wideRoot, id);
    ASSERT_EQ(codeOf(scanned), "ok");
    EXPECT_EQ(scannedPaths(scanned), std::vector<std::string>{"a.md"});
    // With no expected hash this makes a new file. The scan above had to come first, as it expects
    // "a.md" alone.
    EXPECT_EQ(codeOf(replaceSyncedFile(wideRoot, id, pathOf("b.md"), bytesOf("b"), std::nullopt)), "ok");
    EXPECT_EQ(codeOf(readSyncedFile(wideRoot, id, pathOf("b.md"), 100)), "ok");
    EXPECT_EQ(codeOf(writeRecoveryFile(wideRoot, id, pathOf("b.md"), bytesOf("c"))), "ok");
    EXPECT_EQ(codeOf(deleteSyncedFile(wideRoot, id, pathOf("a.md"), sha256Of("a"))), "ok");
  }
}

TEST(FolderSyncReads, ReadFileGivesContentHashAndStamp) {
  SyncTree tree;
  const std::string id = tree.identity();
  tree.write("notes/a.md", "0123456789");
  tree.write("empty.md", "");
  // The last argument is the largest size the caller takes. The file has ten bytes, so 10 is just
  // enough and the 9 tried below is refused as a race.
  const auto read = readSyncedFile(tree.wideRoot(), id, pathOf("notes/a.md"), 10);
  ASSERT_EQ(codeOf(read), "ok");
  EXPECT_EQ(*member(*read.value, "bytes"), engine::EncodableValue(bytesOf("0123456789")));
  EXPECT_EQ(*member(*read.value, "sha256"), engine::EncodableValue(sha256Of("0123456789")));
  EXPECT_EQ(*member(*read.value, "byteLength"), engine::EncodableValue(std::int64_t{10}));

  EXPECT_EQ(codeOf(readSyncedFile(tree.wideRoot(), id, pathOf("notes/a.md"), 9)), "local-race");
  const auto empty = readSyncedFile(tree.wideRoot(), id, pathOf("empty.md"), 0);
  ASSERT_EQ(codeOf(empty), "ok");
  EXPECT_EQ(*member(*empty.value, "sha256"), engine::EncodableValue(sha256Of("")));

  for (const char* missing : {"notes/none.md", "none/a.md", "none/deeper/a.md"}) {
    // A missing file is not an error: the read succeeds with a null value, whether the file or a
    // folder above it is absent. Reading must not create those folders either.
    const auto nothing = readSyncedFile(tree.wideRoot(), id, pathOf(missing), 10);
    ASSERT_EQ(codeOf(nothing), "ok") << missing;
    EXPECT_TRUE(nothing.value->isNull()) << missing;
  }
  EXPECT_FALSE(fs::exists(tree.at("none")));

  // Before 1970, and past 2262, where nanoseconds since 1970 no longer fit
  // 64 bits: 2300-01-01 and the last microsecond of 2399 UTC.
  const struct {
    struct timespec modified;
    // Whole seconds times a million plus the nanoseconds cut down to microseconds. For -1 second
    // and 999,999,999 nanoseconds that is -1,000,000 + 999,999 = -1, so the nanoseconds are added
    // even when the seconds are negative.
    std::int64_t micros;
  } times[] = {
      {{-86'400, 500'000'000}, -86'400'000'000 + 500'000},
      {{-1, 999'999'999}, -1},
      {{10'413'792'000, 500'000'000}, 10'413'792'000'000'000 + 500'000},
      {{13'569'465'600 - 1, 999'999'000}, 13'569'465'599'999'999},
  };
  for (const auto& t : times) {
    const struct timespec both[2] = {t.modified, t.modified};
    ASSERT_EQ(::utimensat(AT_FDCWD, tree.at("notes/a.md").c_str(), both, 0), 0);
    const auto read = readSyncedFile(tree.wideRoot(), id, pathOf("notes/a.md"), 10);
    ASSERT_EQ(codeOf(read), "ok") << t.micros;
    EXPECT_EQ(*member(*read.value, "modifiedMicros"), engine::EncodableValue(t.micros));
    // The scan must give the same stamp as the read, because callers can compare one with the
    // other.
    const auto scanned = scanRoot(tree.wideRoot(), id);
    ASSERT_EQ(codeOf(scanned), "ok") << t.micros;
    for (const auto& entry : *scanned.value->getIf<engine::EncodableList>()) {
      if (*member(entry, "path")->getIf<std::string>() == "notes/a.md") {
        EXPECT_EQ(*member(entry, "modifiedMicros"), engine::EncodableValue(t.micros));
      }
    }
  }
}

TEST(FolderSyncReads, AFileAnotherProgramWritesIsNeverReadAsWhole) {
  // Windows keeps writers out while a file is read; here a writer that keeps the
  // size and writes within one tick of the clock leaves the stamps as they were,
  // so a file open for writing is a race, and so is one opened while it is read.
  enum class Other { None, Reading, Writing, WriterLetGo, OpensWhileRead };
  // Another reader does no harm, and neither does a writer that has already closed the file. What
  // counts is a writer that is there at the start of the read or comes during it.
  const struct {
    const char* what;
    Other other;
    const char* code;
  } cases[] = {
      {"nobody else", Other::None, "ok"},
      {"a reader holds it open", Other::Reading, "ok"},
      {"a writer held it open and let go", Other::WriterLetGo, "ok"},
      {"a writer holds it open", Other::Writing, "local-race"},
      {"a writer opens it while it is read", Other::OpensWhileRead, "local-race"},
  };
  constexpr std::size_t kSize = 3 * 65'536 + 17;
  const std::string content(kSize, 'A');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SyncTree tree;
    const std::string id = tree.identity();
    tree.write("notes/a.md", content);
    const std::string path = tree.at("notes/a.md");
    std::optional<HeldElsewhere> held;
    std::optional<StepHook> hook;
    // Starts at -2 because a failed open gives -1. The check for -1 then proves both that the hook
    // ran and that the open was turned away.
    int openedWhileRead = -2;
    switch (c.other) {
      case Other::None:
        break;
      case Other::Reading:
        held.emplace(path, HeldElsewhere::How::OpenForReading);
        break;
      case Other::Writing:
        held.emplace(path, HeldElsewhere::How::OpenForWriting);
        break;
      case Other::WriterLetGo: {
        // Lives only to the end of these braces, so the writer has come and gone before the read
        // begins.
        const HeldElsewhere once(path, HeldElsewhere::How::OpenForWriting);
        break;
      }
      case Other::OpensWhileRead:
        hook.emplace("read-file", [&] {
          // The hook runs inside the read, so an open that waits could wait for the very read it
          // is holding up. O_NONBLOCK makes it fail at once instead.
          openedWhileRead = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (openedWhileRead >= 0) {
            ::close(openedWhileRead);
          }
        });
        break;
    }
    const auto read = readSyncedFile(tree.wideRoot(), id, pathOf("notes/a.md"), kSize);
    // Both are let go before a writer is tried below, so that attempt shows only what the read
    // itself left behind.
    hook.reset();
    held.reset();
    EXPECT_EQ(codeOf(read), c.code);
    if (read.status == FolderSyncStatus::Ok) {
      EXPECT_EQ(*member(*read.value, "sha256"), engine::EncodableValue(sha256Of(content)));
    }
    if (c.other == Other::OpensWhileRead) {
      // The writer was kept waiting rather than let in halfway.
      EXPECT_EQ(openedWhileRead, -1);
    }
    // Nothing is held once the reply is given: a writer gets in at once.
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(writer, 0) << std::strerror(errno);
    if (writer >= 0) {
      ::close(writer);
    }
  }
}

TEST(FolderSyncReads, NonPlainTargetsAreRefused) {
  SyncTree tree;
  const std::string id = tree.identity();
  fs::create_symlink(tree.outside(), tree.at("link"));
  std::ofstream(tree.outside() + "/secret.md") << "secret";
  ::mkfifo(tree.at("pipe.md").c_str(), 0600);
  tree.makeFolder("folder.md");
  tree.write("file/x", "");
  fs::remove_all(tree.at("file"));
  // The name now belongs to a plain file, so "file/x.md" leads through something that is not a
  // folder.
  tree.write("file", "plain");
  // Links and fifos are unsafe, while a folder in the file's place, or a file in a folder's place,
  // is a failed operation. A plain open of a fifo for reading waits until somebody writes, so an
  // answer for "pipe.md" also shows that the read does not hang on it.
  const struct {
    const char* path;
    const char* code;
  } cases[] = {
      {"link/secret.md", "unsafe-path"},
      {"pipe.md", "unsafe-path"},
      {"folder.md", "io-error"},
      {"file/x.md", "io-error"},
  };
  for (const auto& [path, code] : cases) {
    EXPECT_EQ(codeOf(readSyncedFile(tree.wideRoot(), id, pathOf(path), 100)), code) << path;
  }
}

TEST(FolderSyncWrites, ReplaceComparesAndSwaps) {
  enum class Hash { None, Matching, Stale };
  // No hash means that the file must not exist yet, and a hash means that it must exist with that
  // content. The two "ok" rows are the ones that fit, and only the one that replaces a file leaves
  // a recovery copy. A null content means that the file must be absent afterwards.
  const struct {
    bool present;
    Hash hash;
    const char* code;
    const char* content;
    bool recoveryCopy;
  } cases[] = {
      {false, Hash::None, "ok", "new", false},
      {false, Hash::Matching, "local-race", nullptr, false},
      {false, Hash::Stale, "local-race", nullptr, false},
      {true, Hash::None, "local-race", "old", false},
      {true, Hash::Matching, "ok", "new", true},
      {true, Hash::Stale, "local-race", "old", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.present ? "present" : "absent") + " hash " + std::to_string(static_cast<int>(c.hash)));
    SyncTree tree;
    if (c.present) {
      tree.write("notes/day/a.md", "old");
    }
    std::optional<std::string> hash;
    if (c.hash == Hash::Matching) {
      // Used for the absent file as well: a hash that would have matched is still refused when
      // there is nothing to compare it with.
      hash = sha256Of("old");
    } else if (c.hash == Hash::Stale) {
      hash = sha256Of("older");
    }
    const auto replaced =
        replaceSyncedFile(tree.wideRoot(), tree.identity(), pathOf("notes/day/a.md"), bytesOf("new"), hash);
    EXPECT_EQ(codeOf(replaced), c.code);
    EXPECT_EQ(tree.read("notes/day/a.md"), c.content ? std::optional<std::string>(c.content) : std::nullopt);
    // Missing folders are made even when the file then turns out absent.
    EXPECT_TRUE(fs::is_directory(tree.at("notes/day")));
    EXPECT_FALSE(hasStageFile(tree));
    if (c.recoveryCopy) {
      // The slot repeats the file's whole relative path, so the folder a copy came from is not
      // lost.
      EXPECT_EQ(recovered(tree), std::vector<std::string>{"notes/day/a.md"});
      const auto slot = tree.files(".korvid/folder-sync/recovery");
      EXPECT_EQ(tree.read(".korvid/folder-sync/recovery/" + slot.at(0)), "old");
    } else {
      EXPECT_TRUE(recovered(tree).empty());
    }
  }
}

// The process's umask for the life of one case; new files take their mode from it.
class Umask {
 public:
  // The call that sets the mask returns the one before it, which the destructor puts back. Copying
  // is forbidden because a copy would restore the mask a second time, perhaps in the middle of
  // another case.
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t old_;
};

unsigned modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // Keeps the permission bits with the set-id and sticky bits, and drops the file type. If stat
  // fails, the test is marked as failed and the zeroed struct gives 0.
  return info.st_mode & 07777;
}

TEST(FolderSyncWrites, AReplacementKeepsTheOriginalsAccessAndRecoveryCopiesArePrivate) {
  // A replaced file keeps its own mode and group whatever the umask; a new one
  // takes the umask's mode; a recovery copy is readable by its owner only.
  const struct {
    std::optional<unsigned> original;  // none: the file is new
    mode_t umask;
    unsigned replaced;
  } cases[] = {
      {0600, 022, 0600}, {0600, 0, 0600},           {0640, 077, 0640},         {0444, 022, 0444},
      {0604, 022, 0604}, {std::nullopt, 022, 0644}, {std::nullopt, 077, 0600}, {std::nullopt, 0, 0666},
  };
  // An arbitrary group that the process need not belong to. Giving a file to such a group takes
  // privileges, and without them the chown below fails the test.
  constexpr gid_t kGroup = 4242;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << "original " << c.original.value_or(0) << " umask " << c.umask);
    SyncTree tree;
    const std::string id = tree.identity();
    std::optional<std::string> hash;
    if (c.original) {
      tree.write("notes/private.md", "secret one");
      ASSERT_EQ(::chmod(tree.at("notes/private.md").c_str(), *c.original), 0);
      // An owner of -1 leaves the owner as it is, so only the group changes.
      ASSERT_EQ(::chown(tree.at("notes/private.md").c_str(), static_cast<uid_t>(-1), kGroup), 0);
      hash = sha256Of("secret one");
    }
    // Set after the original is in place, whose mode comes from chmod, and kept to the end of the
    // case. A new file starts from 0666 less the mask: 022 gives 0644 and 077 gives 0600. A
    // replaced file ignores the mask, so 0640 stays 0640 under 077.
    const Umask mask(c.umask);
    ASSERT_EQ(codeOf(replaceSyncedFile(tree.wideRoot(), id, pathOf("notes/private.md"), bytesOf("secret two"), hash)),
              "ok");
    EXPECT_EQ(tree.read("notes/private.md"), "secret two");
    EXPECT_EQ(modeOf(tree.at("notes/private.md")), c.replaced);
    if (c.original) {
      struct stat info {};
      ASSERT_EQ(::stat(tree.at("notes/private.md").c_str(), &info), 0);
      EXPECT_EQ(info.st_gid, kGroup);
      // The original in its slot is untouched.
      const std::string slot = tree.files(".korvid/folder-sync/recovery").at(0);
      EXPECT_EQ(modeOf(tree.at(".korvid/folder-sync/recovery/" + slot)), *c.original);
    }
    // The target's mode plays no part here, nor does the mask: even with a mask of 0 the copy must
    // come out as 0600.
    const auto copy = writeRecoveryFile(tree.wideRoot(), id, pathOf("notes/private.md"), bytesOf("secret three"));
    ASSERT_EQ(codeOf(copy), "ok");
    EXPECT_EQ(modeOf(tree.at(*copy.value->getIf<std::string>())), 0600u);
  }
}

TEST(FolderSyncWrites, DeleteMovesTheFileIntoASlot) {
  SyncTree tree;
  const std::string id = tree.identity();
  tree.write("notes/a.md", "old");
  EXPECT_EQ(codeOf(deleteSyncedFile(tree.wideRoot(), id, pathOf("notes/a.md"), sha256Of("x"))), "local-race");
  EXPECT_EQ(codeOf(deleteSyncedFile(tree.wideRoot(), id, pathOf("notes/b.md"), sha256Of("old"))), "local-race");
  EXPECT_EQ(codeOf(deleteSyncedFile(tree.wideRoot(), id, pathOf("none/a.md"), sha256Of("old"))), "local-race");
  // All three refusals, for a wrong hash, a missing file and a missing folder, come before
  // anything is written, so not even the private folder exists yet.
  EXPECT_FALSE(fs::exists(tree.at(".korvid")));
  ASSERT_EQ(::chmod(tree.at("notes/a.md").c_str(), 0640), 0);

  EXPECT_EQ(codeOf(deleteSyncedFile(tree.wideRoot(), id, pathOf("notes/a.md"), sha256Of("old"))), "ok");
  EXPECT_FALSE(fs::exists(tree.at("notes/a.md")));
  EXPECT_EQ(recovered(tree), std::vector<std::string>{"notes/a.md"});
  const std::string slot = tree.files(".korvid/folder-sync/recovery").at(0);
  EXPECT_EQ(tree.read(".korvid/folder-sync/recovery/" + slot), "old");
  // A deleted file is moved and not written anew, so it arrives with its own mode of 0640, unlike
  // a copy made by writeRecoveryFile, which is 0600.
  EXPECT_EQ(fs::status(tree.at(".korvid/folder-sync/recovery/" + slot)).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(FolderSyncWrites, WriteRecoveryMakesANewSlotEachTime) {
  SyncTree tree;
  const std::string id = tree.identity();
  const auto first = writeRecoveryFile(tree.wideRoot(), id, pathOf("notes/a.md"), bytesOf("one"));
  const auto second = writeRecoveryFile(tree.wideRoot(), id, pathOf("notes/a.md"), bytesOf("two"));
  ASSERT_EQ(codeOf(first), "ok");
  ASSERT_EQ(codeOf(second), "ok");
  const std::string a = *first.value->getIf<std::string>();
  const std::string b = *second.value->getIf<std::string>();
  std::smatch match;
  // The value is a path relative to the root, which is why it can be matched from its first
  // character and passed straight to the tree below.
  ASSERT_TRUE(std::regex_match(a, match, kSlot)) << a;
  EXPECT_EQ(match[1], "notes/a.md");
  ASSERT_TRUE(std::regex_match(b, kSlot)) << b;
  // Same path, other slot: a later copy never overwrites an earlier one.
  EXPECT_NE(a, b);
  EXPECT_EQ(tree.read(a), "one");
  EXPECT_EQ(tree.read(b), "two");
  EXPECT_FALSE(fs::exists(tree.at("notes/a.md")));
  // A recovery copy under a path whose folder is a file of the tree is a new slot
  // all the same: the tree itself is never looked at.
  tree.write("notes", "a file");
  EXPECT_EQ(codeOf(writeRecoveryFile(tree.wideRoot(), id, pathOf("notes/a.md"), bytesOf("3"))), "ok");
}

// A name within the engine's own rules that this file system cannot hold is
// refused like any unsafe name, whatever the operation: no retry would ever
// make it, so it is never answered as a failed file operation. A name of
// exactly the file system's length works.
TEST(FolderSyncWrites, ANameLongerThanTheFileSystemHoldsIsUnsafe) {
  const auto repeated = [](const std::string& unit, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      text += unit;
    }
    return text;
  };
  // The file system counts bytes and the engine's rules count UTF-16 units. 85 syllables of three
  // bytes make 255 and fit, 86 make 258 and do not. 253 letters and an emoji are 253 + 2 = 255
  // units but 253 + 4 = 257 bytes, so only the file system refuses them.
  const struct {
    const char* what;
    std::string path;
    bool fits;
  } cases[] = {
      {"85 syllables, 255 bytes", "notes/" + repeated("가", 85), true},
      {"86 syllables, 258 bytes", "notes/" + repeated("가", 86), false},
      {"255 units, 257 bytes", "notes/" + std::string(253, 'a') + "😀", false},
      {"a folder of 86 syllables", repeated("가", 86) + "/a.md", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SyncTree tree;
    const std::string id = tree.identity();
    const auto path = pathOf(c.path);
    const char* code = c.fits ? "ok" : "unsafe-path";
    // The order matters for the name that fits: the file is made, read, copied to a slot and then
    // deleted by the hash of what was written first.
    EXPECT_EQ(codeOf(replaceSyncedFile(tree.wideRoot(), id, path, bytesOf("new"), std::nullopt)), code);
    EXPECT_EQ(codeOf(readSyncedFile(tree.wideRoot(), id, path, 100)), code);
    EXPECT_EQ(codeOf(writeRecoveryFile(tree.wideRoot(), id, path, bytesOf("copy"))), code);
    EXPECT_EQ(codeOf(deleteSyncedFile(tree.wideRoot(), id, path, sha256Of("new"))), code);
    EXPECT_FALSE(hasStageFile(tree));
    // Asking about a name that is too long is an error in itself. The form that takes an error
    // code answers false for it, where the other would throw.
    std::error_code unreachable;
    EXPECT_FALSE(fs::exists(tree.at(c.path), unreachable));
    // One slot comes from writeRecoveryFile and one from the delete. For a name that does not fit
    // there is none, so no empty attempt is left among the recovery files.
    EXPECT_EQ(recovered(tree).size(), c.fits ? 2u : 0u);
  }
}

TEST(FolderSyncWrites, AFileLockedByAnotherProcessIsARace) {
  SyncTree tree;
  const std::string id = tree.identity();
  tree.write("a.md", "old");
  // Held until the test ends, so all three operations meet it. Even with the right hash nothing
  // may change and no private folder may appear.
  HeldElsewhere lock(tree.at("a.md"));
  EXPECT_EQ(codeOf(readSyncedFile(tree.wideRoot(), id, pathOf("a.md"), 100)), "local-race");
  EXPECT_EQ(codeOf(replaceSyncedFile(tree.wideRoot(), id, pathOf("a.md"), bytesOf("new"), sha256Of("old"))),
            "local-race");
  EXPECT_EQ(codeOf(deleteSyncedFile(tree.wideRoot(), id, pathOf("a.md"), sha256Of("old"))), "local-race");
  EXPECT_EQ(tree.read("a.md"), "old");
  EXPECT_FALSE(fs::exists(tree.at(".korvid")));
}

TEST(FolderSyncWrites, RequestPathsNeverReachThePrivateFolderByIdentity) {
  SyncTree tree;
  tree.makeFolder(".korvid");
  tree.makeFolder("alias");
  // A second name for the private folder, as case-folding file systems give.
  if (::getuid() != 0 ||
      std::system(("mount --bind '" + tree.at(".korvid") + "' '" + tree.at("alias") + "' 2>/dev/null").c_str()) != 0) {
    // A bind mount needs root and a system that allows it, so elsewhere the case is skipped and
    // not failed.
    GTEST_SKIP() << "cannot bind-mount here";
  }
  // The name "alias" breaks no rule, so the refusal has to come from recognising the folder
  // itself. Both answers are kept and checked only once the mount is gone.
  const auto read = readSyncedFile(tree.wideRoot(), tree.identity(), pathOf("alias/a.md"), 10);
  const auto written =
      replaceSyncedFile(tree.wideRoot(), tree.identity(), pathOf("alias/a.md"), bytesOf("x"), std::nullopt);
  (void)std::system(("umount '" + tree.at("alias") + "'").c_str());
  EXPECT_EQ(codeOf(read), "unsafe-path");
  EXPECT_EQ(codeOf(written), "unsafe-path");
  // Both names lead to the same folder, so a file written through the alias would show up here.
  EXPECT_FALSE(fs::exists(tree.at(".korvid/a.md")));
}

// An editor's swap file or a renamed folder that goes away between the folder
// read and the entry's status was never there as far as the scan is concerned:
// the scan goes on without it instead of failing as a whole.
TEST(FolderSyncRaces, AnEntryRemovedWhileItsFolderIsListedIsLeftOut) {
  const struct {
    const char* what;
    const char* gone;
    std::vector<std::string> left;
  } cases[] = {
      {"a swap file at the root", ".a.md.swp", {"a.md", "notes/.b.md.swp", "notes/b.md", "notes/old/c.md"}},
      {"a swap file in a folder", "notes/.b.md.swp", {".a.md.swp", "a.md", "notes/b.md", "notes/old/c.md"}},
      {"a folder with its files", "notes/old", {".a.md.swp", "a.md", "notes/.b.md.swp", "notes/b.md"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SyncTree tree;
    tree.write("a.md", "a");
    tree.write(".a.md.swp", "swap");
    tree.write("notes/b.md", "b");
    tree.write("notes/.b.md.swp", "swap");
    tree.write("notes/old/c.md", "c");
    const std::string id = tree.identity();
    const std::string gone = c.gone;
    const std::string goneName = fs::path(gone).filename().string();
    int removed = 0;
    platform::relative_files::setStepHook([&](std::string_view step, std::string_view name) {
      // The hook gets the entry's name without its folder, so the full path is looked up as well.
      // That also keeps the removal to a single time, since the path is gone afterwards.
      if (step == "list-entry" && name == goneName && fs::exists(tree.at(gone))) {
        fs::remove_all(tree.at(gone));
        ++removed;
      }
    });
    const auto scanned = scanRoot(tree.wideRoot(), id);
    platform::relative_files::setStepHook({});
    // Shows that the removal happened while the folder was being listed. Without this, a hook that
    // never fired would be hard to tell from a scan that missed the entry.
    EXPECT_EQ(removed, 1);
    ASSERT_EQ(codeOf(scanned), "ok") << (scanned.detail ? *scanned.detail : "");
    EXPECT_EQ(scannedPaths(scanned), c.left);
  }
}

// Changes made by another program between two steps of an operation.
TEST(FolderSyncRaces, SwappedFoldersRemovedFoldersAndReplacedTargetsAreRefused) {
  const struct {
    const char* what;
    const char* step;
    bool present;
    std::function<void(const SyncTree&)> act;
    const char* code;
  } cases[] = {
      {"a folder of the path becomes a link", "open-file", true,
       [](const SyncTree& t) {
         // The real folder moves aside and a link to the outside takes its name. An operation that
         // looked the path up again would then read or write outside the tree.
         fs::rename(t.at("notes"), t.at("notes-old"));
         fs::create_directory_symlink(t.outside(), t.at("notes"));
       },
       "unsafe-path"},
      {"the root becomes a link", "create-stage", true,
       [](const SyncTree& t) {
         fs::rename(t.root(), t.root() + "-old");
         fs::create_directory_symlink(t.outside(), t.root());
       },
       "unsafe-path"},
      {"a held folder is removed", "create-stage", false, [](const SyncTree& t) { fs::remove_all(t.at("notes")); },
       "local-race"},
      {"the target is replaced before it moves", "move-original-to-recovery", true,
       [](const SyncTree& t) {
         // Renaming over the target puts another file under the same name, with other content than
         // the hash that was checked. The case after this one rewrites the file with "ol2", which
         // is as long as "old", so the size alone cannot give the change away.
         t.write("swap.md", "theirs");
         fs::rename(t.at("swap.md"), t.at("notes/a.md"));
       },
       "local-race"},
      {"the target is rewritten after its hash", "create-stage", true,
       [](const SyncTree& t) { t.write("notes/a.md", "ol2"); }, "local-race"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SyncTree tree;
    std::ofstream(tree.outside() + "/keep.md") << "keep";
    tree.makeFolder("notes");
    if (c.present) {
      tree.write("notes/a.md", "old");
    }
    const std::string id = tree.identity();
    std::optional<std::string> hash;
    if (c.present) {
      hash = sha256Of("old");
    }
    FolderSyncOutcome outcome;
    {
      // The hook ends with these braces, so the checks below run without it.
      StepHook hook(c.step, [&] { c.act(tree); });
      outcome = replaceSyncedFile(tree.wideRoot(), id, pathOf("notes/a.md"), bytesOf("new"), hash);
    }
    EXPECT_EQ(codeOf(outcome), c.code);
    std::vector<std::string> outside;
    for (const auto& entry : fs::directory_iterator(tree.outside())) {
      outside.push_back(entry.path().filename().string());
    }
    // Whatever was swapped, nothing may be added outside through a link, and the file that was
    // there must remain.
    EXPECT_EQ(outside, std::vector<std::string>{"keep.md"});
    // When the root is swapped, the real tree lies under the "-old" name and the root itself is a
    // link. Both names are tried, and a link or a missing folder is passed over, so the search
    // covers the tree wherever it is now.
    for (const std::string& base : {tree.root(), tree.root() + "-old"}) {
      if (!fs::exists(base) || fs::is_symlink(base)) {
        continue;
      }
      for (const auto& entry : fs::recursive_directory_iterator(base)) {
        EXPECT_EQ(entry.path().filename().string().find(".korvid-stage-"), std::string::npos) << entry.path();
      }
    }
  }
}

TEST(FolderSyncRaces, AnOriginalLeftInItsSlotIsNamedInTheDetails) {
  const struct {
    const char* what;
    const char* step;
    std::function<void(const SyncTree&)> act;
    const char* code;
    // What the target must hold afterwards, or null where the folder is a link by then and the
    // path no longer leads into the tree.
    const char* remaining;
  } cases[] = {
      // The publish finds the name taken, so the original cannot go back.
      {"name taken", "publish-replacement", [](const SyncTree& t) { t.write("notes/a.md", "theirs"); }, "local-race",
       "theirs"},
      // The folder is swapped once the original has left it.
      {"folder swapped", "move-original-to-recovery",
       [](const SyncTree& t) {
         fs::rename(t.at("notes"), t.at("notes-old"));
         fs::create_directory_symlink(t.outside(), t.at("notes"));
       },
       "unsafe-path", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SyncTree tree;
    tree.write("notes/a.md", "old");
    const std::string id = tree.identity();
    FolderSyncOutcome outcome;
    {
      StepHook hook(c.step, [&] { c.act(tree); });
      outcome = replaceSyncedFile(tree.wideRoot(), id, pathOf("notes/a.md"), bytesOf("new"), sha256Of("old"));
    }
    EXPECT_EQ(codeOf(outcome), c.code);
    ASSERT_TRUE(outcome.detail.has_value());
    const auto at = outcome.detail->find("recovery=");
    ASSERT_NE(at, std::string::npos) << *outcome.detail;
    // "recovery=" has nine characters, and the location runs from there to the end of the detail.
    // A later addition to the detail would have to go in front of it.
    const std::string location = outcome.detail->substr(at + 9);
    EXPECT_TRUE(std::regex_match(location, kSlot)) << location;
    // The caller can find the original by this location alone, so it must lead to the old content
    // and not just look like a slot.
    EXPECT_EQ(tree.read(location), "old");
    if (c.remaining != nullptr) {
      EXPECT_EQ(tree.read("notes/a.md"), c.remaining);
    }
    EXPECT_TRUE(fs::is_empty(tree.outside()));
    EXPECT_FALSE(hasStageFile(tree));
  }
}

TEST(FolderSyncRaces, AFailedPublishPutsTheOriginalBack) {
  SyncTree tree;
  tree.write("notes/a.md", "old");
  const std::string id = tree.identity();
  FolderSyncOutcome outcome;
  {
    // The stage vanishes, so the publish fails with the name still free.
    StepHook hook("publish-replacement", [&] {
      // The stage lies in the target's own folder under a name that is not known beforehand, so it
      // is found by its prefix.
      for (const auto& entry : fs::directory_iterator(tree.at("notes"))) {
        if (entry.path().filename().string().rfind(".korvid-stage-", 0) == 0) {
          fs::remove(entry.path());
        }
      }
    });
    outcome = replaceSyncedFile(tree.wideRoot(), id, pathOf("notes/a.md"), bytesOf("new"), sha256Of("old"));
  }
  EXPECT_EQ(codeOf(outcome), "local-race");
  // Compared as a whole, so it also shows that no recovery location is named: the original is back
  // in its place and there is none to report.
  EXPECT_EQ(outcome.detail, std::optional<std::string>("open-file:win32=2"));
  EXPECT_EQ(tree.read("notes/a.md"), "old");
  EXPECT_FALSE(hasStageFile(tree));
}

}  // namespace
