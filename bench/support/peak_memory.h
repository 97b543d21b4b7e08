#pragma once

#include <sys/resource.h>

namespace bench_support {

// The most memory the process has held at once so far, in megabytes.
inline double peakMemoryMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

}  // namespace bench_support
