// Runs a libFuzzer target's entry point once on every input of its corpus
// folders, as an ordinary test built with the ordinary compiler: an input that
// once crashed, hung or used memory without end fails the suite if its fault
// comes back. Arguments: the corpus folders.
//
// A target that drives widgets runs its inputs on the main thread, where Qt
// keeps its widgets (KORVID_FUZZ_MAIN_THREAD), and a watchdog thread ends the
// run when an input overruns its limit.
//
// A hang is endless, so each input gets a limit far above what any input
// needs even on a loaded machine under a sanitizer; the process's memory is
// capped as well, so that a hang that allocates ends long before the machine
// runs out.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <sys/resource.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVID_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KORVID_SANITIZED 1
#endif
#endif

#ifdef KORVID_SANITIZED
// The sanitizers reserve terabytes of address space, so they get a limit on
// resident memory instead of an address space limit.
extern "C" const char* __asan_default_options() { return "hard_rss_limit_mb=3072"; }
extern "C" const char* __tsan_default_options() { return "hard_rss_limit_mb=3072"; }
#endif

namespace {

constexpr auto kLimitPerInput = std::chrono::seconds(60);
constexpr rlim_t kAddressSpaceBytes = rlim_t(3) * 1024 * 1024 * 1024;

#ifdef KORVID_FUZZ_MAIN_THREAD
// Runs one input on this thread while a watchdog waits; the process ends at
// once when the input has not returned within the limit.
bool returnsInTime(const QByteArray& input) {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!ended.wait_for(lock, kLimitPerInput, [&] { return done; })) {
      std::fprintf(stderr, "the input did not return within %lld s\n", static_cast<long long>(kLimitPerInput.count()));
      std::fflush(stderr);
      std::_Exit(1);
    }
  });
  (void)LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.constData()),
                               static_cast<std::size_t>(input.size()));
  {
    const std::lock_guard lock(mutex);
    done = true;
  }
  ended.notify_one();
  watchdog.join();
  return true;
}
#else
// Runs one input on a thread of its own; false when it has not returned
// within the limit.
bool returnsInTime(const QByteArray& input) {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread worker([&] {
    (void)LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.constData()),
                                 static_cast<std::size_t>(input.size()));
    const std::lock_guard lock(mutex);
    done = true;
    ended.notify_one();
  });
  std::unique_lock lock(mutex);
  if (!ended.wait_for(lock, kLimitPerInput, [&] { return done; })) {
    worker.detach();
    return false;
  }
  lock.unlock();
  worker.join();
  return true;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifndef KORVID_SANITIZED
  const rlimit cap{kAddressSpaceBytes, kAddressSpaceBytes};
  if (::setrlimit(RLIMIT_AS, &cap) != 0) {
    std::perror("setrlimit");
  }
#endif
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER...\n", argv[0]);
    return 2;
  }
  int inputs = 0;
  for (int i = 1; i < argc; ++i) {
    const QDir corpus(QString::fromLocal8Bit(argv[i]));
    const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
    if (names.isEmpty()) {
      std::fprintf(stderr, "no inputs in %s\n", argv[i]);
      return 1;
    }
    for (const QString& name : names) {
      const QString path = corpus.filePath(name);
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
      }
      // Named before it runs, so that a crash shows which input it was.
      std::printf("%s\n", qPrintable(path));
      std::fflush(stdout);
      if (!returnsInTime(file.readAll())) {
        std::fprintf(stderr, "%s did not return within %lld s\n", qPrintable(path),
                     static_cast<long long>(kLimitPerInput.count()));
        std::fflush(stderr);
        std::_Exit(1);
      }
      ++inputs;
    }
  }
  std::printf("%d inputs returned\n", inputs);
  return 0;
}
