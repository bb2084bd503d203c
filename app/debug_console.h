// A console for a process started under a debugger without one of its own.
#pragma once

// Allocates a console and points standard output and standard error at it,
// then lets the engine follow the reopened streams. Does nothing when no
// console can be allocated.
void OpenDebugConsole();
