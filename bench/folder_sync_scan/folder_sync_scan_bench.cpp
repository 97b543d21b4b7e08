// Scanning a tree of 10,000 entries, 8 folders deep, through the korvid/folder-sync
// channel (parse, queue, worker, checked descriptor walk, delivery, answer),
// against a plain descriptor walk (openat, readdir, fstatat) that builds the
// same list in this process.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bench_run.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "runner/folder_sync/folder_sync_channel.h"
#include "engine/window_events.h"

namespace {

namespace fs = std::filesystem;
using engine::EncodableMap;
using engine::EncodableValue;

// The highest accepted ratio of the channel's time to the plain walk's: a scan of 45 ms against a
// walk of 30 ms gives 1.5 and meets it.
constexpr double kGoal = 2.0;

// Set by main before the benchmarks run and read by both of them; the identity below goes with it
// into every scan call.
std::string treeRoot;
std::string treeIdentity;
// The tree's shape: all entries, and the folder levels among them.
int gEntries = 0;
// Each level doubles the one above, so 8 levels hold 2 + 4 + ... + 256 = 510 folders, and 10,000
// entries leave 9,490 files. makeTree and fileCount must agree on this, or both benchmarks report
// missed files.
int gDepth = 0;

// The files of the tree, which both sides list: every entry but the folders.
std::size_t fileCount() { return static_cast<std::size_t>(gEntries - ((2 << gDepth) - 2)); }

// A binary tree of folders `gDepth` levels deep with the files spread over them.
void makeTree(const std::string& root) {
  std::vector<std::string> folders{root};
  // Holds just the newest level, whose folders get the next children, while `folders` gathers
  // every level for the files.
  std::vector<std::string> level{root};
  for (int depth = 0; depth < gDepth; ++depth) {
    std::vector<std::string> next;
    for (const auto& parent : level) {
      for (const char* branch : {"a", "b"}) {
        const std::string folder = parent + "/" + branch + std::to_string(depth);
        fs::create_directory(folder);
        next.push_back(folder);
        folders.push_back(folder);
      }
    }
    level = std::move(next);
  }
  // The root is in `folders` but is no entry of the tree, hence the minus one.
  const int files = gEntries - static_cast<int>(folders.size() - 1);
  for (int i = 0; i < files; ++i) {
    // Files go round the folders in turn, root included: 9,490 files over 511 folders put 19 in
    // each of the first 292 and 18 in the rest.
    std::ofstream(folders[i % folders.size()] + "/note-" + std::to_string(i) + ".md") << i;
  }
}

// Once fdopendir succeeds the listing owns `folder`, and closedir closes it, so callers must not
// close or reuse the descriptor.
void walk(int folder, std::string& path, engine::EncodableList& list) {
  DIR* listing = ::fdopendir(folder);
  if (listing == nullptr) {
    return;
  }
  while (const dirent* entry = ::readdir(listing)) {
    // Only "." and ".." are skipped, as entering them would recurse without end; other names with
    // a leading dot are kept.
    if (entry->d_name[0] == '.' && (entry->d_name[1] == 0 || (entry->d_name[1] == '.' && entry->d_name[2] == 0))) {
      continue;
    }
    struct stat info {};
    // A symbolic link is described as itself, so it is listed like a file and not entered.
    if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    // One buffer serves the whole walk: the name is appended here and cut off again after the
    // entry, so the path is back at the parent's for the next one.
    const std::size_t length = path.size();
    if (length != 0) {
      path += '/';
    }
    path += entry->d_name;
    if (S_ISDIR(info.st_mode)) {
      // Opening relative to the listing resolves one name instead of the whole path, and
      // O_NOFOLLOW refuses a folder replaced by a link since fstatat.
      const int child = ::openat(::dirfd(listing), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) {
        walk(child, path, list);
      }
    } else {
      EncodableMap item;
      item.emplace("path", path);
      item.emplace("byteLength", static_cast<std::int64_t>(info.st_size));
      // Whole microseconds, the rest cut off: 2 s and 500,000,999 ns become 2,500,000.
      item.emplace("modifiedMicros",
                   static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000 + info.st_mtim.tv_nsec / 1000);
      list.emplace_back(std::move(item));
    }
    path.resize(length);
  }
  ::closedir(listing);
}

void BM_PlainWalk(benchmark::State& state) {
  for (auto _ : state) {
    engine::EncodableList list;
    std::string path;
    // If the open fails, fdopendir refuses the -1, the list stays empty and the count check below
    // reports it.
    walk(::open(treeRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), path, list);
    if (list.size() != fileCount()) {
      state.SkipWithError("the plain walk missed files");
      break;
    }
    benchmark::DoNotOptimize(list);
  }
}

// Takes the service's answers on the thread that runs the event loop and passes them on; other
// events keep QObject's handling.
class DeliveryWindow final : public QObject {
 public:
  bool event(QEvent* event) override {
    if (event->type() == static_cast<QEvent::Type>(runner::kFolderSyncDeliveryEvent)) {
      // The cast relies on the type check above.
      runner::folder_sync::deliverFolderSyncResponse(static_cast<runner::WindowEvent*>(event)->argument());
      return true;
    }
    return QObject::event(event);
  }
};

void BM_ChannelScan(benchmark::State& state) {
  engine::MessengerPair messengers;
  DeliveryWindow window;
  // Declared after the messengers and the window it uses, so it is destroyed before them.
  runner::folder_sync::FolderSyncChannel service(messengers.host(), &window);
  engine::MethodChannel app(messengers.app(), runner::folder_sync::kFolderSyncChannelName);
  EncodableMap arguments;
  arguments.emplace("rootPath", treeRoot);
  arguments.emplace("rootIdentity", treeIdentity);
  for (auto _ : state) {
    // The handlers capture these locals by reference, so an iteration may not end before one of
    // them has run.
    bool answered = false;
    std::size_t count = 0;
    std::string error;
    engine::MethodResultHandlers handlers;
    handlers.onSuccess = [&](const EncodableValue& value) {
      answered = true;
      // An answer that is not a list counts as zero files and fails the check below.
      const auto* list = value.getIf<engine::EncodableList>();
      count = list != nullptr ? list->size() : 0;
    };
    handlers.onError = [&](const std::string& code, const std::optional<std::string>& message, const EncodableValue&) {
      answered = true;
      error = "the channel's scan failed: " + code + " " + message.value_or("");
    };
    app.invokeMethod("scan", arguments, std::move(handlers));
    while (!answered) {
      // The answer arrives as an event on this thread, so the loop must keep processing; it sleeps
      // between events instead of spinning.
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    if (count != fileCount()) {
      state.SkipWithError("the channel's scan missed files");
      break;
    }
  }
  service.stop();
}

}  // namespace

int main(int argc, char** argv) {
  const bench_support::Road road("folder_sync_scan", argc, argv);
  QCoreApplication application(argc, argv);
  return road.run([&] {
    gEntries = road.size(10'000, 300);
    gDepth = road.size(8, 4);
    // Lives until the lambda returns, so the tree outlasts both benchmarks and is then removed.
    QTemporaryDir folder;
    if (!folder.isValid()) {
      bench_support::fail("cannot make a temporary folder");
    }
    treeRoot = folder.path().toStdString() + "/tree";
    fs::create_directory(treeRoot);
    makeTree(treeRoot);
    // Done once, outside the timed loops, for the identity that each scan must send with the root.
    const auto inspected = runner::folder_sync::inspectRoot(runner::folder_sync::utf8ToWide(treeRoot).value());
    const auto* value = inspected.value ? inspected.value->getIf<EncodableMap>() : nullptr;
    if (value == nullptr) {
      bench_support::fail("cannot inspect the tree");
    }
    treeIdentity = *value->at(EncodableValue("identity")).getIf<std::string>();

    const int iterations = road.size(20, 2);
    benchmark::RegisterBenchmark("BM_PlainWalk", BM_PlainWalk)
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    // Real time matters here: the scan's work is done on a worker, which the calling thread's
    // processor time would leave out.
    benchmark::RegisterBenchmark("BM_ChannelScan", BM_ChannelScan)
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    const bench_support::Timings times = bench_support::runBenchmarks(argc, argv);
    road.report(times.of("BM_ChannelScan") / times.of("BM_PlainWalk"), kGoal);
  });
}
