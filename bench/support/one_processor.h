#pragma once

#if defined(__linux__)
#include <sched.h>
#endif

namespace bench_support {

// Keeps the calling thread, and the processes it starts, on the processor it
// runs on now, until the end of the scope. The processors of a shared virtual
// machine run at speeds that differ by half: two sizes timed on two of them
// compare the processors, not the sizes. Where the system cannot pin, nothing
// changes and `pinned()` says so.
class OneProcessor {
 public:
  OneProcessor() {
#if defined(__linux__)
    const int processor = sched_getcpu();
    if (processor < 0 || sched_getaffinity(0, sizeof(before_), &before_) != 0)
      return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    pinned_ = sched_setaffinity(0, sizeof(one), &one) == 0;
#endif
  }
  ~OneProcessor() {
#if defined(__linux__)
    if (pinned_)
      sched_setaffinity(0, sizeof(before_), &before_);
#endif
  }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;

  [[nodiscard]] bool pinned() const { return pinned_; }

 private:
  bool pinned_ = false;
#if defined(__linux__)
  cpu_set_t before_{};
#endif
};

}  // namespace bench_support
