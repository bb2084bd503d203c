// What the process holds of the system's resources, measured before and after
// many drags to show that nothing piles up.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

struct ProcessResources {
  // As the documented calls report them. Wine 8 answers 0 to all four, so
  // each has a second count beside it that Wine does keep.
  DWORD handle_count = 0;    // GetProcessHandleCount
  DWORD user_objects = 0;    // GetGuiResources(GR_USEROBJECTS)
  DWORD gdi_objects = 0;     // GetGuiResources(GR_GDIOBJECTS)
  SIZE_T private_bytes = 0;  // PROCESS_MEMORY_COUNTERS_EX.PrivateUsage

  // This process's entries in the system's handle list; counted only where
  // GetProcessHandleCount reports none.
  std::size_t listed_handles = 0;
  // This process's windows: top-level, child and message-only.
  std::size_t windows = 0;
  // Live entries of the GDI handle table mapped into the process; counted
  // only where GetGuiResources reports no GDI objects (Wine keeps one table
  // per process, Windows one per session).
  std::size_t gdi_table_entries = 0;
  // Committed private memory (PagefileUsage), which Wine does report.
  SIZE_T committed_bytes = 0;
};

ProcessResources MeasureProcessResources();

// Growth allowed between two measurements.
struct ResourceMargin {
  long long handles;
  long long user_objects;
  long long gdi_objects;
  long long bytes;
};

// One line per figure, before and after, for the run's output.
std::string DescribeResources(const ProcessResources& before, const ProcessResources& after);

// The figures that grew by more than the margin, described; empty when none did.
std::string ResourcesBeyondMargin(const ProcessResources& before, const ProcessResources& after,
                                  const ResourceMargin& margin);
