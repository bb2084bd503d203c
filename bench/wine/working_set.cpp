/*
 * Asks the system for this process's memory counters; if that fails, both figures come back as
 * zero.
 */
#include "bench/wine/working_set.h"

#include <windows.h>
#include <psapi.h>

WorkingSet ReadWorkingSet() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return {};
  return WorkingSet{counters.WorkingSetSize, counters.PeakWorkingSetSize};
}
