// Puts another function in place of one that the process's executable
// imports from a system DLL, for as long as the object lives. Code linked
// into the executable calls system functions through its import table, so a
// test program can watch such a call or make it fail, and the stand-in
// engine, loaded into the player, can do the same to the player on request.
#pragma once

#include <windows.h>

class ImportReplacement {
 public:
  // dll is matched without regard to case ("ole32.dll"); function by name.
  ImportReplacement(const char* dll, const char* function, const void* replacement);
  ~ImportReplacement();
  ImportReplacement(const ImportReplacement&) = delete;
  ImportReplacement& operator=(const ImportReplacement&) = delete;

  // False when the program does not import the function by name.
  bool active() const { return slot_ != nullptr; }
  // The function that was in place, to call through to.
  const void* original() const { return original_; }

 private:
  const void** slot_ = nullptr;
  const void* original_ = nullptr;
};
