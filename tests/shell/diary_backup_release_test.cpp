// A legacy archive of four million small numbers imported through the backup
// flow. Parsed, it is a list of 64 MiB, and so is the copy the import sends:
// releasing either on the window's thread froze the window, for seconds at the
// largest archive a backup may be (a gigabyte of list). The flow releases
// them whatever their size, so this smaller one shows the same. This program
// replaces the global allocation functions to see which thread frees each
// large block, so it runs alone.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/access/local/diary_api.h"
#include "app/access/state/diary_state_store.h"
#include "app/common/off_thread.h"
#include "app/shell/diary_backup.h"
#include "app/shell/diary_backup_flow.h"
#include "fake_file_dialogs.h"
#include "state_store_fixture.h"
#include "test_support.h"

namespace {

// Blocks this large are what a whole vault's JSON is made of; nothing the
// window's thread does by itself frees one during an import.
constexpr std::size_t kLargeBlock = 1 << 20;

std::atomic<bool> watching{false};
std::atomic<std::size_t> largestGuiFree{0};
std::thread::id guiThread;

void noteFree(std::size_t size) {
  if (size >= kLargeBlock && watching.load(std::memory_order_relaxed) && std::this_thread::get_id() == guiThread) {
    std::size_t seen = largestGuiFree.load();
    while (size > seen && !largestGuiFree.compare_exchange_weak(seen, size)) {
    }
  }
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* block = std::malloc(size == 0 ? 1 : size)) {
    return block;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t size) noexcept {
  noteFree(size);
  std::free(block);
}
void operator delete[](void* block, std::size_t size) noexcept {
  noteFree(size);
  std::free(block);
}

namespace {

using test_support::FakeFileDialogs;

constexpr std::int64_t kNumbers = 4'000'000;
const QString kOpenId = QStringLiteral("0d3c9a8e-5b1f-4c2a-9e7d-6f5a4b3c2d1e");

// A vault that takes anything: the archive it is sent goes to a thread of its
// own, as the real transport's encoder takes it.
class TakingVault final : public DiaryApi {
 public:
  QCoro::Task<Json> call(QString method, Json args) override {
    if (method == QStringLiteral("state")) {
      co_return Json{{"dataRevision", 1}};
    }
    imported = args.at(0).at("archive").size();
    releaseOffThread(std::move(args));
    co_return Json::object();
  }
  QCoro::Task<void> close() override { co_return; }

  std::size_t imported = 0;
};

class Host final : public DiaryBackupHost {
 public:
  explicit Host(DiaryStateTools tools) : store(std::move(tools)) {}
  bool mounted() const override { return true; }
  std::shared_ptr<DiaryApi> openApi() const override { return vault; }
  bool isAccountWorkspace() const override { return false; }
  QString workspaceId() const override { return kOpenId; }
  std::optional<QString> navigationScope() const override { return QStringLiteral("[\"local\"]"); }
  qint64 openGeneration() const override { return generation; }
  Json navigation() const override { return Json(); }
  DiaryStateStore& stateStore() override { return store; }
  QCoro::Task<void> openLocalForRestore(QString, QString) override { co_return; }
  QCoro::Task<Json> recoverNavigation(Json, QString) override { co_return Json(); }
  void applyImport(std::optional<Json>) override { ++generation; }
  void feedback(const QString& text) override { feedbacks.push_back(text); }

  std::shared_ptr<TakingVault> vault = std::make_shared<TakingVault>();
  qint64 generation = 1;
  DiaryStateStore store;
  std::vector<QString> feedbacks;
};

// The longest stretch between two ticks of a 1 ms timer while it runs.
class GapMeter {
 public:
  GapMeter() {
    ticker_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker_, &QTimer::timeout, &ticker_, [this] {
      const qint64 now = clock_.nsecsElapsed();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
    clock_.start();
    ticker_.start(1);
  }
  [[nodiscard]] double longestMs() const { return static_cast<double>(longest_) / 1e6; }

 private:
  QTimer ticker_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
};

class DiaryBackupRelease : public state_store_test::StateFolderFixture {};

TEST_F(DiaryBackupRelease, AHugeImportIsReleasedOffTheWindowThread) {
  const QString path = folder().file(QStringLiteral("archive.json"));
  {
    QByteArray text;
    text.reserve(kNumbers * 2 + 1);
    text.append('[');
    for (std::int64_t i = 0; i < kNumbers; ++i) {
      text.append(i == 0 ? "0" : ",0");
    }
    text.append(']');
    ASSERT_LT(text.size(), diary_backup::kMaxFileBytes);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(text), text.size());
  }

  Host host(tools());
  FakeFileDialogs dialogs;
  DiaryBackupFlow flow(host, dialogs);
  dialogs.queue(path);
  guiThread = std::this_thread::get_id();
  watching.store(true);
  {
    GapMeter gaps;
    test_support::runTask(flow.importBundle(host.vault), std::chrono::minutes(3));
    // The releases run beside the window; they are not waited for.
    std::printf("longest stretch without serving the event loop during the import: %.1f ms\n", gaps.longestMs());
  }
  watching.store(false);

  EXPECT_TRUE(host.feedbacks.empty()) << host.feedbacks.front().toStdString();
  EXPECT_EQ(host.vault->imported, static_cast<std::size_t>(kNumbers));
  EXPECT_EQ(host.generation, 2);
  EXPECT_EQ(largestGuiFree.load(), 0u) << "a block of " << largestGuiFree.load()
                                       << " bytes was freed on the window's thread";
}

}  // namespace
