// The channel on which the application hears about items opened with the
// running player from outside (other launches, the shell's open verb), and
// its method. Pure constants: the stand-in engine and the tests use the
// same names.
#pragma once

inline constexpr char kOpenChannel[] = "desktop_open";

// Items to open; argument the list of absolute paths and links (UTF-8), in
// natural order, each once. No reply is asked.
inline constexpr char kOpenFilesMethod[] = "openFiles";
