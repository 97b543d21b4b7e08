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

constexpr double kGoal = 2.0;
constexpr int kIterations = 20;
constexpr int kEntries = 10'000;
constexpr int kDepth = 8;

std::string treeRoot;
std::string treeIdentity;

// A binary tree of folders 8 levels deep with the files spread over them.
void makeTree(const std::string& root) {
  std::vector<std::string> folders{root};
  std::vector<std::string> level{root};
  for (int depth = 0; depth < kDepth; ++depth) {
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
  const int files = kEntries - static_cast<int>(folders.size() - 1);
  for (int i = 0; i < files; ++i) {
    std::ofstream(folders[i % folders.size()] + "/note-" + std::to_string(i) + ".md") << i;
  }
}

void walk(int folder, std::string& path, engine::EncodableList& list) {
  DIR* listing = ::fdopendir(folder);
  if (listing == nullptr) {
    return;
  }
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] == '.' && (entry->d_name[1] == 0 || (entry->d_name[1] == '.' && entry->d_name[2] == 0))) {
      continue;
    }
    struct stat info {};
    if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    const std::size_t length = path.size();
    if (length != 0) {
      path += '/';
    }
    path += entry->d_name;
    if (S_ISDIR(info.st_mode)) {
      const int child = ::openat(::dirfd(listing), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) {
        walk(child, path, list);
      }
    } else {
      EncodableMap item;
      item.emplace("path", path);
      item.emplace("byteLength", static_cast<std::int64_t>(info.st_size));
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
    walk(::open(treeRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), path, list);
    if (list.size() != static_cast<std::size_t>(kEntries - ((2 << kDepth) - 2))) {
      state.SkipWithError("the walk missed files");
    }
    benchmark::DoNotOptimize(list);
  }
}

class DeliveryWindow final : public QObject {
 public:
  bool event(QEvent* event) override {
    if (event->type() == static_cast<QEvent::Type>(runner::kFolderSyncDeliveryEvent)) {
      runner::folder_sync::deliverFolderSyncResponse(static_cast<runner::WindowEvent*>(event)->argument());
      return true;
    }
    return QObject::event(event);
  }
};

void BM_ChannelScan(benchmark::State& state) {
  engine::MessengerPair messengers;
  DeliveryWindow window;
  runner::folder_sync::FolderSyncChannel service(messengers.host(), &window);
  engine::MethodChannel app(messengers.app(), runner::folder_sync::kFolderSyncChannelName);
  EncodableMap arguments;
  arguments.emplace("rootPath", treeRoot);
  arguments.emplace("rootIdentity", treeIdentity);
  for (auto _ : state) {
    bool answered = false;
    std::size_t count = 0;
    engine::MethodResultHandlers handlers;
    handlers.onSuccess = [&](const EncodableValue& value) {
      answered = true;
      count = value.getIf<engine::EncodableList>()->size();
    };
    handlers.onError = [&](const std::string&, const std::optional<std::string>&, const EncodableValue&) {
      answered = true;
    };
    app.invokeMethod("scan", arguments, std::move(handlers));
    while (!answered) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (count != static_cast<std::size_t>(kEntries - ((2 << kDepth) - 2))) {
      state.SkipWithError("the scan failed");
    }
  }
  service.stop();
}

BENCHMARK(BM_PlainWalk)->Iterations(kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChannelScan)->Iterations(kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QTemporaryDir folder;
  treeRoot = folder.path().toStdString() + "/tree";
  fs::create_directory(treeRoot);
  makeTree(treeRoot);
  const auto inspected = runner::folder_sync::inspectRoot(runner::folder_sync::utf8ToWide(treeRoot).value());
  const auto* value = inspected.value ? inspected.value->getIf<EncodableMap>() : nullptr;
  if (value == nullptr) {
    std::fprintf(stderr, "cannot inspect the tree\n");
    return 1;
  }
  treeIdentity = *value->at(EncodableValue("identity")).getIf<std::string>();

  auto seconds = bench_support::runBenchmarks(argc, argv);
  const std::string suffix = "/iterations:" + std::to_string(kIterations) + "/real_time";
  const double plain = seconds["BM_PlainWalk" + suffix];
  const double channel = seconds["BM_ChannelScan" + suffix];
  const double ratio = plain > 0 ? channel / plain : 0.0;
  std::printf("folder_sync_scan ratio %.2f goal %.2f\n", ratio, kGoal);
  return 0;
}
