// The process's working set as the system counts it. Under Wine the peak is
// the kernel's high-water mark of resident memory; the peak of committed
// memory (PeakPagefileUsage) is only the current value there, so it is not used.
#pragma once

#include <cstddef>

struct WorkingSet {
  std::size_t current = 0;
  std::size_t peak = 0;
};

WorkingSet ReadWorkingSet();
