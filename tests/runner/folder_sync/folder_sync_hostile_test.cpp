// The folder-sync engine against another program that races it: a writer in
// the replaced file, links swapped into a walk, paths deeper than any request
// may name, and a disk that is full.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/relative_files.h"
#include "runner/folder_sync/folder_sync_reads.h"
#include "runner/folder_sync/folder_sync_writes.h"
#include "runner/folder_sync/path_rules.h"
#include "sync_tree.h"

namespace {

namespace fs = std::filesystem;
using namespace runner::folder_sync;
using namespace folder_sync_test;
using Clock = std::chrono::steady_clock;

const std::regex kSlotName("r-[0-9a-f]{32}");

std::string recoveryBase(const SyncTree& tree) { return tree.at(".korvid/folder-sync/recovery"); }

std::vector<std::string> slotsOf(const SyncTree& tree) {
  std::vector<std::string> found;
  if (!fs::exists(recoveryBase(tree))) {
    return found;
  }
  for (const auto& entry : fs::directory_iterator(recoveryBase(tree))) {
    found.push_back(entry.path().filename().string());
  }
  return found;
}

std::string recoveryOf(const FolderSyncOutcome& outcome) {
  if (!outcome.detail) {
    return {};
  }
  const auto at = outcome.detail->find("recovery=");
  return at == std::string::npos ? std::string() : outcome.detail->substr(at + 9);
}

int openDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// Calls `act` on every step the engine announces, for as long as it lives.
class EveryStep {
 public:
  explicit EveryStep(std::function<void(std::string_view step, std::string_view name)> act) {
    platform::relative_files::setStepHook(std::move(act));
  }
  ~EveryStep() { platform::relative_files::setStepHook({}); }
};

// One write of another program into the file at `path`, in place: opened by
// its name, written at its start, closed. `inPlace` tells that the name still
// led to the written file once the write had completed, so the write landed
// while the file lay under its name.
struct InPlaceWrite {
  bool wrote = false;
  bool inPlace = false;
  ino_t inode = 0;

  static InPlaceWrite at(const std::string& path, const std::string& bytes) {
    InPlaceWrite write;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      return write;
    }
    struct stat held {};
    struct stat named {};
    write.wrote =
        ::fstat(fd, &held) == 0 && ::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
    write.inode = held.st_ino;
    write.inPlace =
        write.wrote && ::stat(path.c_str(), &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev;
    ::close(fd);
    return write;
  }
};

// A tree on a memory file system where there is one: every replace flushes
// folders and files to disk, which costs nothing there, so thousands of rounds
// fit in seconds.
std::unique_ptr<SyncTree> onMemoryFileSystem() {
  const QByteArray saved = qgetenv("TMPDIR");
  const bool memory = ::access("/dev/shm", W_OK) == 0;
  if (memory) {
    qputenv("TMPDIR", "/dev/shm");
  }
  auto tree = std::make_unique<SyncTree>();
  if (memory) {
    saved.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", saved);
  }
  return tree;
}

// A writer thread rewrites the file in place at the moment the replace moves it
// into its slot, a little before or a little after, round after round. A write
// that landed in place before the move must never end in a success: the caller
// would believe it replaced the version it hashed.
TEST(FolderSyncHostile, AWriterRacingTheReplaceNeverGetsAFalseSuccess) {
  constexpr int kRounds = 3000;
  constexpr auto kTimeLimit = std::chrono::seconds(20);
  const auto made = onMemoryFileSystem();
  const SyncTree& tree = *made;
  const std::string id = tree.identity();
  const std::string target = tree.at("notes/a.md");

  std::atomic<int> go{-1};
  std::atomic<int> done{-1};
  std::atomic<bool> stop{false};
  InPlaceWrite written;
  std::thread writer([&] {
    int round = 0;
    while (!stop.load()) {
      if (go.load() != round) {
        std::this_thread::yield();
        continue;
      }
      written = InPlaceWrite::at(target, "OLD");
      done.store(round++);
    }
  });

  std::mt19937 jitter(34);
  int rounds = 0;
  int successes = 0;
  int refused = 0;
  int inPlaceWrites = 0;
  int falseSuccesses = 0;
  const auto started = Clock::now();
  {
    EveryStep hook([&](std::string_view step, std::string_view) {
      if (step == "move-original-to-recovery") {
        go.store(rounds);
        // Sometimes the rename wins, sometimes the writer.
        const unsigned spins = jitter() % 200'000;
        for (unsigned spin = 0; spin < spins; ++spin) {
          std::atomic_signal_fence(std::memory_order_seq_cst);
        }
      }
    });
    for (; rounds < kRounds && Clock::now() - started < kTimeLimit; ++rounds) {
      tree.write("notes/a.md", "old");
      struct stat original {};
      if (::stat(target.c_str(), &original) != 0) {
        ADD_FAILURE() << "the file is gone";
        break;
      }
      const auto outcome =
          replaceSyncedFile(tree.wideRoot(), id, pathOf("notes/a.md"), bytesOf("new"), sha256Of("old"));
      // A replace that never reached its move lets the writer go now.
      if (go.load() != rounds) {
        go.store(rounds);
      }
      while (done.load() != rounds) {
        std::this_thread::yield();
      }
      const bool racedInPlace = written.wrote && written.inPlace && written.inode == original.st_ino;
      inPlaceWrites += racedInPlace ? 1 : 0;
      const std::string code = codeOf(outcome);
      if (code == "ok") {
        ++successes;
        if (racedInPlace) {
          ++falseSuccesses;
        }
        continue;
      }
      EXPECT_EQ(code, "local-race") << outcome.detail.value_or("");
      ++refused;
      // Nothing of the other program is lost: its file is back under its name
      // or lies where the details say.
      const std::string recovery = recoveryOf(outcome);
      struct stat now {};
      EXPECT_EQ(::stat((recovery.empty() ? target : tree.at(recovery)).c_str(), &now), 0) << recovery;
      EXPECT_EQ(now.st_ino, original.st_ino) << recovery;
    }
  }
  stop.store(true);
  go.store(-2);
  writer.join();
  std::printf("replace rounds %d: %d succeeded, %d refused, %d writes landed in place before the move\n", rounds,
              successes, refused, inPlaceWrites);
  EXPECT_EQ(falseSuccesses, 0);
  EXPECT_GT(inPlaceWrites, 0) << "the writer never reached the file before its move";
  EXPECT_GE(rounds, 200);
  // Slots that ended empty were removed.
  for (const std::string& slot : slotsOf(tree)) {
    EXPECT_FALSE(fs::is_empty(recoveryBase(tree) + "/" + slot)) << slot;
  }
}

// A folder of the path and a link to a folder outside the root trade places,
// again and again, while reads and replaces walk through that name. Each
// refusal is "unsafe-path", whatever the name is when anyone looks again, and
// nothing outside the root is read or written.
TEST(FolderSyncHostile, ALinkSwappedIntoTheWalkIsAlwaysUnsafe) {
  constexpr auto kTimeLimit = std::chrono::seconds(10);
  constexpr int kOperations = 4000;
  SyncTree tree;
  const std::string id = tree.identity();
  tree.write("notes/a.md", "inside");
  std::ofstream(tree.outside() + "/a.md") << "outside";
  fs::create_directory_symlink(tree.outside(), tree.at("swap"));

  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    const std::string a = tree.at("notes");
    const std::string b = tree.at("swap");
    while (!stop.load()) {
      if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) {
        swaps.fetch_add(1);
      }
    }
  });

  std::map<std::string, int> codes;
  const auto started = Clock::now();
  int operations = 0;
  for (; operations < kOperations && Clock::now() - started < kTimeLimit; ++operations) {
    if (operations % 2 == 0) {
      const auto read = readSyncedFile(tree.wideRoot(), id, pathOf("notes/a.md"), 100);
      const std::string code = codeOf(read);
      ++codes["read " + code];
      if (code == "ok" && !read.value->isNull()) {
        EXPECT_EQ(*member(*read.value, "bytes"), engine::EncodableValue(bytesOf("inside")));
      } else {
        EXPECT_EQ(code, "unsafe-path") << (read.detail ? *read.detail : "");
      }
    } else {
      const auto written = replaceSyncedFile(tree.wideRoot(), id, pathOf("notes/b.md"), bytesOf("mine"), std::nullopt);
      const std::string code = codeOf(written);
      ++codes["replace " + code];
      // "local-race" is the answer once b.md exists.
      EXPECT_TRUE(code == "ok" || code == "unsafe-path" || code == "local-race")
          << code << " " << (written.detail ? *written.detail : "");
      EXPECT_NE(code, "io-error");
    }
  }
  stop.store(true);
  swapper.join();
  for (const auto& [what, count] : codes) {
    std::printf("%s: %d\n", what.c_str(), count);
  }
  std::printf("%ld swaps during %d operations\n", swaps.load(), operations);
  EXPECT_GT(codes["read unsafe-path"] + codes["replace unsafe-path"], 0) << "no operation met the link";

  std::vector<std::string> outside;
  for (const auto& entry : fs::directory_iterator(tree.outside())) {
    outside.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(outside, std::vector<std::string>{"a.md"});
}

std::string nested(std::size_t folders, const std::string& file) {
  std::string path;
  for (std::size_t i = 0; i < folders; ++i) {
    path += "d/";
  }
  return path + file;
}

// The names of such a path, without the request parser, which refuses the
// deepest.
std::vector<WideString> namesOf(std::size_t folders, const std::string& file) {
  std::vector<WideString> names(folders, u"d");
  names.push_back(utf8ToWide(file).value());
  return names;
}

// Another program removes a folder beside the scan: before the scan opens it,
// or once it is open and its listing has begun. Either way the scan ends as a
// race, never as an error of the disk.
TEST(FolderSyncHostile, AFolderRemovedDuringTheScanIsARace) {
  struct Case {
    const char* when;
    const char* step;
    const char* name;
  };
  const Case cases[] = {
      {"before it is opened", "open-directory", "gone"},
      {"while it is listed", "list-entry", "a.md"},
  };
  for (const Case& c : cases) {
    SyncTree tree;
    tree.write("keep/x.md", "x");
    tree.write("gone/a.md", "a");
    tree.write("gone/b.md", "b");
    bool removed = false;
    EveryStep hook([&](std::string_view step, std::string_view name) {
      if (!removed && step == c.step && name == c.name) {
        removed = true;
        fs::remove_all(tree.at("gone"));
      }
    });
    EXPECT_EQ(codeOf(scanRoot(tree.wideRoot(), tree.identity())), "local-race") << c.when;
    EXPECT_TRUE(removed) << c.when;
  }
}

// Paths deeper than any request may name are refused before anything is opened
// or made; a path at the limit works, and holds one descriptor per level.
TEST(FolderSyncHostile, DepthIsBoundedAndCostsOneDescriptorPerLevel) {
  EXPECT_TRUE(parseRelativePath(nested(kMaxPathDepth - 1, "a.md"), true).has_value());
  EXPECT_FALSE(parseRelativePath(nested(kMaxPathDepth, "a.md"), true).has_value());
  EXPECT_FALSE(parseRelativePath(nested(299, "a.md"), true).has_value());

  SyncTree tree;
  const std::string id = tree.identity();
  const auto tooDeep = namesOf(299, "a.md");
  ASSERT_EQ(tooDeep.size(), 300u);
  {
    std::vector<std::string> opened;
    EveryStep hook([&](std::string_view step, std::string_view) { opened.emplace_back(step); });
    EXPECT_EQ(codeOf(readSyncedFile(tree.wideRoot(), id, tooDeep, 10)), "unsafe-path");
    EXPECT_EQ(codeOf(replaceSyncedFile(tree.wideRoot(), id, tooDeep, bytesOf("x"), std::nullopt)), "unsafe-path");
    EXPECT_EQ(codeOf(deleteSyncedFile(tree.wideRoot(), id, tooDeep, sha256Of("x"))), "unsafe-path");
    EXPECT_EQ(codeOf(writeRecoveryFile(tree.wideRoot(), id, tooDeep, bytesOf("x"))), "unsafe-path");
    EXPECT_TRUE(opened.empty()) << opened.size() << " steps, the first " << opened.front();
  }
  EXPECT_TRUE(fs::is_empty(tree.root()));

  // At the limit: 255 folders made, the file written, then replaced, while the
  // descriptors held stay near one per level of the two chains.
  const auto deepest = namesOf(kMaxPathDepth - 1, "a.md");
  const int before = openDescriptors();
  int most = 0;
  {
    EveryStep hook([&](std::string_view, std::string_view) { most = std::max(most, openDescriptors() - before); });
    ASSERT_EQ(codeOf(replaceSyncedFile(tree.wideRoot(), id, deepest, bytesOf("one"), std::nullopt)), "ok");
    ASSERT_EQ(codeOf(replaceSyncedFile(tree.wideRoot(), id, deepest, bytesOf("two"), sha256Of("one"))), "ok");
  }
  EXPECT_EQ(tree.read(nested(kMaxPathDepth - 1, "a.md")), "two");
  EXPECT_EQ(openDescriptors(), before);
  const int rootLevels = static_cast<int>(std::count(tree.root().begin(), tree.root().end(), '/'));
  // The target's folders, the slot's copy of them and its four folders, the
  // root's chain, the file and the stage.
  EXPECT_LE(most, 2 * static_cast<int>(kMaxPathDepth) + rootLevels + 16);
  std::printf("most descriptors held at once: %d\n", most);

  // The scan lists the deepest file, and ends as unsafe at a folder below it.
  const auto scanned = scanRoot(tree.wideRoot(), id);
  ASSERT_EQ(codeOf(scanned), "ok");
  EXPECT_EQ(scanned.value->getIf<engine::EncodableList>()->size(), 1u);
  tree.makeFolder(nested(kMaxPathDepth, ""));
  EXPECT_EQ(codeOf(scanRoot(tree.wideRoot(), id)), "unsafe-path");
}

// The kernel refuses to grow a file past the process's file-size limit: a
// write failure that needs no privileges.
TEST(FolderSyncHostile, AFailedRecoveryWriteRemovesItsSlot) {
  SyncTree tree;
  ASSERT_EQ(codeOf(writeRecoveryFile(tree.wideRoot(), tree.identity(), pathOf("first.md"), bytesOf("x"))), "ok");
  const std::string kept = slotsOf(tree).at(0);

  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string id = tree.identity();
  std::vector<FolderSyncOutcome> outcomes;
  for (int attempt = 0; attempt < 3; ++attempt) {
    outcomes.push_back(
        writeRecoveryFile(tree.wideRoot(), id, pathOf("notes/day/a.md"), bytesOf(std::string(8192, 'x'))));
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  for (const auto& outcome : outcomes) {
    EXPECT_EQ(codeOf(outcome), "io-error");
    EXPECT_EQ(outcome.detail.value_or("").rfind("write-file:", 0), 0u) << outcome.detail.value_or("");
  }
  EXPECT_EQ(slotsOf(tree), std::vector<std::string>{kept});
}

// A real full disk: a 1 MiB file system filled to its last byte.
TEST(FolderSyncHostile, AFullDiskLeavesNoEmptySlots) {
  SyncTree tree;
  if (::getuid() != 0 || ::mount("tmpfs", tree.root().c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here (needs root); the file-size limit test covers the cleanup";
  }
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{tree.root()};
  const std::string id = tree.identity();
  tree.write("notes/a.md", "old");
  // The recovery base exists already, as after any earlier write.
  ASSERT_EQ(codeOf(writeRecoveryFile(tree.wideRoot(), id, pathOf("first.md"), bytesOf("x"))), "ok");
  const std::vector<std::string> kept = slotsOf(tree);
  {
    std::ofstream filler(tree.at("filler"), std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size())) {
    }
  }
  std::vector<std::string> codes;
  for (int attempt = 0; attempt < 5; ++attempt) {
    codes.push_back(
        codeOf(writeRecoveryFile(tree.wideRoot(), id, pathOf("notes/day/a.md"), bytesOf(std::string(65536, 'x')))));
    codes.push_back(codeOf(replaceSyncedFile(tree.wideRoot(), id, pathOf("notes/a.md"),
                                             bytesOf(std::string(65536, 'n')), sha256Of("old"))));
  }
  for (const std::string& code : codes) {
    EXPECT_EQ(code, "io-error");
  }
  EXPECT_EQ(slotsOf(tree), kept);
  EXPECT_EQ(tree.read("notes/a.md"), "old");
}

}  // namespace
