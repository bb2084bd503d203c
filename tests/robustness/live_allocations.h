// Counts the program's live operator-new allocations, so a test can see that
// a run of calls gives back everything it took. live_allocations.cpp
// replaces the global operator new and delete: compile it into the test
// program itself, not into a library.
#pragma once

#include <cstdint>

// Allocations made with operator new, less those given back with operator delete.
std::int64_t LiveAllocations();
